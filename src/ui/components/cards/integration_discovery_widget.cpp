/*
 * Builds the welcome card: a header with the bot avatar and a title and body taken from the
 * translated welcome message, three capability cards, a row of example prompt buttons and an
 * integrations panel with a set-up button. A prompt button emits exampleClicked with its text, and
 * the set-up button emits setupClicked. The builders store the layouts, buttons and texts that
 * reflow rearranges when the width changes, so all of them must exist before the first resize.
 * sizeHint then reports the layout's height for the current width, so the card's height follows
 * its rewrapped texts.
 */
#include "ui/components/cards/integration_discovery_widget.h"

#include "ui/components/button_label.h"
#include "ui/components/theme_svg_icon.h"
#include "ui/components/transcript/avatar_slot.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

constexpr int kCapabilityIconSize = 20;
constexpr int kPanelIconSize = 22;
// Below these widths the cards stack instead of squeezing their texts.
constexpr int kMinimumCapabilityWidth = 150;
constexpr int kMinimumPanelTextWidth = 220;
constexpr int kPanelMargin = 11;
constexpr int kPanelGap = 9;
// The panel's side margins, its icon and the gaps beside the icon and button.
constexpr int kPanelChrome = 2 * kPanelMargin + kPanelIconSize + 2 * kPanelGap;

const QString kFilesIcon = QStringLiteral("assets/icons/files.svg");
const QString kFocusIcon = QStringLiteral("assets/icons/focus_icon_on.svg");
const QString kIntegrationsIcon = QStringLiteral("assets/icons/integrations/custom_mcp.svg");

const QString kCardStyle = QStringLiteral(
    "#IntegrationDiscoveryCard { background: transparent; border: none; }"
    "#WelcomeCapabilityCard { background: #242425; border: 1px solid #343436; border-radius: 10px; }"
    "#WelcomeIntegrationPanel { background: #222223; border: 1px solid #343436; border-radius: 10px; }"
    "QLabel { background: transparent; border: none; }");
const QString kTitleStyle = QStringLiteral("color: #FFFFFF; font-size: 16px; font-weight: 650;");
const QString kBodyStyle = QStringLiteral("color: #BDBDC2; font-size: 12px;");
const QString kHeadingStyle = QStringLiteral("color: #F3F3F4; font-size: 11.5px; font-weight: 600;");
const QString kDescriptionStyle = QStringLiteral("color: #A9A9AF; font-size: 10.5px;");
const QString kCaptionStyle = QStringLiteral("color: #DADADD; font-size: 11px; font-weight: 600;");
const QString kPromptStyle = QStringLiteral(
    "QPushButton { background: #29292B; color: #F1F1F2; border: 1px solid #3B3B3E; border-radius: 8px;"
    " padding: 7px 10px; text-align: left; font-size: 11px; }"
    "QPushButton:hover { background: #313134; border: 1px solid #7350D9; }"
    "QPushButton:focus { border: 1px solid #8B65FF; }");
const QString kPanelTitleStyle = QStringLiteral("color: #F0F0F2; font-size: 11.5px; font-weight: 600;");
const QString kServicesStyle = QStringLiteral("color: #AA8CFF; font-size: 10.5px; font-weight: 500;");
const QString kSetupStyle = QStringLiteral(
    "QPushButton { background: #302744; color: #CDBBFF; border: 1px solid #55437E; border-radius: 8px;"
    " padding: 7px 10px; font-size: 10.5px; font-weight: 600; }"
    "QPushButton:hover { background: #3A2E52; border: 1px solid #7259A5; color: #E1D7FF; }");

struct Capability {
    QString icon;
    const char* heading;
    const char* description;
};

// The two lists differ only in their first two entries. N_ marks the strings for extraction; they
// are translated where the labels are made.
QList<Capability> capabilities(bool has_project_content)
{
    if (has_project_content) {
        return {{kFilesIcon, N_("Understand the codebase"),
                 N_("Explore files, explain code, and trace how things work.")},
                {kFocusIcon, N_("Build and fix"), N_("Edit code, run commands, test changes, and debug problems.")},
                {kIntegrationsIcon, N_("Use connected tools"),
                 N_("Bring in Jira, GitHub, Figma, databases, and other services.")}};
    }
    return {{kFilesIcon, N_("Start from an idea"),
             N_("Describe what you want to build and let Ostrel scaffold the first version.")},
            {kFocusIcon, N_("Set up the foundation"),
             N_("Create files, choose a stack, and prepare commands and tests.")},
            {kIntegrationsIcon, N_("Use connected tools"),
             N_("Bring in Jira, GitHub, Figma, databases, and other services.")}};
}

