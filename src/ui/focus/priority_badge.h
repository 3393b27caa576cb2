#pragma once
// The 12 px icon that shows a focus's priority in the focus list and on the
// active focus card; 1 is the most urgent. Hidden while it holds none.
#include <QSvgWidget>

#include <optional>

class PriorityBadge : public QSvgWidget {
public:
    static constexpr int kSize = 12;

    explicit PriorityBadge(QWidget* parent = nullptr);

    // None or 0 hides the badge; a value outside 1..5 shows as 3.
    void set_priority(std::optional<qint64> priority);
    std::optional<qint64> priority() const { return priority_; }
    bool has_priority() const { return priority_ && *priority_ != 0; }

    // The asset drawn now and how often an icon was loaded (for tests).
    QString icon_path() const { return icon_path_; }
    int icon_loads() const { return icon_loads_; }

    // The asset and tooltip of a priority (out-of-range values as 3).
    static QString icon_for(qint64 priority);
    static QString tooltip_for(qint64 priority);

private:
    void update_styles();

    std::optional<qint64> priority_;
    QString icon_path_;
    int icon_loads_ = 0;
};
