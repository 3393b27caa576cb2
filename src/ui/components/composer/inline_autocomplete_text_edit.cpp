/*
 * Extends a plain text editor with a drawn completion, automatic height, image routing and
 * spelling corrections. The completion is only painted over the viewport after the normal paint,
 * and it enters the document only when Tab accepts it. Every text change, and every change of the
 * bottom reserve, frame or size, recomputes the height through preferred_height and adjust_height.
 * Images from Ctrl+V, the menu's Paste or drops never become text; they leave as imagePasted or
 * imageFilePasted for the owner to attach. Until configure_spellcheck gets a checker, the context
 * menu offers only the standard entries.
 */
#include "ui/components/composer/inline_autocomplete_text_edit.h"

#include "core/composer/spellcheck_checker.h"
#include "ui/components/composer/spellcheck_highlighter.h"
#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "utils/translation.h"
#include "ui/components/composer/image_files.h"
#include "ui/components/stable_paste_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>
#include <QTextBlock>

namespace {

constexpr int kSuggestionLimit = 5;

// Never part of a word the context menu corrects.
const QString kWordTrimChars = QStringLiteral(" .,!?;:\"'()[]{}<>/\\`~|-");

// The suggestion's baseline sits this far above the cursor rectangle's bottom.
constexpr int kSuggestionBaselineLift = 4;

// Requires image data that actually converts to a non-null QImage, not just an advertised image
// format.
bool holds_image(const QMimeData& data)
{
    return data.hasImage() && !qvariant_cast<QImage>(data.imageData()).isNull();
}

// Whether a drag or drop carries something the editor turns into an image.
bool carries_images(const QMimeData& data)
{
    // With URLs present, only existing local image files count; image data is looked at only when
    // there are no URLs.
    if (data.hasUrls()) {
        return !existing_image_files(data).isEmpty();
    }
    return data.hasImage();
}

}  // namespace

InlineAutocompleteTextEdit::InlineAutocompleteTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setAcceptDrops(true);
    // Code and paths are typed here; a right-to-left interface must not flip them.
    setLayoutDirection(Qt::LeftToRight);
    // Logical moves keep the arrow keys stepping through characters in storage order, even around
    // mixed-direction text.
    document()->setDefaultCursorMoveStyle(Qt::LogicalMoveStyle);
    setMinimumHeight(kMinimumHeight);
    // Each text change may change the number of lines, so the height is recomputed on every one.
    connect(this, &QPlainTextEdit::textChanged, this, &InlineAutocompleteTextEdit::adjust_height);
}

void InlineAutocompleteTextEdit::set_suggestion(const QString& text)
{
    suggestion_ = text;
    // Only a repaint is needed: the suggestion lives in suggestion_, never in the document.
    viewport()->update();
}

void InlineAutocompleteTextEdit::clear_suggestion()
{
    suggestion_.clear();
    viewport()->update();
}

int InlineAutocompleteTextEdit::preferred_height() const
{
    // The plain-text layout measures its document in laid-out lines, wrapped
    // lines included, so no extra layout pass is needed here.
    const qreal lines = document()->documentLayout()->documentSize().height();
    // Besides its lines the box holds its frame, the room kept below the
    // text and the document's margins (and the pixel the editor keeps below
    // the last line before it scrolls). The usual padding covers them unless
    // the control row needs more room.
    const QMargins reserve = viewportMargins();
    const int chrome = this->height() - contentsRect().height() + reserve.top() + reserve.bottom() +
                       2 * qCeil(document()->documentMargin()) + 1;
    // Example: 3 lines at 20 px spacing with a chrome of 40 give 60 + max(50, 40) = 110. One line
    // gives 70, which is raised to the 100 px minimum.
    int height = static_cast<int>(lines * fontMetrics().lineSpacing() + std::max(kHeightPadding, chrome));
    height = std::max(height, kMinimumHeight);
    // The cap to half the grandparent's height is applied last, so it wins over the minimum when
    // that pane is under 200 px tall; past the cap the editor scrolls.
    if (const QWidget* view = parentWidget()) {
        if (const QWidget* pane = view->parentWidget()) {
            height = std::min(height, pane->height() / 2);
        }
    }
    return height;
}

