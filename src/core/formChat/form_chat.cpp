/*
 * Runs the main chat window: it keeps a draft per project, applies always-on-top and opacity from
 * the app settings, and owns the one TopupStatusPoll. Every settings dialog it opens shares that
 * poll. Only one settings dialog exists at a time. While it is open, each control change snapshots
 * the dialog's controls, and on close the last snapshot is written to the settings and saved.
 * Payment results are shown here only when no open settings dialog shows them on its own page.
 */
#include "core/formChat/form_chat.h"

#include "core/chat/session_drafts.h"
#include "core/formAppSettings/form_app_settings.h"
#include "core/formProjectInfo/project_dialogs.h"
#include "core/projects/project_manager.h"
#include "services/sound_manager.h"
#include "services/settings_manager.h"
#include "services/settings_service.h"
#include "services/topup_status_poll.h"
#include "ui/components/standard_dialog.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/formChat/projects_view.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSlider>
#include <QTextCursor>
#include <QWindow>

#include <algorithm>

namespace {
// Opacity never drops below 0.4. opacity_fraction maps a percentage into 0.4–1.0, for example
// 25→0.4, 80→0.8 and 150→1.0.
constexpr double kMinimumOpacity = 0.4;

AppSettingsModel& settings()
{
    return SettingsManager::instance().app_settings;
}

double opacity_fraction(int percent)
{
    return std::clamp(percent / 100.0, kMinimumOpacity, 1.0);
}
// Drafts are kept per account, keyed by the stored email. With no stored value the key is an empty
// string.
QString signed_in_account()
{
    const std::optional<QVariant> email = settings_service::get_value(QStringLiteral("user.email"));
    return email ? email->toString() : QString();
}
} // namespace

// The current project's live text replaces its saved draft. When the session was rejected, each
// project's unsent messages go ahead of its typed text, joined by blank lines. For example, queued
// "hi" and "there" with typed "more" give "hi\n\nthere\n\nmore". Unsent images also come before
// the composer's images.
void FormChat::keep_draft_for_next_sign_in(bool session_rejected)
{
    SessionDraft draft;
    draft.texts = drafts_;
    if (const std::optional<QString> project = projects_view->project_manager()->project_id()) {
        draft.texts.insert(*project, chatView->plain_text());
    }
    draft.images = chatView->get_images_base64();
    // A rejected session takes no message in: what was on its way or queued
    // goes back ahead of what was typed since, as a failed send gives it back.
    const ChatEngineInterface* engine = chatView->engine();
    if (session_rejected && engine != nullptr) {
        QHash<QString, QStringList> unsent;
        QStringList images;
        for (const OutgoingUserMessage& message : engine->outgoing_user_messages()) {
            unsent[message.project_id] << message.text;
            images += message.images;
        }
        for (auto project = unsent.cbegin(); project != unsent.cend(); ++project) {
            QStringList parts = *project;
            const QString typed = draft.texts.value(project.key());
            if (!typed.trimmed().isEmpty()) {
                parts << typed;
            }
            draft.texts.insert(project.key(), parts.join(QStringLiteral("\n\n")));
        }
        draft.images = images + draft.images;
    }
    keep_session_draft(signed_in_account(), draft);
}

// Uses the given chat dependencies, or the live ones when none are passed.
FormChat::FormChat(std::optional<ChatViewDeps> chat_deps) : UIFormChat(chat_deps ? std::move(*chat_deps) : ChatViewDeps::live())
{
    always_on_top_ = settings().always_on_top();
    opacity_ = opacity_fraction(settings().opacity());
    apply_window_properties();

    ProjectManager* manager = projects_view->project_manager();
    connect(manager, &ProjectManager::beforeProjectChanged, this, &FormChat::on_before_project_changed);
    connect(manager, &ProjectManager::selectedProjectChanged, this, &FormChat::on_selected_project_changed);
    connect(manager, &ProjectManager::appendMessage, this, [this](const QString& text) {
        chatView->append_message(QStringLiteral("Error"), text);
    });
    connect(projects_view, &ProjectsView::settingsRequested, this,
            [this](int page) { open_settings(page); });
    connect(projects_view, &ProjectsView::projectPropertiesRequested, this,
            [this](const QString& project_id) { open_project_settings_dialog(this, project_id); });
    connect(projects_view, &ProjectsView::projectMembersRequested, this,
            [this](const QString& project_id) { open_project_members_dialog(this, project_id); });
    // The poll's parent is this window, not the dialog, so a payment stays followed after the
    // settings dialog closes.
    topup_poll_ = new TopupStatusPoll(this);
    connect(topup_poll_, &TopupStatusPoll::profileLoaded, projects_view, &ProjectsView::set_profile_data);
    connect(topup_poll_, &TopupStatusPoll::credited, this, [this] { chatView->refresh_free_message_usage(); });
    connect(topup_poll_, &TopupStatusPoll::ended, this,
            [this](const QString&, bool success, const QString& text) { on_topup_ended(success, text); });
    // Restores the drafts and images kept for the account that is signed in now.
    if (const std::optional<SessionDraft> kept = take_session_draft(signed_in_account())) {
        drafts_ = kept->texts;
        chatView->restore_images(kept->images);
    }
    if (const auto& selected = manager->selectedProject()) {
        on_selected_project_changed(selected);
    } else {
        // With no selected project the composer stays disabled.
        chatView->set_composer_enabled(false);
    }
}

