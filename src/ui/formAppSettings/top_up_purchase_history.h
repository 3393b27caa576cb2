#pragma once
// The purchase history of the top-up page: date, credited glyphs, amount
// paid and a status dot coloured from the theme palette.
#include "models/glyph_topup.h"
#include "services/ui/theme_aware.h"

#include <QTableWidget>

class TopUpPurchaseHistory : public QTableWidget, public ThemeAware {
public:
    static inline const QString kEmptyMarker = QStringLiteral("__empty__");
    static constexpr int kEmptyRowHeight = 42;
    static constexpr int kRowHeight = 34;

    explicit TopUpPurchaseHistory(QWidget* parent = nullptr);

    // Shows the rows, or one row with `empty_text` across the table.
    void set_rows(const QList<PurchaseRow>& rows, const QString& empty_text);
    bool is_empty_state() const;

    static QColor _status_color(const QString& status);
    void onApplicationThemeChanged() override;
};
