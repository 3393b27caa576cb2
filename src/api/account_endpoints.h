#pragma once
// Sign-in, account, agreement, glyph top-up and release-check calls.
#include "utils/json.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <optional>
#include <utility>

// Asks the server to mail a one-time code; the reply's `data.otp`, when
// present, pre-fills the code field.
QCoro::Task<Json> send_otp(QString email);
// The reply and the new session id that the reply set as cookie.
QCoro::Task<std::pair<Json, QString>> validate_otp(QString email, QString otp);
QCoro::Task<Json> profile();
QCoro::Task<Json> update_avatar(std::optional<QString> avatar);
QCoro::Task<Json> current_agreement(QString locale);
QCoro::Task<Json> accept_current_agreement(Json version, QString locale);
QCoro::Task<Json> logout();
QCoro::Task<Json> activate_promo(QString code);
// Feature flag name -> on/off; {} when the server sends none.
QCoro::Task<Json> app_features();

QCoro::Task<Json> glyph_topup_options();
QCoro::Task<Json> glyph_topup_purchases();
QCoro::Task<Json> glyph_topup_create(QString provider, QString package_code = {},
                                     std::optional<qint64> glyph_amount = std::nullopt);
QCoro::Task<Json> glyph_topup_status(Json topup_id);
// The address the payment provider sends the browser back to.
QString glyph_topup_return_url(const QString& provider);

// `ssl`: the release check's own TLS setting, when the API client's must
// not apply.
QCoro::Task<Json> desktop_update_manifest(Json payload, std::optional<QSslConfiguration> ssl = std::nullopt);

// The e-mail address as the server keys it: CR, LF and TAB removed, trimmed,
// lower-cased.
QString clean_email(const QString& email);