// Wrapping is on by default; the "Try a quick start" caption turns it off so that it stays on one
// line.
QLabel* make_label(const QString& text, const QString& style, QWidget* parent, bool wrap = true)
{
    // Service names and example prompts come from the user's connections:
    // every label of the card shows plain text.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setStyleSheet(style);
    return label;
}

}  // namespace

WelcomeTexts welcome_texts(bool has_project_content)
{
    // A blank line is a newline, optional spaces or tabs, then another newline; the static
    // expression is compiled only once.
    static const QRegularExpression blank_line(QStringLiteral("\\n[ \\t]*\\n"));
    const QString message = _(QStringLiteral("welcome_message")).trimmed();
    WelcomeTexts texts;
    const QRegularExpressionMatch match = blank_line.match(message);
    // "Hi\n\nWelcome." gives the title "Hi" and the body "Welcome."; without a blank line the
    // whole message is the title and the body stays empty, so build_header adds no body label.
    if (match.hasMatch()) {
        texts.title = message.left(match.capturedStart()).trimmed();
        texts.body = message.mid(match.capturedEnd()).trimmed();
    } else {
        texts.title = message;
    }
    // Without project content the body is always replaced, whatever the message held after its
    // blank line; the title is kept.
    if (!has_project_content) {
        texts.body = _(QStringLiteral(
            "Start with an idea, and Ostrel can help you shape and build the first version."));
    }
    return texts;
}

QStringList welcome_prompts(const QStringList& examples, bool has_available_integrations, bool has_project_content)
{
    if (!has_project_content) {
        return {_(QStringLiteral("Create a starter project")), _(QStringLiteral("Help me choose a tech stack")),
                _(QStringLiteral("Plan the first version"))};
    }
    // A connected example takes the third place only when integrations are available and there is
    // at least one example; otherwise the third prompt suggests running the tests.
    const QString third = has_available_integrations && !examples.isEmpty()
                              ? examples.first()
                              : _(QStringLiteral("Run the tests and fix failures"));
    return {_(QStringLiteral("Explain this project")), _(QStringLiteral("Find a good first task")), third};
}

IntegrationDiscoveryWidget::IntegrationDiscoveryWidget(const QStringList& services, const QStringList& examples,
                                                       bool has_available_integrations, bool has_project_content,
                                                       QWidget* parent)
    : QWidget(parent), has_project_content_(has_project_content)
{
    setObjectName(QStringLiteral("IntegrationDiscoveryCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The Maximum vertical policy keeps the card from growing beyond its hint, and sizeHint
    // follows the wrapped height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setStyleSheet(kCardStyle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(build_header());
    layout->addWidget(build_capabilities(has_project_content));
    layout->addWidget(make_label(_(QStringLiteral("Try a quick start")), kCaptionStyle, this, false));
    layout->addWidget(
        build_prompts(welcome_prompts(examples, has_available_integrations, has_project_content)));
    layout->addWidget(build_integrations_panel(services, has_available_integrations));
}

QSize IntegrationDiscoveryWidget::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // The default hint's height is taken at the layout's natural width; once the card has a width,
    // totalHeightForWidth gives the height its wrapped labels need at that width. A width of 0,
    // before the first resize, keeps the default.
    if (width() > 0 && layout() != nullptr && layout()->hasHeightForWidth()) {
        hint.setHeight(layout()->totalHeightForWidth(width()));
    }
    return hint;
}

void IntegrationDiscoveryWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width wraps the texts anew: the height limit moves with it.
    if (event->size().width() != event->oldSize().width()) {
        // reflow runs before updateGeometry so that the hint the parent asks for already reflects
        // the new directions and labels.
        reflow(event->size().width());
        updateGeometry();
    }
}

