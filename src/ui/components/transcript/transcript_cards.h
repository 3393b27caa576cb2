#pragma once
// The one place where the transcript creates its cards and diagram views.
// Everything the transcript needs of a card is expressed here; each
// factory function wraps the card widget in use, so a new card plugs in by
// changing that function alone.
#include "ui/components/transcript/transcript_layout.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// A Mermaid block of a message (also a ContentView). Chooses its own width
// within the space given: max(320, available_width).
class DiagramView {
public:
    static constexpr int kMinWidth = 320;
    virtual ~DiagramView() = default;
    virtual void apply_width_cap(int available_width) = 0;
};

QWidget* create_diagram_view(const QString& source, const QString& sent_at, const QString& project_name,
                             QWidget* parent);

// The live output of one foreground shell run.
class TerminalCard {
public:
    virtual ~TerminalCard() = default;
    virtual QWidget* widget() = 0;
    virtual QString terminal_id() const = 0;
    virtual QString status() const = 0;
    virtual void set_status(const QString& status) = 0;
    virtual void append_output(const QString& chunk) = 0;
    // Shows the final status (empty means "Finished") and hides the input line.
    virtual void finalize(const QString& status) = 0;
    virtual void set_input_state(bool waiting, const QString& prompt_text, bool secret = false) = 0;
    virtual bool input_visible() const = 0;
};

// `on_input` receives (terminal id, typed line).
TerminalCard* create_terminal_card(const QString& terminal_id, const QString& title, const QString& status,
                                   std::function<void(const QString&, const QString&)> on_input, QWidget* parent);

// The row of quick replies; `on_clicked` runs at most once per row.
QWidget* create_quick_reply_widget(const QStringList& replies, std::function<void(const QString&)> on_clicked,
                                   QWidget* parent);

QWidget* create_file_changes_row(const Json& file_changes, const QString& sent_at, QWidget* parent);

QWidget* create_integration_confirmation(const QString& html, QWidget* parent);

QWidget* create_integration_discovery(const QStringList& services, const QStringList& examples,
                                      bool has_available_integrations, bool has_project_content,
                                      std::function<void(const QString&)> on_example,
                                      std::function<void()> on_setup, QWidget* parent);
