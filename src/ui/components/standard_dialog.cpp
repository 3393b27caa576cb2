/*
 * Builds a frameless, translucent card dialog with a title holding the head of the text, an
 * optional logo, a detail shown inline or scrolling, check-box tools and a row of buttons. The
 * constructor normalises the options, build creates the widgets, and fit_to_screen sizes and
 * centres the window, again when it is shown. Required check boxes enable or disable every
 * accepting button through update_gating. Results come from DialogService, either blocking or
 * awaited. The static helpers show a snackbar instead when there is no detail, or build yes/no and
 * remove confirmations.
 */
#include "ui/components/standard_dialog.h"

#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/snackbar.h"
#include "ui/utils/translucent_window.h"
#include "utils/logger.h"
#include "utils/paths.h"
#include "utils/text_head.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QApplication>

#include <algorithm>
#include <memory>

namespace {

constexpr int kCardMargin = 32;
constexpr int kCardSpacing = 32;
constexpr int kBrandSpacing = 14;
constexpr int kLogoSize = 40;
constexpr int kRowSpacing = 10;
// Kept free on each side of the screen's available area when the dialog is sized.
constexpr int kScreenMargin = 24;
// These floors are applied after the screen cap, so the dialog is never smaller than 320 by 200,
// even where that exceeds the available area.
constexpr int kMinimumFitWidth = 320;
constexpr int kMinimumFitHeight = 200;
constexpr int kTitleMaxLines = 6;
constexpr int kTitleMaxLineChars = 240;
// Longest run of characters without a blank that the title leaves unbroken.
constexpr int kUnbrokenRun = 24;

const char* const kBrandLogo = "assets/icons/app_icon.ico";
const char* const kDetailSheet = "color:#B0B0B0;font-size:12px;";
const char* const kDetailScrollSheet =
    "QScrollArea#DialogDetailScroll, QWidget#DialogDetailViewport, QLabel#DialogDetailText"
    " { background: transparent; border: none; }";
const char* const kDialogSheet = R"(QFrame#FormContainer {
    background-color: #242424;
    border: 1px solid #333333;
    border-radius: 8px;
}
QLabel#MessageTitle {
    color: #FFFFFF;
    background: transparent;
    font-size: 17px;
}
QLabel#DialogBrandLogo {
    background: transparent;
    border: none;
}
QCheckBox {
    color: #FFFFFF;
    background: transparent;
}
QLabel#DialogToolLabel {
    color: #FFFFFF;
    background: transparent;
}
)";