// Keeps the page within rows 0 to 3; for example, 7 becomes 3 and -1 becomes 0.
int FormChat::clamp_settings_page(int page)
{
    return std::clamp(page, 0, 3);
}

// An existing dialog is reused: it only switches row and comes to the front. A new dialog is
// snapshotted once at opening and again on each control change, so closing it always has values to
// save.
void FormChat::open_settings(int initial_row)
{
    const int row = clamp_settings_page(initial_row);
    if (settings_dialog_) {
        settings_dialog_->navigation->setCurrentRow(row);
        settings_dialog_->raise();
        settings_dialog_->activateWindow();
        return;
    }
    auto* dialog = new FormAppSettings(this, topup_poll_);
    settings_dialog_ = dialog;
    dialog->navigation->setCurrentRow(row);
    take_settings_snapshot();

    connect(dialog->checkbox_enable_sound, &QCheckBox::toggled, this, [this](bool on) {
        take_settings_snapshot();
        SoundManager::instance().set_is_enabled(on);
    });
    connect(dialog->slider_volume, &QSlider::valueChanged, this, [this](int percent) {
        take_settings_snapshot();
        SoundManager::instance().set_volume(percent / 100.0, false);
    });
    connect(dialog->checkbox_enable_autocomplete, &QCheckBox::toggled, this, [this](bool on) {
        take_settings_snapshot();
        if (chatView->autocomplete_manager) {
            chatView->autocomplete_manager->set_enabled(on);
        }
    });
    connect(dialog->checkbox_always_on_top, &QCheckBox::toggled, this, [this](bool on) {
        take_settings_snapshot();
        settings().set_always_on_top(on);
        on_window_always_on_top_changed(on);
    });
    connect(dialog->slider_opacity, &QSlider::valueChanged, this, [this](int percent) {
        take_settings_snapshot();
        on_window_opacity_slider_changed(percent);
    });
    connect(dialog, &FormAppSettings::profileLoaded, projects_view, &ProjectsView::set_profile_data);
    // The snapshot is taken before deleteLater, while the dialog's controls can still be read, and
    // before after_settings_closed saves it.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        take_settings_snapshot();
        dialog->deleteLater();
        after_settings_closed();
    });

    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

// Shows the payment result in a dialog over the chat window.
void FormChat::on_topup_ended(bool success, const QString& text)
{
    // An open settings dialog shows it on its own Top up page.
    if (settings_dialog_ && settings_dialog_->is_open()) {
        return;
    }
    if (success) {
        StandardDialog::info(this, text);
    } else {
        StandardDialog::warn(this, text);
    }
}

FormAppSettings* FormChat::settings_dialog() const
{
    return settings_dialog_;
}

// Volume is clamped to 0–100 and opacity to 40–100, matching the 0.4 minimum opacity.
void FormChat::take_settings_snapshot()
{
    if (!settings_dialog_) {
        return;
    }
    settings_snapshot_ = SettingsSnapshot{
        settings_dialog_->checkbox_enable_sound->isChecked(),
        std::clamp(settings_dialog_->slider_volume->value(), 0, 100),
        settings_dialog_->checkbox_enable_autocomplete->isChecked(),
        settings_dialog_->checkbox_always_on_top->isChecked(),
        std::clamp(settings_dialog_->slider_opacity->value(), 40, 100),
    };
}

