#include "ui/components/transcript/bubble_widget.h"

#include "services/ui/styles_service.h"
#include "ui/components/transcript/transcript_layout.h"

#include <QVBoxLayout>

namespace {
constexpr int kBorderWidth = 1;
}

BubbleWidget::BubbleWidget(const QString& role, QWidget* parent)
    : QFrame(parent), role_(role), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("MessageBubble"));
    // The 1 px border sits inside the padding, so the text starts exactly
    // BUBBLE_HORIZONTAL_PADDING from the outer edge (lined up with system
    // lines) and a bubble is its content width plus 26.
    layout_->setContentsMargins(BUBBLE_HORIZONTAL_PADDING - kBorderWidth, 0, BUBBLE_HORIZONTAL_PADDING - kBorderWidth, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    StylesService::setThemedStyleSheet(
        this, QStringLiteral("QFrame#MessageBubble { border: 1px solid #333333; border-radius: 12px; "
                             "background: transparent; }"));
}
