/*
 * Turns composer edits into debounced completion requests. Each edit hides the suggestion,
 * restarts the timer when enabled and cancels the request in flight. On timeout a fresh
 * CancelToken is stored in running_ and request_completion runs under it through spawn, showing
 * the reply beyond the typed text. A token cancelled meanwhile makes the finished request drop its
 * result.
 */
#include "core/autocomplete_manager/autocomplete_manager.h"

#include "api/api_errors.h"
#include "api/message_endpoints.h"
#include "services/settings_manager.h"
#include "utils/async/spawn.h"

#include <cstdio>

AutocompleteManager::AutocompleteManager(AutocompleteHost& host, QObject* parent)
    : QObject(parent), host_(host), request_(&autocomplete_message),
      enabled_(SettingsManager::instance().app_settings.enable_autocomplete())
{
}

AutocompleteManager::~AutocompleteManager()
{
    // Cancels any request in flight so a late reply finds its token cancelled and is dropped.
    cancel_running();
}

void AutocompleteManager::set_enabled(bool enabled)
{
    enabled_ = enabled;
    auto& settings = SettingsManager::instance();
    settings.app_settings.set_enable_autocomplete(enabled);
    settings.save_settings();
}

QString AutocompleteManager::strip_typed_prefix(const QString& suggestion, const QString& sent)
{
    // Suggestion "hello world" with sent "hello" gives " world"; "hi there" does not start with
    // "hello" and is returned whole.
    if (suggestion.startsWith(sent)) {
        return suggestion.mid(sent.size());
    }
    return suggestion;
}

void AutocompleteManager::cancel_running()
{
    if (running_) {
        running_->cancel();
        running_.reset();
    }
}

void AutocompleteManager::on_message_input_changed()
{
    host_.hide_autocomplete_inline();
    // Without a timer no request is ever scheduled; stop then start restarts the full wait on each
    // keystroke.
    if (timer_) {
        timer_->stop();
        if (enabled_) {
            timer_->start();
        }
    }
    cancel_running();
}

void AutocompleteManager::on_autocomplete_timeout()
{
    if (!enabled_) {
        host_.hide_autocomplete_inline();
        return;
    }
    const QString text = host_.composer_text().trimmed();
    if (text.isEmpty()) {
        host_.hide_autocomplete_inline();
        return;
    }
    // Cancelled before running_ is replaced, so an older request cannot show its result.
    cancel_running();
    CancelToken token;
    running_ = token;
    spawn(this, [this, text, token]() { return request_completion(text, token); }, QStringLiteral("Autocomplete"));
}

QCoro::Task<> AutocompleteManager::request_completion(QString text, CancelToken token)
{
    QString suggestion;
    try {
        const Json reply = co_await race(request_(text, host_.last_received_message()), token);
        if (reply.is_string()) {
            suggestion = QString::fromStdString(reply.get<std::string>());
        }
    } catch (const ApiRequestCancelled&) {
        co_return;
    } catch (const std::exception& error) {
        // An error arriving after cancellation is not reported.
        if (token.isCancelled()) {
            co_return;
        }
        std::printf("Autocomplete error: %s\n", error.what());
        std::fflush(stdout);
        host_.hide_autocomplete_inline();
        co_return;
    }
    // CancelledError (not a std::exception) ends the coroutine above silently.
    if (token.isCancelled()) {
        // A later edit may have cancelled this token during the await; running_ may then hold a
        // newer token and is left alone.
        co_return;
    }
    running_.reset();
    if (suggestion.isEmpty()) {
        host_.hide_autocomplete_inline();
        co_return;
    }
    // Text "fix the" with suggestion "fix the bug" shows " bug"; a suggestion equal to the text
    // leaves nothing and hides.
    const QString rest = strip_typed_prefix(suggestion, text);
    if (rest.isEmpty()) {
        host_.hide_autocomplete_inline();
    } else {
        host_.show_autocomplete_inline(rest);
    }
}
