#pragma once
// The login window's widgets: an e-mail field, a code field that appears
// once a code was sent, the submit button and a line for progress and
// errors, under the close strip of frameless windows.
#include "ui/common/base_window.h"

class CloseButton;
class DefaultButton;
class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class Ui_FormMain : public BaseWindow {
    Q_OBJECT
public:
    static constexpr int kFormMargin = 32;
    static constexpr int kFormSpacing = 10;

    Ui_FormMain();

    // Back to the e-mail step: e-mail field shown, focused and emptied, code
    // field hidden, the button asking for a code, the status line empty.
    virtual void reset_ui();

    QFrame* form_container = nullptr;
    CloseButton* close_button = nullptr;
    QVBoxLayout* form_layout = nullptr;
    QLineEdit* email_input = nullptr;
    QLineEdit* otp_input = nullptr;
    DefaultButton* submit_button = nullptr;
    QLabel* error_label = nullptr;
};
