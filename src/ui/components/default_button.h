#pragma once
// The program's standard push button, with a busy overlay (a spinner over a
// shade) for actions in flight. Its look comes from the application sheet
// through the object name of its type.
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class QPushButton;
class QStackedLayout;

enum class ButtonType { Primary, Secondary, Negative };

// "PrimaryButton", "SecondaryButton" or "NegativeButton".
QString button_object_name(ButtonType type);

class DefaultButton : public QWidget {
    Q_OBJECT
public:
    explicit DefaultButton(const QString& text = {}, ButtonType button_type = ButtonType::Primary,
                           QWidget* parent = nullptr);

    // The inner push button; callers attach menus and tool tips to it.
    QPushButton* button() const { return button_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setText(const QString& text);
    QString text() const;
    void click();
    void setDefault(bool flag);

    // Shows the busy overlay and disables the button; false always
    // re-enables it.
    void setLoading(bool flag);
    bool isLoading() const { return loading_; }
    // The overlay, created on the first setLoading(true).
    QLabel* loadingOverlay() const { return overlay_; }

    // A double click counts as one click: for actions that must not run
    // twice when a quick one has already ended before the second press.
    void setSingleClickOnDoubleClick(bool flag) { single_click_on_double_click_ = flag; }

signals:
    void clicked(bool checked);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void create_overlay();

    QStackedLayout* stack_;
    QPushButton* button_;
    QLabel* overlay_ = nullptr;
    QMovie* animation_ = nullptr;
    bool loading_ = false;
    bool single_click_on_double_click_ = false;
};
