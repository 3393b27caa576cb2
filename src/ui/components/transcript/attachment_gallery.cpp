/*
 * Builds a row of thumbnails from base64 image texts and keeps each decoded pixmap at the
 * thumbnail's position. A click opens an ImagePreviewDialog through DialogService. ClickableLabel
 * turns a left-button press into its clicked signal. The preview closes on any press.
 */
#include "ui/components/transcript/attachment_gallery.h"

#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

ClickableLabel::ClickableLabel(QWidget* parent) : QLabel(parent) {}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    // Only the left button clicks; other buttons get QLabel's own handling.
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

AttachmentGallery::AttachmentGallery(const QStringList& attachments, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 9, 0, 2);
    layout->setSpacing(8);
    for (const QString& attachment : attachments) {
        QPixmap pixmap;
        // Undecodable text or bytes that are no image give an empty framed
        // tile, so the message still shows how many images it carried.
        pixmap.loadFromData(QByteArray::fromBase64(attachment.toLatin1()));
        auto* label = new ClickableLabel(this);
        label->setFixedSize(kThumbnailSize, kThumbnailSize);
        label->setScaledContents(true);
        if (!pixmap.isNull()) {
            // Scaled so the shorter side is 72 px: a 200x100 image becomes 144x72.
            label->setPixmap(pixmap.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatioByExpanding,
                                           Qt::SmoothTransformation));
        }
        label->setCursor(Qt::PointingHandCursor);
        StylesService::setThemedStyleSheet(
            label, QStringLiteral("QLabel { border-radius: 10px; border: 1px solid #383838; background: #232323; }"));
        // The index is taken before the append, so it equals this pixmap's position. Null pixmaps
        // are appended too, which keeps images_ aligned with thumbnails_.
        const int index = static_cast<int>(images_.size());
        images_.append(pixmap);
        connect(label, &ClickableLabel::clicked, this, [this, index] {
            // value() yields a null pixmap for a missing index. The dialog runs through
            // DialogService, so tests can answer it without a nested event loop.
            ImagePreviewDialog dialog(images_.value(index), this);
            DialogService::instance().execDialog(dialog);
        });
        thumbnails_.append(label);
        layout->addWidget(label);
    }
    layout->addStretch(1);
}

// A null pixmap leaves the label empty. Otherwise the image is scaled to fit 1400x1000 with its
// aspect kept, which also enlarges small images: 700x500 becomes 1400x1000.
ImagePreviewDialog::ImagePreviewDialog(const QPixmap& pixmap, QWidget* parent)
    : QDialog(parent), label_(new QLabel(this))
{
    setModal(true);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    StylesService::setThemedStyleSheet(this, QStringLiteral("QDialog { background: rgba(8, 8, 10, 220); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setAlignment(Qt::AlignCenter);
    if (!pixmap.isNull()) {
        label_->setPixmap(pixmap.scaled(kMaxWidth, kMaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    layout->addWidget(label_);
}

// Every press, with any button, accepts the dialog, so the preview never finishes rejected this
// way.
void ImagePreviewDialog::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    accept();
}