void IntegrationDiscoveryWidget::reflow(int width)
{
    // The room inside the card's 14-pixel side margins: a 500-wide card gives 472.
    const int inner = width - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    auto side_by_side = [](QBoxLayout* row, bool wide) {
        row->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    };
    // The capability cards sit side by side from 3 * 150 + 2 * 8 = 466 inner pixels upwards and
    // stack below that.
    side_by_side(capabilities_layout_, inner >= 3 * kMinimumCapabilityWidth + 2 * capabilities_layout_->spacing());
    // Each label is reset to its one-line text before it is measured, since an earlier stacked
    // pass may have wrapped it, and a wrapped label would give a narrower hint.
    int prompts_width = prompts_layout_->spacing() * (int(prompt_buttons_.size()) - 1);
    for (qsizetype i = 0; i < prompt_buttons_.size(); ++i) {
        prompt_buttons_[i]->setText(literal_button_text(prompt_texts_[i]));
        prompts_width += prompt_buttons_[i]->sizeHint().width();
    }
    // Hints of 150, 170 and 200 plus two 8-pixel gaps need 536, so an inner width of 472 stacks
    // the prompts.
    const bool prompts_wide = inner >= prompts_width;
    side_by_side(prompts_layout_, prompts_wide);
    if (!prompts_wide) {
        // Stacked, a prompt longer than the card breaks between words.
        for (qsizetype i = 0; i < prompt_buttons_.size(); ++i) {
            // Once stacked, each prompt has the whole inner width to itself.
            fit_button_label(prompt_buttons_[i], prompt_texts_[i], inner);
        }
    }
    // The set-up button goes under the panel's text once the text would be
    // squeezed narrower than the button itself.
    setup_button_->setText(literal_button_text(setup_text_));
    // With a set-up hint of 180 the panel stays side by side from 220 + 180 + 62 = 462 inner
    // pixels.
    const bool panel_wide = inner >= kMinimumPanelTextWidth + setup_button_->sizeHint().width() + kPanelChrome;
    side_by_side(panel_text_layout_, panel_wide);
    panel_text_layout_->setAlignment(setup_button_, panel_wide ? Qt::AlignVCenter | Qt::AlignRight
                                                               : Qt::AlignLeft | Qt::AlignTop);
    // Under the text, a label wider than the text's column (long in some
    // languages) breaks between words rather than losing both its ends.
    if (!panel_wide) {
        // The button's room is the inner width less the panel margins, the icon and the one gap
        // beside the icon, that is inner - 53; the gap beside the button is not counted once the
        // button sits under the text.
        fit_button_label(setup_button_, setup_text_, inner - (kPanelChrome - kPanelGap));
    }
}

QWidget* IntegrationDiscoveryWidget::build_header()
{
    auto* header = new QWidget(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Top alignment keeps the avatar level with the title when the texts wrap to several lines.
    layout->addWidget(new AvatarSlot(QStringLiteral("bot"), true, header), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(3);
    const WelcomeTexts texts = welcome_texts(has_project_content_);
    title_label_ = make_label(texts.title, kTitleStyle, header);
    column->addWidget(title_label_);
    if (!texts.body.isEmpty()) {
        body_label_ = make_label(texts.body, kBodyStyle, header);
        column->addWidget(body_label_);
    }
    // The stretch keeps the labels at the top when the row is taller than they are.
    column->addStretch(1);
    layout->addLayout(column, 1);
    return header;
}

QWidget* IntegrationDiscoveryWidget::build_capabilities(bool has_project_content)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    // Kept so that reflow can switch the cards between side by side and stacked.
    capabilities_layout_ = layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const Capability& capability : capabilities(has_project_content)) {
        auto* card = new QWidget(row);
        card->setObjectName(QStringLiteral("WelcomeCapabilityCard"));
        card->setAttribute(Qt::WA_StyledBackground, true);
        // Not Maximum: that caps the card at its hint for the texts' natural
        // width, and wrapped descriptions in a narrower pane were cut off.
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* card_layout = new QHBoxLayout(card);
        card_layout->setContentsMargins(11, 9, 11, 9);
        card_layout->setSpacing(8);
        // Service logos keep their own colours in every theme.
        const bool themed = !capability.icon.contains(QStringLiteral("/integrations/"));
        card_layout->addWidget(new ThemeSvgIcon(capability.icon, kCapabilityIconSize, card, themed), 0,
                               Qt::AlignTop);
        auto* column = new QVBoxLayout();
        column->setSpacing(3);
        // The N_-marked heading and description are translated here, when the labels are made.
        auto* heading = make_label(_(QString::fromUtf8(capability.heading)), kHeadingStyle, card);
        column->addWidget(heading);
        column->addWidget(make_label(_(QString::fromUtf8(capability.description)), kDescriptionStyle, card));
        card_layout->addLayout(column, 1);
        capability_headings_ << heading;
        // An equal stretch gives the three cards equal shares of the row when they sit side by
        // side.
        layout->addWidget(card, 1);
    }
    return row;
}

