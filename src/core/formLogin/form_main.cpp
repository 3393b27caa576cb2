#include "core/formLogin/form_main.h"

#include "api/account_endpoints.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "core/projects/project_manager.h"
#include "models/config/app_config_model.h"
#include "services/agreement_service.h"
#include "services/api_server_switch.h"
#include "services/auth_service.h"
#include "services/settings_manager.h"
#include "services/settings_service.h"
#include "services/ui/agreement_dialog.h"
#include "ui/common/api_server_menu.h"
#include "ui/components/default_button.h"
#include "ui/components/selector_menu.h"
#include "utils/async/spawn.h"
#include "utils/email_address.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr double kMinimumOpacity = 0.4;
constexpr double kMaximumOpacity = 1.0;

QString error_text(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return _(QStringLiteral("Unknown error"));
    }
}

// `data.otp` of a code request, as text; empty when the reply has none.
QString offered_code(const Json& reply)
{
    if (!reply.is_object()) {
        return {};
    }
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object()) {
        return {};
    }
    const auto otp = data->find("otp");
    if (otp == data->end() || otp->is_null()) {
        return {};
    }
    return otp->is_string() ? QString::fromStdString(otp->get<std::string>()) : QString::fromStdString(otp->dump());
}

} // namespace

FormMain::FormMain()
{
    install_agreement_dialog();
    connect(submit_button, &DefaultButton::clicked, this, [this] { handle_submit_wrapper(); });
    connect(email_input, &QLineEdit::returnPressed, submit_button, &DefaultButton::click);
    connect(otp_input, &QLineEdit::returnPressed, submit_button, &DefaultButton::click);
    connect(otp_input, &QLineEdit::textChanged, this, &FormMain::on_code_edited);
    if (server_menu) {
        connect(server_menu, &SelectorMenu::selected, this,
                [this](const QVariant& item) { on_server_chosen(item.toString()); });
    }

    session_id_.clear();
    email_.clear();
    otp_input->hide();
    config_ = AppConfigModel::load();
    email_input->setText(config_->email);
    apply_window_settings();
}

void FormMain::reset_ui()
{
    email_.clear();
    Ui_FormMain::reset_ui();
}

void FormMain::handle_submit_wrapper()
{
    spawn(this, [this]() -> QCoro::Task<> { co_await handle_submit(); }, QStringLiteral("Signing in"));
}

QCoro::Task<> FormMain::handle_submit()
{
    QPointer<FormMain> self(this);
    if (email_.isEmpty()) {
        co_await request_code();
    } else {
        co_await confirm_code();
    }
    if (self) {
        emit submitFinished();
    }
}

QCoro::Task<> FormMain::request_code()
{
    QPointer<FormMain> self(this);
    if (const QString problem = email_address_problem(email_input->text().trimmed()); !problem.isEmpty()) {
        // Nothing is sent and nothing saved: the field keeps what was typed.
        show_failure(problem);
        co_return;
    }
    email_ = clean_email(email_input->text());
    email_input->setText(email_);
    config_->email = email_;
    config_->save();

    clear_failure();
    submit_button->setLoading(true);
    set_server_choice_enabled(false);
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await send_otp(email_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    submit_button->setLoading(false);
    set_server_choice_enabled(true);
    if (failure) {
        show_failure(request_failure_text(failure));
        email_.clear();
        co_return;
    }

    error_label->setText(_(QStringLiteral("OTP sent! Please check your email.")));
    email_input->hide();
    submit_button->setText(_(QStringLiteral("Confirm OTP")));
    otp_input->show();
    otp_input->setFocus();
    // A complete code submits itself through the auto-submit.
    otp_input->setText(offered_code(reply));
}

QCoro::Task<> FormMain::confirm_code()
{
    QPointer<FormMain> self(this);
    const QString code = otp_input->text();
    clear_failure();
    submit_button->setLoading(true);
    set_server_choice_enabled(false);
    std::exception_ptr failure;
    try {
        const auto [reply, session] = co_await validate_otp(email_, code);
        if (!self) {
            co_return;
        }
        // The button stays busy until the chat window takes over: a code is
        // used up by its first check, and a Return pressed meanwhile would
        // only send it again to be refused.
        session_id_ = session;
        // The account is known from here on, before its profile is asked:
        // what is kept for an account (a draft) must not reach another.
        settings_service::set_value(QStringLiteral("user.email"), clean_email(email_));
        // Saved before the gate: a declined agreement keeps the session, and
        // the next start asks again.
        config_->session_id = session;
        config_->save();

        const std::optional<Json> accepted = co_await AgreementService::ensure_current(reply, this);
        if (!self) {
            co_return;
        }
        if (!accepted) {
            submit_button->setLoading(false);
            set_server_choice_enabled(true);
            reset_ui();
            show_failure(_(QStringLiteral("You cannot continue without accepting the current version.")));
            co_return;
        }

        co_await ProjectManager::instance()->refresh_app_features();
        if (!self) {
            co_return;
        }
        log_info(QStringLiteral("Sign-in complete."));
        AuthService::open_chat_window();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    show_failure(request_failure_text(failure));
    submit_button->setLoading(false);
    set_server_choice_enabled(true);
}

QString FormMain::request_failure_text(std::exception_ptr failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiConnectionError& error) {
        // Said with the address: after a change of server, the one that
        // does not answer is the first thing to doubt.
        const QUrl server(get_api_base_url());
        return format_named(_(QStringLiteral("The server {server} does not answer: {error}")),
                            {{"server", server.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)},
                             {"error", error.message()}});
    } catch (...) {
        return error_text(failure);
    }
}

void FormMain::on_server_chosen(const QString& choice)
{
    if (submit_button->isLoading()) {
        return;
    }
    if (!choose_api_server(api_server_profile_for_choice(choice))) {
        refresh_server_label();
        return;
    }
    // A code sent by the previous server means nothing to this one; the
    // address typed stays.
    const QString typed = email_input->text();
    reset_ui();
    email_input->setText(typed);
    refresh_server_label();
}

void FormMain::set_server_choice_enabled(bool enabled)
{
    if (server_button) {
        server_button->setEnabled(enabled);
    }
}

void FormMain::show_failure(const QString& text)
{
    error_label->setText(text);
    showing_failure_ = true;
}

void FormMain::clear_failure()
{
    if (showing_failure_) {
        error_label->clear();
        showing_failure_ = false;
    }
}

void FormMain::on_code_edited(const QString& text)
{
    if (text.size() == kAutoSubmitCodeLength) {
        submit_button->click();
    }
}

void FormMain::apply_window_settings()
{
    const AppSettingsModel& settings = SettingsManager::instance().app_settings;
    setWindowOpacity(std::clamp(settings.opacity() / 100.0, kMinimumOpacity, kMaximumOpacity));

    const bool full_screen = isFullScreen();
    const bool maximized = isMaximized();
    const QRect previous = geometry();
    // Changing the flags hides the window and drops its state.
    setWindowFlag(Qt::WindowStaysOnTopHint, settings.always_on_top());
    if (full_screen) {
        showFullScreen();
    } else if (maximized) {
        showMaximized();
    } else {
        setGeometry(previous);
    }
    show();
    center();
}
