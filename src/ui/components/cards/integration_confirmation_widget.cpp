/*
 * Lays out the card of a pending service action: a title, a CardTextView preview of the action's
 * HTML and a fixed note, inside a bordered frame whose contents are inset like the transcript's
 * system lines. The preview has no cap or floor and no scroll bars, so it takes the whole height
 * of its document, at least 40.
 */
#include "ui/components/cards/integration_confirmation_widget.h"

#include "ui/components/transcript/transcript_layout.h"
#include "ui/components/cards/card_text_view.h"
#include "utils/translation.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kCardStyle = QStringLiteral(
    "#IntegrationConfirmationCard { background: #202021; border: 1px solid #3A3A3C; border-radius: 12px; }"
    "#IntegrationConfirmationCard QLabel { background: transparent; border: none; }");
const QString kTitleStyle = QStringLiteral("color: #F1F1F3; font-size: 13px; font-weight: 600;");
const QString kPreviewStyle = QStringLiteral(
    "background: transparent; color: #F0E8DA; border: none; padding: 0; margin: 0; font-size: 12px;");
const QString kPreviewDocumentStyle = QStringLiteral(
    "body { color: #F0E8DA; font-size: 12px; margin: 0; padding: 0; }"
    " p, div, span, li { font-size: 12px; margin-top: 0; margin-bottom: 0; }");
const QString kNoteStyle = QStringLiteral("color: #8F8F96; font-size: 11px;");

}  // namespace

IntegrationConfirmationWidget::IntegrationConfirmationWidget(const QString& html_content, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("IntegrationConfirmationCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(kCardStyle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(INFO_LEFT_MARGIN, 12, INFO_RIGHT_MARGIN, 12);
    layout->setSpacing(7);

    title_label_ = new QLabel(_(QStringLiteral("Integration action")), this);
    title_label_->setTextFormat(Qt::PlainText);
    title_label_->setStyleSheet(kTitleStyle);
    layout->addWidget(title_label_);

    preview_ = new CardTextView(this);
    preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_->setStyleSheet(kPreviewStyle);
    // A zero document margin, together with the zero padding in kPreviewStyle, keeps the preview's
    // text flush with the title above it.
    preview_->document()->setDocumentMargin(0);
    // The document CSS goes in before the HTML, as CardTextView asks, and holds body and block
    // text at 12px with no vertical margins so the preview's paragraphs sit close together.
    preview_->set_document_style(kPreviewDocumentStyle);
    preview_->set_card_html(html_content);
    layout->addWidget(preview_);

    note_label_ = new QLabel(_(QStringLiteral("Run once, always allow this integration, or cancel.")), this);
    note_label_->setTextFormat(Qt::PlainText);
    note_label_->setWordWrap(true);
    note_label_->setStyleSheet(kNoteStyle);
    layout->addWidget(note_label_);
}