QWidget* IntegrationDiscoveryWidget::build_prompts(const QStringList& prompts)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    prompts_layout_ = layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const QString& prompt : prompts) {
        // The button shows the text with '&' doubled, while the signal carries the prompt as
        // written, captured by value.
        auto* button = new QPushButton(literal_button_text(prompt), row);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(_(QStringLiteral("Send this example to Ostrel")));
        button->setMinimumHeight(36);
        button->setStyleSheet(kPromptStyle);
        connect(button, &QPushButton::clicked, this, [this, prompt] { emit exampleClicked(prompt); });
        layout->addWidget(button, 1);
        prompt_buttons_ << button;
        // prompt_texts_ keeps the undoubled texts in the same order as prompt_buttons_, so reflow
        // can pair them by index.
        prompt_texts_ << prompt;
    }
    return row;
}

QWidget* IntegrationDiscoveryWidget::build_integrations_panel(const QStringList& services,
                                                              bool has_available_integrations)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("WelcomeIntegrationPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(kPanelMargin, 9, kPanelMargin, 9);
    layout->setSpacing(kPanelGap);
    // The panel icon is drawn without theming, as the capability card's integrations icon is.
    layout->addWidget(new ThemeSvgIcon(kIntegrationsIcon, kPanelIconSize, panel, false), 0, Qt::AlignTop);

    // The text column and the set-up button share this layout, whose direction reflow switches
    // between side by side and stacked.
    panel_text_layout_ = new QHBoxLayout();
    panel_text_layout_->setSpacing(kPanelGap);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    panel_title_label_ = make_label(has_available_integrations ? _(QStringLiteral("Use your connected services in chat"))
                                                               : _(QStringLiteral("Bring your tools into Ostrel")),
                                    kPanelTitleStyle, panel);
    column->addWidget(panel_title_label_);
    column->addWidget(make_label(
        has_available_integrations
            ? _(QStringLiteral("Ask naturally. Ostrel chooses an available connection, previews changes, and asks "
                               "before writing anything."))
            : _(QStringLiteral("Connect a service on this desktop, add it to the project, then ask Ostrel to use "
                               "it. Credentials stay in the desktop flow.")),
        kDescriptionStyle, panel));
    // The services line appears only when there are services, with their names joined by ", " into
    // the translated sentence.
    if (!services.isEmpty()) {
        services_label_ = make_label(
            format_named(_(QStringLiteral("Available here: {services}")),
                         {{QStringLiteral("services"), services.join(QStringLiteral(", "))}}),
            kServicesStyle, panel);
        column->addWidget(services_label_);
    }
    panel_text_layout_->addLayout(column, 1);
    layout->addLayout(panel_text_layout_, 1);

    setup_text_ = has_available_integrations ? _(QStringLiteral("Manage project integrations"))
                                             : _(QStringLiteral("Set up integrations"));
    setup_button_ = new QPushButton(setup_text_, panel);
    setup_button_->setAccessibleName(setup_text_);
    setup_button_->setCursor(Qt::PointingHandCursor);
    setup_button_->setStyleSheet(kSetupStyle);
    connect(setup_button_, &QPushButton::clicked, this, &IntegrationDiscoveryWidget::setupClicked);
    // The starting alignment is the one reflow gives when the panel is wide.
    panel_text_layout_->addWidget(setup_button_, 0, Qt::AlignVCenter | Qt::AlignRight);
    return panel;
}
