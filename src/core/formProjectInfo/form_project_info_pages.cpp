// The Users and Integrations pages of the project dialog: both act at once,
// without the dialog's "Update" button.
#include "core/formProjectInfo/form_project_info.h"

#include "api/mcp_endpoints.h"
#include "api/project_endpoints.h"
#include "core/formIntegrations/integration_dialogs.h"
#include "core/projects/project_integration_rows.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "ui/components/project_members/project_member_list.h"
#include "ui/integrations/integration_cards_list.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// Turns an exception's UTF-8 message into the detail text passed to report_later beside a failure
// title.
QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// A server answer that is not an array, such as null or an object, becomes an empty array.
// rebuild_integrations and integration_row can then iterate it without checking its type again.
Json list_or_empty(const Json& value)
{
    return value.is_array() ? value : Json::array();
}

} // namespace

// ---- users ----------------------------------------------------------------

void FormProjectInfo::load_members()
{
    // A dialog opened to create a project has no id yet, so there is nothing to list, and the
    // invite controls keep their current state.
    if (!project_id_) {
        return;
    }
    // The list is cleared up front so rows from an earlier load do not stay visible while the
    // request runs.
    users_list->clear();
    const QString project = *project_id_;
    // The lambda copies the id instead of reading project_id_ after the await. CancelledError from
    // race is rethrown so spawn sees a cancellation and not a failure to report.
    spawn(this, [this, project](CancelToken alive) -> QCoro::Task<> {
        try {
            const QList<ProjectMemberModel> members = co_await race(project_user_list(project), alive);
            // The list is cleared again after the await, so it holds only this answer even when
            // invite and remove have each started a load.
            users_list->clear();
            users_list->addUsers(members);
            invite_input->setEnabled(true);
            invite_button->setEnabled(true);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            // Inviting needs a member list the server has returned. After a failed load the
            // controls stay disabled until a later load succeeds.
            invite_input->setEnabled(false);
            invite_button->setEnabled(false);
            report_later(N_(QStringLiteral("Failed to load project users")), error_text(error));
        }
    }, QStringLiteral("Loading project members"));
}

// Invites the typed address. On success the list is reloaded from the server rather than patched
// locally.
void FormProjectInfo::invite_member()
{
    const QString email = invite_input->text().trimmed();
    // invite_refusal returns non-empty text for an address it rejects. That text becomes the
    // warning and nothing is sent.
    if (const QString refusal = ProjectMemberList::invite_refusal(email); !refusal.isEmpty()) {
        warn(_(QStringLiteral("Validation")), refusal);
        return;
    }
    // The button's loading flag also acts as a guard: a second click while a request is running
    // does nothing.
    if (!project_id_ || invite_button->isLoading()) {
        return;
    }
    const QString project = *project_id_;
    invite_button->setLoading(true);
    spawn(this, [this, project, email](CancelToken alive) -> QCoro::Task<> {
        try {
            co_await race(project_user_add(project, email), alive);
            // The field is cleared only after the server accepts the address, so a failed invite
            // leaves the text in place for correcting.
            invite_input->clear();
            load_members();
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            report_later(N_(QStringLiteral("Unable to invite user")), error_text(error));
        }
        // Runs after success and after a reported failure, but not after cancellation, which
        // rethrows before reaching this line.
        invite_button->setLoading(false);
    }, QStringLiteral("Inviting a project member"));
}

