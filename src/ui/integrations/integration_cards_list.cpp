/*
 * Shows integration records as cards over QListWidget items. Each item stores its record as JSON
 * text under Qt::UserRole, and both selected_record and the reselection in set_records parse it
 * back from there. A card click makes its item current and emits selectionRecordChanged, while
 * double-clicks and menu actions pass straight through. Cards have fixed widths, so resizeEvent
 * resets them from the viewport. In expand_to_contents mode the list has no vertical scroll bar
 * and a fixed height computed from its card count.
 */
#include "ui/integrations/integration_cards_list.h"

#include "models/integration_records.h"
#include "ui/integrations/integration_connection_card.h"

#include <QScrollBar>

namespace {

// Per-item spacing: setSpacing takes half of it because QListWidget puts that spacing on every
// side of an item, so each card adds kHeight + kSpacing to the list's height.
constexpr int kSpacing = 6;

// Turns an id into comparable text: a string as is, null as empty, anything else as its JSON dump.
// A number 42 and a string "42" therefore both give "42".
QString id_text(const Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

}  // namespace

IntegrationCardsList::IntegrationCardsList(QWidget* parent, bool project_mode, bool expand_to_contents)
    : QListWidget(parent), project_mode_(project_mode), expand_to_contents_(expand_to_contents)
{
    setObjectName(QStringLiteral("IntegrationCardsList"));
    setFrameShape(QFrame::NoFrame);
    setSpacing(kSpacing / 2);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(expand_to_contents_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    if (expand_to_contents_) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    setUniformItemSizes(true);
    // Scrolling by item with a single step of 1 moves exactly one card per step.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalScrollBar()->setSingleStep(1);
    setViewportMargins(0, 6, 0, 6);
    setStyleSheet(QStringLiteral(
        "QListWidget#IntegrationCardsList { background: transparent; border: none; outline: none; }"
        "QListWidget#IntegrationCardsList::item { background: transparent; border: none; padding: 0; }"
        "QListWidget#IntegrationCardsList::item:selected { background: transparent; border: none; }"));
    if (expand_to_contents_) {
        // The starting height of 12 is the 6 px top and bottom viewport margins with no cards in
        // them.
        setFixedHeight(12);
    }
}

int IntegrationCardsList::card_width() const
{
    // Leaves 8 px beside the card inside the viewport, with a floor of 120. A 400 px viewport
    // gives 392, a 100 px viewport gives 120.
    return std::max(120, viewport()->width() - 8);
}

void IntegrationCardsList::set_records(const Json& records, const Json& selected_id)
{
    // Removes every old item and card and the current selection. No selectionRecordChanged is
    // emitted for the lost selection.
    clear();
    const QString wanted = id_text(selected_id);
    QListWidgetItem* reselected = nullptr;
    int count = 0;
    if (records.is_array()) {
        for (const Json& record : records) {
            auto* item = new QListWidgetItem(this);
            item->setData(Qt::UserRole, QString::fromStdString(record.dump()));
            item->setSizeHint(QSize(card_width(), IntegrationConnectionCard::kHeight));
            auto* card = new IntegrationConnectionCard(record, project_mode_);
            card->setFixedWidth(card_width());
            connect(card, &IntegrationConnectionCard::clicked, this, [this, item](const Json& clicked) {
                setCurrentItem(item);
                emit selectionRecordChanged(clicked);
            });
            connect(card, &IntegrationConnectionCard::doubleClicked, this, &IntegrationCardsList::editRequested);
            connect(card, &IntegrationConnectionCard::actionRequested, this, &IntegrationCardsList::actionRequested);
            setItemWidget(item, card);
            // A null or empty selected_id never matches. When several records share the id, the
            // last one wins.
            if (!wanted.isEmpty() && record.is_object() && id_text(record.value("id", Json())) == wanted) {
                reselected = item;
            }
            ++count;
        }
    }
    if (reselected) {
        setCurrentItem(reselected);
        // The owner gets the same signal as for a click. When nothing matches, no row is selected
        // and no signal fires.
        emit selectionRecordChanged(Json::parse(reselected->data(Qt::UserRole).toString().toStdString()));
    }
    if (expand_to_contents_) {
        // For example, 3 cards give 12 + 3 × (64 + 6) = 222 px, and no cards give 12.
        setFixedHeight(std::max(12, 12 + count * (IntegrationConnectionCard::kHeight + kSpacing)));
        updateGeometry();
    }
}

std::optional<Json> IntegrationCardsList::selected_record() const
{
    const QListWidgetItem* item = currentItem();
    if (!item) return std::nullopt;
    // Parsed without exceptions, so stored text that is not a JSON object, or fails to parse,
    // yields nullopt instead of throwing.
    Json record = Json::parse(item->data(Qt::UserRole).toString().toStdString(), nullptr, false);
    if (!record.is_object()) return std::nullopt;
    return record;
}

IntegrationConnectionCard* IntegrationCardsList::card_at(int row) const
{
    QListWidgetItem* found = item(row);
    // Null for a row out of range or an item whose widget is not a card.
    return found ? qobject_cast<IntegrationConnectionCard*>(itemWidget(found)) : nullptr;
}

void IntegrationCardsList::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first so the viewport already has its new width when card_width()
    // reads it.
    QListWidget::resizeEvent(event);
    for (int row = 0; row < count(); ++row) {
        if (IntegrationConnectionCard* card = card_at(row)) {
            card->setFixedWidth(card_width());
        }
    }
}
