#pragma once
// The frameless modal form the program's own dialogs are built on: no system
// frame, a transparent background (each form draws its own frame), the
// application's layout direction, and a size fitted to the screen and
// centred every time it is shown.
#include <QDialog>

class BaseDialog : public QDialog {
    Q_OBJECT
public:
    // Room kept free on each side of the screen's available area.
    static constexpr int kFitMargin = 24;
    static constexpr QSize kSmallestFittedMaximum{320, 240};

    explicit BaseDialog(QWidget* parent = nullptr);

    // The size and position the dialog gets on a screen whose available area
    // is `available`, for a frame that is `frame_extra` larger than the
    // dialog itself.
    static QRect fitted_geometry(const QRect& available, const QSize& minimum, const QSize& maximum,
                                 const QSize& size_hint, const QSize& frame_extra = {0, 0});

protected:
    void showEvent(QShowEvent* event) override;
    // Enter in a field with an action of its own (connect_return_action)
    // has run that action; it clicks no default button as well.
    void keyPressEvent(QKeyEvent* event) override;
    // Fits and centres the dialog on its screen; forms may replace it.
    virtual void fit_to_screen();
};
