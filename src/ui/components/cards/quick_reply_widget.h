#pragma once
// A row of one-click answers under an assistant reply. The first click sends
// its reply and spends the whole row.
#include <QList>
#include <QStringList>
#include <QWidget>

class FlowLayout;
class QPushButton;

enum class QuickReplyKind { Confirm, Cancel, Neutral };

// The style class of a reply: the whole trimmed, case-folded text must be one
// of the confirm or cancel words (English and Russian); all else is neutral.
QuickReplyKind quick_reply_kind(const QString& reply);

class QuickReplyWidget : public QWidget {
    Q_OBJECT

public:
    explicit QuickReplyWidget(const QStringList& replies, QWidget* parent = nullptr);

    const QList<QPushButton*>& buttons() const { return buttons_; }
    bool handled() const { return handled_; }
    // As tall as the buttons need at the current width.
    QSize sizeHint() const override;

signals:
    // The clicked reply exactly as it was passed in; at most once per widget.
    void quickReplyClicked(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void on_clicked(const QString& reply);

    FlowLayout* row_ = nullptr;
    QList<QPushButton*> buttons_;
    // The replies as written, one per button; a button may show its reply
    // broken onto more lines.
    QStringList replies_;
    bool handled_ = false;
};
