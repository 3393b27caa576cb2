/*
 * Shows purchases in a read-only, four-column table with no headers, grid or selection: date,
 * credited glyphs with an icon, amount and a status dot. Each dot keeps its raw status in the user
 * role, and an empty table keeps a marker there. That lets a theme change recolour both without
 * the caller passing the rows again.
 */
#include "ui/formAppSettings/top_up_purchase_history.h"

#include "services/ui/styles_service.h"
#include "ui/utils/fitted_tooltip.h"
#include "utils/svg_icon.h"

#include <QHeaderView>

namespace {

constexpr int kColumns = 4;
constexpr int kStatusColumn = 3;
constexpr int kStatusColumnWidth = 24;
const QString kGlyphIcon = QStringLiteral("assets/icons/ostrels.svg");

// Cells are enabled only, so they can't be selected or edited.
QTableWidgetItem* cell(const QString& text, const QString& tooltip)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(fitted_tooltip(tooltip));
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

TopUpPurchaseHistory::TopUpPurchaseHistory(QWidget* parent) : QTableWidget(0, kColumns, parent)
{
    setObjectName(QStringLiteral("TopUpPurchaseHistory"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setIconSize(QSize(16, 17));
    setMinimumHeight(116);
    setMaximumHeight(172);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = horizontalHeader();
    // The date and glyph columns fit their text, the amount column takes the rest and the status
    // dot keeps a fixed 24 px.
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(kStatusColumn, QHeaderView::Fixed);
    header->resizeSection(kStatusColumn, kStatusColumnWidth);
}

void TopUpPurchaseHistory::set_rows(const QList<PurchaseRow>& rows, const QString& empty_text)
{
    clearContents();
    // Spans are cleared too; otherwise the empty row's span from an earlier call would still cover
    // row 0.
    clearSpans();
    if (rows.isEmpty()) {
        setRowCount(1);
        setSpan(0, 0, 1, kColumns);
        auto* item = cell(empty_text, {});
        item->setTextAlignment(Qt::AlignCenter);
        item->setForeground(QColor(StylesService::palette().text_muted));
        // The marker lets is_empty_state tell this row apart from a real one.
        item->setData(Qt::UserRole, kEmptyMarker);
        setItem(0, 0, item);
        setRowHeight(0, kEmptyRowHeight);
        return;
    }
    setRowCount(static_cast<int>(rows.size()));
    const QIcon glyph = svg_icon(kGlyphIcon);
    for (int r = 0; r < rows.size(); ++r) {
        const PurchaseRow& row = rows[r];
        setItem(r, 0, cell(row.date, row.tooltip));
        // Glyphs are shown with a plus sign: "150" reads +150 and an empty value reads +0.
        auto* glyphs = cell(QLatin1Char('+') + (row.glyphs.isEmpty() ? QStringLiteral("0") : row.glyphs), row.tooltip);
        glyphs->setIcon(glyph);
        setItem(r, 1, glyphs);
        setItem(r, 2, cell(row.amount, row.tooltip));
        auto* dot = cell(QStringLiteral("●"), row.tooltip);
        dot->setTextAlignment(Qt::AlignCenter);
        dot->setForeground(_status_color(row.status));
        dot->setData(Qt::UserRole, row.status);
        setItem(r, kStatusColumn, dot);
        setRowHeight(r, kRowHeight);
    }
}

bool TopUpPurchaseHistory::is_empty_state() const
{
    const QTableWidgetItem* first = item(0, 0);
    // A real row has no user data in column 0, so a table holding a single purchase never matches
    // the marker.
    return rowCount() == 1 && first && first->data(Qt::UserRole).toString() == kEmptyMarker;
}

QColor TopUpPurchaseHistory::_status_color(const QString& status)
{
    const ThemePalette& palette = StylesService::palette();
    switch (payment_status_tone(status)) {
    case PaymentTone::Success:
        return QColor(palette.success);
    case PaymentTone::Warning:
        return QColor(palette.warning);
    case PaymentTone::Muted:
        return QColor(palette.text_muted);
    case PaymentTone::Danger:
        // Danger, and any value the switch doesn't name, fall through to the danger colour.
        break;
    }
    return QColor(palette.danger);
}

void TopUpPurchaseHistory::onApplicationThemeChanged()
{
    // Only the theme-coloured cells are recoloured: the muted empty text, or each status dot from
    // its stored status.
    if (is_empty_state()) {
        item(0, 0)->setForeground(QColor(StylesService::palette().text_muted));
        return;
    }
    for (int r = 0; r < rowCount(); ++r) {
        if (QTableWidgetItem* dot = item(r, kStatusColumn)) {
            dot->setForeground(_status_color(dot->data(Qt::UserRole).toString()));
        }
    }
}
