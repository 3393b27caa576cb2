/*
 * Keeps the list of pending pixmaps and hands the whole list to a single change callback after
 * each change, so the owner can redraw. Every add path ends by appending to images_ and calling
 * notify. Files are filtered by extension and decoded before they are appended. Image data arrives
 * through add_qimage and add_pixmap, and the clipboard, drop and Ctrl+V paths all route into
 * these. The limit is checked before each append, and PNG encoding happens only in
 * get_images_base64 and its reverse, restore_images_base64.
 */
#include "ui/components/composer/image_attachments_widget.h"

#include "services/ui/dialog_service.h"
#include "ui/components/composer/image_files.h"
#include "utils/translation.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

ImageAttachmentsWidget::ImageAttachmentsWidget(QWidget* parent, int max_images)
    : QWidget(parent), max_images_(max_images)
{
    setAcceptDrops(true);
    // Height 1 and hidden: the widget holds the list without taking room in a layout.
    setFixedHeight(1);
    hide();
}

void ImageAttachmentsWidget::notify()
{
    // With no callback set, changes happen without anyone being told.
    if (on_change_) {
        on_change_(images_);
    }
}

void ImageAttachmentsWidget::open_file_dialog()
{
    // When full, no dialog opens at all, so the user is not asked for files that would all be
    // skipped.
    if (is_full()) {
        return;
    }
    const QStringList paths = DialogService::instance().openFileNames(
        this, _("Attach images"), QString(), QStringLiteral("Image Files (*.png *.jpg *.jpeg *.bmp *.webp *.gif)"));
    if (!paths.isEmpty()) {
        add_images_from_files(paths);
    }
}

void ImageAttachmentsWidget::add_images_from_files(const QStringList& paths)
{
    bool added = false;
    for (const QString& path : paths) {
        // Checked per file. With room for 2 and 4 paths given, the first two that decode are kept
        // and the loop stops.
        if (is_full()) {
            break;
        }
        if (!is_image_file(path)) {
            continue;
        }
        // The reader picks the format from the content, so a mis-named file
        // still decodes and a broken one is skipped.
        QImageReader reader(path);
        // Applies the orientation the file records, so a rotated camera photo shows upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            continue;
        }
        const QPixmap pixmap = QPixmap::fromImage(image);
        if (pixmap.isNull()) {
            continue;
        }
        images_.append(pixmap);
        added = true;
    }
    // One notify for the whole batch, so the overlay rebuilds once.
    if (added) {
        notify();
    }
}

bool ImageAttachmentsWidget::add_qimage(const QImage& image)
{
    if (image.isNull() || is_full()) {
        return false;
    }
    // add_pixmap checks fullness again; the early check here skips converting an image that would
    // be refused anyway.
    return add_pixmap(QPixmap::fromImage(image));
}

bool ImageAttachmentsWidget::add_pixmap(const QPixmap& pixmap)
{
    if (pixmap.isNull() || is_full()) {
        return false;
    }
    images_.append(pixmap);
    notify();
    return true;
}

int ImageAttachmentsWidget::restore_images_base64(const QStringList& encoded)
{
    QList<QPixmap> restored;
    for (const QString& text : encoded) {
        QPixmap pixmap;
        // Each text is read as Latin-1 base64 of PNG bytes. A text that fails to load is dropped
        // and does not count as left out.
        if (pixmap.loadFromData(QByteArray::fromBase64(text.toLatin1()), "PNG")) {
            restored << pixmap;
        }
    }
    // Example: a limit of 5 with 3 pending leaves room 2. Four restored texts that decode give
    // left_out 2, and the first two go in front: r0, r1, then the three pending. With 5 pending,
    // room is 0 and every restored image is left out.
    const qsizetype room = std::max<qsizetype>(0, max_images_ - images_.size());
    const int left_out = static_cast<int>(std::max<qsizetype>(0, restored.size() - room));
    restored = restored.mid(0, room);
    if (restored.isEmpty()) {
        return left_out;
    }
    images_ = restored + images_;
    notify();
    return left_out;
}

bool ImageAttachmentsWidget::add_image_from_clipboard(QClipboard* clipboard)
{
    if (clipboard == nullptr) {
        // A null clipboard means the application's, which is what the Ctrl+V path below relies on.
        clipboard = QApplication::clipboard();
    }
    const QMimeData* data = clipboard->mimeData();
    if (data == nullptr) {
        return false;
    }
    // Image data wins over URLs when the clipboard holds both.
    if (data->hasImage()) {
        return add_qimage(qvariant_cast<QImage>(data->imageData()));
    }
    if (data->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : data->urls()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty() && is_image_file(path)) {
                paths << path;
            }
        }
        add_images_from_files(paths);
        // Returns true once the clipboard holds URLs, whether or not any path was an image or
        // anything was added.
        return true;
    }
    return false;
}

void ImageAttachmentsWidget::remove_image(int index)
{
    // Out-of-range indexes are ignored without notifying.
    if (index < 0 || index >= images_.size()) {
        return;
    }
    images_.removeAt(index);
    notify();
}

void ImageAttachmentsWidget::clear_images()
{
    images_.clear();
    notify();
}

QStringList ImageAttachmentsWidget::get_images_base64() const
{
    QStringList encoded;
    encoded.reserve(images_.size());
    for (const QPixmap& pixmap : images_) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Encoded on every call; the list itself keeps only decoded pixmaps.
        pixmap.save(&buffer, "PNG");
        encoded << QString::fromLatin1(bytes.toBase64());
    }
    return encoded;
}

void ImageAttachmentsWidget::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    bool wanted = false;
    // When URLs are present they alone decide, by extension only. Image data is considered only
    // when there are no URLs.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            wanted = wanted || is_image_file(url.toLocalFile());
        }
    } else {
        wanted = data->hasImage();
    }
    if (wanted) {
        event->acceptProposedAction();
        return;
    }
    QWidget::dragEnterEvent(event);
}

void ImageAttachmentsWidget::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : data->urls()) {
            if (is_image_file(url.toLocalFile())) {
                paths << url.toLocalFile();
            }
        }
        // URLs that hold no image fall through to the default handling.
        if (!paths.isEmpty()) {
            add_images_from_files(paths);
            event->acceptProposedAction();
            return;
        }
    } else if (data->hasImage()) {
        // Accepted even when the list is full and nothing is added, so the drop is still consumed.
        add_qimage(qvariant_cast<QImage>(data->imageData()));
        event->acceptProposedAction();
        return;
    }
    QWidget::dropEvent(event);
}

void ImageAttachmentsWidget::keyPressEvent(QKeyEvent* event)
{
    // Ctrl alone: with Shift or another modifier the key goes to QWidget. A clipboard with nothing
    // usable also falls through.
    if (event->key() == Qt::Key_V && event->modifiers() == Qt::ControlModifier && add_image_from_clipboard()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
