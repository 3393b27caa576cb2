/*
 * Builds a 450x300 placeholder window. A FormContainer frame holds a close button on top and,
 * below it, a large bold title and the message wrapped as plain text. The frame goes in through
 * setScene, and then the window is sized, centred and made draggable.
 */
#include "ui/common/placeholder_window.h"

#include "ui/components/close_button.h"
#include "ui/ka_draggable/drag_filter.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr QSize kSize{450, 300};
constexpr int kContentMargin = 32;

} // namespace

PlaceholderWindow::PlaceholderWindow(const QString& message)
{
    setWindowTitle(QStringLiteral("Zentrova"));
    setObjectName(QStringLiteral("MainLayout"));

    auto* frame = new QFrame;
    // This object name makes setScene inset the frame's layout by 1 px.
    frame->setObjectName(QStringLiteral("FormContainer"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // close() goes through closeEvent, so the tray may keep the window rather than let it close.
    layout->addWidget(new CloseButton(nullptr, [this] { close(); }));

    auto* content = new QVBoxLayout;
    content->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
    content->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Zentrova"));
    title->setObjectName(QStringLiteral("PlaceholderTitle"));
    QFont title_font = title->font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.6);
    title_font.setBold(true);
    title->setFont(title_font);
    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("PlaceholderText"));
    // Plain text, so any markup in the message is shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    content->addWidget(title);
    content->addWidget(text);
    layout->addLayout(content);
    layout->addStretch();

    setScene(frame);
    // Sized after setScene and before center(), because center() places the current frame size.
    resize(kSize);
    center();
    make_widget_draggable(this);
}
