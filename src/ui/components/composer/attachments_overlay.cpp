/*
 * Builds the thumbnail strip. update_images throws away every box and makes one per pixmap through
 * build_box, which crops each pixmap with rounded_square_thumbnail and pins a remove button to its
 * trailing corner. A click reports the box's index through the remove callback. The strip never
 * drops an image itself; it waits for the next update_images with the holder's new list.
 * position_overlay only sets the geometry from the input's current place, so it has to run again
 * whenever the input moves or resizes.
 */
#include "ui/components/composer/attachments_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Matches the 13px border-radius in the style sheets below, so the clipped pixmap and the box's
// painted background share their corners.
constexpr int kThumbRadius = 13;
constexpr int kDeleteButtonSize = 15;
constexpr int kGapAboveInput = 7;

const char* const kBoxStyle = "background: rgba(255,255,255,0.54); border-radius:13px;";
const char* const kThumbStyle = "border-radius:13px; background:transparent;";
const char* const kDeleteStyle =
    "QPushButton { background: white; color: #36353A; border-radius: 7px; border: 1.2px solid #e0e6ee;"
    " font-size: 10px; font-weight: bold; padding: 0; }"
    "QPushButton:pressed { background: #ececec; }";

}  // namespace

// Crops the longer side evenly at both ends. A 300x200 source gives side 200 at x 50, y 0. The
// square is then scaled smoothly to size x size and painted into a transparent pixmap through a
// rounded clip, so the corners stay see-through.
QPixmap rounded_square_thumbnail(const QPixmap& source, int size, int radius)
{
    QPixmap square = source;
    if (source.width() != source.height()) {
        const int side = std::min(source.width(), source.height());
        const int x = (source.width() - side) / 2;
        const int y = (source.height() - side) / 2;
        square = source.copy(x, y, side, side);
    }
    const QPixmap scaled =
        square.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);

    QPixmap result(size, size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, scaled);
    return result;
}

AttachmentsOverlay::AttachmentsOverlay(QWidget* parent, RemoveCallback remove_callback, int thumb_size,
                                       int max_height)
    : QWidget(parent), remove_callback_(std::move(remove_callback)), thumb_size_(thumb_size),
      max_height_(max_height)
{
    setObjectName(QStringLiteral("AttachmentsOverlay"));
    // Lets the parent show through around the boxes; only the boxes paint the translucent white.
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(12, 9, 12, 9);
    layout_->setSpacing(10);
    layout_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Stays hidden until update_images gets a non-empty list.
    hide();
}

QWidget* AttachmentsOverlay::build_box(const QPixmap& pixmap, int index)
{
    auto* box = new QWidget(this);
    box->setFixedSize(thumb_size_, thumb_size_);
    box->setStyleSheet(QString::fromLatin1(kBoxStyle));
    auto* box_layout = new QVBoxLayout(box);
    box_layout->setContentsMargins(0, 0, 0, 0);
    box_layout->setSpacing(0);

    auto* thumb = new QLabel(box);
    thumb->setFixedSize(thumb_size_, thumb_size_);
    thumb->setStyleSheet(QString::fromLatin1(kThumbStyle));
    thumb->setPixmap(rounded_square_thumbnail(pixmap, thumb_size_, kThumbRadius));
    box_layout->addWidget(thumb, 0, Qt::AlignCenter);

    // Outside the box's layout so it floats over the thumbnail's corner.
    auto* remove = new QPushButton(QStringLiteral("✕"), box);
    remove->setObjectName(QStringLiteral("AttachmentRemoveButton"));
    remove->setFixedSize(kDeleteButtonSize, kDeleteButtonSize);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QString::fromLatin1(kDeleteStyle));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Left-to-right puts the button at the top right: with the default 52 px thumbnail, x is 52 -
    // 15 = 37. Right-to-left puts it at x 0.
    remove->move(rtl ? 0 : thumb_size_ - kDeleteButtonSize, 0);
    // Raised above the thumbnail label, which was created first and would otherwise paint over it.
    remove->raise();
    // The index is fixed when the box is built. It stays correct because every change to the list
    // rebuilds all boxes through update_images.
    QObject::connect(remove, &QPushButton::clicked, this, [this, index] {
        if (remove_callback_) {
            remove_callback_(index);
        }
    });
    return box;
}

void AttachmentsOverlay::update_images(const QList<QPixmap>& pixmaps)
{
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Later: the click that removed an image is still being delivered
            // to a button inside the box.
            widget->deleteLater();
        }
        delete item;
    }
    // An empty list leaves the layout empty and hides the strip rather than showing a bare margin.
    if (pixmaps.isEmpty()) {
        hide();
        return;
    }
    for (int i = 0; i < pixmaps.size(); ++i) {
        layout_->addWidget(build_box(pixmaps.at(i), i));
    }
    show();
}

void AttachmentsOverlay::position_overlay(QWidget* input_widget)
{
    if (input_widget == nullptr || parentWidget() == nullptr) {
        return;
    }
    // The input's top-left corner in the parent's coordinates, found through global coordinates so
    // input_widget may sit at any depth under the parent.
    const QPoint top_left = parentWidget()->mapFromGlobal(input_widget->mapToGlobal(QPoint(0, 0)));
    // Example with max height 70: an input top at 100 gives y 23. At 72 the gap is dropped and y
    // is 2. At 50, y is clamped to 0 and the strip overlaps the input.
    int y = top_left.y() - max_height_ - kGapAboveInput;
    if (y < 0) {
        y = std::max(0, top_left.y() - max_height_);
    }
    setGeometry(top_left.x(), y, input_widget->width(), max_height_);
}