void InlineAutocompleteTextEdit::adjust_height()
{
    const int height = preferred_height();
    // Compares the bounds too, since the height may already match while the editor is not yet
    // fixed. setFixedHeight is skipped only when nothing would change.
    if (height != this->height() || minimumHeight() != height || maximumHeight() != height) {
        setFixedHeight(height);
    }
}

void InlineAutocompleteTextEdit::set_bottom_reserve(int height)
{
    // Negative reserves count as zero.
    bottom_reserve_ = std::max(0, height);
    apply_bottom_reserve();
}

void InlineAutocompleteTextEdit::apply_bottom_reserve()
{
    // The reserve is measured from the box's outer edge; the viewport's
    // margins start inside the frame, whose width the style sheet sets.
    const int frame_bottom = rect().bottom() - contentsRect().bottom();
    // Example: a reserve of 44 with a 1 px bottom frame gives a viewport margin of 43. A frame
    // wider than the reserve gives 0.
    const int margin = std::max(0, bottom_reserve_ - frame_bottom);
    // Skipped when unchanged, since resize and style events call this method repeatedly and would
    // otherwise reset the same margins and style sheet each time.
    if (viewportMargins().bottom() != margin) {
        setViewportMargins(0, 0, 0, margin);
        // The scroll bar spans the whole frame whatever the viewport's
        // margins; its own margin keeps it above the control row too.
        verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { margin-bottom: %1px; }").arg(margin));
    }
    // Always runs, since the viewport margins are part of the chrome that preferred_height adds.
    adjust_height();
}

void InlineAutocompleteTextEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // A new style sheet can change the frame width, which moves the frame_bottom the reserve is
    // measured from.
    if (event->type() == QEvent::StyleChange) {
        apply_bottom_reserve();
    }
}

void InlineAutocompleteTextEdit::onApplicationThemeChanged()
{
    if (highlighter_ != nullptr) {
        // The highlighter's colours follow the theme, so they are reread and the whole document is
        // reformatted.
        highlighter_->apply_theme();
        highlighter_->rehighlight();
    }
    viewport()->update();
}

void InlineAutocompleteTextEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    apply_bottom_reserve();
}

void InlineAutocompleteTextEdit::paintEvent(QPaintEvent* event)
{
    // Base painting runs first so the suggestion is drawn on top of the text.
    QPlainTextEdit::paintEvent(event);
    if (suggestion_.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(QColor(StylesService::palette().text_muted));
    painter.setFont(font());
    const QRect cursor = cursorRect();
    // Starts at the cursor's left edge, so it reads as a continuation of the typed text. Drawn at
    // a point, it is never wrapped at the viewport's width.
    painter.drawText(QPoint(cursor.left(), cursor.bottom() - kSuggestionBaselineLift), suggestion_);
}

bool InlineAutocompleteTextEdit::accept_suggestion()
{
    if (suggestion_.isEmpty()) {
        return false;
    }
    QTextCursor cursor = textCursor();
    // Inserted at the cursor, replacing any selection the cursor holds.
    cursor.insertText(suggestion_);
    setTextCursor(cursor);
    clear_suggestion();
    // Emitted after the suggestion is cleared, so listeners see the editor without one.
    emit autocomplete_apply_signal();
    return true;
}

bool InlineAutocompleteTextEdit::paste_images_from_clipboard()
{
    // Reads the application clipboard directly because this runs from the key handler, before the
    // base editor's own paste.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) {
        return false;
    }
    // Files first and every one of them: a file manager's copy of several
    // pictures attaches them all.
    const QStringList files = existing_image_files(*data);
    for (const QString& path : files) {
        emit imageFilePasted(path);
    }
    // Any image files win; image data on the same clipboard is then ignored.
    if (!files.isEmpty()) {
        return true;
    }
    if (holds_image(*data)) {
        emit imagePasted(qvariant_cast<QImage>(data->imageData()));
        return true;
    }
    // False lets Ctrl+V fall through to the normal text paste.
    return false;
}

