/*
 * Stands in for the chat engine in chat view tests. Most overrides only append a tag to `actions`,
 * so a test can check which user actions reached the engine and in what order. `queue` and
 * `params` feed or capture the remaining calls. load_history is the one method that talks back to
 * the view: it clears it, redraws `history_page` inside one batch and then ends the load. A test
 * can hold that redraw part way by setting `history_gate` before the call.
 */
#pragma once
// An engine for chat view tests: counts the user's actions and draws a
// history page through the view when asked to load it.
#include "core/chat/chat_engine_interface.h"
#include "core/chat/chat_view_interface.h"

#include "utils/async/async_event.h"

#include <QStringList>

#include <memory>

#include <functional>

class FakeChatEngine : public ChatEngineInterface {
public:
    // The view is held by reference, so it must outlive the engine.
    explicit FakeChatEngine(ChatViewInterface& view) : view_(view) {}

    // Each call appends one entry; remove and load_history add their argument after a colon, e.g.
    // remove_queued_user_message(7) records "remove:7".
    QStringList actions;
    QList<QueuedMessageSummary> queue;
    // Drawn by load_history: (role, content, sent_at).
    QList<std::tuple<QString, QString, QString>> history_page;
    QString params;
    // When set, load_history waits for it before drawing.
    std::shared_ptr<AsyncEvent> history_gate;

    QCoro::Task<void> process_message() override
    {
        actions << QStringLiteral("process_message");
        co_return;
    }
    void stop_current_flow() override { actions << QStringLiteral("stop_current_flow"); }
    void cancel_active_sync() override { actions << QStringLiteral("cancel_active_sync"); }
    // The project id is ignored: every project sees the same list.
    QList<QueuedMessageSummary> queued_user_messages(const QString&) const override { return queue; }
    bool remove_queued_user_message(qint64 queue_id) override
    {
        actions << QStringLiteral("remove:") + QString::number(queue_id);
        return true;
    }
    QCoro::Task<void> load_history(QString project_id) override
    {
        actions << QStringLiteral("load_history:") + project_id;
        // Copying the shared pointer first keeps the event alive across the suspension even if the
        // test resets history_gate meanwhile.
        if (auto gate = history_gate) {
            co_await gate->wait();
        }
        view_.clear_chat_display();
        {
            auto batch = view_.chat_batch();
            for (const auto& [role, content, sent_at] : history_page) {
                // Only role, content and sent_at vary per row; the flag, the empty argument and
                // the kind "message" are fixed, and project_id is the one passed in.
                view_.append_message(role, content, true, {}, QStringLiteral("message"), project_id, sent_at);
            }
        }
        view_.finish_history_load();
        view_.set_chat_loading(false);
        co_return;
    }
    QCoro::Task<void> load_more_history() override
    {
        actions << QStringLiteral("load_more_history");
        co_return;
    }
    bool process_action(const QString& action, const QString& p) override
    {
        actions << action;
        // Only the latest params are kept; each call overwrites the previous ones.
        params = p;
        return true;
    }

private:
    ChatViewInterface& view_;
};
