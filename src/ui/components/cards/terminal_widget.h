#pragma once
// The live terminal card of one foreground shell run: a header with title and
// status, the run's output as literal text, and an input line that shows
// while the program waits for typed input.
//
// When the program starts waiting, the input line takes the keyboard focus:
// an answer (a password above all) typed into the composer would go to the
// assistant as a chat message. It does not take it from a box the user is
// writing in (the composer holding a draft): keys meant for the chat must
// not reach the program either. When the line hides again, the focus goes
// back to where it was. Without the focus, the waiting line is highlighted.
#include <QFrame>
#include <QPointer>
#include <QString>

class CardTextView;
class QLabel;
class QLineEdit;
class QWidget;

class TerminalWidget : public QFrame {
    Q_OBJECT

public:
    // An empty title shows "Terminal", an empty status "Running".
    TerminalWidget(const QString& terminal_id, const QString& title = {}, const QString& status = {},
                   QWidget* parent = nullptr);

    QString terminal_id() const { return terminal_id_; }

    // Appends `chunk` as plain text at the end and scrolls to it.
    void append_output(const QString& chunk);
    void set_status(const QString& status);
    // Shows the final status and hides the input line.
    void finalize(const QString& status);
    // Shows or hides the input line. The prompt already stands as the last
    // output line, so `prompt_text` is not displayed. While `secret`, what
    // is typed shows as bullets.
    void set_input_state(bool waiting, const QString& prompt_text = {}, bool secret = false);

    bool is_waiting() const;
    QString output_text() const;

    QLabel* title_label() const { return title_label_; }
    QLabel* status_label() const { return status_label_; }
    CardTextView* body() const { return body_; }
    QWidget* body_wrap() const { return body_wrap_; }
    QWidget* input_panel() const { return input_panel_; }
    QLineEdit* input() const { return input_; }

signals:
    // A line confirmed with Return, trimmed and not empty.
    void inputSubmitted(const QString& terminal_id, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_header(const QString& title, const QString& status);
    QWidget* build_body();
    QWidget* build_input_panel();
    void apply_panel_styles(bool waiting);
    void submit_input();

    QString terminal_id_;
    QLabel* title_label_ = nullptr;
    QLabel* status_label_ = nullptr;
    CardTextView* body_ = nullptr;
    QWidget* body_wrap_ = nullptr;
    QWidget* input_panel_ = nullptr;
    QWidget* input_line_ = nullptr;
    QLabel* input_marker_ = nullptr;
    QLineEdit* input_ = nullptr;
    // Where the focus was when the input line took it.
    QPointer<QWidget> focus_before_input_;
};

