/*
 * A QListWidget whose rows mirror JSON records kept in records_ by index, so row i always
 * corresponds to records_[i]. set_records rebuilds both together. Clicks, double-clicks and the
 * context menu map the row back to its record and emit it in a signal.
 */
#include "ui/components/project_connection_rows.h"

#include "core/projects/project_integration_rows.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_menu.h"
#include "utils/translation.h"

namespace {

constexpr int kMinimumHeight = 180;

// A missing key or a non-string value gives empty text rather than throwing.
QString text_of(const Json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

// fallback is used when the key is missing or its value is not a boolean.
bool flag_of(const Json& record, const char* key, bool fallback)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

} // namespace

ProjectConnectionRows::ProjectConnectionRows(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("ProjectConnectionRows"));
    setMinimumHeight(kMinimumHeight);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // record_at returns a null Json for any row outside records_.
        emit selectionRecordChanged(record_at(row(item)));
    });
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        emit editRequested(record_at(row(item)));
    });
    connect(this, &QWidget::customContextMenuRequested, this, &ProjectConnectionRows::show_row_menu);
}

QString ProjectConnectionRows::row_text(const Json& record)
{
    QString status = text_of(record, "connection_status");
    // "disabled" replaces the status text. A record without an "enabled" flag counts as enabled.
    if (!flag_of(record, "enabled", true)) {
        status = _(QStringLiteral("disabled"));
    }
    // Any visibility other than "private", including a missing one, shows "Everyone in project".
    const QString audience = text_of(record, "visibility") == QStringLiteral("private")
                                 ? _(QStringLiteral("Only me"))
                                 : _(QStringLiteral("Everyone in project"));
    return QStringList{text_of(record, "display_name"), text_of(record, "service_name"), status, audience}.join(
        QStringLiteral(" \u00B7 "));
}

void ProjectConnectionRows::set_records(const Json& records, const QString& selected_id)
{
    // The list and records_ are cleared together to keep row indexes aligned.
    clear();
    records_.clear();
    int selected_row = -1;
    if (records.is_array()) {
        for (const Json& record : records) {
            records_.append(record);
            auto* item = new QListWidgetItem(row_text(record), this);
            item->setToolTip(item->text());
            // If several records match selected_id, the last one wins, since selected_row is
            // overwritten each time.
            if (!selected_id.isEmpty() && json_id_text(record.value("id", Json())) == selected_id) {
                selected_row = count() - 1;
            }
        }
    }
    // -1 leaves no current row when nothing matched, and then no signal is emitted.
    setCurrentRow(selected_row);
    if (selected_row >= 0) {
        emit selectionRecordChanged(records_.at(selected_row));
    }
}

Json ProjectConnectionRows::record_at(int index) const
{
    return index >= 0 && index < records_.size() ? records_.at(index) : Json();
}

Json ProjectConnectionRows::selected_record() const
{
    // The current item must also be selected, because a row can be current without being selected.
    return currentItem() && currentItem()->isSelected() ? record_at(currentRow()) : Json();
}

void ProjectConnectionRows::show_row_menu(const QPoint& viewport_pos)
{
    // A right click outside any row opens no menu.
    QListWidgetItem* item = itemAt(viewport_pos);
    if (!item) {
        return;
    }
    const Json record = record_at(row(item));
    DefaultMenu menu(this);
    QAction* edit = menu.addAction(_(QStringLiteral("Edit access")));
    // Missing permission flags default to true, so the action stays enabled.
    edit->setEnabled(flag_of(record, "can_edit", true));
    QAction* remove = menu.addAction(_(QStringLiteral("Remove from project")));
    remove->setEnabled(flag_of(record, "can_delete", true));
    // chosen is neither action when the menu is dismissed, and then nothing is emitted.
    QAction* chosen = DialogService::instance().execMenu(menu, viewport()->mapToGlobal(viewport_pos));
    if (chosen == edit) {
        emit actionRequested(QStringLiteral("edit"), record);
    } else if (chosen == remove) {
        emit actionRequested(QStringLiteral("remove"), record);
    }
}
