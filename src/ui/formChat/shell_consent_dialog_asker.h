#pragma once
// Asks the shell consent question in the standard question dialog over the
// chat view. The dialog is window-modal and awaited, so the chat's other work
// (polls, live output of other projects) goes on while it is open, and an
// engine torn down meanwhile (a new sign-in) simply drops the question.
#include "core/message_handler/shell_consent_manager.h"

#include <QPointer>
#include <QWidget>

class ShellConsentDialogAsker : public ShellConsentAsker
{
public:
    explicit ShellConsentDialogAsker(QWidget* parent) : parent_(parent) {}

    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion& question) override;

private:
    QPointer<QWidget> parent_;
};
