/*
 * Provides a strip of fixed height that holds one square close button kEdgeMargin in from the top
 * and trailing edges. A click runs the supplied callback if there is one; otherwise it closes the
 * enclosing window. place_button sets the button's position after each resize and each change of
 * layout direction. onApplicationThemeChanged reloads the themed icon and is run once at
 * construction.
 */
#include "ui/components/close_button.h"

#include "services/ui/theme_icon_provider.h"
#include "utils/translation.h"

#include <QEvent>
#include <QPushButton>

#include <algorithm>

namespace {

const char* const kCloseIcon = "assets/icons/close.svg";
// The strip is one margin plus the button, so the button ends exactly kEdgeMargin from the
// trailing edge.
constexpr int kStripSize = CloseButton::kEdgeMargin + CloseButton::kButtonSize;

}  // namespace

CloseButton::CloseButton(QWidget* parent, std::function<void()> close_func)
    : QWidget(parent), button_(new QPushButton(this)), close_func_(std::move(close_func))
{
    setFixedHeight(kStripSize);
    setMinimumWidth(kStripSize);
    // The width may stretch with the layout, while the height stays at kStripSize.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    button_->setObjectName(QStringLiteral("CloseButton"));
    button_->setFixedSize(kButtonSize, kButtonSize);
    button_->setIconSize(QSize(kIconSize, kIconSize));
    button_->setToolTip(_("Close"));
    button_->setAccessibleName(_("Close"));
    button_->setCursor(Qt::PointingHandCursor);
    // Neither default nor auto-default, so pressing Return in a dialog that holds the strip does
    // not close it.
    button_->setAutoDefault(false);
    button_->setDefault(false);
    onApplicationThemeChanged();

    connect(button_, &QPushButton::clicked, this, [this] {
        if (close_func_) {
            close_func_();
        } else if (window() != this) {
            // Forms lay the strip out inside their frame, which then becomes
            // its parent: closing the parent would hide the frame and leave
            // an empty window.
            window()->close();
        }
    });
    place_button();
}

QSize CloseButton::sizeHint() const
{
    return {kStripSize, kStripSize};
}

void CloseButton::onApplicationThemeChanged()
{
    button_->setIcon(ThemeIconProvider::icon(QString::fromLatin1(kCloseIcon)));
}

void CloseButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_button();
}

void CloseButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        place_button();
    }
}

void CloseButton::place_button()
{
    // Example: with width 200, x = 200 - kStripSize, so the button's right edge sits kEdgeMargin
    // from the right. In right-to-left layouts it sits kEdgeMargin from the left. std::max keeps x
    // from going negative if the strip is narrower than kStripSize.
    const int x = layoutDirection() == Qt::RightToLeft ? kEdgeMargin : std::max(0, width() - kStripSize);
    button_->move(x, kEdgeMargin);
}
