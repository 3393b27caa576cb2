#pragma once
// The composer's message editor: plain text that grows with its content, a
// grey completion drawn at the cursor and accepted with Tab, and images
// pasted or dropped reported as signals instead of being inserted as text.
#include "services/ui/theme_aware.h"

#include <QImage>
#include <QPlainTextEdit>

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

    // The height the editor takes for its current text.
    int preferred_height() const;

    void onApplicationThemeChanged() override;

signals:
    void autocomplete_apply_signal();
    void imagePasted(const QImage& image);
    void imageFilePasted(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void adjust_height();
    bool accept_suggestion();
    bool paste_images_from_clipboard();

    QString suggestion_;
};
