#pragma once
// The Telegram link of the account and the desktop side of its task bridge.
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

QCoro::Task<Json> telegram_status();
QCoro::Task<Json> telegram_start_link();
QCoro::Task<Json> telegram_unlink();
QCoro::Task<Json> telegram_set_project(QString project_id);
QCoro::Task<Json> telegram_desktop_next_task();
QCoro::Task<Json> telegram_desktop_complete_task(Json task_id, QString result_message);
QCoro::Task<Json> telegram_desktop_progress(Json task_id, QString message);
QCoro::Task<Json> telegram_desktop_send_photo(QString image_base64, QString caption = {},
                                              Json task_id = nullptr);
