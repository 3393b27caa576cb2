#pragma once
// The connections attached to a project as plain selectable rows: service,
// name, status and who may use it. A right click offers "Edit access" and
// "Remove from project"; a double-click asks to edit.
#include "utils/json.h"

#include <QListWidget>

class ProjectConnectionRows : public QListWidget {
    Q_OBJECT
public:
    explicit ProjectConnectionRows(QWidget* parent = nullptr);

    // One row per record, in order; the record whose id (as text) equals
    // `selected_id` becomes current and is reported as selected.
    void set_records(const Json& records, const QString& selected_id = {});
    // The current row's record, or null.
    Json selected_record() const;
    Json record_at(int row) const;

    // The row's text: "<display name> · <service> · <status> · <audience>".
    static QString row_text(const Json& record);

    void show_row_menu(const QPoint& viewport_pos);

signals:
    void selectionRecordChanged(const Json& record);
    void actionRequested(const QString& action, const Json& record);
    void editRequested(const Json& record);

private:
    QList<Json> records_;
};
