#pragma once
// The right-hand pane of the chat window: the focus and statistics pages
// behind a narrow icon bar. Collapses to the bar alone or expands to one
// page; its state, width and page survive restarts. While collapsed, a red
// dot on the Focus icon tells that the focus data of a project the user has
// looked at was refreshed. A window too narrow for the open pane folds it
// for the moment, without touching the saved state, and opens it again once
// the room is back.
#include "models/project_model.h"
#include "services/ui/theme_aware.h"

#include <QSet>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QStackedWidget;

// An icon button that can paint a red notification dot in its corner.
class NotificationToolButton : public QToolButton {
public:
    explicit NotificationToolButton(QWidget* parent = nullptr);
    void set_notification_visible(bool visible);
    bool notification_visible() const { return notification_; }
    int repaint_requests() const { return repaint_requests_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool notification_ = false;
    int repaint_requests_ = 0;
};

class RightIconBar : public QWidget, public ThemeAware {
    Q_OBJECT
public:
    static constexpr int kWidth = 48;
    explicit RightIconBar(QWidget* parent = nullptr);

    void set_checked(std::optional<int> index);
    void set_notification(int index, bool visible);
    NotificationToolButton* button(int index) const;
    // Draws the icons in the palette in force.
    void onApplicationThemeChanged() override;

signals:
    void clicked(int index);

private:
    QButtonGroup* group_ = nullptr;
    QList<NotificationToolButton*> buttons_;
};

class ChatRightView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumContentWidth = 260;
    static constexpr int kDefaultContentWidth = 360;
    static constexpr int kMaximumContentWidth = 1600;

    explicit ChatRightView(QWidget* parent = nullptr);

    bool is_collapsed() const { return collapsed_; }
    int collapsed_width() const { return RightIconBar::kWidth; }
    int last_expanded_width() const;
    int expanded_total_width() const;
    int splitter_target_width() const;
    void remember_splitter_width(int total_width);
    void remember_expanded_width(int width);
    void collapse(bool store_state = true, bool emit_signal = true);
    void expand(bool store_state = true, bool emit_signal = true);
    // The narrowest the open pane can be: its narrowest page, the separator
    // and the icon bar.
    int expanded_minimum_width() const;
    // Folding for lack of room: the pane shows its icon bar only until
    // `unfold_after_room`, or until the user opens or closes it.
    void fold_for_room();
    void unfold_after_room();
    bool is_folded_for_room() const { return folded_for_room_; }
    int current_page() const;

    RightIconBar* icon_bar() const { return icon_bar_; }
    QStackedWidget* stack() const { return stack_; }

    // A focus list or summary of `project_id` was refreshed.
    void on_focus_refreshed(const QString& project_id);
    void on_selected_project_changed(const std::optional<ProjectModel>& project);

signals:
    void panelVisibilityChanged(bool collapsed);
    void widthChanged(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_saved_state();
    void on_icon_clicked(int index);
    void store_page(int index);
    void fit_content_width();

    QStackedWidget* stack_ = nullptr;
    QWidget* separator_ = nullptr;
    RightIconBar* icon_bar_ = nullptr;
    bool collapsed_ = true;
    bool folded_for_room_ = false;
    int last_expanded_width_ = kDefaultContentWidth;
    std::optional<QString> current_project_id_;
    QSet<QString> viewed_;
};
