#include "services/ui/agreement_dialog.h"

#include "services/ui/dialog_service.h"
#include "ui/components/standard_dialog.h"

#include <QApplication>
#include <QPointer>

QCoro::Task<bool> ask_agreement(AgreementPrompt prompt, QWidget* parent)
{
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }
    AskOptions options;
    options.detailed_text = prompt.detail;
    options.detail_format = Qt::RichText;
    options.accept_text = prompt.accept_text;
    options.cancel_text = prompt.cancel_text;
    // The sign-in code submits itself at its last digit, and the Enter a user
    // presses after it lands here: it must not decline the agreement.
    options.accept_is_default = true;
    for (const AgreementPrompt::Consent& consent : prompt.consents) {
        options.tools.append({.id = consent.id, .title = consent.text, .value = false});
        options.required_tools.append(consent.id);
    }
    // The parent owns the dialog; should the parent go first, the dialog goes
    // with it and the await ends as declined.
    QPointer<StandardDialog> dialog = StandardDialog::ask_dialog(parent, prompt.title, options);
    const bool accepted = co_await DialogService::instance().runAwaited(*dialog);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return accepted;
}

void install_agreement_dialog()
{
    if (!AgreementService::has_asker()) {
        AgreementService::set_asker(ask_agreement);
    }
}
