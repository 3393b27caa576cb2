#pragma once
// The composer's first control: the sources the server can index the
// selected project from (the user's own folder, a Git repository, a
// teammate's uploaded snapshot), which one is in use, and a switch between
// them. Hidden unless there are at least two.
#include "api/project_index_source.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

// What the bar asks of the project manager and the server; tests replace them.
struct IndexSourceCalls {
    std::function<QCoro::Task<QList<ProjectIndexSource>>(QString)> list_sources;
    std::function<QCoro::Task<std::optional<ProjectIndexSource>>(QString, QString, QString)> select_source;
    std::function<std::optional<QString>(QString)> project_path;
    std::function<void(QString, std::optional<ProjectIndexSource>)> store_selection;

    // The project manager and the API client.
    static IndexSourceCalls live();
};

class ProjectIndexSourceBar : public QWidget {
public:
    explicit ProjectIndexSourceBar(QWidget* parent = nullptr, IndexSourceCalls calls = IndexSourceCalls::live());

    QComboBox* source_combo() const { return combo_; }
    std::optional<QString> project_id() const { return project_id_; }

    // Follows the selected project: hidden and emptied, then refilled.
    void set_project(const std::optional<QString>& project_id);
    // Reloads the current project's list; hides the bar without a project.
    void refresh_sources();

    // "name · 2024-05-01 13:00", or the time alone for the user's own folder.
    static QString source_label(const ProjectIndexSource& source);
    static QString source_icon(const ProjectIndexSource& source);

private:
    QCoro::Task<> load_sources(int serial, QString project_id);
    QCoro::Task<> select_source(QString project_id, ProjectIndexSource source);
    void fill(const QList<ProjectIndexSource>& sources);
    void on_current_index_changed(int index);

    IndexSourceCalls calls_;
    QComboBox* combo_;
    std::optional<QString> project_id_;
    bool loading_ = false;
    int request_serial_ = 0;
    QList<ProjectIndexSource> shown_;
};
