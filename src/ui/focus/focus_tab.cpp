/*
 * Hosts the focus tab: a header with a switcher, a create button and a status line, above a stack
 * holding the active summary card and the Plan list. The tab follows the selected project from
 * ProjectManager. It first draws what FocusManager has cached, then warms the cache in a
 * coroutine. The card's and the list's requests are turned into FocusManager calls through
 * run_focus_action, change_filters and refresh_focus_data. Update signals from FocusManager redraw
 * only for the current project. Each coroutine checks a QPointer to the tab, and usually
 * is_current too, after its await, because the tab may be gone or the project switched by then.
 */
#include "ui/focus/focus_tab.h"

#include "core/focus/focus_manager.h"
#include "core/projects/project_manager.h"
#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/button_factory.h"
#include "ui/components/segmented_tab_bar.h"
#include "ui/components/theme_icon_button.h"
#include "ui/focus/focus_active_summary_card.h"
#include "ui/focus/focus_editor_dialog.h"
#include "ui/focus/focus_list.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>
#include <iostream>

namespace {

constexpr int kButtonSize = 36;
constexpr int kIconSize = 20;

// Widget-resizable content follows the viewport width. With the horizontal bar off, wide content
// wraps instead of scrolling sideways.
QScrollArea* scroll_page(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// Falls back to a translated text when what() is empty, so a warning never has a blank body.
QString error_text(const std::exception& error)
{
    const QString text = QString::fromUtf8(error.what());
    return text.isEmpty() ? _(QStringLiteral("Unknown error")) : text;
}

} // namespace

// A null `focus` means the FocusManager singleton is used.
FocusTab::FocusTab(QWidget* parent, FocusManager* focus)
    : QWidget(parent), focus_(focus ? focus : FocusManager::instance())
{
    setObjectName(QStringLiteral("FocusTabContainer"));
    setAttribute(Qt::WA_StyledBackground, true);
    StylesService::setWidgetStyle(this, QStringLiteral("focus"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("FocusTabHeader"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(18, 22, 18, 0);
    header_layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    switcher_ = new SegmentedTabBar(header);
    switcher_->addTab(_(QStringLiteral("Focus")));
    switcher_->addTab(_(QStringLiteral("Plan")));
    row->addWidget(switcher_, 1);
    create_ = create_icon_button(QStringLiteral("assets/icons/add.svg"), QStringLiteral("FocusIconButton"),
                                 [this] { open_editor_for(std::nullopt); }, kButtonSize, kIconSize,
                                 _(QStringLiteral("New focus")), header);
    row->addWidget(create_);
    header_layout->addLayout(row);
    status_ = new QLabel(_(QStringLiteral("Fetching latest data...")), header);
    status_->setObjectName(QStringLiteral("FocusStatusLabel"));
    status_->setWordWrap(true);
    status_->hide();
    header_layout->addWidget(status_);
    layout->addWidget(header);

    pages_ = new QStackedWidget(this);
    pages_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Created without a parent; scroll_page's setWidget puts it into the scroll area.
    card_ = new FocusActiveSummaryCard();
    pages_->addWidget(scroll_page(card_, pages_));
    auto* plan_panel = new QWidget();
    plan_panel->setObjectName(QStringLiteral("FocusPlanPanel"));
    plan_panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* plan_layout = new QVBoxLayout(plan_panel);
    plan_layout->setContentsMargins(0, 32, 0, 0);
    plan_layout->setSpacing(0);
    list_ = new FocusList(plan_panel);
    plan_layout->addWidget(list_);
    pages_->addWidget(scroll_page(plan_panel, pages_));
    // The switcher's tab index is used as the page index, so the tab order (Focus, then Plan) must
    // match the order of the pages added here.
    pages_->setCurrentIndex(0);
    layout->addWidget(pages_, 1);
    connect(switcher_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

    ProjectManager* projects = ProjectManager::instance();
    connect(projects, &ProjectManager::selectedProjectChanged, this,
            [this](const std::optional<ProjectModel>& project) { handle_project_changed(project); });
    connect(projects, &ProjectManager::beforeProjectChanged, this,
            [this](const QString& previous) { handle_before_project_changed(previous); });
    connect(focus_, &FocusManager::focus_active_updated, this,
            [this](const QString& project_id, const std::optional<Json>& summary) {
                handle_active_summary_update(project_id, summary);
            });
    connect(focus_, &FocusManager::focus_list_updated, this,
            [this](const QString& project_id, const QList<FocusEntry>&) { handle_focus_list_update(project_id); });

    card_->on_edit_requested = [this](const QString& id) { open_editor_for(id); };
    card_->on_deactivate_requested = [this](const QString& id) {
        run_focus_action([this, id] { return focus_->deactivate(Json(toStd(id))); },
                         _(QStringLiteral("Could not deactivate focus")));
    };
    list_->on_create_requested = [this] { open_editor_for(std::nullopt); };
    list_->on_edit_requested = [this](const QString& id) { open_editor_for(id); };
    list_->on_set_active_requested = [this](const QString& id) {
        run_focus_action([this, id] { return focus_->set_active(Json(toStd(id))); },
                         _(QStringLiteral("Could not activate focus")));
    };
    // The card and the list share the same deactivate handler.
    list_->on_deactivate_requested = card_->on_deactivate_requested;
    list_->on_reopen_requested = [this](const QString& id) {
        run_focus_action([this, id] { return focus_->reopen(Json(toStd(id))); },
                         _(QStringLiteral("Could not reopen focus")));
    };
    list_->on_archive_requested = [this](const QString& id) { archive_focus(id); };
    list_->on_filters_changed = [this](const QString& scope, const QString& state, const QString& search,
                                       int offset) { change_filters(scope, state, search, offset); };
    list_->on_refresh_requested = [this](const std::optional<QString>& id) { refresh_focus_data(id); };

    // Called last, after every callback is wired, so the first render has all handlers in place.
    handle_project_changed(projects->selectedProject());
}

// Returns the first visible editor among the direct children; editors that are hidden but not yet
// deleted are skipped.
FocusEditorDialog* FocusTab::open_editor() const
{
    const QList<FocusEditorDialog*> editors = findChildren<FocusEditorDialog*>(Qt::FindDirectChildrenOnly);
    for (FocusEditorDialog* editor : editors) {
        if (editor->isVisible()) {
            return editor;
        }
    }
    return nullptr;
}

bool FocusTab::is_current(const QString& project_id) const
{
    // False whenever no project is selected, so updates arriving then are dropped.
    return current_project_id_ && *current_project_id_ == project_id;
}

void FocusTab::set_loading(bool loading)
{
    card_->set_loading(loading);
    list_->set_loading(loading);
}

void FocusTab::show_status(const QString& text)
{
    status_->setText(text);
    status_->show();
}

void FocusTab::warn(const QString& title, const QString& text)
{
    DialogService::instance().messageBox(this, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void FocusTab::handle_project_changed(const std::optional<ProjectModel>& project)
{
    // A project with an empty id is treated as no project.
    current_project_id_ = project && !project->id.isEmpty() ? std::optional<QString>(project->id) : std::nullopt;
    focus_->set_active_project(current_project_id_);
    const bool enabled = current_project_id_.has_value();
    list_->setEnabled(enabled);
    card_->setEnabled(enabled);
    create_->setEnabled(enabled);
    status_->hide();
    // With no project, the loading state is cleared and both panes are emptied instead of being
    // left with the previous project's data.
    if (!current_project_id_) {
        set_loading(false);
        card_->clear();
        list_->clear();
        return;
    }
    hydrate_project(*current_project_id_);
}

// Shows the cached summary and page at once, then marks loading and starts the warm.
// warm_and_resume only clears loading and the status; it draws nothing itself.
void FocusTab::hydrate_project(const QString& project_id)
{
    const std::optional<Json> summary = focus_->get_active_summary(project_id);
    if (summary) {
        card_->render_summary(project_id, summary);
    } else {
        card_->clear();
    }
    list_->render_list(project_id, focus_->get_focuses(project_id), focus_->get_focus_list_meta(project_id));
    set_loading(true);
    show_status(_(QStringLiteral("Fetching latest data...")));
    spawn(this, [this, project_id]() -> QCoro::Task<> { co_await warm_and_resume(project_id); },
          QStringLiteral("Warming the focus cache"));
}

// Takes project_id by value because the coroutine outlives the caller. Example: while project A
// warms, the user switches to B. When A finishes, is_current(A) is false, so B's loading state and
// status are left alone.
QCoro::Task<> FocusTab::warm_and_resume(QString project_id)
{
    QPointer<FocusTab> self(this);
    // Copied before the await, so the warm does not read a member of a tab that may be gone.
    FocusManager* focus = focus_;
    bool failed = false;
    try {
        QCoro::Task<> warm = focus->warm_cache(project_id);
        co_await std::move(warm);
    } catch (const std::exception& error) {
        failed = true;
        std::cout << "[FocusTab] Failed to fetch focus data for project " << project_id.toStdString() << ": "
                  << error.what() << std::endl;
        if (self && is_current(project_id)) {
            show_status(_(QStringLiteral("Could not load focus data. Use Refresh to retry.")));
        }
    }
    if (!self || !is_current(project_id)) {
        co_return;
    }
    set_loading(false);
    // After a failure the status stays up, showing the retry hint.
    if (!failed) {
        status_->hide();
    }
}

void FocusTab::handle_before_project_changed(const QString& previous_project_id)
{
    // Only a switch away from the project shown here marks the panes as loading.
    if (!is_current(previous_project_id)) {
        return;
    }
    set_loading(true);
    show_status(_(QStringLiteral("Switching projects...")));
}

void FocusTab::handle_active_summary_update(const QString& project_id, const std::optional<Json>& summary)
{
    if (!is_current(project_id)) {
        return;
    }
    card_->set_loading(false);
    // An empty summary is treated like no summary, and the card is cleared.
    if (summary && !summary->empty()) {
        card_->render_summary(project_id, summary);
    } else {
        card_->clear();
    }
    maybe_hide_status();
}

void FocusTab::handle_focus_list_update(const QString& project_id)
{
    if (!is_current(project_id)) {
        return;
    }
    // Only the list's loading is cleared here; the card clears its own in
    // handle_active_summary_update.
    list_->set_loading(false);
    list_->render_list(project_id, focus_->get_focuses(project_id), focus_->get_focus_list_meta(project_id));
    maybe_hide_status();
}

void FocusTab::maybe_hide_status()
{
    // The status hides only when neither the card nor the list's widget has a true "loading"
    // property, so whichever update arrives last hides it.
    if (!card_->property("loading").toBool() && !list_->list_widget()->property("loading").toBool()) {
        status_->hide();
    }
}

void FocusTab::refresh_focus_data(const std::optional<QString>& project_id)
{
    // No id means the current project; with neither, nothing happens.
    const std::optional<QString> target = project_id ? project_id : current_project_id_;
    if (!target) {
        return;
    }
    set_loading(true);
    const QString id = *target;
    spawn(this, [this, id]() -> QCoro::Task<> {
        QPointer<FocusTab> self(this);
        try {
            QCoro::Task<> refresh = focus_->refresh_all(id);
            co_await std::move(refresh);
        } catch (const std::exception& error) {
            if (self && is_current(id)) {
                warn(_(QStringLiteral("Focus error")), error_text(error));
            }
        }
        if (self && is_current(id)) {
            set_loading(false);
        }
    }, QStringLiteral("Refreshing focus data"));
}

void FocusTab::change_filters(const QString& scope, const QString& state, const QString& search, int offset)
{
    if (!current_project_id_) {
        return;
    }
    const QString id = *current_project_id_;
    // The options are stored with the service before the refresh is spawned.
    focus_->set_list_options(id, scope, state, search, offset);
    list_->set_loading(true);
    spawn(this, [this, id]() -> QCoro::Task<> {
        QPointer<FocusTab> self(this);
        try {
            // The returned list is not used here.
            QCoro::Task<QList<FocusEntry>> refresh = focus_->refresh_focuses(id);
            co_await std::move(refresh);
        } catch (const std::exception& error) {
            if (self && is_current(id)) {
                warn(_(QStringLiteral("Focus error")), error_text(error));
            }
        }
        if (self && is_current(id)) {
            list_->set_loading(false);
        }
    }, QStringLiteral("Filtering focuses"));
}

void FocusTab::open_editor_for(const std::optional<QString>& focus_id)
{
    if (!current_project_id_) {
        return;
    }
    // A null focus_id means a new focus, and it skips the lookup.
    if (focus_id && !FocusEditorDialog::find_focus(*focus_, *current_project_id_, *focus_id)) {
        // A refresh replaced the page between the click and now; editing
        // it blind could send blank fields over the stored ones.
        warn(_(QStringLiteral("Focus error")),
             _(QStringLiteral("This focus is no longer loaded. Refresh the list and try again.")));
        return;
    }
    // Opened window-modal without a nested event loop: the tab ignores the
    // result, and a save makes the focus service redraw both panes.
    auto* editor = new FocusEditorDialog(this, *current_project_id_, focus_id, focus_);
    editor->open();
}

// Unlike the refresh and filter paths, this one checks only that the tab still exists, not which
// project is current. So the warning shows, and loading clears, even after a project switch.
void FocusTab::run_focus_action(std::function<QCoro::Task<Json>()> call, const QString& error_title)
{
    set_loading(true);
    // The call is moved into the coroutine and the error title copied, so both outlive this
    // method.
    spawn(this, [this, call = std::move(call), error_title]() -> QCoro::Task<> {
        QPointer<FocusTab> self(this);
        try {
            QCoro::Task<Json> action = call();
            co_await std::move(action);
        } catch (const std::exception& error) {
            if (self) {
                warn(error_title, error_text(error));
            }
        }
        if (self) {
            set_loading(false);
        }
    }, QStringLiteral("Running a focus action"));
}

void FocusTab::archive_focus(const QString& focus_id)
{
    // Used when the id is not on the cached page, or when no project is selected.
    QString title = _(QStringLiteral("this focus"));
    if (current_project_id_) {
        for (const FocusEntry& entry : focus_->get_focuses(*current_project_id_)) {
            if (entry.id == focus_id) {
                title = entry.title;
                break;
            }
        }
    }
    const QMessageBox::StandardButton answer = DialogService::instance().messageBox(
        this, QMessageBox::Question, _(QStringLiteral("Archive focus")),
        format_named(_(QStringLiteral("Archive “{title}”? Its history and metrics will be preserved.")),
                     {{QStringLiteral("title"), title}}),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default, and anything but Yes, closing the box included, leaves the focus as it
    // is.
    if (answer != QMessageBox::Yes) {
        return;
    }
    run_focus_action([this, focus_id] { return focus_->archive(Json(toStd(focus_id))); },
                     _(QStringLiteral("Could not archive focus")));
}
