/*
 * Tests the image attachment holder and its thumbnail overlay. The holder takes images from a file
 * dialog, from paths or as a QImage, and keeps at most five. After each change it calls its change
 * callback with the current list, and it returns its images as base64 PNG. The fixture writes
 * small images into a temporary directory and records the size passed to every callback. In the
 * overlay test, each delete button calls holder.remove_image, and the holder's callback feeds
 * overlay.update_images, so each click comes back as a redrawn overlay.
 */
#include "ui/components/composer/attachments_overlay.h"
#include "ui/components/composer/image_attachments_widget.h"

#include "image_fixtures.h"
#include "support/fake_dialog_service.h"

#include <QImageWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // One entry per notification, holding the image count passed to it, so tests can check
        // both how many notifications fired and what each one carried.
        holder.set_change_callback([this](const QList<QPixmap>& images) { notified.append(images.size()); });
    }

    QString image_file(const QString& name, const QColor& color = Qt::red, const char* format = nullptr)
    {
        // An 8x6 solid image. With a null format, QImage::save picks the format from the file
        // suffix.
        return write_image(QDir(dir.path()), name, solid_image(8, 6, color), format);
    }

    QTemporaryDir dir;
    FakeDialogService dialogs;
    ImageAttachmentsWidget holder;
    QList<int> notified;
};

// Buttons whose parent widget is hidden are left out, so the list holds only the buttons that are
// shown.
QList<QPushButton*> live_delete_buttons(const AttachmentsOverlay& overlay)
{
    QList<QPushButton*> buttons;
    for (auto* button : overlay.findChildren<QPushButton*>()) {
        if (!button->parentWidget()->isHidden()) {
            buttons << button;
        }
    }
    return buttons;
}

}  // namespace

TEST_F(AttachmentsTest, DialogAddsAtMostFiveAndIsNotOpenedWhenFull)
{
    QStringList six;
    for (int i = 0; i < 6; ++i) {
        six << image_file(QStringLiteral("%1.png").arg(i));
    }
    // A single dialog answer that lists six files.
    dialogs.files_answers.append(six);
    holder.open_file_dialog();
    // Only five are taken, and they are reported in one notification of 5, not one notification
    // per file.
    EXPECT_EQ(holder.images().size(), 5);
    EXPECT_EQ(notified, QList<int>{5});
    EXPECT_EQ(dialogs.file_captions, QStringList{QStringLiteral("Attach images")});

    // The holder is full, so the dialog is not opened again: file_captions still has one caption.
    holder.open_file_dialog();
    EXPECT_EQ(dialogs.file_captions.size(), 1);
    EXPECT_FALSE(holder.add_qimage(solid_image(2, 2, Qt::blue)));
}

TEST_F(AttachmentsTest, FilesThatAreNotImagesOrDoNotDecodeAreSkipped)
{
    const QString good1 = image_file(QStringLiteral("one.png"));
    const QString broken = write_bytes(QDir(dir.path()), QStringLiteral("broken.png"), "not a picture");
    const QString text = write_bytes(QDir(dir.path()), QStringLiteral("notes.txt"), "hello");
    const QString good2 = image_file(QStringLiteral("two.jpg"), Qt::blue, "JPG");
    // Undecodable bytes, a text file and a missing path are each skipped; the two good images
    // arrive in one notification.
    holder.add_images_from_files({good1, broken, text, dir.filePath(QStringLiteral("missing.png")), good2});
    EXPECT_EQ(holder.images().size(), 2);
    EXPECT_EQ(notified, QList<int>{2});
}

TEST_F(AttachmentsTest, WebpIsDecodedThroughTheImagePlugins)
{
    if (!QImageWriter::supportedImageFormats().contains("webp")) {
        GTEST_SKIP() << "no WebP image plugin installed";
    }
    holder.add_images_from_files({image_file(QStringLiteral("shot.webp"), Qt::green, "WEBP")});
    EXPECT_EQ(holder.images().size(), 1);
}

TEST_F(AttachmentsTest, ImagesAreSentAsBase64Png)
{
    holder.add_images_from_files({image_file(QStringLiteral("photo.jpeg"), Qt::blue, "JPG")});
    const QStringList encoded = holder.get_images_base64();
    ASSERT_EQ(encoded.size(), 1);
    const QByteArray bytes = QByteArray::fromBase64(encoded.first().toLatin1());
    // The data starts with the PNG file signature, so the JPEG source was re-encoded as PNG.
    EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_FALSE(QImage::fromData(bytes, "PNG").isNull());
}

