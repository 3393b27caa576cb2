#pragma once
// Asks the shell consent question in the standard question dialog over the
// chat view. The dialog is window-modal and awaited, so the chat's other work
// (polls, live output of other projects) goes on while it is open, and an
// engine torn down meanwhile (a new sign-in) simply drops the question.
#include "core/message_handler/shell_consent_manager.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class ShellConsentDialogAsker : public ShellConsentAsker
{
public:
    explicit ShellConsentDialogAsker(QWidget* parent) : parent_(parent) {}

    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion& question) override;
    void close_open_questions() override;

private:
    QPointer<QWidget> parent_;
    QList<QPointer<QDialog>> open_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
