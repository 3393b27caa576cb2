/*
 * Underlines words the checker rejects, and debounces full passes with a single-shot timer. Edits
 * call schedule_rehighlight, which restarts the timer; its timeout runs rehighlight, which formats
 * every block through highlightBlock and then asks the checker for the misspelled words of the
 * whole text. misspellingsChanged fires only when that list differs from the last one. Nothing is
 * checked unless highlighting is on, a checker exists, a project is selected and spelling is
 * enabled for it.
 */
#include "ui/components/composer/spellcheck_highlighter.h"

#include "core/composer/spellcheck_checker.h"
#include "services/ui/styles_service.h"

#include <QScopedValueRollback>
#include <QTextDocument>
#include <QTimer>

namespace {
// Runs of word characters and apostrophes: "don't", "abc_1" and "'quoted'"
// are one word each.
const QRegularExpression kWordPattern(QStringLiteral("[\\w']+"), QRegularExpression::UseUnicodePropertiesOption);
} // namespace

SpellcheckHighlighter::SpellcheckHighlighter(QTextDocument* document, SpellcheckChecker* spellcheck_service,
                                             std::function<std::optional<QString>()> selected_project,
                                             int debounce_interval_ms, QObject* parent)
    : QSyntaxHighlighter(document), service_(spellcheck_service), selected_project_(std::move(selected_project))
{
    apply_theme();
    // The timer belongs to the given parent, or to this highlighter when there is none.
    timer_ = new QTimer(parent ? parent : this);
    timer_->setSingleShot(true);
    timer_->setInterval(debounce_interval_ms);
    connect(timer_, &QTimer::timeout, this, &SpellcheckHighlighter::rehighlight);
}

// Reads the palette's spellcheck colour again; it does not reformat the text, so existing
// underlines keep the old colour until the next pass.
void SpellcheckHighlighter::apply_theme()
{
    format_ = QTextCharFormat();
    format_.setUnderlineColor(QColor(StylesService::palette().spellcheck));
    format_.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
}

// Runs a pass at once, without the debounce; turning it off removes the underlines because
// highlightBlock then formats nothing.
void SpellcheckHighlighter::set_enabled(bool enabled)
{
    enabled_ = enabled;
    rehighlight();
}

void SpellcheckHighlighter::set_debounce_interval(int interval_ms)
{
    timer_->setInterval(interval_ms);
}

void SpellcheckHighlighter::schedule_rehighlight()
{
    // Re-formatting the document reports a change of its contents; that one
    // is the pass itself, not an edit, and must not start the next pass.
    if (enabled_ && !in_full_pass_) {
        timer_->start();
    }
}

std::optional<QString> SpellcheckHighlighter::active_project()
{
    const std::optional<QString> project = selected_project_ ? selected_project_() : std::nullopt;
    // Returns no project unless each condition holds; highlightBlock and rehighlight both treat
    // that as "do not check".
    if (!enabled_ || service_ == nullptr || !project || !service_->is_enabled(*project)) {
        return std::nullopt;
    }
    return project;
}

void SpellcheckHighlighter::highlightBlock(const QString& text)
{
    const std::optional<QString> project = active_project();
    if (!project) {
        return;
    }
    for (auto it = kWordPattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!service_->check_word(match.captured(), *project)) {
            setFormat(int(match.capturedStart()), int(match.capturedLength()), format_);
        }
    }
}

void SpellcheckHighlighter::rehighlight()
{
    {
        // The flag is set only while the base class pass runs and is restored when the scope ends.
        const QScopedValueRollback<bool> passing(in_full_pass_, true);
        QSyntaxHighlighter::rehighlight();
    }
    const std::optional<QString> project = active_project();
    QStringList words;
    if (project && document() != nullptr) {
        words = service_->get_misspelled_words(document()->toPlainText(), *project);
    }
    // Comparing with the last list keeps an unchanged result from emitting again.
    if (words != last_misspellings_) {
        last_misspellings_ = words;
        emit misspellingsChanged(words);
    }
}
