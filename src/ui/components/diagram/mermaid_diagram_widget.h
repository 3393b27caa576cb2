#pragma once
// One Mermaid block inside a message bubble: the diagram canvas and a
// read-only view of the block's text in a stack, with a toolbar that floats
// over it while the pointer is near ("Diagram", "Source", "Copy", "Save").
// A click on the diagram opens the full-window preview. The widget owns the
// export rules (size, resolution, background, file name).
#include "services/ui/theme_aware.h"
#include "ui/components/transcript/transcript_layout.h"

#include <QImage>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class MermaidDiagramCanvas;
class MermaidDiagramPreviewDialog;
class QAction;
class QBoxLayout;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

class MermaidDiagramWidget : public QWidget, public ContentView, public ThemeAware {
    Q_OBJECT
public:
    static constexpr int kToolbarHideDelayMs = 80;
    static constexpr int kCopyRestoreMs = 900;
    static constexpr int kSaveRestoreMs = 1100;

    // `sent_at`: the message's time (ISO 8601 text or a QDateTime), or
    // nothing; an empty `project_name` means the project selected when saving.
    explicit MermaidDiagramWidget(const QString& source, QWidget* parent = nullptr, const QVariant& sent_at = {},
                                  const QString& project_name = {});

    MermaidDiagramCanvas* canvas() const { return canvas_; }
    QPlainTextEdit* source_view() const { return source_view_; }
    QWidget* toolbar() const { return toolbar_; }
    QStackedWidget* stack() const { return stack_; }
    QToolButton* diagram_button() const { return diagram_button_; }
    QToolButton* source_button() const { return source_button_; }
    QToolButton* copy_source_button() const { return copy_button_; }
    QToolButton* download_button() const { return download_button_; }
    QAction* download_png_action() const { return png_action_; }
    QAction* download_svg_action() const { return svg_action_; }
    bool in_source_mode() const;
    // The actions show signs instead of words (a bubble too narrow for them).
    bool compact_actions() const { return compact_actions_; }
    int source_height() const;

    void _set_mode(const QString& mode);
    void apply_width_cap(int available_width);
    QString toPlainText() const { return source_; }

    int preferred_content_width() const override { return WIDE_CONTENT_WIDTH; }
    void set_content_width(int width) override { apply_width_cap(width); }
    void _sync_height() override;
    QString content_plain_text() const override { return source_; }
    QString content_html() const override { return source_.toHtmlEscaped(); }

    void onApplicationThemeChanged() override;

    // The text to the clipboard; the button reads "Copied" only when the
    // clipboard holds it afterwards.
    void copy_source();
    QImage render_image();
    QImage render_preview_image();
    QImage render_export_image();
    // Opens the preview over the chat window (modal, not blocking); the
    // dialog deletes itself when closed.
    MermaidDiagramPreviewDialog* open_preview();
    QString default_save_path(const QString& extension = QStringLiteral("png")) const;
    // Without a path the save dialog asks for one. True when the file was
    // written; the Save button flashes "Saved" or "Failed" after an attempt.
    bool save_image(const QString& path = {});
    bool save_svg(const QString& path = {});
    // The Save button's menu (PNG, SVG) below the button, as a click on its
    // arrow opens it.
    void open_save_menu();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* make_tool_button(const QString& text);
    void show_toolbar(bool visible);
    QString copy_label() const;
    QString save_label() const;
    void set_compact_actions(bool compact);
    void check_toolbar_hover();
    void flash_save_result(bool saved);
    void update_svg_action();
    bool on_save_arrow(const QPoint& position) const;

    QString source_;
    QVariant sent_at_;
    QString project_name_;
    MermaidDiagramCanvas* canvas_;
    QPlainTextEdit* source_view_;
    QWidget* toolbar_;
    QBoxLayout* toolbar_rows_ = nullptr;
    QStackedWidget* stack_;
    QToolButton* diagram_button_;
    QToolButton* source_button_;
    QToolButton* copy_button_;
    QToolButton* download_button_;
    QAction* png_action_;
    QAction* svg_action_;
    bool compact_actions_ = false;
};
