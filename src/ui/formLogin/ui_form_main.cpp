#include "ui/formLogin/ui_form_main.h"

#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/translation.h"

#include <QFrame>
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
    otp_input->hide();
    form_layout->addWidget(otp_input);

    submit_button = new DefaultButton(_(QStringLiteral("Receive OTP")), ButtonType::Primary, form_container);
    submit_button->setObjectName(QStringLiteral("submit_button"));
    submit_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form_layout->addWidget(submit_button, 0, Qt::AlignTrailing);

    error_label = new QLabel(form_container);
    error_label->setObjectName(QStringLiteral("error_label"));
    // Server texts land here: never interpreted as markup.
    error_label->setTextFormat(Qt::PlainText);
    error_label->setWordWrap(true);
    form_layout->addWidget(error_label);

    container_layout->addLayout(form_layout);
    container_layout->addStretch();

    setScene(form_container);
    make_widget_draggable(this);
    reset_ui();
}

void Ui_FormMain::reset_ui()
{
    email_input->show();
    email_input->clear();
    email_input->setFocus();
    otp_input->hide();
    submit_button->setText(_(QStringLiteral("Receive OTP")));
    error_label->clear();
}
