#pragma once
// The full-window preview of a chat diagram: a frameless modal dialog laid
// over the chat window with the zoomable canvas, a Source page with Copy, a
// Save menu (PNG, SVG) and a close button. Esc closes it.
#include <QDialog>
#include <QPixmap>

#include <functional>

class MermaidPreviewCanvas;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

class MermaidDiagramPreviewDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCopyRestoreMs = 900;
    static constexpr int kSaveRestoreMs = 1100;

    // `save_png` writes the export image to a path and says whether it did;
    // without one the dialog's pixmap is written.
    using PngSaver = std::function<bool(const QString&)>;

    MermaidDiagramPreviewDialog(const QPixmap& pixmap, QWidget* parent, const QString& svg_markup = {},
                                const QString& source = {}, const QString& default_save_path = {},
                                PngSaver save_png = {});

    MermaidPreviewCanvas* canvas() const { return canvas_; }
    QPlainTextEdit* source_view() const { return source_view_; }
    QStackedWidget* stack() const { return stack_; }
    QLabel* zoom_label() const { return zoom_label_; }
    QLabel* hint_label() const { return hint_label_; }
    QToolButton* diagram_button() const { return diagram_button_; }
    QToolButton* source_button() const { return source_button_; }
    QToolButton* zoom_out_button() const { return zoom_out_button_; }
    QToolButton* zoom_in_button() const { return zoom_in_button_; }
    QToolButton* reset_button() const { return reset_button_; }
    QToolButton* copy_button() const { return copy_button_; }
    QToolButton* save_button() const { return save_button_; }
    QWidget* close_button() const { return close_button_; }
    QMenu* save_menu() const { return save_menu_; }
    QAction* svg_action() const { return svg_action_; }

    void set_mode(bool source);
    bool in_source_mode() const;
    void copy_source();
    // The default path with the extension's suffix, else a fresh
    // "project_mermaid_<time>" name in Downloads.
    QString suggested_save_path(const QString& extension) const;
    bool download_png();
    bool download_svg();
    void fit_to_owner();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QToolButton* make_button(const QString& text, bool checkable = false);
    void update_zoom(double zoom);
    void flash_save_result(bool saved);

    QPixmap pixmap_;
    QString svg_markup_;
    QString source_;
    QString default_save_path_;
    PngSaver save_png_;

    MermaidPreviewCanvas* canvas_;
    QPlainTextEdit* source_view_;
    QStackedWidget* stack_;
    QLabel* zoom_label_;
    QLabel* hint_label_;
    QToolButton* diagram_button_;
    QToolButton* source_button_;
    QToolButton* zoom_out_button_;
    QToolButton* zoom_in_button_;
    QToolButton* reset_button_;
    QToolButton* copy_button_;
    QToolButton* save_button_;
    QWidget* close_button_;
    QMenu* save_menu_;
    QAction* svg_action_;
};
