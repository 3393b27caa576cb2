/*
 * Shows update progress in a frameless, translucent, application-modal dialog with a fixed width,
 * whose visible content is one styled card frame. The constructor sets the window flags and size,
 * build() creates the labels, the bar and the optional cancel button, and the themed style sheet
 * is applied last. set_progress() and set_verifying() update the bar, the percentage and the
 * status line. reject() turns any rejection into a one-time cancel request that a mandatory dialog
 * ignores, while finish() closes through done() and so bypasses that guard. The dialog recenters
 * itself every time it is shown.
 */
#include "ui/components/update_progress_dialog.h"

#include "services/ui/styles_service.h"
#include "ui/utils/translucent_window.h"
#include "utils/paths.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 480;
constexpr int kLogoSize = 42;

// Selectors match the object names that build() assigns, so renaming a widget there silently drops
// its style.
const char* const kStyle = R"(
QFrame#UpdateProgressCard { background-color: #242424; border: 1px solid #3A3A3A; border-radius: 12px; }
QLabel#UpdateLogo { background: transparent; border: none; }
QLabel#UpdateTitle { color: #FFFFFF; background: transparent; border: none; font-size: 18px; font-weight: 600; }
QLabel#UpdateVersion { color: #8F8F8F; background: transparent; border: none; font-size: 13px; }
QLabel#UpdateStatus { color: #E7E7E7; background: transparent; border: none; font-size: 14px; }
QLabel#UpdatePercent { color: #FFFFFF; background: transparent; border: none; font-size: 14px; font-weight: 600; }
QProgressBar#UpdateProgress { min-height: 8px; max-height: 8px; background-color: #3A3A3A; border: none; border-radius: 4px; }
QProgressBar#UpdateProgress::chunk { background-color: #7044F9; border-radius: 4px; }
QPushButton#UpdateCancelButton { min-width: 96px; color: #FFFFFF; background: transparent; border: 1px solid #464646; border-radius: 7px; padding: 9px 18px; font-size: 14px; }
QPushButton#UpdateCancelButton:hover { border-color: #777777; background-color: #2D2D2D; }
QPushButton#UpdateCancelButton:disabled { color: #777777; border-color: #333333; }
)";

// Plain text format makes titles, versions and statuses that contain markup-like characters appear
// literally.
QLabel* label(const QString& name, const QString& text, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setObjectName(name);
    result->setTextFormat(Qt::PlainText);
    return result;
}

} // namespace

UpdateProgressDialog::UpdateProgressDialog(const Options& options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , mandatory_(options.mandatory)
{
    setAttribute(Qt::WA_TranslucentBackground);
    translucent_window::clip_corners_without_compositor(this);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(options.title);
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/app_icon.ico"))));
    // Equal minimum and maximum fix the width at 480 px, while the height follows the content.
    setMinimumWidth(kWidth);
    setMaximumWidth(kWidth);
    build(options);
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kStyle));
}

void UpdateProgressDialog::build(const Options& options)
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("UpdateProgressCard"));
    // With zero margins the card fills the whole dialog, so its rounded border is the only visible
    // edge against the translucent background.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 26, 28, 24);
    layout->setSpacing(22);

    auto* header = new QHBoxLayout();
    header->setSpacing(14);
    QLabel* logo = label(QStringLiteral("UpdateLogo"), {}, card);
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setPixmap(QIcon(resource_path(QStringLiteral("assets/icons/app_icon.ico"))).pixmap(kLogoSize, kLogoSize));
    logo->setScaledContents(true);
    header->addWidget(logo, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    titles->addWidget(label(QStringLiteral("UpdateTitle"), options.title, card));
    // The product name stays untranslated.
    titles->addWidget(label(QStringLiteral("UpdateVersion"), QStringLiteral("Zentrova ") + options.version, card));
    header->addLayout(titles, 1);
    layout->addLayout(header);

    status_ = label(QStringLiteral("UpdateStatus"), options.initial_status, card);
    status_->setWordWrap(true);
    // Word wrap plus the fixed dialog width makes a long status grow in height instead of widening
    // the dialog.
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(status_);

    auto* progress_row = new QHBoxLayout();
    progress_row->setSpacing(14);
    bar_ = new QProgressBar(card);
    bar_->setObjectName(QStringLiteral("UpdateProgress"));
    // The 0..100 range matches the clamp in set_progress(), so the bar value and the percentage
    // text always agree.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    progress_row->addWidget(bar_, 1);
    percent_ = label(QStringLiteral("UpdatePercent"), QStringLiteral("0%"), card);
    // The minimum width keeps the bar from shifting as the text grows from "0%" to "100%".
    percent_->setMinimumWidth(44);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_row->addWidget(percent_);
    layout->addLayout(progress_row);

    // A mandatory dialog never creates the button, so cancel_ stays null; every later use checks
    // for that.
    if (!mandatory_) {
        auto* actions = new QHBoxLayout();
        actions->addStretch(1);
        cancel_ = new QPushButton(options.cancel_text, card);
        cancel_->setObjectName(QStringLiteral("UpdateCancelButton"));
        cancel_->setCursor(Qt::PointingHandCursor);
        // The click goes through the overridden reject(), so it is subject to the same mandatory
        // and already-canceled guard.
        connect(cancel_, &QPushButton::clicked, this, &UpdateProgressDialog::reject);
        actions->addWidget(cancel_);
        layout->addLayout(actions);
    }
}

void UpdateProgressDialog::set_progress(double percent, const QString& status)
{
    // Example: 42.9 becomes 42, while NaN or infinity becomes 0; after the clamp, -5 shows as 0%
    // and 130 shows as 100%.
    const double whole = std::isfinite(percent) ? std::trunc(percent) : 0.0;
    const int value = int(std::clamp(whole, 0.0, 100.0));
    bar_->setValue(value);
    percent_->setText(QString::number(value) + u'%');
    status_->setText(status);
}

void UpdateProgressDialog::set_verifying(const QString& status)
{
    bar_->setValue(100);
    percent_->setText(QStringLiteral("100%"));
    status_->setText(status);
    if (cancel_) {
        // After this point the download can no longer be canceled from the button, although Escape
        // still reaches reject().
        cancel_->setEnabled(false);
    }
}

void UpdateProgressDialog::finish()
{
    // done() is called directly rather than through reject(), so even a mandatory dialog closes,
    // and it closes with the Accepted result.
    QDialog::done(QDialog::Accepted);
}

void UpdateProgressDialog::reject()
{
    // A mandatory dialog ignores every request; a second request is ignored too, and canceled_
    // stays true for wasCanceled().
    if (mandatory_ || canceled_) {
        return;
    }
    canceled_ = true;
    if (cancel_) {
        cancel_->setEnabled(false);
    }
    QDialog::reject();
}

void UpdateProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centering runs after the base class has shown the window, so a native window handle, and
    // with it its screen, exists by then.
    center_on_screen();
}

void UpdateProgressDialog::center_on_screen()
{
    // Before a native window exists, windowHandle() is null, so the primary screen is used; with
    // no screen at all, the dialog stays where it is.
    QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    // adjustSize() first, so width() and height() reflect the laid-out content; on a 1920x1040
    // area at the origin, a 480x260 dialog moves to (720, 390).
    adjustSize();
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}
