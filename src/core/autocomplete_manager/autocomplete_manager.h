#pragma once
// Completes the user's message while they type: one second after the last
// keystroke the trimmed text and the assistant's last message go to the
// server, and the suggestion, less what is already typed, is shown at the
// cursor. Every keystroke cancels the request in flight.
#include "utils/async/cancel_token.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// What the manager needs of the chat pane.
class AutocompleteHost {
public:
    virtual ~AutocompleteHost() = default;
    virtual QString composer_text() const = 0;
    virtual QString last_received_message() const = 0;
    virtual void show_autocomplete_inline(const QString& suggestion) = 0;
    virtual void hide_autocomplete_inline() = 0;
};

class AutocompleteManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 1000;
    // The server call: (partial message, last message) -> the suggestion.
    using Request = std::function<QCoro::Task<Json>(QString, std::optional<QString>)>;

    // The switch starts from the app setting `enable_autocomplete`.
    explicit AutocompleteManager(AutocompleteHost& host, QObject* parent = nullptr);
    ~AutocompleteManager() override;

    bool is_enabled() const { return enabled_; }
    // Also writes and saves the app setting.
    void set_enabled(bool enabled);
    // The debounce timer (single-shot, 1000 ms), owned by the caller.
    void set_timer(QTimer* timer) { timer_ = timer; }
    void set_request(Request request) { request_ = std::move(request); }

    // The suggestion less the sent text when it starts with it; whole otherwise.
    static QString strip_typed_prefix(const QString& suggestion, const QString& sent);

public slots:
    void on_message_input_changed();
    void on_autocomplete_timeout();

private:
    QCoro::Task<> request_completion(QString text, CancelToken token);
    void cancel_running();

    AutocompleteHost& host_;
    QPointer<QTimer> timer_;
    Request request_;
    bool enabled_ = true;
    std::optional<CancelToken> running_;
};