TEST_F(AttachmentsTest, ClearingAnEmptyHolderStillNotifies)
{
    holder.clear_images();
    EXPECT_EQ(notified, QList<int>{0});
    // Removing index 3 from an empty holder sends no further notification.
    holder.remove_image(3);
    EXPECT_EQ(notified.size(), 1);
}

TEST_F(AttachmentsTest, DeletingTheMiddleThumbnailRenumbersTheRest)
{
    QWidget pane;
    // The overlay passes the index of the clicked thumbnail to this callback.
    AttachmentsOverlay overlay(&pane, [this](int index) { holder.remove_image(index); });
    holder.set_change_callback([&overlay](const QList<QPixmap>& images) { overlay.update_images(images); });
    holder.add_qimage(solid_image(4, 4, Qt::red));
    holder.add_qimage(solid_image(4, 4, Qt::green));
    holder.add_qimage(solid_image(4, 4, Qt::blue));
    ASSERT_EQ(live_delete_buttons(overlay).size(), 3);
    EXPECT_FALSE(overlay.isHidden());

    // Deleting index 1 (green) leaves red and blue, and blue moves to index 1.
    live_delete_buttons(overlay).at(1)->click();
    ASSERT_EQ(holder.images().size(), 2);
    EXPECT_EQ(holder.images().at(1).toImage().pixelColor(0, 0), QColor(Qt::blue));

    const auto buttons = live_delete_buttons(overlay);
    ASSERT_EQ(buttons.size(), 2);
    // The second button now deletes blue, so the buttons were renumbered after the first removal.
    buttons.at(1)->click();
    ASSERT_EQ(holder.images().size(), 1);
    EXPECT_EQ(holder.images().at(0).toImage().pixelColor(0, 0), QColor(Qt::red));

    holder.clear_images();
    // The overlay hides itself once the list it receives is empty.
    EXPECT_TRUE(overlay.isHidden());
}

TEST(AttachmentThumbnail, CutsTheCentredSquare)
{
    struct Case {
        const char* name;
        int width, height;
        QRect inner; // painted blue, the rest red
    };
    // The blue square is the centred crop: (200-100)/2 = 50 across for the wide case and
    // (300-100)/2 = 100 down for the tall one. The thumbnail is all blue only if the crop hits it
    // exactly.
    const Case cases[] = {
        {"wide", 200, 100, QRect(50, 0, 100, 100)},
        {"tall", 100, 300, QRect(0, 100, 100, 100)},
    };
    for (const Case& c : cases) {
        QImage source = solid_image(c.width, c.height, Qt::red);
        for (int y = c.inner.top(); y <= c.inner.bottom(); ++y) {
            for (int x = c.inner.left(); x <= c.inner.right(); ++x) {
                source.setPixelColor(x, y, Qt::blue);
            }
        }
        const QImage thumb = rounded_square_thumbnail(QPixmap::fromImage(source), 52, 13).toImage();
        ASSERT_EQ(thumb.size(), QSize(52, 52)) << c.name;
        // The centre and points one pixel inside each edge's midpoint; any red there means the
        // crop was shifted.
        for (const QPoint point : {QPoint(26, 26), QPoint(1, 26), QPoint(50, 26), QPoint(26, 1), QPoint(26, 50)}) {
            EXPECT_EQ(thumb.pixelColor(point).rgb(), QColor(Qt::blue).rgb()) << c.name;
        }
        EXPECT_EQ(thumb.pixelColor(0, 0).alpha(), 0) << c.name << ": corner outside the rounding";
    }
}

TEST(AttachmentOverlayPlacement, EndsSevenPixelsAboveTheInput)
{
    struct Case {
        int input_top;
        QRect expected;
    };
    // The overlay is 70 high and ends 7 pixels above the input: 100 - 7 - 70 = 23. With the input
    // at 40, 40 - 7 - 70 is negative and is clamped to 0. The overlay's x and width follow the
    // input's.
    const Case cases[] = {
        {100, QRect(10, 23, 300, 70)},
        {40, QRect(10, 0, 300, 70)},
    };
    for (const Case& c : cases) {
        QWidget pane;
        pane.resize(400, 400);
        QWidget input(&pane);
        input.setGeometry(10, c.input_top, 300, 100);
        // No delete callback is needed, because nothing is clicked here.
        AttachmentsOverlay overlay(&pane, {});
        overlay.position_overlay(&input);
        EXPECT_EQ(overlay.geometry(), c.expected) << c.input_top;
    }
}
