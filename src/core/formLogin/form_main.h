#pragma once
// The login window: asks for the e-mail address, has the server mail a
// one-time code, checks the code, saves the session and passes the user on
// through the agreement gate and the feature flags to the chat window.
#include "ui/formLogin/ui_form_main.h"

#include <QCoroTask>

#include <exception>
#include <memory>

class AppConfigModel;

class FormMain : public Ui_FormMain {
    Q_OBJECT
public:
    // A code of this many characters is submitted as soon as it is complete.
    static constexpr int kAutoSubmitCodeLength = 4;

    FormMain();

    // The button, Return in either field and the auto-submit all end here
    // through a click of the button, which is disabled while a request runs.
    void handle_submit_wrapper();
    QCoro::Task<> handle_submit();

    void reset_ui() override;

    // The normalised address while the code step is active, else empty.
    const QString& email() const { return email_; }
    // The session of the last accepted code, else empty.
    const QString& session_id() const { return session_id_; }

signals:
    // A submit has run to its end, whatever came of it (for tests and for
    // automation that drives the window).
    void submitFinished();

private:
    QCoro::Task<> request_code();
    QCoro::Task<> confirm_code();
    void apply_window_settings();
    void on_code_edited(const QString& text);
    void on_server_chosen(const QString& choice);
    // The server cannot change under a request that is on its way.
    void set_server_choice_enabled(bool enabled);
    QString request_failure_text(std::exception_ptr failure) const;
    // The status line says why a request failed until the next one starts:
    // a refusal left on screen while a new code is checked reads as that
    // code's answer.
    void show_failure(const QString& text);
    void clear_failure();

    QString email_;
    bool showing_failure_ = false;
    QString session_id_;
    std::shared_ptr<AppConfigModel> config_;
};
