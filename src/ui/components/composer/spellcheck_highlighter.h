#pragma once
// Underlines misspelt words in the message editor with the platform's
// spell-check underline. An edited line is checked at once, word by word,
// through the service's cache; the whole text is checked again 300 ms after
// the last of a burst of edits, which also reports the misspelt words.
#include <QRegularExpression>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <functional>
#include <optional>

class QTimer;
class SpellcheckChecker;

class SpellcheckHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    static constexpr int kDefaultDebounceMs = 300;

    SpellcheckHighlighter(QTextDocument* document, SpellcheckChecker* spellcheck_service,
                          std::function<std::optional<QString>()> selected_project,
                          int debounce_interval_ms = kDefaultDebounceMs, QObject* parent = nullptr);

    void apply_theme();
    void set_enabled(bool enabled);
    bool enabled() const { return enabled_; }
    void set_debounce_interval(int interval_ms);
    void schedule_rehighlight();
    // The full pass.
    void rehighlight();

    QTimer* debounce_timer() const { return timer_; }
    const QStringList& last_misspellings() const { return last_misspellings_; }
    const QTextCharFormat& underline_format() const { return format_; }

signals:
    void misspellingsChanged(const QStringList& words);

protected:
    void highlightBlock(const QString& text) override;

private:
    std::optional<QString> active_project();

    SpellcheckChecker* service_;
    std::function<std::optional<QString>()> selected_project_;
    QTimer* timer_;
    QTextCharFormat format_;
    QStringList last_misspellings_;
    bool enabled_ = true;
    bool in_full_pass_ = false;
};
