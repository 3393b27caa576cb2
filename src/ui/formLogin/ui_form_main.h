#pragma once
// The login window's widgets: an e-mail field, a code field that appears
// once a code was sent, the submit button and a line for progress and
// errors, under the close strip of frameless windows; outside production
// builds also the API server it signs in to, with the menu to change it.
#include "ui/common/base_window.h"

class CloseButton;
class DefaultButton;
class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SelectorMenu;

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
    // Only where the build lets the user choose the server.
    QLabel* server_label = nullptr;
    DefaultButton* server_button = nullptr;
    SelectorMenu* server_menu = nullptr;

    // Shows the server in use in `server_label`, where there is one.
    void refresh_server_label();
};
