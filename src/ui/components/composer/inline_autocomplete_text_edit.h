#pragma once
// The composer's message editor: plain text that grows with its content, a
// grey completion drawn at the cursor and accepted with Tab, and images
// pasted or dropped reported as signals instead of being inserted as text.
#include "services/ui/theme_aware.h"

#include <QImage>
#include <QPlainTextEdit>

#include <functional>
#include <optional>

class SpellcheckChecker;
class SpellcheckHighlighter;

class InlineAutocompleteTextEdit : public QPlainTextEdit, public ThemeAware {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 100;
    // Room below the text for the control row laid over the editor's edge.
    static constexpr int kHeightPadding = 50;

    explicit InlineAutocompleteTextEdit(QWidget* parent = nullptr);

    QString suggestion() const { return suggestion_; }
    void set_suggestion(const QString& text);
    void clear_suggestion();

    // The spellcheck service and the selected project, for the underlines
    // and the context menu's corrections; `rehighlight` is told whenever the
    // underlines are redrawn at once. A new call replaces the highlighter.
    void configure_spellcheck(SpellcheckChecker* checker, std::function<std::optional<QString>()> project_id,
                              std::function<void()> rehighlight = {});
    void refresh_spellcheck();
    SpellcheckHighlighter* spellcheck_highlighter() const { return highlighter_; }

    // The word under `position` with the characters that never belong to
    // a word stripped; start and length are those of the stripped word.
    struct WordAt {
        QString word;
        int start = 0;
        int length = 0;
    };
    WordAt word_at(const QPoint& position) const;
    // Replaces `length` characters from `start` in one undo step.
    void replace_word(int start, int length, const QString& replacement);

    // The height the editor takes for its current text.
    int preferred_height() const;

    // Keeps the lowest `height` px of the box, where the composer lays its
    // control row, clear of text and of the scroll bar: a long text scrolls
    // above them, and the editor's height makes room for them.
    void set_bottom_reserve(int height);

    void onApplicationThemeChanged() override;

signals:
    void autocomplete_apply_signal();
    void imagePasted(const QImage& image);
    void imageFilePasted(const QString& path);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void adjust_height();
    void apply_bottom_reserve();
    bool accept_suggestion();
    bool paste_images_from_clipboard();

    QString suggestion_;
    int bottom_reserve_ = 0;
    SpellcheckChecker* spellcheck_ = nullptr;
    std::function<std::optional<QString>()> spellcheck_project_;
    std::function<void()> rehighlight_;
    SpellcheckHighlighter* highlighter_ = nullptr;
};
