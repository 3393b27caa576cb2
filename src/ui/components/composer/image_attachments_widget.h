#pragma once
// The pending images of the next message: added from files, image data or
// the clipboard, at most `max_images`, held decoded and encoded as PNG only
// when the message is sent. Never shown; the chat view routes images into it
// and draws them with AttachmentsOverlay.
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>

class QClipboard;

class ImageAttachmentsWidget : public QWidget {
public:
    static constexpr int MAX_IMAGES = 5;
    using ChangeCallback = std::function<void(const QList<QPixmap>&)>;

    explicit ImageAttachmentsWidget(QWidget* parent = nullptr, int max_images = MAX_IMAGES);

    const QList<QPixmap>& images() const { return images_; }
    int max_images() const { return max_images_; }
    bool is_full() const { return images_.size() >= max_images_; }

    // Called with the whole list after every change.
    void set_change_callback(ChangeCallback callback) { on_change_ = std::move(callback); }

    // The platform's multi-file picker (through DialogService); nothing when full.
    void open_file_dialog();
    // Skips paths that are not images by extension or do not decode; stops
    // when full. Notifies once when anything was added.
    void add_images_from_files(const QStringList& paths);
    bool add_qimage(const QImage& image);
    bool add_pixmap(const QPixmap& pixmap);
    // Image data first, else the clipboard's image files; false when it holds
    // neither.
    bool add_image_from_clipboard(QClipboard* clipboard = nullptr);
    void remove_image(int index);
    // Base64 PNG texts (as get_images_base64 gives them) put back ahead of
    // the pending images, as many as the room the pending ones leave; the
    // pending images all stay, being the newest. Texts that do not decode
    // are skipped. Notifies once when anything was added; answers how many
    // of the images did not fit.
    int restore_images_base64(const QStringList& encoded);
    // Notifies also when already empty, so the overlay hides.
    void clear_images();
    // One base64 PNG text per image, in order.
    QStringList get_images_base64() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void notify();

    QList<QPixmap> images_;
    int max_images_;
    ChangeCallback on_change_;
};
