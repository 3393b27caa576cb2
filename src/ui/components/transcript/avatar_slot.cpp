/*
 * Fills the fixed-width avatar column of a transcript row. For role "user" it shows a LetterCircle
 * built from the user.email and user.avatar settings, and it registers the slot so
 * refresh_all_user_avatars can re-read those settings into every live user circle. Other roles
 * show a circular pixmap rendered from the avatar asset file. When that file cannot be loaded, the
 * pixmap comes from a built-in SVG text. A slot created with show_avatar false keeps its width but
 * shows nothing and is not registered.
 */
#include "ui/components/transcript/avatar_slot.h"

#include "services/settings_service.h"
#include "ui/components/letter_circle.h"
#include "ui/components/transcript/transcript_layout.h"
#include "utils/paths.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// Lower bound on the offscreen render: size 20 renders at max(80, 128) = 128, size 40 at 160.
constexpr int kMinRenderSize = 128;

// Live slots showing a user circle; not owning. A slot leaves it in its
// destructor, so the set never holds a dangling pointer.
QSet<AvatarSlot*>& user_slots()
{
    static QSet<AvatarSlot*> registry;
    return registry;
}

// A missing setting gives an empty string.
QString setting_text(const QString& key)
{
    const auto value = settings_service::get_value(key);
    return value ? value->toString() : QString();
}

// With no stored email the circle gets "U".
QString user_email_or_default()
{
    const QString email = setting_text(QStringLiteral("user.email"));
    return email.isEmpty() ? QStringLiteral("U") : email;
}

} // namespace

QString _ostrel_svg()
{
    return QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"36\" height=\"36\" viewBox=\"0 0 40 40\">"
        "<defs><clipPath id=\"c\"><rect width=\"40\" height=\"40\" rx=\"20\" ry=\"20\"/></clipPath></defs>"
        "<g clip-path=\"url(#c)\">"
        "<circle cx=\"20\" cy=\"20\" r=\"20\" fill=\"#FFFFFF\"/>"
        "<path fill=\"#3D3D3D\" fill-rule=\"evenodd\" d=\"M20 8 C27 8 32 13 32 20 C32 27 27 32 20 32 "
        "C13 32 8 27 8 20 C8 13 13 8 20 8 Z M20 14 C16.7 14 14 16.7 14 20 C14 23.3 16.7 26 20 26 "
        "C23.3 26 26 23.3 26 20 C26 16.7 23.3 14 20 14 Z M24 6 L30 2 L28 9 Z\"/>"
        "</g></svg>");
}

// Role "user" gets a transparent square, since user slots draw a LetterCircle instead. Other roles
// render the asset at four times the size or more, scale it down smoothly and clip it to a circle.
QPixmap _avatar_pixmap(const QString& role, int size)
{
    QPixmap result(size, size);
    result.fill(Qt::transparent);
    if (role == QStringLiteral("user")) {
        return result;
    }
    const QString asset = resource_path(QStringLiteral("assets/avatars/ostrel.svg"));
    QSvgRenderer renderer;
    if (QFile::exists(asset) && renderer.load(asset) && renderer.isValid()) {
        const int render_size = std::max(4 * size, kMinRenderSize);
        QImage large(render_size, render_size, QImage::Format_ARGB32_Premultiplied);
        large.fill(Qt::transparent);
        {
            QPainter painter(&large);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            renderer.render(&painter);
        }
        const QImage scaled = large.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(0, 0, size, size);
        painter.setClipPath(circle);
        // Centred by offset; a square render scaled with its aspect kept fills the square, giving
        // offset 0.
        painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        return result;
    }
    // This path is not clipped to a circle; if the SVG text cannot be decoded either, the result
    // is a plain white square.
    QImage logo = QImage::fromData(_ostrel_svg().toUtf8(), "SVG");
    if (logo.isNull()) {
        logo = QImage(size, size, QImage::Format_ARGB32);
        logo.fill(Qt::white);
    }
    return QPixmap::fromImage(logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

AvatarSlot::AvatarSlot(const QString& role, bool show_avatar, QWidget* parent) : QWidget(parent), role_(role)
{
    setFixedWidth(AVATAR_SLOT_WIDTH);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    if (!show_avatar) {
        return;
    }
    if (role_ == QStringLiteral("user")) {
        user_circle_ = new LetterCircle(user_email_or_default(), USER_AVATAR_DIAMETER, this,
                                        QColor(kUserCircleColor), setting_text(QStringLiteral("user.avatar")));
        // Only slots that own a user circle are registered, and the destructor removes them.
        user_slots().insert(this);
        layout->addWidget(user_circle_);
        return;
    }
    auto* label = new QLabel(this);
    label->setFixedSize(USER_AVATAR_DIAMETER, USER_AVATAR_DIAMETER);
    label->setPixmap(_avatar_pixmap(role_, USER_AVATAR_DIAMETER));
    layout->addWidget(label);
}

AvatarSlot::~AvatarSlot()
{
    user_slots().remove(this);
}

void AvatarSlot::refresh_user_avatar()
{
    // A no-op for slots without a user circle, such as bot slots or hidden-avatar slots.
    if (user_circle_ == nullptr) {
        return;
    }
    user_circle_->set_avatar(setting_text(QStringLiteral("user.avatar")), user_email_or_default());
    user_circle_->update();
}

void AvatarSlot::refresh_all_user_avatars()
{
    // The loop walks a copy and checks membership again, so a slot that has left the set during
    // the loop is not touched.
    const QList<AvatarSlot*> snapshot = user_slots().values();
    for (AvatarSlot* slot : snapshot) {
        if (user_slots().contains(slot)) {
            slot->refresh_user_avatar();
        }
    }
}

// The number of live slots that show a user circle.
int AvatarSlot::registered_user_slot_count()
{
    return static_cast<int>(user_slots().size());
}