void InlineAutocompleteTextEdit::keyPressEvent(QKeyEvent* event)
{
    // With no suggestion, Tab goes on to the base editor as usual.
    if (event->key() == Qt::Key_Tab && accept_suggestion()) {
        event->accept();
        return;
    }
    // Any modifier set that includes Ctrl qualifies, so Ctrl+Shift+V also tries images first.
    if (event->key() == Qt::Key_V && event->modifiers().testFlag(Qt::ControlModifier) &&
        paste_images_from_clipboard()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool InlineAutocompleteTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // Claiming image data and image files lets the editor take drags and menu pastes that the base
    // editor's formats alone would not cover.
    return (source != nullptr && carries_images(*source)) || QPlainTextEdit::canInsertFromMimeData(source);
}

void InlineAutocompleteTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr) {
        return;
    }
    // The menu's Paste and drops take image data first and one file at most.
    if (holds_image(*source)) {
        emit imagePasted(qvariant_cast<QImage>(source->imageData()));
        return;
    }
    const QStringList files = existing_image_files(*source);
    if (!files.isEmpty()) {
        emit imageFilePasted(files.first());
        return;
    }
    // Text from a copy that holds still, as every text box pastes (see
    // stable_paste_text_edit.h).
    if (const std::unique_ptr<QMimeData> copy = stable_paste_copy(*source, false)) {
        QPlainTextEdit::insertFromMimeData(copy.get());
    }
}

