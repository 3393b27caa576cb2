#pragma once
// The Plan page of the focus tab: one page of the project's focuses with a
// completed counter, search, scope and state filters, paging and per-row
// action menus. It draws what the tab hands it and reports every request
// through the callbacks; the tab runs them through the focus service.
#include "core/focus/focus_manager.h"
#include "ui/focus/focus_list_item_widget.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;
class PieIndicator;
class ThemeIconButton;

class FocusList : public QWidget {
public:
    explicit FocusList(QWidget* parent = nullptr);

    void render_list(const QString& project_id, const QList<FocusEntry>& entries,
                     const std::optional<FocusListMeta>& meta);
    void set_loading(bool is_loading);
    void clear();

    std::function<void()> on_create_requested;
    FocusIdCallback on_edit_requested;
    FocusIdCallback on_set_active_requested;
    FocusIdCallback on_deactivate_requested;
    FocusIdCallback on_reopen_requested;
    FocusIdCallback on_archive_requested;
    std::function<void(const QString& scope, const QString& state, const QString& search, int offset)>
        on_filters_changed;
    std::function<void(const std::optional<QString>& project_id)> on_refresh_requested;

    // Widgets, for the tab and for tests.
    QListWidget* list_widget() const { return list_; }
    QLabel* completed_label() const { return completed_label_; }
    PieIndicator* pie() const { return pie_; }
    QLabel* range_label() const { return range_label_; }
    QLabel* empty_label() const { return empty_label_; }
    QLineEdit* search_box() const { return search_; }
    QComboBox* scope_combo() const { return scope_; }
    QComboBox* state_combo() const { return state_; }
    ThemeIconButton* previous_button() const { return previous_; }
    ThemeIconButton* next_button() const { return next_; }
    ThemeIconButton* refresh_button() const { return refresh_; }
    ThemeIconButton* create_button() const { return create_; }
    FocusListItemWidget* row_widget(int row) const;

    const QList<FocusEntry>& focuses() const { return focuses_; }
    int offset() const { return offset_; }
    int limit() const { return limit_; }
    int total() const { return total_; }

    // The context menu of the row at `row`, as a right-click opens it.
    void open_context_menu_for_row(int row, const QPoint& global_position);

    // Holds redraws back while the returned hold lives; the last page asked
    // for meanwhile is drawn when the last hold goes.
    FocusListHold hold_redraw();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What render_list or clear asked to show; no project after clear.
    struct Page {
        std::optional<QString> project_id;
        QList<FocusEntry> entries;
        std::optional<FocusListMeta> meta;
    };

    void show_page(Page page);
    void draw_page(const Page& page);
    void release_hold();
    void arrange_filters();
    int search_needed_width() const;
    void update_paging();
    void update_empty_state();
    void emit_filters();
    void reset_and_emit_filters();
    void previous_page();
    void next_page();
    void handle_item_clicked(QListWidgetItem* item);
    void open_context_menu(const QPoint& position);
    void forward(const FocusIdCallback& callback, const QString& focus_id);

    std::optional<QString> project_id_;
    QList<FocusEntry> focuses_;
    int offset_ = 0;
    int limit_ = 25;
    int total_ = 0;
    bool loading_ = false;
    int holds_ = 0;
    std::optional<Page> pending_;

    PieIndicator* pie_ = nullptr;
    QLabel* completed_label_ = nullptr;
    ThemeIconButton* refresh_ = nullptr;
    ThemeIconButton* create_ = nullptr;
    QVBoxLayout* filters_ = nullptr;
    // The row of the search box, the scope and the state filter as last
    // arranged; -1 before the first arrangement.
    std::array<int, 3> filter_rows_{-1, -1, -1};
    QLineEdit* search_ = nullptr;
    QComboBox* scope_ = nullptr;
    QComboBox* state_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QLabel* range_label_ = nullptr;
    ThemeIconButton* previous_ = nullptr;
    ThemeIconButton* next_ = nullptr;
};
