#pragma once
// A transcript for chat view tests: records what it was asked to draw.
#include "ui/formChat/chat_transcript.h"

#include <QStringList>

struct TranscriptRow {
    QString method, role, html, script, sent_at;
    QStringList attachments;
};

class RecordingTranscript : public ChatTranscript {
public:
    using ChatTranscript::ChatTranscript;

    QList<TranscriptRow> rows;
    QStringList calls;
    bool bind_answer = false;
    bool thinking = false;
    int batches_opened = 0;
    int batches_closed = 0;
    int bottom_inset = 0;

    QStringList htmls() const
    {
        QStringList out;
        for (const auto& row : rows) {
            out << row.html;
        }
        return out;
    }

    void append_message(const QString& role, const QString& html, const QStringList& attachments,
                        const QString& script, const QString& sent_at, const QString&) override
    {
        rows.append({QStringLiteral("append"), role, html, script, sent_at, attachments});
        calls << QStringLiteral("append_message");
    }
    bool replace_thinking_with_message(const QString& role, const QString& html, const QStringList& attachments,
                                       const QString& script, const QString& sent_at, const QString&) override
    {
        rows.append({QStringLiteral("replace"), role, html, script, sent_at, attachments});
        calls << QStringLiteral("replace_thinking_with_message");
        const bool had = thinking;
        thinking = false;
        return had;
    }
    void prepend_message(const QString& role, const QString& html, const QStringList& attachments,
                         const QString& sent_at, const QString&) override
    {
        rows.prepend({QStringLiteral("prepend"), role, html, {}, sent_at, attachments});
        calls << QStringLiteral("prepend_message");
    }
    void append_integration_discovery(const Json&, const Json&, bool, bool) override
    {
        calls << QStringLiteral("append_integration_discovery");
    }
    void append_file_changes(const Json& changes, const QString&) override
    {
        calls << QStringLiteral("append_file_changes:") + QString::number(changes.size());
    }
    bool withdraw_last_user_message(const QString& html, const QStringList& attachments) override
    {
        calls << QStringLiteral("withdraw:") + html;
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (rows[i].role == QStringLiteral("user")) {
                if (rows[i].html != html || rows[i].attachments != attachments) {
                    return false;
                }
                rows.removeAt(i);
                return true;
            }
        }
        return false;
    }
    bool bind_script_to_last_message(const QString& script) override
    {
        calls << QStringLiteral("bind_script:") + script;
        return bind_answer;
    }
    void append_terminal_output(const QString&, const QString& terminal_id, const QString&, const QString& chunk,
                                const QString&) override
    {
        calls << QStringLiteral("terminal:") + terminal_id + QLatin1Char(':') + chunk;
    }
    void finalize_terminal_output(const QString& terminal_id, const QString& status) override
    {
        calls << QStringLiteral("finalize:") + terminal_id + QLatin1Char(':') + status;
    }
    void set_terminal_input_state(const QString& terminal_id, bool waiting, const QString&, bool secret) override
    {
        calls << QStringLiteral("input_state:") + terminal_id + (waiting ? QStringLiteral(":on") : QStringLiteral(":off"))
                     + (secret ? QStringLiteral(":secret") : QString());
    }
    void set_bottom_inset(int pixels) override { bottom_inset = pixels; }
    void show_thinking() override
    {
        thinking = true;
        calls << QStringLiteral("show_thinking");
    }
    void hide_thinking() override
    {
        thinking = false;
        calls << QStringLiteral("hide_thinking");
    }
    void begin_update_batch() override { ++batches_opened; }
    void end_update_batch() override { ++batches_closed; }
    void begin_history_initialization() override { calls << QStringLiteral("begin_history_initialization"); }
    void clear() override
    {
        rows.clear();
        calls << QStringLiteral("clear");
    }
    void finish_history_load() override { calls << QStringLiteral("finish_history_load"); }
    void scroll_to_latest(bool) override {}
    void force_scroll_to_bottom() override {}
    std::pair<int, int> capture_scroll_state() const override { return {0, 0}; }
    void restore_scroll_after_prepend(int, int) override {}
    bool has_vertical_scroll() const override { return false; }
    void request_layout_refresh() override {}
};
