/*
 * Shows which source the server indexes the selected project from, and lets the user switch it.
 * set_project clears the combo and calls refresh_sources, which bumps request_serial_ and spawns
 * load_sources. A reply is used only while its serial and project are still current, so late
 * answers for an earlier load or project are dropped. fill rebuilds the combo with signals
 * blocked, keeps shown_ in the same row order, and shows the bar only with two or more sources. A
 * user pick spawns select_source, which disables the combo during the request, stores the server's
 * answer and reloads the list.
 */
#include "ui/components/composer/project_index_source_bar.h"

#include "api/project_endpoints.h"
#include "core/projects/project_manager.h"
#include "services/ui/theme_icon_provider.h"
#include "ui/components/standard_dialog.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>

namespace {

constexpr int kComboWidth = 260;
constexpr int kComboHeight = 28;
constexpr int kIconSize = 14;

// An empty source type counts as local; the user's own folder is a local source that belongs to
// the current user.
bool is_own_folder(const ProjectIndexSource& source)
{
    const QString type = source.source_type.isEmpty() ? QStringLiteral("local") : source.source_type;
    return type == QStringLiteral("local") && source.is_current_user;
}

// nullopt becomes an empty string, so callers can test isEmpty() alone.
QString non_empty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// Tries ISO 8601 with milliseconds, then without. Text that fails both is returned untrimmed as
// received; otherwise it is shown in local time as "yyyy-MM-dd HH:mm".
QString local_time_text(const QString& updated_at)
{
    QString text = updated_at.trimmed();
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        moment = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!moment.isValid()) {
        return updated_at;
    }
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

// Listing goes through ProjectManager, selecting goes to the API endpoint, and the path and the
// selection are read and stored on ProjectManager.
IndexSourceCalls IndexSourceCalls::live()
{
    IndexSourceCalls calls;
    calls.list_sources = [](QString project_id) {
        return ProjectManager::instance()->refresh_project_index_source(std::move(project_id));
    };
    calls.select_source = [](QString project_id, QString snapshot_id, QString source_type) {
        return project_index_source_select(std::move(project_id), std::move(snapshot_id), std::move(source_type));
    };
    calls.project_path = [](QString project_id) { return ProjectManager::instance()->get_project_path(project_id); };
    calls.store_selection = [](QString project_id, std::optional<ProjectIndexSource> source) {
        ProjectManager::instance()->set_project_index_source(project_id, source);
    };
    return calls;
}

ProjectIndexSourceBar::ProjectIndexSourceBar(QWidget* parent, IndexSourceCalls calls)
    : QWidget(parent), calls_(std::move(calls))
{
    setObjectName(QStringLiteral("ProjectIndexSourceBar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    combo_ = new QComboBox(this);
    // Styled like the mode combo by the same object name.
    combo_->setObjectName(QStringLiteral("OstrelModeCombo"));
    combo_->setCursor(Qt::PointingHandCursor);
    combo_->setToolTip(_("Project index source"));
    combo_->setFixedSize(kComboWidth, kComboHeight);
    combo_->setIconSize(QSize(kIconSize, kIconSize));
    layout->addWidget(combo_);

    connect(combo_, &QComboBox::currentIndexChanged, this, &ProjectIndexSourceBar::on_current_index_changed);
    // Starts hidden until fill has at least two sources to show.
    hide();
}

// Git sources use their display name or "Git"; a teammate's source uses display name, then user
// id, then "Teammate"; the user's own local source has no name, so only the time is shown.
// Example: a teammate with user_id "u7", no display name and no updated_at gives "u7 · not indexed
// yet".
QString ProjectIndexSourceBar::source_label(const ProjectIndexSource& source)
{
    const QString type = source.source_type.isEmpty() ? QStringLiteral("local") : source.source_type;
    QString name;
    if (type == QStringLiteral("git")) {
        name = non_empty(source.display_name);
        if (name.isEmpty()) {
            name = QStringLiteral("Git");
        }
    } else if (!source.is_current_user) {
        name = non_empty(source.display_name);
        if (name.isEmpty()) {
            name = non_empty(source.user_id);
        }
        if (name.isEmpty()) {
            name = _("Teammate");
        }
    }
    const QString updated = non_empty(source.updated_at);
    const QString time = updated.isEmpty() ? _("not indexed yet") : local_time_text(updated);
    return name.isEmpty() ? time : name + QStringLiteral(" · ") + time;
}

// The raw type is compared here, so an empty type is never git; sources of the current user get
// the folder icon, all others the eye.
QString ProjectIndexSourceBar::source_icon(const ProjectIndexSource& source)
{
    if (source.source_type == QStringLiteral("git")) {
        return QStringLiteral("assets/icons/git_branch.svg");
    }
    if (source.is_current_user) {
        return QStringLiteral("assets/icons/folder_open.svg");
    }
    return QStringLiteral("assets/icons/eye.svg");
}

void ProjectIndexSourceBar::set_project(const std::optional<QString>& project_id)
{
    // An empty id counts as no project. The serial is bumped so that a load already running for
    // the old project is thrown away.
    project_id_ = project_id && !project_id->isEmpty() ? project_id : std::nullopt;
    ++request_serial_;
    hide();
    {
        const QSignalBlocker blocker(combo_);
        combo_->clear();
    }
    shown_.clear();
    if (project_id_) {
        refresh_sources();
    }
}

void ProjectIndexSourceBar::refresh_sources()
{
    if (!project_id_) {
        hide();
        return;
    }
    // The serial is captured so load_sources can tell whether a newer request replaced it.
    const int serial = ++request_serial_;
    const QString project = *project_id_;
    spawn(this, [this, serial, project]() { return load_sources(serial, project); },
          QStringLiteral("Loading project index sources"));
}

QCoro::Task<> ProjectIndexSourceBar::load_sources(int serial, QString project_id)
{
    // Watches for deletion of the bar while the list call is suspended.
    QPointer self(this);
    QList<ProjectIndexSource> sources;
    try {
        sources = co_await calls_.list_sources(project_id);
    } catch (const std::exception&) {
        // A list that cannot be had only hides the bar; the send still works.
        if (self && serial == request_serial_) {
            hide();
        }
        co_return;
    }
    // Drops the reply if the bar is gone, a newer request started, or the project changed.
    if (!self || serial != request_serial_ || project_id_ != project_id) {
        co_return;
    }
    // When the server lists no own folder but the project has a local path, a "My folder" row
    // without an id is put first; select_source then sends it as type "local" with an empty
    // snapshot id.
    const bool has_own = std::any_of(sources.begin(), sources.end(), is_own_folder);
    if (!has_own) {
        const auto path = calls_.project_path ? calls_.project_path(project_id) : std::nullopt;
        if (path && !path->isEmpty()) {
            ProjectIndexSource own;
            own.source_type = QStringLiteral("local");
            own.is_current_user = true;
            own.display_name = _("My folder");
            sources.prepend(own);
        }
    }
    fill(sources);
}

void ProjectIndexSourceBar::fill(const QList<ProjectIndexSource>& sources)
{
    // loading_ also makes on_current_index_changed return while the rows are rebuilt.
    loading_ = true;
    {
        const QSignalBlocker blocker(combo_);
        combo_->clear();
        int current = 0;
        bool found = false;
        for (int i = 0; i < sources.size(); ++i) {
            const ProjectIndexSource& source = sources.at(i);
            combo_->addItem(ThemeIconProvider::icon(source_icon(source)), source_label(source));
            // The first source marked selected becomes current; if none is marked, row 0 is used.
            if (!found && source.is_selected) {
                current = i;
                found = true;
            }
        }
        if (!sources.isEmpty()) {
            combo_->setCurrentIndex(current);
        }
    }
    // shown_ is kept in combo row order, so a row index maps straight to its source.
    shown_ = sources;
    loading_ = false;
    setVisible(sources.size() >= 2);
}

void ProjectIndexSourceBar::on_current_index_changed(int index)
{
    // Ignores changes made during fill, with no project, or to rows outside shown_, such as -1
    // after clear.
    if (loading_ || !project_id_ || index < 0 || index >= shown_.size()) {
        return;
    }
    const QString project = *project_id_;
    // Copied so the task keeps the source after a later fill replaces shown_.
    const ProjectIndexSource source = shown_.at(index);
    spawn(this, [this, project, source]() { return select_source(project, source); },
          QStringLiteral("Selecting the project index source"));
}

QCoro::Task<> ProjectIndexSourceBar::select_source(QString project_id, ProjectIndexSource source)
{
    QPointer self(this);
    // Disabled while the request runs so a second pick cannot start another one.
    combo_->setEnabled(false);
    const QString snapshot_id = non_empty(source.id);
    // The own-folder row, which has no snapshot id, is sent by type "local"; each other source is
    // sent by its snapshot id with an empty type.
    const bool own_folder_entry = snapshot_id.isEmpty() && is_own_folder(source);
    const QString source_type = own_folder_entry ? QStringLiteral("local") : QString();
    QString failure;
    bool failed = false;
    try {
        const auto selected = co_await calls_.select_source(project_id, snapshot_id, source_type);
        // A sign-out deletes the composer, and the bar with it, while the
        // server answers; the next list load brings the selection back.
        if (!self) {
            co_return;
        }
        calls_.store_selection(project_id, selected);
    } catch (const std::exception& error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    // A warning is shown only if the same project is still displayed. The combo is enabled again
    // in every case, and the reload shows the server's selection again, which also undoes the row
    // change after a failure.
    const bool still_shown = project_id_ == project_id;
    if (failed && still_shown) {
        StandardDialog::warn(this, _("Failed to select project index source"), failure);
    }
    combo_->setEnabled(true);
    if (still_shown) {
        refresh_sources();
    }
}