// Writes every snapshotted value to the settings, applies sound and autocomplete again and saves.
// The snapshot is then cleared, and the window properties are reapplied with force_all.
void FormChat::after_settings_closed()
{
    projects_view->refresh_profile();
    if (settings_snapshot_) {
        // Slider moves made without a drag (keys, wheel) were shown live but
        // not saved by the dialog; they are kept here.
        AppSettingsModel& app = settings();
        app.set_enable_sound(settings_snapshot_->enable_sound);
        app.set_volume(settings_snapshot_->volume);
        app.set_enable_autocomplete(settings_snapshot_->enable_autocomplete);
        app.set_always_on_top(settings_snapshot_->always_on_top);
        app.set_opacity(settings_snapshot_->opacity);
        SoundManager::instance().set_is_enabled(app.enable_sound());
        SoundManager::instance().set_volume(app.sound_volume(), false);
        if (chatView->autocomplete_manager) {
            chatView->autocomplete_manager->set_enabled(app.enable_autocomplete());
        }
        SettingsManager::instance().save_settings();
    }
    settings_snapshot_.reset();
    apply_window_properties(true);
}

void FormChat::open_new_project()
{
    open_project_create_dialog(this);
}

// Flags are reapplied when forced, on the first call, or when always-on-top changed. A hidden
// window, when not forced, only gets the new flags. Otherwise its state or geometry is restored
// and it is shown again. Opacity is applied on every call.
void FormChat::apply_window_properties(bool force_all)
{
    always_on_top_ = settings().always_on_top();
    opacity_ = opacity_fraction(settings().opacity());
    Qt::WindowFlags flags = windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (always_on_top_) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    if (force_all || !last_always_on_top_ || *last_always_on_top_ != always_on_top_) {
        if (!force_all && !isVisible()) {
            setWindowFlags(flags);
        } else {
            // Changing the flags hides the window; put back its state.
            const Qt::WindowStates state = windowState();
            const QRect geometry = this->geometry();
            const bool visible = isVisible();
            setWindowFlags(flags);
            if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
                setWindowState(state);
            } else {
                setGeometry(geometry);
            }
            if (visible) {
                show();
                keep_settings_dialog_above();
            }
        }
        last_always_on_top_ = always_on_top_;
    }
    setWindowOpacity(opacity_);
}

void FormChat::keep_settings_dialog_above()
{
    if (!settings_dialog_ || !settings_dialog_->isVisible()) {
        return;
    }
    // New flags give the window a new native window, shown on top; the open
    // dialog still names the old one as its owner, so the window manager no
    // longer keeps it above. It is handed to the new one and brought back.
    if (QWindow* dialog_window = settings_dialog_->windowHandle()) {
        dialog_window->setTransientParent(nullptr);
        dialog_window->setTransientParent(windowHandle());
    }
    settings_dialog_->raise();
    settings_dialog_->activateWindow();
}

// Only the lower bound is enforced here, so 30 gives 0.4. The value is not saved here; the
// snapshot saves it when the dialog closes.
void FormChat::on_window_opacity_slider_changed(int value)
{
    opacity_ = std::max(kMinimumOpacity, value / 100.0);
    setWindowOpacity(opacity_);
    update();
}

// apply_window_properties reads always_on_top from the settings again. This works because the
// checkbox handler stores the value before calling this method.
void FormChat::on_window_always_on_top_changed(bool checked)
{
    always_on_top_ = checked;
    apply_window_properties(true);
}

// The text of the project being left is stored as its draft; an empty id is skipped.
void FormChat::on_before_project_changed(const QString& previous_project_id)
{
    if (!previous_project_id.isEmpty()) {
        drafts_.insert(previous_project_id, chatView->plain_text());
    }
}

// The composer is cleared first so no text carries over between projects. The chosen project then
// gets its history and saved draft, with the cursor at the end and focus in the input.
void FormChat::on_selected_project_changed(const std::optional<ProjectModel>& project)
{
    chatView->set_composer_enabled(project.has_value());
    chatView->clear_text();
    if (!project) {
        return;
    }
    chatView->load_chat_history(project->id);
    chatView->set_text(drafts_.value(project->id));
    if (InlineAutocompleteTextEdit* editor = chatView->message_input()) {
        editor->moveCursor(QTextCursor::End);
        editor->setFocus();
    }
}