// A member without an e-mail cannot be named to project_user_remove, so it is ignored.
void FormProjectInfo::remove_member(const ProjectMemberModel& member)
{
    if (!project_id_ || member.email.isEmpty()) {
        return;
    }
    // The translated question keeps a %(email)s placeholder, which is filled here by plain text
    // replacement.
    const QString question = _(QStringLiteral("Are you sure you want to remove %(email)s from this project?"))
                                 .replace(QStringLiteral("%(email)s"), member.email);
    // No is the default button. Any answer other than Yes leaves the member in place.
    if (DialogService::instance().messageBox(this, QMessageBox::Question, _(QStringLiteral("Remove user")), question,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    const QString project = *project_id_;
    // The address is copied out of `member` because that reference may not outlive the request.
    const QString email = member.email;
    spawn(this, [this, project, email](CancelToken alive) -> QCoro::Task<> {
        try {
            co_await race(project_user_remove(project, email), alive);
            load_members();
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            report_later(N_(QStringLiteral("Unable to remove user")), error_text(error));
        }
    }, QStringLiteral("Removing a project member"));
}

// ---- integrations ---------------------------------------------------------

void FormProjectInfo::load_integrations()
{
    // The three requests run one after another. If one fails, the lists fetched before it are
    // already replaced, the later ones keep their old values, and the cards are not rebuilt.
    if (!project_id_) {
        return;
    }
    const QString project = *project_id_;
    spawn(this, [this, project](CancelToken alive) -> QCoro::Task<> {
        try {
            // The catalog and the connection list do not depend on the project; only the third
            // request uses the project id.
            catalog_ = list_or_empty(co_await race(mcp_catalog(), alive));
            connections_ = list_or_empty(co_await race(mcp_connection_list(), alive));
            integrations_ = list_or_empty(co_await race(mcp_project_integration_list(project), alive));
            rebuild_integrations();
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            report_later(N_(QStringLiteral("Failed to load integration settings")), error_text(error));
        }
    }, QStringLiteral("Loading project integrations"));
}

void FormProjectInfo::rebuild_integrations()
{
    // project_integration_rows joins the three lists into card records. set_records receives the
    // remembered selection, or a null Json when nothing is selected, so that a rebuild can mark
    // the same card again.
    const Json rows = project_integration_rows(catalog_, connections_, integrations_);
    const Json selected = selected_integration_id_.isEmpty() ? Json() : Json(toStd(selected_integration_id_));
    integrations_cards->set_records(rows, selected);
    const bool empty = rows.empty();
    integrations_empty_label->setVisible(empty);
    integrations_cards->setVisible(!empty);
    // With no cards the remembered ids are dropped, so a later load that brings rows back starts
    // with nothing selected.
    if (empty) {
        selected_integration_id_.clear();
        selected_connection_id_.clear();
    }
    // Even a card selected again shows the hint until it is clicked.
    integrations_examples_label->setText(integration_examples_text(Json(), catalog_, connections_, integrations_));
}

// Remembers the clicked card's integration and connection ids and shows the examples hint for it.
// integration_row supplies the full server row whenever one matches the card.
void FormProjectInfo::select_integration(const Json& record)
{
    if (!record.is_object()) {
        return;
    }
    selected_integration_id_ = json_id_text(record.value("id", Json()));
    selected_connection_id_ = json_id_text(record.value("connection_id", Json()));
    integrations_examples_label->setText(
        integration_examples_text(integration_row(record), catalog_, connections_, integrations_));
}

// Maps a card back to the server's integration row whose id text is the same. When no row matches,
// the card itself is returned.
Json FormProjectInfo::integration_row(const Json& card) const
{
    const QString id = json_id_text(card.value("id", Json()));
    for (const Json& integration : integrations_) {
        if (integration.is_object() && json_id_text(integration.value("id", Json())) == id) {
            return integration;
        }
    }
    return card;
}

// Every action first selects the card, so the hint follows the card acted on. Actions other than
// edit and remove only select it.
void FormProjectInfo::on_integration_action(const QString& action, const Json& record)
{
    if (!record.is_object()) {
        return;
    }
    select_integration(record);
    if (action == QStringLiteral("edit")) {
        open_attach_dialog(integration_row(record));
    } else if (action == QStringLiteral("remove")) {
        remove_integration(integration_row(record));
    }
}

// A row that is not an object is passed to the dialog as no link; an object row is passed as the
// link to edit.
void FormProjectInfo::open_attach_dialog(const Json& row)
{
    if (!project_id_) {
        return;
    }
    std::optional<Json> link;
    if (row.is_object()) {
        link = row;
    }
    // The lists are reloaded only when the dialog call returns true. Otherwise the page stays as
    // it is.
    if (open_project_integration_dialog(this, *project_id_, catalog_, connections_, integrations_, std::move(link))) {
        load_integrations();
    }
}

void FormProjectInfo::remove_integration(const Json& row)
{
    const QString id = json_id_text(row.value("id", Json()));
    // Rows without an id text are ignored.
    if (!row.is_object() || id.isEmpty()) {
        return;
    }
    // Like member removal, the question has No as its default. Any answer other than Yes keeps the
    // connection attached.
    if (DialogService::instance().messageBox(
            this, QMessageBox::Question, _(QStringLiteral("Remove connection from project")),
            _(QStringLiteral("Remove this connection from this project? The saved desktop connection will remain "
                             "available.")),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    spawn(this, [this, id](CancelToken alive) -> QCoro::Task<> {
        try {
            // The id is sent back as a JSON string built from its text form.
            const Json integration_id = toStd(id);
            co_await race(mcp_project_integration_delete(integration_id), alive);
            // The selection is cleared because the removed card no longer exists, and
            // load_integrations then rebuilds the cards with nothing selected.
            selected_integration_id_.clear();
            selected_connection_id_.clear();
            load_integrations();
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            report_later(N_(QStringLiteral("Failed to remove project connection")), error_text(error));
        }
    }, QStringLiteral("Removing a project connection"));
}
