/*
 * Wraps a QPushButton in a QStackedLayout that shows all its widgets at once, so a busy overlay
 * label can lie over the button. The wrapper passes on the button's clicked signal, text, click
 * and default flag, and takes its size hints and size policy. setLoading builds the overlay on
 * first use and makes it current. setLoading and changeEvent together keep the inner button
 * disabled while loading, and resizeEvent keeps the overlay covering the whole wrapper.
 */
#include "ui/components/default_button.h"

#include "services/ui/styles_service.h"
#include "utils/paths.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStackedLayout>

namespace {

constexpr int kSpinnerSize = 48;
const char* const kOverlaySheet = "background-color: rgba(0,0,0,60); border-radius: 6px;";

}  // namespace

// Primary falls out of the switch to the primary name, as does any value the switch does not name.
QString button_object_name(ButtonType type)
{
    switch (type) {
    case ButtonType::Secondary:
        return QStringLiteral("SecondaryButton");
    case ButtonType::Negative:
        return QStringLiteral("NegativeButton");
    case ButtonType::Primary:
        break;
    }
    return QStringLiteral("PrimaryButton");
}

DefaultButton::DefaultButton(const QString& text, ButtonType button_type, QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)), button_(new QPushButton(text, this))
{
    stack_->setContentsMargins(0, 0, 0, 0);
    // StackAll keeps the button visible when the overlay becomes the current widget, so the
    // spinner appears over the button instead of replacing it.
    stack_->setStackingMode(QStackedLayout::StackAll);
    button_->setObjectName(button_object_name(button_type));
    button_->setCursor(Qt::PointingHandCursor);
    stack_->addWidget(button_);
    // With the button's own policy, layouts stretch or hold the wrapper just as they would the
    // bare button.
    setSizePolicy(button_->sizePolicy());
    connect(button_, &QPushButton::clicked, this, &DefaultButton::clicked);
    button_->installEventFilter(this);
}

bool DefaultButton::eventFilter(QObject* watched, QEvent* event)
{
    // The second press of a double click arrives as its own event type; with
    // it swallowed, the release that follows finds no press and clicks
    // nothing.
    if (watched == button_ && event->type() == QEvent::MouseButtonDblClick && single_click_on_double_click_) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QSize DefaultButton::sizeHint() const
{
    return button_->sizeHint();
}

QSize DefaultButton::minimumSizeHint() const
{
    return button_->minimumSizeHint();
}

void DefaultButton::setText(const QString& text)
{
    button_->setText(text);
}

QString DefaultButton::text() const
{
    return button_->text();
}

void DefaultButton::click()
{
    button_->click();
}

void DefaultButton::setDefault(bool flag)
{
    button_->setDefault(flag);
}

void DefaultButton::create_overlay()
{
    overlay_ = new QLabel(this);
    overlay_->setAlignment(Qt::AlignCenter);
    // An Ignored policy keeps the overlay out of the size hint, so showing it never makes the
    // wrapper grow; its geometry is set by hand here and in resizeEvent.
    overlay_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    StylesService::setThemedStyleSheet(overlay_, QString::fromLatin1(kOverlaySheet));
    animation_ = new QMovie(resource_path(QStringLiteral("assets/loaders/sp3.gif")), QByteArray(), overlay_);
    animation_->setScaledSize(QSize(kSpinnerSize, kSpinnerSize));
    overlay_->setMovie(animation_);
    stack_->addWidget(overlay_);
    overlay_->setGeometry(rect());
    overlay_->hide();
}

void DefaultButton::setLoading(bool flag)
{
    loading_ = flag;
    if (flag) {
        if (overlay_ == nullptr) {
            create_overlay();
        }
        // The button is disabled before the overlay shows, so clicks while the action runs go
        // nowhere.
        button_->setEnabled(false);
        overlay_->show();
        stack_->setCurrentWidget(overlay_);
        overlay_->raise();
        animation_->start();
        return;
    }
    if (animation_ != nullptr) {
        animation_->stop();
    }
    stack_->setCurrentWidget(button_);
    if (overlay_ != nullptr) {
        overlay_->hide();
    }
    // The inner button takes the wrapper's own enabled state, so a button its owner disabled while
    // it was loading comes back disabled.
    button_->setEnabled(isEnabled());
}

void DefaultButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Enabling the wrapper while it is loading leaves the inner button disabled;
        // setLoading(false) later restores it.
        button_->setEnabled(isEnabled() && !loading_);
    }
    QWidget::changeEvent(event);
}

void DefaultButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (overlay_ != nullptr) {
        overlay_->setGeometry(rect());
    }
}
