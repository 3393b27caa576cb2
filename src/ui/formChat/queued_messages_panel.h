#pragma once
// The list above the composer of the user messages waiting until the
// project's current send is done, each with a remove button.
#include "core/chat/chat_engine_interface.h"

#include <QFrame>

#include <functional>

class QScrollArea;
class QVBoxLayout;

class QueuedMessagesPanel : public QFrame {
public:
    static constexpr int kMaxLabelChars = 120;

    explicit QueuedMessagesPanel(QWidget* parent = nullptr);

    // Rebuilds the rows; hidden when there are none.
    void set_messages(const QList<QueuedMessageSummary>& messages, std::function<void(qint64)> remove);
    int row_count() const;
    QVBoxLayout* rows_layout() const { return rows_layout_; }

    // "text (+2 images)", "Image attachment", cut to 120 characters.
    static QString row_text(const QString& message, int image_count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_scroll_height();

    QScrollArea* scroll_;
    QWidget* rows_;
    QVBoxLayout* rows_layout_;
};