// A label that toggles its check box on a left-button release, so the whole
// wrapped title is clickable.
class ToolLabel : public QLabel {
public:
    ToolLabel(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The click is ignored while the box is disabled. toggle emits toggled, so a click on the
        // text updates the gating just as a click on the box does.
        if (event->button() == Qt::LeftButton && box_->isEnabled()) {
            box_->toggle();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox* box_;
};

bool detail_fits_inline(const QString& detail)
{
    // Both limits must hold; longer detail, or detail with more line feeds, is put into a scroll
    // area instead.
    return detail.size() <= StandardDialog::kInlineDetailMaxChars &&
           detail.count(u'\n') <= StandardDialog::kInlineDetailMaxLineFeeds;
}

// A snackbar lives inside a widget; without one the active window hosts it.
void show_snackbar(QWidget* parent, const QString& text, SnackbarStyle style)
{
    // Without a parent the active window hosts the message; with neither, only a warning is
    // logged.
    QWidget* host = parent != nullptr ? parent : QApplication::activeWindow();
    if (host == nullptr) {
        log_warning(QStringLiteral("[StandardDialog] No widget to show a message in"),
                    {{QStringLiteral("style"), snackbar_style_value(style)}});
        return;
    }
    // The pointer is not kept: the snackbar fades out and deletes itself.
    new Snackbar(host, text, style);
}

QString or_default(const QString& text, const char* fallback)
{
    // The fallback is only marked with N_ and is translated here, when the dialog is made.
    return text.isEmpty() ? _(QString::fromLatin1(fallback)) : text;
}

}  // namespace

StandardDialog::StandardDialog(QWidget* parent, StandardDialogOptions options)
    : QDialog(parent), options_(std::move(options))
{
    // A dialog always has at least one button; with none given, it gets one Primary "ok" that
    // accepts.
    if (options_.buttons.isEmpty()) {
        options_.buttons.append({_(QStringLiteral("ok")), ButtonType::Primary, DialogResult::Accepted});
    }
    // The default button is matched by title later, so every button with that title is made
    // default.
    if (options_.default_button.isEmpty()) {
        options_.default_button = options_.buttons.last().title;
    }
    // build must come first, because fit_to_screen reads the size hint of the finished layout.
    build();
    fit_to_screen();
}

void StandardDialog::build()
{
    // There is no system frame: the rounded FormContainer card, drawn on a translucent window, is
    // what the user sees.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    translucent_window::clip_corners_without_compositor(this);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("FormContainer"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    card_layout->setSpacing(kCardSpacing);

    auto* title = new QLabel(card);
    title->setObjectName(QStringLiteral("MessageTitle"));
    title->setTextFormat(Qt::PlainText);
    // A title can carry outside data (an address, a server's words): its
    // head stays with the buttons, breakable where a long address would run
    // off the edge, and what it leaves out leads the detail, which scrolls.
    const TextHead head = text_head(options_.text, kTitleMaxLines, kTitleMaxLineChars);
    title->setText(with_break_opportunities(head.shown, kUnbrokenRun));
    title->setWordWrap(true);
    // When the title was cut, the whole text, not only the part left out, heads the detail,
    // followed by a blank line and any caller detail. For rich detail it is HTML-escaped and its
    // line feeds become <br>, so it reads as the title did.
    if (head.cut) {
        const bool rich = options_.detail_format == Qt::RichText;
        const QString whole =
            rich ? options_.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) : options_.text;
        const QString gap = rich ? QStringLiteral("<br><br>") : QStringLiteral("\n\n");
        options_.detailed_text = options_.detailed_text.isEmpty() ? whole : whole + gap + options_.detailed_text;
    }
    if (options_.branded) {
        auto* header = new QHBoxLayout;
        header->setSpacing(kBrandSpacing);
        auto* logo = new QLabel(card);
        logo->setObjectName(QStringLiteral("DialogBrandLogo"));
        logo->setFixedSize(kLogoSize, kLogoSize);
        logo->setPixmap(QIcon(resource_path(QString::fromLatin1(kBrandLogo))).pixmap(kLogoSize, kLogoSize));
        header->addWidget(logo, 0, Qt::AlignTop);
        header->addWidget(title, 1, Qt::AlignVCenter);
        card_layout->addLayout(header);
    } else {
        card_layout->addWidget(title);
    }

    if (!options_.detailed_text.isEmpty()) {
        card_layout->addWidget(build_detail(options_.detailed_text));
    }

    for (const DialogToolInfo& tool : std::as_const(options_.tools)) {
        // Only CheckBox tools get a row; other tool types add nothing here and have no entry in
        // tool_widgets_.
        if (tool.tool_type == DialogToolType::CheckBox) {
            card_layout->addWidget(build_tool_row(tool));
        }
    }

    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(kRowSpacing);
    button_row->addStretch();
    for (const DialogButtonInfo& info : std::as_const(options_.buttons)) {
        auto* button = new DefaultButton(info.title, info.style, card);
        // buttons_[i] matches options_.buttons[i]; focus_first_required_tool and clickFirst depend
        // on this order.
        buttons_.append(button);
        button_row->addWidget(button);
        if (info.title == options_.default_button) {
            button->setDefault(true);
            button->button()->setFocus();
        }
        // Only Accepted buttons accept and are gated; a button with any other result rejects.
        if (info.type == DialogResult::Accepted) {
            accepting_buttons_.append(button);
            connect(button, &DefaultButton::clicked, this, &QDialog::accept);
        } else {
            connect(button, &DefaultButton::clicked, this, &QDialog::reject);
        }
    }
    card_layout->addLayout(button_row);

    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->addWidget(card);

    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kDialogSheet));
    // The gating runs once the buttons exist, so accepting buttons start disabled while a required
    // box is unchecked. Focusing comes after it because it checks whether the default button is
    // enabled.
    update_gating();
    focus_first_required_tool();
}

void StandardDialog::focus_first_required_tool()
{
    // A default button that waits for its required boxes cannot take the
    // focus. Left to the focus chain, the focus would reach a rejecting
    // button, and as the focused button of a dialog that one would take
    // Enter; the first required box takes it instead.
    for (int i = 0; i < buttons_.size(); ++i) {
        // Only the first required tool takes the focus; if its id has no box, the function returns
        // without moving the focus.
        if (options_.buttons[i].title == options_.default_button && !buttons_[i]->isEnabled()) {
            if (QCheckBox* box = tool_widgets_.value(options_.required_tools.value(0))) {
                box->setFocus();
            }
            return;
        }
    }
}

