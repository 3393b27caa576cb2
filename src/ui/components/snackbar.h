#pragma once
// A transient message inside a widget: shown at once near the parent's
// bottom edge, faded out after `duration` ms, then deleted. Callers only
// create it; several on one parent simply overlap. A message too wide for
// the parent is broken into lines that fit (a few at most).
#include <QLabel>

enum class SnackbarStyle { Success, Error };

// "success" or "error"; the object name is "Snackbar_" plus this value.
QString snackbar_style_value(SnackbarStyle style);

class Snackbar : public QLabel {
public:
    static constexpr int kBottomOffset = 60;
    static constexpr int kFadeMs = 500;

    Snackbar(QWidget* parent, const QString& message, SnackbarStyle type = SnackbarStyle::Success,
             int duration = 3000);

private:
    void fit_into(int available_width);
    void fade_out();
};
