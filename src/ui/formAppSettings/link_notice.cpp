/*
 * Builds the notice hidden, with a selectable plain-text line over two buttons. show_link fills it
 * in and shows it, and either Dismiss or the notice's owner hides it again.
 */
#include "ui/formAppSettings/link_notice.h"

#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "utils/translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

LinkNotice::LinkNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LinkNotice"));
    text_label = new QLabel(this);
    text_label->setProperty("class", QStringLiteral("subtext"));
    text_label->setWordWrap(true);
    // A link from outside is shown as plain text, never as markup.
    text_label->setTextFormat(Qt::PlainText);
    text_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    copy_button = new DefaultButton(_(QStringLiteral("Copy link")), ButtonType::Secondary, this);
    dismiss_button = new DefaultButton(_(QStringLiteral("Dismiss")), ButtonType::Secondary, this);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addWidget(copy_button);
    buttons->addWidget(dismiss_button);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(text_label);
    layout->addLayout(buttons);

    connect(copy_button, &DefaultButton::clicked, this, [this] {
        // The button turns to Copied only when the copy succeeds, and the link is copied in its
        // fully encoded form.
        if (DialogService::instance().copyText(link_.toString(QUrl::FullyEncoded))) {
            copy_button->setText(_(QStringLiteral("Copied")));
        }
    });
    connect(dismiss_button, &DefaultButton::clicked, this, &QWidget::hide);
    hide();
}

void LinkNotice::show_link(const QString& text, const QUrl& link)
{
    link_ = link;
    text_label->setText(text);
    // Resets a Copied label left over from an earlier link.
    copy_button->setText(_(QStringLiteral("Copy link")));
    show();
    // It opens below what the page showed: once the page has laid it out,
    // the page scrolls to it.
    QTimer::singleShot(0, this, [this] {
        // Walks up only to the nearest scroll area, then stops whether or not it scrolled.
        for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
                if (scroll->widget() && scroll->widget()->layout()) {
                    // Activating the content layout now gives the notice its real geometry before
                    // the view scrolls to it.
                    scroll->widget()->layout()->activate();
                }
                // The notice may have been dismissed or hidden before this queued call ran; in
                // that case nothing scrolls.
                if (!isHidden()) {
                    scroll->ensureWidgetVisible(this, 0, 0);
                }
                return;
            }
        }
    });
}
