/*
 * Builds the transcript's card widgets behind plain factory functions, so callers get back either
 * a QWidget or the TerminalCard interface and never see the concrete widget classes. Three local
 * adapter classes each inherit a concrete widget and a transcript interface at once, and forward
 * every interface call to the widget's own method. The terminal, quick-reply and
 * integration-discovery factories also turn the widgets' Qt signals into the std::function
 * callbacks they are given. Each connection uses the widget itself as its context object, so the
 * lambda and its captured callback are released together with the widget.
 */
#include "ui/components/transcript/transcript_cards.h"

#include "ui/components/cards/file_changes_row_widget.h"
#include "ui/components/cards/integration_confirmation_widget.h"
#include "ui/components/cards/integration_discovery_widget.h"
#include "ui/components/cards/quick_reply_widget.h"
#include "ui/components/cards/terminal_widget.h"
#include "ui/components/diagram/mermaid_diagram_widget.h"
#include "utils/translation.h"

#include <QLabel>

namespace {

// Lets the transcript size a Mermaid widget through DiagramView without knowing the concrete
// widget type.
class MermaidDiagramEntry : public MermaidDiagramWidget, public DiagramView {
public:
    // An empty sent_at reaches the widget as a null QVariant rather than as an empty string.
    MermaidDiagramEntry(const QString& source, const QString& sent_at, const QString& project_name, QWidget* parent)
        : MermaidDiagramWidget(source, parent, sent_at.isEmpty() ? QVariant() : QVariant(sent_at), project_name)
    {
    }
    void apply_width_cap(int available_width) override { MermaidDiagramWidget::apply_width_cap(available_width); }
};

// Presents a TerminalWidget as a TerminalCard; the card and its widget are one object, so the Qt
// parent passed in owns both.
class TerminalCardAdapter : public TerminalWidget, public TerminalCard {
public:
    TerminalCardAdapter(const QString& terminal_id, const QString& title, const QString& status, QWidget* parent)
        : TerminalWidget(terminal_id, title, status, parent)
    {
    }
    QWidget* widget() override { return this; }
    QString terminal_id() const override { return TerminalWidget::terminal_id(); }
    // Reads the status back from the label, so it returns whatever text is currently shown,
    // including the text set by finalize().
    QString status() const override { return status_label()->text(); }
    void set_status(const QString& status) override { TerminalWidget::set_status(status); }
    void append_output(const QString& chunk) override { TerminalWidget::append_output(chunk); }
    void finalize(const QString& status) override
    {
        // An empty final status is shown as the translated word "Finished", so callers may pass an
        // empty string when there is nothing more specific to say.
        TerminalWidget::finalize(status.isEmpty() ? _(QStringLiteral("Finished")) : status);
    }
    void set_input_state(bool waiting, const QString& prompt_text, bool secret) override
    {
        TerminalWidget::set_input_state(waiting, prompt_text, secret);
    }
    // Reports the widget's waiting state, which set_input_state() sets.
    bool input_visible() const override { return is_waiting(); }
};

// The file-changes row answers the transcript's width hook.
class FileChangesEntry : public FileChangesRowWidget, public TranscriptEntryHooks {
public:
    FileChangesEntry(const Json& file_changes, const QString& sent_at, QWidget* parent)
        : FileChangesRowWidget(file_changes, parent, sent_at)
    {
    }
    // The other two hooks keep their empty defaults.
    void _update_bubble_width() override { update_bubble_width(); }
};

} // namespace

QWidget* create_diagram_view(const QString& source, const QString& sent_at, const QString& project_name,
                             QWidget* parent)
{
    return new MermaidDiagramEntry(source, sent_at, project_name, parent);
}

TerminalCard* create_terminal_card(const QString& terminal_id, const QString& title, const QString& status,
                                   std::function<void(const QString&, const QString&)> on_input, QWidget* parent)
{
    auto* card = new TerminalCardAdapter(terminal_id, title, status, parent);
    // A null on_input is tolerated and the submitted line is dropped; with the card as context,
    // the connection ends when the card is destroyed.
    QObject::connect(card, &TerminalWidget::inputSubmitted, card,
                     [on_input](const QString& id, const QString& text) {
                         if (on_input) {
                             on_input(id, text);
                         }
                     });
    return card;
}

QWidget* create_quick_reply_widget(const QStringList& replies, std::function<void(const QString&)> on_clicked,
                                   QWidget* parent)
{
    auto* widget = new QuickReplyWidget(replies, parent);
    // Same pattern as the terminal card: the lambda lives as long as the widget, and an empty
    // callback turns a click into a no-op.
    QObject::connect(widget, &QuickReplyWidget::quickReplyClicked, widget, [on_clicked](const QString& text) {
        if (on_clicked) {
            on_clicked(text);
        }
    });
    return widget;
}

QWidget* create_file_changes_row(const Json& file_changes, const QString& sent_at, QWidget* parent)
{
    return new FileChangesEntry(file_changes, sent_at, parent);
}

QWidget* create_integration_confirmation(const QString& html, QWidget* parent)
{
    return new IntegrationConfirmationWidget(html, parent);
}

QWidget* create_integration_discovery(const QStringList& services, const QStringList& examples,
                                      bool has_available_integrations, bool has_project_content,
                                      std::function<void(const QString&)> on_example,
                                      std::function<void()> on_setup, QWidget* parent)
{
    auto* widget =
        new IntegrationDiscoveryWidget(services, examples, has_available_integrations, has_project_content, parent);
    // Each of the two signals gets its own guarded lambda, so either callback may be left empty
    // independently of the other.
    QObject::connect(widget, &IntegrationDiscoveryWidget::exampleClicked, widget,
                     [on_example](const QString& text) {
                         if (on_example) {
                             on_example(text);
                         }
                     });
    QObject::connect(widget, &IntegrationDiscoveryWidget::setupClicked, widget, [on_setup] {
        if (on_setup) {
            on_setup();
        }
    });
    return widget;
}
