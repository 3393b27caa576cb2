#include "ui/components/transcript/transcript_cards.h"

#include "services/ui/styles_service.h"
#include "ui/components/transcript/code_block_widget.h"
#include "ui/components/transcript/html_message_view.h"
#include "utils/i18n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Until the diagram view is available, a Mermaid block shows its source.
class MermaidSourceView : public CodeBlockWidget, public DiagramView {
public:
    MermaidSourceView(const QString& source, QWidget* parent) : CodeBlockWidget(source, parent)
    {
        setObjectName(QStringLiteral("CodeBlockWidget"));
    }
    void apply_width_cap(int available_width) override
    {
        set_content_width(std::max(kMinWidth, available_width));
    }
};

constexpr int kTerminalOutputCap = 420;
constexpr int kTerminalOutputFloor = 72;

QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

class SimpleTerminalCard : public QFrame, public TerminalCard {
public:
    SimpleTerminalCard(const QString& terminal_id, const QString& title, const QString& status,
                       std::function<void(const QString&, const QString&)> on_input, QWidget* parent)
        : QFrame(parent), terminal_id_(terminal_id), on_input_(std::move(on_input))
    {
        setObjectName(QStringLiteral("TerminalCard"));
        StylesService::setThemedStyleSheet(
            this, QStringLiteral("QFrame#TerminalCard { background: #0D1014; border: 1px solid #24282F; "
                                 "border-radius: 10px; } QLabel { color: #C8CDD5; background: transparent; } "
                                 "QPlainTextEdit { background: transparent; color: #DCE3EC; border: none; } "
                                 "QLineEdit { background: #131518; color: #E4E8EF; border: 1px solid #262B31; "
                                 "border-radius: 6px; padding: 2px 6px; }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(6);
        auto* header = new QHBoxLayout;
        title_ = plain_label(title, this);
        status_ = plain_label(status, this);
        header->addWidget(title_, 1);
        header->addWidget(status_);
        layout->addLayout(header);
        output_ = new QPlainTextEdit(this);
        output_->setReadOnly(true);
        output_->setFont(transcript_monospace_font(12));
        output_->setMinimumHeight(kTerminalOutputFloor);
        output_->setMaximumHeight(kTerminalOutputCap);
        layout->addWidget(output_);
        auto* input_row = new QHBoxLayout;
        prompt_ = plain_label({}, this);
        input_ = new QLineEdit(this);
        input_row->addWidget(prompt_);
        input_row->addWidget(input_, 1);
        layout->addLayout(input_row);
        set_input_state(false, {});
        connect(input_, &QLineEdit::returnPressed, this, [this] {
            const QString text = input_->text();
            input_->clear();
            if (on_input_) {
                on_input_(terminal_id_, text);
            }
        });
    }

    QWidget* widget() override { return this; }
    QString terminal_id() const override { return terminal_id_; }
    QString status() const override { return status_->text(); }
    void set_status(const QString& status) override { status_->setText(status); }
    void append_output(const QString& chunk) override
    {
        output_->moveCursor(QTextCursor::End);
        output_->insertPlainText(chunk);
        output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
    }
    void finalize(const QString& status) override
    {
        set_status(status.isEmpty() ? QStringLiteral("Finished") : status);
        set_input_state(false, {});
    }
    void set_input_state(bool waiting, const QString& prompt_text) override
    {
        prompt_->setText(prompt_text);
        prompt_->setVisible(waiting);
        input_->setVisible(waiting);
        waiting_ = waiting;
    }
    bool input_visible() const override { return waiting_; }

private:
    QString terminal_id_;
    std::function<void(const QString&, const QString&)> on_input_;
    QLabel* title_;
    QLabel* status_;
    QLabel* prompt_;
    QPlainTextEdit* output_;
    QLineEdit* input_;
    bool waiting_ = false;
};

QWidget* indented_container(QWidget* parent, int left_margin)
{
    auto* container = new QWidget(parent);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(left_margin, 0, INFO_RIGHT_MARGIN, 0);
    layout->setSpacing(6);
    return container;
}

} // namespace

QWidget* create_diagram_view(const QString& source, const QString& /*sent_at*/, const QString& /*project_name*/,
                             QWidget* parent)
{
    return new MermaidSourceView(source, parent);
}

TerminalCard* create_terminal_card(const QString& terminal_id, const QString& title, const QString& status,
                                   std::function<void(const QString&, const QString&)> on_input, QWidget* parent)
{
    return new SimpleTerminalCard(terminal_id, title, status, std::move(on_input), parent);
}

QWidget* create_quick_reply_widget(const QStringList& replies, std::function<void(const QString&)> on_clicked,
                                   QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("QuickReplyWidget"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(QUICK_REPLY_LEFT_MARGIN, 0, INFO_RIGHT_MARGIN, 0);
    layout->setSpacing(6);
    auto fired = std::make_shared<bool>(false);
    for (const QString& reply : replies) {
        auto* button = new QPushButton(row);
        button->setText(reply);
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QPushButton::clicked, row, [row, reply, fired, on_clicked] {
            if (*fired) {
                return;
            }
            *fired = true;
            for (auto* other : row->findChildren<QPushButton*>()) {
                other->setEnabled(false);
            }
            if (on_clicked) {
                on_clicked(reply);
            }
        });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return row;
}

QWidget* create_file_changes_row(const Json& file_changes, const QString& /*sent_at*/, QWidget* parent)
{
    QWidget* container = indented_container(parent, INFO_LEFT_MARGIN);
    container->setObjectName(QStringLiteral("FileChangesCard"));
    for (const Json& change : file_changes) {
        if (!change.is_object()) {
            continue;
        }
        const QString path = QString::fromStdString(change.value("path", std::string()));
        const QString status = QString::fromStdString(change.value("status", std::string()));
        const auto additions = change.value("additions", 0);
        const auto deletions = change.value("deletions", 0);
        auto* line = plain_label(QStringLiteral("%1  %2  +%3 −%4").arg(status, path).arg(additions).arg(deletions),
                                 container);
        StylesService::setThemedStyleSheet(line, QStringLiteral("QLabel { color: #959595; font-size: 11.5px; }"));
        container->layout()->addWidget(line);
    }
    return container;
}

QWidget* create_integration_confirmation(const QString& html, QWidget* parent)
{
    QWidget* container = indented_container(parent, INFO_LEFT_MARGIN);
    container->setObjectName(QStringLiteral("IntegrationConfirmationCard"));
    auto* view = new HtmlMessageView(container);
    view->set_body_style({}, 13.0);
    view->setHtml(html);
    container->layout()->addWidget(view);
    return container;
}

QWidget* create_integration_discovery(const QStringList& services, const QStringList& examples,
                                      bool /*has_available_integrations*/, bool /*has_project_content*/,
                                      std::function<void(const QString&)> on_example,
                                      std::function<void()> on_setup, QWidget* parent)
{
    QWidget* container = indented_container(parent, INFO_LEFT_MARGIN);
    container->setObjectName(QStringLiteral("IntegrationDiscoveryCard"));
    if (!services.isEmpty()) {
        container->layout()->addWidget(plain_label(services.join(QStringLiteral(", ")), container));
    }
    for (const QString& example : examples) {
        auto* button = new QPushButton(container);
        button->setText(example);
        QObject::connect(button, &QPushButton::clicked, container, [example, on_example] {
            if (on_example) {
                on_example(example);
            }
        });
        container->layout()->addWidget(button);
    }
    auto* setup = new QPushButton(container);
    setup->setText(i18n().translate(QStringLiteral("Manage integrations")));
    QObject::connect(setup, &QPushButton::clicked, container, [on_setup] {
        if (on_setup) {
            on_setup();
        }
    });
    container->layout()->addWidget(setup);
    return container;
}