QWidget* StandardDialog::build_detail(const QString& detail)
{
    // The label is created without a parent; the layout or the scroll area that takes it becomes
    // its parent.
    detail_label_ = new QLabel;
    detail_label_->setObjectName(QStringLiteral("DialogDetailText"));
    // Server error texts reach this label: plain text unless the caller
    // vouches for the HTML.
    detail_label_->setTextFormat(options_.detail_format == Qt::RichText ? Qt::RichText : Qt::PlainText);
    detail_label_->setText(detail);
    detail_label_->setWordWrap(true);
    detail_label_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // External links open only for rich detail, since plain text shows no links.
    detail_label_->setOpenExternalLinks(options_.detail_format == Qt::RichText);
    StylesService::setThemedStyleSheet(detail_label_, QString::fromLatin1(kDetailSheet));
    // Short detail goes straight into the card. Longer detail scrolls within kDetailMaxHeight,
    // with no horizontal bar because the label wraps.
    if (detail_fits_inline(detail)) {
        return detail_label_;
    }
    detail_scroll_ = new QScrollArea;
    detail_scroll_->setObjectName(QStringLiteral("DialogDetailScroll"));
    detail_scroll_->viewport()->setObjectName(QStringLiteral("DialogDetailViewport"));
    detail_scroll_->setWidgetResizable(true);
    detail_scroll_->setFrameShape(QFrame::NoFrame);
    detail_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detail_scroll_->setMaximumHeight(kDetailMaxHeight);
    StylesService::setThemedStyleSheet(detail_scroll_, QString::fromLatin1(kDetailScrollSheet));
    detail_scroll_->setWidget(detail_label_);
    return detail_scroll_;
}

QWidget* StandardDialog::build_tool_row(const DialogToolInfo& tool)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("DialogTool:") + tool.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);

    auto* box = new QCheckBox(row);
    // The fixed box size leaves all the extra width to the wrapping label beside it.
    box->setFixedSize(box->sizeHint());
    box->setAccessibleName(tool.title);
    // A tool without a value starts unchecked.
    box->setChecked(tool.value.value_or(false));
    auto* label = new ToolLabel(tool.title, box, row);
    label->setObjectName(QStringLiteral("DialogToolLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setCursor(Qt::PointingHandCursor);
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(label, 1);

    // Keyed by tool id: a second tool with the same id replaces the first here, and lookups reach
    // only the later box.
    tool_widgets_.insert(tool.id, box);
    connect(box, &QCheckBox::toggled, this, &StandardDialog::update_gating);
    return row;
}

void StandardDialog::update_gating()
{
    // With no required tools, all_of is true and accepting buttons are enabled. An id with no
    // check box counts as unchecked, so the accepting buttons stay disabled.
    const bool all_checked = std::all_of(options_.required_tools.begin(), options_.required_tools.end(),
                                         [this](const QString& id) {
                                             const QCheckBox* box = tool_widgets_.value(id);
                                             return box != nullptr && box->isChecked();
                                         });
    for (DefaultButton* button : std::as_const(accepting_buttons_)) {
        button->setEnabled(all_checked);
    }
}

void StandardDialog::fit_to_screen()
{
    // Falls back to the primary screen while the dialog has none; with no screen at all, the size
    // is left as built.
    QScreen* screen = this->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize hint = sizeHint();
    // The width is the hint held to at least minimumWidth, then capped by maximumWidth and by the
    // area less 24 on each side. On a 1000-pixel-wide area that cap is min(maximumWidth, 952).
    const int width = std::min(std::max(minimumWidth(), hint.width()),
                               std::min(maximumWidth(), available.width() - 2 * kScreenMargin));
    // A wrapped detail is taller at the dialog's width than its size hint
    // says, and a window's layout does not grow it by itself: the last lines
    // would be cut off.
    const int wanted = hasHeightForWidth() ? std::max(hint.height(), heightForWidth(width)) : hint.height();
    // The height is capped by the screen: on an 800-pixel-high area, a dialog wanting 900 gets
    // 752.
    const int height = std::min(wanted, available.height() - 2 * kScreenMargin);
    resize(std::max(width, kMinimumFitWidth), std::max(height, kMinimumFitHeight));
    const QRect frame = frameGeometry();
    // The dialog is centred on the available area but never placed left of or above it. A
    // 1200-wide frame on a 1000-wide area starting at 0 gives 500 − 600 = −100, so x becomes 0.
    const int x = std::max(available.left(), available.center().x() - frame.width() / 2);
    const int y = std::max(available.top(), available.center().y() - frame.height() / 2);
    move(x, y);
}

void StandardDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fitted again after the base show handling, with the screen the shown window is on.
    fit_to_screen();
}

