/*
 * Builds the login window: a framed container with a close button, an email field, a hidden OTP
 * field, a primary submit button and a plain-text error label. Where the build allows a server
 * override, a row with the current API server and a Change menu follows. reset_ui puts the form
 * back to its email step, and refresh_server_label rewrites the server line when that row exists.
 */
#include "ui/formLogin/ui_form_main.h"

#include "api/api_environment.h"
#include "api/api_server_profiles.h"
#include "ui/common/api_server_menu.h"
#include "ui/components/close_button.h"
#include "ui/components/selector_menu.h"
#include "ui/components/default_button.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/translation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

Ui_FormMain::Ui_FormMain()
{
    setWindowTitle(QStringLiteral("Zentrova"));
    setObjectName(QStringLiteral("MainLayout"));
    setGeometry(100, 100, 450, 300);

    form_container = new QFrame;
    form_container->setObjectName(QStringLiteral("FormContainer"));
    auto* container_layout = new QVBoxLayout(form_container);
    container_layout->setContentsMargins(0, 0, 0, 0);
    container_layout->setSpacing(0);

    // The close button closes this window.
    close_button = new CloseButton(form_container, [this] { close(); });
    container_layout->addWidget(close_button);

    form_layout = new QVBoxLayout;
    form_layout->setContentsMargins(kFormMargin, kFormMargin, kFormMargin, kFormMargin);
    form_layout->setSpacing(kFormSpacing);

    email_input = new QLineEdit(form_container);
    email_input->setObjectName(QStringLiteral("email_input"));
    email_input->setPlaceholderText(_(QStringLiteral("Enter your email")));
    email_input->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    form_layout->addWidget(email_input);

    otp_input = new QLineEdit(form_container);
    otp_input->setObjectName(QStringLiteral("otp_input"));
    otp_input->setPlaceholderText(_(QStringLiteral("Enter OTP")));
    otp_input->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Hidden until the code step; reset_ui hides it again.
    otp_input->hide();
    form_layout->addWidget(otp_input);

    submit_button = new DefaultButton(_(QStringLiteral("Receive OTP")), ButtonType::Primary, form_container);
    submit_button->setObjectName(QStringLiteral("submit_button"));
    submit_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fixed size, aligned to the trailing edge under the fields.
    form_layout->addWidget(submit_button, 0, Qt::AlignTrailing);

    error_label = new QLabel(form_container);
    error_label->setObjectName(QStringLiteral("error_label"));
    // Server texts land here: never interpreted as markup.
    error_label->setTextFormat(Qt::PlainText);
    error_label->setWordWrap(true);
    form_layout->addWidget(error_label);

    container_layout->addLayout(form_layout);
    // The stretch pushes the server row, if any, to the bottom.
    container_layout->addStretch();

    // The row is built only when api_server_override_allowed accepts the build's app_env;
    // otherwise server_label, server_menu and server_button are not created here.
    if (api_server_override_allowed(ApiEnvironment::current().build_settings().app_env)) {
        auto* server_row = new QHBoxLayout;
        server_row->setContentsMargins(kFormMargin, 0, kFormMargin, kFormMargin);
        server_row->setSpacing(kFormSpacing);
        server_label = new QLabel(form_container);
        server_label->setObjectName(QStringLiteral("server_label"));
        server_label->setTextFormat(Qt::PlainText);
        server_label->setWordWrap(true);
        // The label takes the spare width and wraps; the button keeps its size.
        server_row->addWidget(server_label, 1);
        server_menu = make_api_server_menu(this);
        server_button = new DefaultButton(_(QStringLiteral("Change")), ButtonType::Secondary, form_container);
        server_button->setObjectName(QStringLiteral("server_button"));
        // The menu is attached to the inner button, so clicking Change opens the server choices.
        server_button->button()->setMenu(server_menu);
        server_row->addWidget(server_button, 0, Qt::AlignVCenter);
        container_layout->addLayout(server_row);
        // Fills the label once the row exists.
        refresh_server_label();
    }

    setScene(form_container);
    make_widget_draggable(this);
    // Starts at the email step.
    reset_ui();
}

void Ui_FormMain::refresh_server_label()
{
    // Does nothing without the server row.
    if (server_label) {
        // {server} is replaced with the display text of the current server profile.
        server_label->setText(format_named(_(QStringLiteral("Server: {server}")),
                                           {{"server", api_server_choice_text(current_api_server_profile())}}));
    }
}

void Ui_FormMain::reset_ui()
{
    // Back to the email step: the email field shown, emptied and focused, the OTP field hidden,
    // the button text back to Receive OTP and the error cleared. The OTP field's text is left as
    // it is.
    email_input->show();
    email_input->clear();
    email_input->setFocus();
    otp_input->hide();
    submit_button->setText(_(QStringLiteral("Receive OTP")));
    error_label->clear();
}
