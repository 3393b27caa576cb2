#pragma once
// The thumbnails of one message's images; a click opens the full image.
#include <QDialog>
#include <QLabel>
#include <QStringList>

class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class AttachmentGallery : public QWidget {
public:
    static constexpr int kThumbnailSize = 72;

    // `attachments`: base64 texts of image bytes.
    explicit AttachmentGallery(const QStringList& attachments, QWidget* parent = nullptr);

    QList<ClickableLabel*> thumbnails() const { return thumbnails_; }
    // The decoded image behind a thumbnail (null when undecodable).
    QPixmap image(int index) const { return images_.value(index); }

private:
    QList<ClickableLabel*> thumbnails_;
    QList<QPixmap> images_;
};

// A frameless, modal preview of one image; any click closes it.
class ImagePreviewDialog : public QDialog {
public:
    static constexpr int kMaxWidth = 1400;
    static constexpr int kMaxHeight = 1000;

    explicit ImagePreviewDialog(const QPixmap& pixmap, QWidget* parent = nullptr);

    QLabel* image_label() const { return label_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* label_;
};