bool StandardDialog::get_result()
{
    // Both run modes hand this dialog to DialogService by reference, so it must stay alive until
    // the call returns.
    return DialogService::instance().runBlocking(*this);
}

QCoro::Task<bool> StandardDialog::get_result_async()
{
    return DialogService::instance().runAwaited(*this);
}

std::optional<bool> StandardDialog::get_value_by_tool(const QString& tool_id) const
{
    // Returns nullopt for an unknown id and for any tool that was not a check box, since only
    // check boxes have widgets.
    const QCheckBox* box = tool_widgets_.value(tool_id);
    if (box == nullptr) {
        return std::nullopt;
    }
    return box->isChecked();
}

bool StandardDialog::clickFirst(DialogResult kind)
{
    for (int i = 0; i < buttons_.size(); ++i) {
        // Disabled buttons are passed over, so while required boxes are unchecked an accepting
        // button is skipped and false may be returned. The click goes through the button's clicked
        // signal, so it accepts or rejects as a user's click would.
        if (options_.buttons[i].type == kind && buttons_[i]->button()->isEnabled()) {
            buttons_[i]->click();
            return true;
        }
    }
    return false;
}

void StandardDialog::info(QWidget* parent, const QString& text, const QString& detailed_text,
                          Qt::TextFormat detail_format)
{
    // Without detail there is no dialog: the text appears as a passing snackbar and the call
    // returns at once.
    if (detailed_text.isEmpty()) {
        show_snackbar(parent, text, SnackbarStyle::Success);
        return;
    }
    // Otherwise a modal dialog with the single default "ok" button is shown, and its result is not
    // used.
    StandardDialog dialog(parent, {.text = text, .detailed_text = detailed_text, .detail_format = detail_format});
    dialog.get_result();
}

void StandardDialog::warn(QWidget* parent, const QString& text, const QString& detailed_text, bool branded,
                          Qt::TextFormat detail_format)
{
    if (detailed_text.isEmpty()) {
        show_snackbar(parent, text, SnackbarStyle::Error);
        return;
    }
    StandardDialog dialog(parent, {.text = text,
                                   .detailed_text = detailed_text,
                                   .detail_format = detail_format,
                                   .branded = branded});
    dialog.get_result();
}

StandardDialog* StandardDialog::ask_dialog(QWidget* parent, const QString& text, const AskOptions& options)
{
    // Cancel comes first, so the accepting button ends the right-aligned row.
    const QString cancel = or_default(options.cancel_text, N_("no"));
    const QString accept = or_default(options.accept_text, N_("yes"));
    // Returned without being run; the caller deletes it, or its parent does when the parent is
    // destroyed.
    return new StandardDialog(parent, {.text = text,
                                       .detailed_text = options.detailed_text,
                                       .detail_format = options.detail_format,
                                       .buttons = {{cancel, ButtonType::Secondary, DialogResult::Rejected},
                                                   {accept, ButtonType::Primary, DialogResult::Accepted}},
                                       .default_button = options.accept_is_default ? accept : cancel,
                                       .tools = options.tools,
                                       .required_tools = options.required_tools,
                                       .branded = options.branded});
}

bool StandardDialog::ask(QWidget* parent, const QString& text, AskOptions options)
{
    // ask never shows the logo, whatever the options say.
    options.branded = false;
    // The dialog is deleted when the call returns, which also removes it from its parent's
    // children.
    std::unique_ptr<StandardDialog> dialog(ask_dialog(parent, text, options));
    return dialog->get_result();
}

bool StandardDialog::ask_remove(QWidget* parent, const QString& text, const QString& detailed_text,
                                const QString& accept_text, const QString& cancel_text)
{
    const QString cancel = or_default(cancel_text, N_("Cancel"));
    // The Negative accept button confirms the removal, while cancel is named the default and takes
    // the focus.
    const QString accept = or_default(accept_text, N_("Remove"));
    StandardDialog dialog(parent, {.text = text,
                                   .detailed_text = detailed_text,
                                   .buttons = {{cancel, ButtonType::Secondary, DialogResult::Rejected},
                                               {accept, ButtonType::Negative, DialogResult::Accepted}},
                                   .default_button = cancel});
    return dialog.get_result();
}
