/*
 * Controller for the standalone members dialog. The constructor wires the invite button, Return in
 * the address field and the list's remove signal, then starts the first load on the next
 * event-loop turn. An invite or a removal sends one request, reloads the list from the server and
 * shows an info box or a warning naming the address. A failure only shows its detail; the dialog
 * stays open.
 */
#include "core/formProjectMembers/form_project_members.h"

#include "api/project_endpoints.h"
#include "models/config/app_config_model.h"
#include "ui/components/default_button.h"
#include "ui/components/project_members/project_member_list.h"
#include "ui/components/standard_dialog.h"
#include "ui/utils/return_action.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QLineEdit>
#include <QTimer>

namespace {

// The template is translated first and the address is put in afterwards, so the %(email)s
// placeholder survives translation. Callers pass texts that are only marked with N_.
QString with_email(const QString& text, const QString& email)
{
    return _(text).replace(QStringLiteral("%(email)s"), email);
}

QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

FormProjectMembers::FormProjectMembers(QWidget* parent, std::optional<QString> project_id)
    : UIFormProjectMembers(parent), project_id_(std::move(project_id))
{
    // The list is given the signed-in address read from the saved app config.
    users_list->set_signed_in_email(AppConfigModel::load()->email);
    connect(invite_button, &DefaultButton::clicked, this, [this] { on_invite_clicked(); });
    connect_return_action(invite_input, this, [this] { on_invite_clicked(); });
    connect(users_list, &ProjectMemberList::removeClicked, this, &FormProjectMembers::on_remove_clicked);
    // A zero-delay timer starts the load once the event loop runs, which happens after the
    // constructor returns and the caller has begun running the dialog.
    QTimer::singleShot(0, this, [this] { load_users(); });
}

void FormProjectMembers::set_invite_enabled(bool enabled)
{
    invite_input->setEnabled(enabled);
    invite_button->setEnabled(enabled);
}

void FormProjectMembers::load_users()
{
    // The list is cleared before the id check, so a dialog without a project shows an empty list.
    users_list->clear();
    if (!project_id_) {
        return;
    }
    const QString project = *project_id_;
    spawn(this, [this, project](CancelToken alive) -> QCoro::Task<> {
        try {
            // `alive` lets race abandon the request with CancelledError when the dialog goes away.
            // That error is rethrown so spawn sees a cancellation and not a failure to report.
            const QList<ProjectMemberModel> users = co_await race(project_user_list(project), alive);
            // The list is cleared again after the await, so it holds only this answer even if
            // another load finished in between.
            users_list->clear();
            users_list->addUsers(users);
            set_invite_enabled(true);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            // A failed load disables inviting until a later load succeeds.
            set_invite_enabled(false);
            StandardDialog::warn(this, _(QStringLiteral("Failed to fetch project user list.")), error_text(error));
        }
    }, QStringLiteral("Loading project members"));
}

void FormProjectMembers::on_invite_clicked()
{
    const QString email = invite_input->text().trimmed();
    if (const QString refusal = ProjectMemberList::invite_refusal(email); !refusal.isEmpty()) {
        StandardDialog::warn(this, refusal);
        return;
    }
    // The button's loading flag also acts as a guard: a second click or Return while a request is
    // running does nothing.
    if (!project_id_ || invite_button->isLoading()) {
        return;
    }
    const QString project = *project_id_;
    invite_button->setLoading(true);
    spawn(this, [this, project, email](CancelToken alive) -> QCoro::Task<> {
        try {
            co_await race(project_user_add(project, email), alive);
            // The reload is started before the info box is shown. The field is cleared only after
            // success, so a rejected address stays in place for correcting.
            load_users();
            StandardDialog::info(this,
                                 with_email(N_(QStringLiteral("User %(email)s has been invited or added to project")),
                                            email));
            invite_input->clear();
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            StandardDialog::warn(this, with_email(N_(QStringLiteral("Unable to invite user %(email)s")), email),
                                 error_text(error));
        }
        // These two lines run after success and after a shown failure, but not after cancellation,
        // which rethrows before reaching them.
        invite_button->setLoading(false);
        invite_input->setEnabled(true);
    }, QStringLiteral("Inviting a project member"));
}

void FormProjectMembers::on_remove_clicked(const ProjectMemberModel& user)
{
    // A member without an e-mail cannot be named to project_user_remove, so it is ignored.
    if (!project_id_ || user.email.isEmpty()) {
        return;
    }
    if (!StandardDialog::ask_remove(this, with_email(N_(QStringLiteral("Are you sure to remove \u201C%(email)s\u201D "
                                                                       "from the project?")),
                                                     user.email),
                                    {}, _(QStringLiteral("Remove")), _(QStringLiteral("Cancel")))) {
        return;
    }
    const QString project = *project_id_;
    // The address is copied out of `user` because that reference may not outlive the request.
    const QString email = user.email;
    spawn(this, [this, project, email](CancelToken alive) -> QCoro::Task<> {
        try {
            co_await race(project_user_remove(project, email), alive);
            load_users();
            StandardDialog::info(this, with_email(N_(QStringLiteral("Invitation for %(email)s has been removed from "
                                                                    "the project.")),
                                                  email));
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            StandardDialog::warn(this, with_email(N_(QStringLiteral("Unable to remove user %(email)s")), email),
                                 error_text(error));
        }
    }, QStringLiteral("Removing a project member"));
}
