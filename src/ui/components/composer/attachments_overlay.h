#pragma once
// The strip of rounded thumbnails of the pending images, each with a small
// delete button, laid over the chat pane just above the message editor.
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QHBoxLayout;

// The centred square of `source` scaled to size x size, clipped to a
// rounded square of corner `radius`.
QPixmap rounded_square_thumbnail(const QPixmap& source, int size, int radius);

class AttachmentsOverlay : public QWidget {
public:
    using RemoveCallback = std::function<void(int index)>;

    AttachmentsOverlay(QWidget* parent, RemoveCallback remove_callback, int thumb_size = 52, int max_height = 70);

    // Rebuilds the strip from the holder's whole list; hidden when empty.
    void update_images(const QList<QPixmap>& pixmaps);
    // Ends 7 px above `input_widget`, as wide as it; pushed down to the
    // parent's top when there is no room.
    void position_overlay(QWidget* input_widget);

    int thumb_size() const { return thumb_size_; }
    int max_height() const { return max_height_; }

private:
    QWidget* build_box(const QPixmap& pixmap, int index);

    RemoveCallback remove_callback_;
    int thumb_size_;
    int max_height_;
    QHBoxLayout* layout_;
};
