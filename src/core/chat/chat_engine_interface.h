#pragma once
// What the chat pane calls on the conversation engine: the user's actions
// (send, stop, cancel a sync, remove a queued message, a typed terminal line)
// and the history loads. The engine owns the queue; the pane only shows it.
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// A message of the user's that the server has not answered yet: on its way,
// or waiting in the queue.
struct OutgoingUserMessage {
    QString project_id;
    QString text;
    QStringList images;
};

struct QueuedMessageSummary {
    qint64 queue_id = 0;
    QString message;
    int image_count = 0;
};

class ChatEngineInterface {
public:
    virtual ~ChatEngineInterface() = default;

    // Reads and clears the composer itself.
    virtual QCoro::Task<void> process_message() = 0;
    virtual void stop_current_flow() = 0;
    virtual void cancel_active_sync() = 0;
    // Oldest first.
    virtual QList<QueuedMessageSummary> queued_user_messages(const QString& project_id) const = 0;
    virtual bool remove_queued_user_message(qint64 queue_id) = 0;
    virtual QCoro::Task<void> load_history(QString project_id) = 0;
    virtual QCoro::Task<void> load_more_history() = 0;
    // "terminal_input" with {"terminal_id", "text"}; whether it was delivered.
    virtual bool process_action(const QString& action, const QString& params) = 0;

    // Oldest first.
    virtual QList<OutgoingUserMessage> outgoing_user_messages() const { return {}; }
};