void InlineAutocompleteTextEdit::dragEnterEvent(QDragEnterEvent* event)
{
    // dragMoveEvent repeats the same test, so the drag stays accepted while it moves over the
    // editor.
    if (event->mimeData() != nullptr && carries_images(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void InlineAutocompleteTextEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() != nullptr && carries_images(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void InlineAutocompleteTextEdit::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data != nullptr) {
        // Unlike a menu paste, a drop attaches every existing image file it carries, with one
        // signal per path.
        if (data->hasUrls()) {
            const QStringList files = existing_image_files(*data);
            for (const QString& path : files) {
                emit imageFilePasted(path);
            }
            if (!files.isEmpty()) {
                event->acceptProposedAction();
                return;
            }
        } else if (holds_image(*data)) {
            emit imagePasted(qvariant_cast<QImage>(data->imageData()));
            event->acceptProposedAction();
            return;
        }
    }
    QPlainTextEdit::dropEvent(event);
}

void InlineAutocompleteTextEdit::configure_spellcheck(SpellcheckChecker* checker,
                                                      std::function<std::optional<QString>()> project_id,
                                                      std::function<void()> rehighlight)
{
    spellcheck_ = checker;
    spellcheck_project_ = std::move(project_id);
    rehighlight_ = std::move(rehighlight);
    if (highlighter_ != nullptr) {
        // Detached before the deferred deletion so the old highlighter stops formatting this
        // document at once.
        highlighter_->setDocument(nullptr);
        highlighter_->deleteLater();
        highlighter_ = nullptr;
    }
    // A null checker leaves the editor with no highlighter, so underlines and corrections are both
    // off.
    if (checker != nullptr) {
        highlighter_ = new SpellcheckHighlighter(document(), checker, spellcheck_project_,
                                                 SpellcheckHighlighter::kDefaultDebounceMs, this);
        // Each text change only reaches schedule_rehighlight; refresh_spellcheck is the path that
        // redraws at once.
        connect(this, &QPlainTextEdit::textChanged, highlighter_, &SpellcheckHighlighter::schedule_rehighlight);
    }
}

void InlineAutocompleteTextEdit::refresh_spellcheck()
{
    if (highlighter_ != nullptr) {
        highlighter_->rehighlight();
    }
    // The outside callback runs even when there is no local highlighter.
    if (rehighlight_) {
        rehighlight_();
    }
}

InlineAutocompleteTextEdit::WordAt InlineAutocompleteTextEdit::word_at(const QPoint& position) const
{
    QTextCursor cursor = cursorForPosition(position);
    cursor.select(QTextCursor::WordUnderCursor);
    const QString selected = cursor.selectedText();
    qsizetype first = 0;
    qsizetype last = selected.size();
    // If the selection were 'hello, then this loop skips the quote and the next drops the comma.
    // That leaves hello, with a start one past the selection's start and a length of 5.
    while (first < last && kWordTrimChars.contains(selected.at(first))) {
        ++first;
    }
    while (last > first && kWordTrimChars.contains(selected.at(last - 1))) {
        --last;
    }
    // Only the word itself is replaced later, never the punctuation around it.
    return {selected.mid(first, last - first), static_cast<int>(cursor.selectionStart() + first),
            static_cast<int>(last - first)};
}

void InlineAutocompleteTextEdit::replace_word(int start, int length, const QString& replacement)
{
    QTextCursor cursor(document());
    // The edit block makes removal and insertion a single undo step.
    cursor.beginEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(replacement);
    cursor.endEditBlock();
    // Leaves the editor's cursor just after the replacement.
    setTextCursor(cursor);
    // Underlines are redrawn at once, so the corrected word stops being marked.
    refresh_spellcheck();
}

void InlineAutocompleteTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Built first and kept for the whole method: its actions are reused in the spelling menu and
    // must outlive the exec.
    std::unique_ptr<QMenu> standard(createStandardContextMenu(event->pos()));
    QMenu menu(this);
    const auto project = spellcheck_project_ ? spellcheck_project_() : std::nullopt;
    // Corrections appear only with a checker, a selected project and spelling enabled for that
    // project, and only for a non-empty word the checker rejects.
    if (spellcheck_ != nullptr && project && spellcheck_->is_enabled(*project)) {
        const WordAt target = word_at(event->pos());
        if (!target.word.isEmpty() && !spellcheck_->check_word(target.word, *project)) {
            // At most five suggestions. With none, only the separator after them is skipped and
            // the dictionary entries remain.
            const QStringList options = spellcheck_->suggestions(target.word, kSuggestionLimit);
            for (const QString& option : options) {
                connect(menu.addAction(option), &QAction::triggered, this,
                        [this, target, option] { replace_word(target.start, target.length, option); });
            }
            if (!options.isEmpty()) {
                menu.addSeparator();
            }
            // Copied into the lambdas so they do not depend on target or the optional once this
            // block ends.
            const QString project_id = *project;
            const QString word = target.word;
            connect(menu.addAction(_("Add to dictionary")), &QAction::triggered, this, [this, project_id, word] {
                // The service is read when the action fires rather than captured, and underlines
                // refresh only when the word was stored.
                if (spellcheck_ != nullptr && spellcheck_->add_custom_word(project_id, word)) {
                    refresh_spellcheck();
                }
            });
            connect(menu.addAction(_("Ignore for session")), &QAction::triggered, this, [this, project_id, word] {
                if (spellcheck_ != nullptr) {
                    spellcheck_->ignore_for_session(word, project_id);
                    refresh_spellcheck();
                }
            });
            menu.addSeparator();
        }
    }
    // With no spelling entries, the standard menu is shown unchanged.
    if (menu.actions().isEmpty()) {
        DialogService::instance().execMenu(*standard, event->globalPos());
        return;
    }
    // Otherwise the standard actions follow the spelling entries and their separator.
    menu.addActions(standard->actions());
    DialogService::instance().execMenu(menu, event->globalPos());
}
