/*
 * Builds the app settings dialog: a navigation list beside a stack of four scrolling pages
 * (General, Account, Top up, Integrations), with a close button laid over the pages' top trailing
 * corner. The constructor makes the member widgets first and then places them into pages, so every
 * control exists before a page uses it. Row texts follow their checkboxes, sliders and selector
 * menus. The chosen theme, shell and API server are kept only as values, read back through
 * theme_value, shell_value and api_server_profile_value.
 */
#include "ui/formAppSettings/ui_form_app_settings.h"

#include "api/api_environment.h"
#include "api/api_server_profiles.h"
#include "ui/common/api_server_menu.h"
#include "services/settings_manager.h"
#include "services/theme_mode.h"
#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/components/emoji_avatar_picker.h"
#include "ui/components/selector_menu.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/formAppSettings/app_settings_item.h"
#include "ui/formAppSettings/link_notice.h"
#include "ui/formAppSettings/top_up_purchase_history.h"
#include "ui/integrations/integration_cards_list.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Spacing between rows on the general, account and top-up pages; the integrations page uses 10.
constexpr int kPageSpacing = 14;
// The pages' margins inside the right-hand block.
constexpr int kPagesLeadingMargin = 28;
constexpr int kPagesMargin = 32;
// Room between a page's top row and the dialog's close button, which lies
// over the pages' top trailing corner.
constexpr int kCloseButtonGap = 8;
// The close button reaches in from the dialog edge by its margin plus its size, and a gap is added
// to that. The pages' own margin already covers part of this distance, so only the rest becomes
// the trailing margin of the integrations header.
constexpr int kCloseButtonClearance =
    CloseButton::kEdgeMargin + CloseButton::kButtonSize + kCloseButtonGap - kPagesMargin;
constexpr int kNavigationMinimumWidth = 180;

// Clears the background and border of each page's scroll area and of the widgets two levels below
// it, such as the page inside the viewport.
const char* const kPageScrollSheet = "QScrollArea#SettingsPageScroll, QScrollArea#SettingsPageScroll > QWidget > "
                                     "QWidget { background: transparent; border: none; }";
// Every page made by new_page carries this object name, so this rule makes each page transparent,
// not only the integrations page.
const char* const kPageSheet = "QWidget#IntegrationsPage { background: transparent; }";

// Sets the class property that the settings stylesheet selects on. A label made without a parent
// is adopted by whichever layout takes it.
QLabel* styled_label(const QString& text, const char* css_class, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("class", QString::fromLatin1(css_class));
    return label;
}

QLabel* value_label(const QString& text)
{
    return styled_label(text, "value");
}

// Word wrap instead of widening the dialog for long values.
void make_value_label_responsive(QLabel* label)
{
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// The caption keeps its own size, while the value is reparented into the row and gets stretch 1.
QWidget* caption_row(const QString& caption, QLabel* value)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(styled_label(caption, "subtle", row));
    value->setParent(row);
    layout->addWidget(value, 1);
    layout->addStretch();
    return row;
}

// Each page gets a zero-margin column; `layout` is an out parameter that the caller fills with
// rows.
QWidget* new_page(QVBoxLayout*& layout, int spacing)
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("IntegrationsPage"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QString::fromLatin1(kPageSheet));
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return page;
}

// The Change button opens the selector menu directly from its inner push button.
DefaultButton* change_button(SelectorMenu* menu)
{
    auto* button = new DefaultButton(_(QStringLiteral("Change")), ButtonType::Secondary);
    button->button()->setMenu(menu);
    return button;
}

// The texts are translated each time they are requested, so a row set later gets whatever language
// is current then.
QString enabled_text(bool on)
{
    return on ? _(QStringLiteral("Enabled")) : _(QStringLiteral("Disabled"));
}

// The build settings' app environment decides whether the API server row appears.
QString app_env()
{
    return ApiEnvironment::current().build_settings().app_env;
}

} // namespace

// Order matters here. The shell options are read before the pages are built, because the general
// page fills its shell menu from them. The members are created before create_frame places them.
UIFormAppSettings::UIFormAppSettings(QWidget* parent) : BaseDialog(parent)
{
    setWindowTitle(_(QStringLiteral("App Settings")));
    setMinimumWidth(kMinimumWidth);
    setMaximumSize(kMaximumWidth, kMaximumHeight);
    setStyleSheet(QString());
    shell_options_ = get_shell_options();
    create_members();
    create_frame();
    make_widget_draggable(this);
    // The settings stylesheet is applied from the event loop, after construction has returned.
    QTimer::singleShot(0, this, &UIFormAppSettings::apply_settings_qss);
}

QSize UIFormAppSettings::sizeHint() const
{
    // The pages scroll, so their own hints say little about the room they
    // want: the dialog asks for its full height and the screen fit trims it.
    return {PREFERRED_WIDTH, kMaximumHeight};
}

// Applies the named settings stylesheet to the whole dialog; the constructor has already cleared
// any sheet it had.
void UIFormAppSettings::apply_settings_qss()
{
    StylesService::setWidgetStyle(this, QStringLiteral("settings"));
}

const QList<ThemeOption>& UIFormAppSettings::_theme_options()
{
    // Built once. The labels are only marked for translation here and are translated when
    // _theme_label shows them.
    static const QList<ThemeOption> options{
        {QStringLiteral("system"), N_(QStringLiteral("Follow system"))},
        {QStringLiteral("dark"), N_(QStringLiteral("Dark"))},
        {QStringLiteral("light"), N_(QStringLiteral("Light"))},
        {QStringLiteral("midnight"), N_(QStringLiteral("Midnight indigo"))},
    };
    return options;
}

void UIFormAppSettings::create_members()
{
    // Members are created without a parent, and each is reparented when a page layout or caption
    // row takes it.
    avatar_picker = new EmojiAvatarPicker();
    label_email = value_label(_(QStringLiteral("User email")));
    label_plan = value_label(_(QStringLiteral("User plan")));
    label_glyph_balance = value_label(QStringLiteral("0"));
    label_agreement_version = value_label(QStringLiteral("-"));
    label_agreement_accepted_at = value_label(QStringLiteral("-"));
    agreement_history = new PlainTextField();
    agreement_history->setReadOnly(true);
    agreement_history->setMinimumHeight(80);
    agreement_history->setMaximumHeight(120);
    agreement_history->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    agreement_history->setPlainText(_(QStringLiteral("No accepted versions")));
    input_promo_code = new QLineEdit();
    input_promo_code->setPlaceholderText(_(QStringLiteral("Enter promo code")));
    input_promo_code->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    activate_promo_button = new DefaultButton(_(QStringLiteral("Activate")), ButtonType::Secondary);
    label_telegram_status = value_label(_(QStringLiteral("Not linked")));
    label_telegram_project = value_label(_(QStringLiteral("Not selected")));
    label_telegram_code = value_label(QStringLiteral("-"));
    telegram_copy_button = new DefaultButton(_(QStringLiteral("Copy")), ButtonType::Secondary);
    telegram_open_button = new DefaultButton(_(QStringLiteral("Open bot")), ButtonType::Secondary);
    telegram_link_button = new DefaultButton(_(QStringLiteral("New code")), ButtonType::Secondary);
    telegram_unlink_button = new DefaultButton(_(QStringLiteral("Unlink")), ButtonType::Secondary);
    telegram_link_notice = new LinkNotice();
    logout_button = new DefaultButton(_(QStringLiteral("Logout")), ButtonType::Primary);
    logout_button->setObjectName(QStringLiteral("LogoutButton"));
    logout_button->button()->setObjectName(QStringLiteral("LogoutButton"));
    logout_button->button()->setStyleSheet(QStringLiteral(
        "QPushButton#LogoutButton { background: #6127D6; color: #ffffff; border: none; border-radius: 6px;"
        " padding: 10px 24px; font-size: 14px; font-weight: 500; min-width: 120px; }"
        "QPushButton#LogoutButton:hover { background: #7044f9; }"
        "QPushButton#LogoutButton:pressed { background: #4628a8; }"));
    // These value labels wrap instead of widening the dialog. The balance labels are not in this
    // list and keep a single line.
    for (QLabel* label : {label_email, label_plan, label_agreement_version, label_agreement_accepted_at,
                          label_telegram_status, label_telegram_project, label_telegram_code}) {
        make_value_label_responsive(label);
    }

    label_topup_glyph_balance = value_label(QStringLiteral("0"));
    topup_purchase_history = new TopUpPurchaseHistory();
    // The history starts in its empty state until rows are set.
    topup_purchase_history->set_rows({}, _(QStringLiteral("No purchases yet.")));
    topup_package_selector = new QComboBox();
    topup_package_selector->setMinimumWidth(0);
    topup_package_selector->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The package selector, both pay buttons and the custom amount field all start disabled, and
    // the selector shows a loading placeholder.
    topup_package_selector->addItem(_(QStringLiteral("Loading payment methods...")));
    topup_package_selector->setEnabled(false);
    topup_button = new DefaultButton(_(QStringLiteral("Pay")), ButtonType::Secondary);
    topup_button->setEnabled(false);
    input_topup_custom_amount = new QLineEdit();
    input_topup_custom_amount->setMinimumWidth(0);
    input_topup_custom_amount->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    input_topup_custom_amount->setPlaceholderText(_(QStringLiteral("Custom glyphs")));
    input_topup_custom_amount->setEnabled(false);
    custom_topup_button = new DefaultButton(_(QStringLiteral("Pay custom")), ButtonType::Secondary);
    custom_topup_button->setEnabled(false);
    // One checkout per click: a quick checkout may have ended before the
    // second press of a double click.
    topup_button->setSingleClickOnDoubleClick(true);
    custom_topup_button->setSingleClickOnDoubleClick(true);
    topup_refresh_button = new DefaultButton(_(QStringLiteral("Refresh")), ButtonType::Secondary);
    topup_status_label = styled_label(_(QStringLiteral("Loading payment methods...")), "subtext");
    topup_status_label->setWordWrap(true);
    // Error texts from the server are shown here as they stand.
    topup_status_label->setTextFormat(Qt::PlainText);
    topup_link_notice = new LinkNotice();

    label_app_version = styled_label(QString(), "subtext");
    label_app_version->setAlignment(Qt::AlignCenter);
    label_app_version->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    check_updates_button = new DefaultButton(_(QStringLiteral("Check for updates")), ButtonType::Secondary);
}

// Lays the dialog out as one container frame holding a grid whose single cell carries both the
// splitter and the close button.
void UIFormAppSettings::create_frame()
{
    // The splitter and the close button share grid cell (0,0), so the button floats over the
    // splitter's top trailing corner instead of taking space of its own.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* container = new QFrame(this);
    container->setObjectName(QStringLiteral("SettingsContainer"));
    outer->addWidget(container);
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* splitter = new QSplitter(Qt::Horizontal, container);
    splitter->setObjectName(QStringLiteral("SettingsSplitter"));
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(splitter, 0, 0);

    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("LeftBlock"));
    left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    left->setMinimumWidth(kNavigationMinimumWidth);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    navigation = new QListWidget(left);
    navigation->setObjectName(QStringLiteral("SettingsNavigation"));
    // Navigation rows follow the same order as the pages added below. currentRowChanged passes the
    // row straight to the stack as its index, so the two lists must stay aligned.
    for (const char* item : {N_("General"), N_("Account"), N_("Top up"), N_("Integrations")}) {
        navigation->addItem(_(QString::fromLatin1(item)));
    }
    navigation->setSelectionMode(QAbstractItemView::SingleSelection);
    navigation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    navigation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row 0 is selected before the connection exists; the stack already shows its first page,
    // because the first widget added becomes current.
    navigation->setCurrentRow(0);
    left_layout->addWidget(navigation);

    auto* right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("RightBlock"));
    right->setAttribute(Qt::WA_StyledBackground, true);
    right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(kPagesLeadingMargin, kPagesMargin, kPagesMargin, kPagesMargin);
    right_layout->setSpacing(0);
    pages = new QStackedWidget(right);
    pages->setObjectName(QStringLiteral("SettingsPages"));
    pages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    right_layout->addWidget(pages);
    for (QWidget* page : {create_general_page(), create_account_page(), create_topup_page(),
                          create_integrations_page()}) {
        // Each page is wrapped in its own scroll area, so a long page scrolls instead of growing
        // the dialog.
        pages->addWidget(_scrollable_page(page));
    }

    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra width goes to the pages while the navigation keeps its size, and neither side can be
    // collapsed away.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);

    close_button = new CloseButton(container, [this] { reject(); });
    grid->addWidget(close_button, 0, 0, Qt::AlignTop | Qt::AlignTrailing);
    // Raised so that it paints above the splitter it shares a cell with.
    close_button->raise();

    connect(navigation, &QListWidget::currentRowChanged, pages, &QStackedWidget::setCurrentIndex);
    // Alignment is applied once here, and again by changeEvent on each layout direction change.
    _apply_navigation_alignment();
}

QScrollArea* UIFormAppSettings::_scrollable_page(QWidget* page)
{
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("SettingsPageScroll"));
    // The page is resized to the viewport's width; it scrolls vertically when needed and never
    // horizontally.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QString::fromLatin1(kPageScrollSheet));
    scroll->setWidget(page);
    return scroll;
}

// Dividers are one-pixel horizontal lines styled through their class property; the line is
// returned so a caller can keep it.
QFrame* UIFormAppSettings::add_divider(QVBoxLayout* layout)
{
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    line->setProperty("class", QStringLiteral("settings-divider"));
    line->setFixedHeight(1);
    layout->addWidget(line);
    return line;
}

void UIFormAppSettings::_apply_navigation_alignment()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The property is a string so the stylesheet's selector can match it. Unpolish then polish
    // makes the style read it again, because changing a dynamic property alone doesn't restyle the
    // widget.
    navigation->setProperty("rtlNav", rtl ? QStringLiteral("true") : QStringLiteral("false"));
    navigation->style()->unpolish(navigation);
    navigation->style()->polish(navigation);
    // Item text follows the reading direction: right-aligned in right-to-left layouts and
    // left-aligned otherwise.
    const Qt::Alignment alignment = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    for (int row = 0; row < navigation->count(); ++row) {
        navigation->item(row)->setTextAlignment(alignment);
    }
}

void UIFormAppSettings::changeEvent(QEvent* event)
{
    BaseDialog::changeEvent(event);
    // The navigation check skips direction changes that arrive while navigation is still null.
    if (event->type() == QEvent::LayoutDirectionChange && navigation) {
        _apply_navigation_alignment();
    }
}

// Builds the general rows from top to bottom. Each row is followed by a divider except the
// always-on-top row and the shell row, and a footer with the version and the update check ends the
// page.
QWidget* UIFormAppSettings::create_general_page()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = new_page(layout, kPageSpacing);

    checkbox_enable_sound = new QCheckBox();
    slider_volume = new QSlider(Qt::Horizontal);
    // Volume runs from 0 to 100 and starts at 20.
    slider_volume->setRange(0, 100);
    slider_volume->setValue(20);
    slider_volume->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider_volume->setMinimumHeight(30);
    // Rows start with the Disabled text. connect_general_rows keeps that text in step afterwards,
    // but only when a checkbox actually changes.
    sound_group = new AppSettingsItem(page, _(QStringLiteral("Sounds")), enabled_text(false),
                                      {checkbox_enable_sound, slider_volume});
    layout->addWidget(sound_group);
    add_divider(layout);

    checkbox_enable_autocomplete = new QCheckBox();
    autocomplete_group = new AppSettingsItem(page, _(QStringLiteral("Autocomplete")), enabled_text(false),
                                             {checkbox_enable_autocomplete});
    layout->addWidget(autocomplete_group);
    add_divider(layout);

    checkbox_enable_spellcheck = new QCheckBox();
    spellcheck_group = new AppSettingsItem(page, _(QStringLiteral("Spellcheck")), enabled_text(false),
                                           {checkbox_enable_spellcheck});
    layout->addWidget(spellcheck_group);
    add_divider(layout);

    checkbox_always_on_top = new QCheckBox();
    slider_opacity = new QSlider(Qt::Horizontal);
    // Opacity runs from 40 to 100, so a window never goes below 40 %. A tick every 5 gives 13
    // marks, from 40 to 100.
    slider_opacity->setRange(40, 100);
    slider_opacity->setValue(100);
    slider_opacity->setTickPosition(QSlider::TicksBelow);
    slider_opacity->setTickInterval(5);
    slider_opacity->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This row's text starts from the saved opacity, not from the slider's starting value of 100.
    window_group = new AppSettingsItem(page, _(QStringLiteral("Always on top")),
                                       opacity_text(SettingsManager::instance().app_settings.opacity()),
                                       {checkbox_always_on_top, slider_opacity});
    layout->addWidget(window_group);

    QVariantList languages;
    for (const LanguageOption& option : LanguageService::getListLanguages()) {
        // Each language item is a {code, name} string list. The menu shows the name at index 1, or
        // an empty text if the list is shorter.
        languages.append(QVariant::fromValue(QStringList{option.code, option.language_name}));
    }
    language_menu = new SelectorMenu(languages, [](const QVariant& item) { return item.toStringList().value(1); },
                                     this);
    language_button = change_button(language_menu);
    language_group = new AppSettingsItem(page, _(QStringLiteral("Language")),
                                         LanguageService::currentLanguage(),
                                         {language_button});
    layout->addWidget(language_group);
    add_divider(layout);

    QVariantList themes;
    for (const ThemeOption& option : _theme_options()) {
        // Theme items carry only the value, and the menu asks _theme_label for each caption.
        themes.append(option.value);
    }
    theme_menu = new SelectorMenu(themes, [this](const QVariant& item) { return _theme_label(item.toString()); }, this);
    theme_button = change_button(theme_menu);
    theme_group = new AppSettingsItem(page, _(QStringLiteral("Theme")), QString(), {theme_button});
    layout->addWidget(theme_group);
    add_divider(layout);

    // The API server row exists only when the current app environment allows an override.
    // Otherwise its menu, button and row are never made, and each later use below checks for that.
    if (api_server_override_allowed(app_env())) {
        api_server_menu = make_api_server_menu(this);
        api_server_button = change_button(api_server_menu);
        api_server_group = new AppSettingsItem(page, _(QStringLiteral("API server")), QString(), {api_server_button});
        layout->addWidget(api_server_group);
        add_divider(layout);
    }

    QVariantList shells;
    for (const ShellOption& option : shell_options_) {
        shells.append(option.value);
    }
    shell_menu = new SelectorMenu(shells, [this](const QVariant& item) { return _shell_label(item.toString()); }, this);
    shell_button = change_button(shell_menu);
    shell_group = new AppSettingsItem(page, _(QStringLiteral("Shell for tool commands")), QString(), {shell_button});
    layout->addWidget(shell_group);

    // The stretch pushes the version footer to the bottom of a tall page.
    layout->addStretch(1);
    auto* footer = new QFrame(page);
    footer->setObjectName(QStringLiteral("SettingsVersionFooter"));
    footer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(0, 10, 0, 0);
    footer_layout->setSpacing(6);
    add_divider(footer_layout);
    footer_layout->addWidget(label_app_version, 0, Qt::AlignHCenter);
    footer_layout->addWidget(check_updates_button, 0, Qt::AlignHCenter);
    layout->addWidget(footer);

    // Connections are made last, once every row and menu they touch exists.
    connect_general_rows();
    return page;
}

void UIFormAppSettings::connect_general_rows()
{
    // A checkbox drives its row's sub-text: checked gives Enabled and unchecked gives Disabled.
    const auto follow = [](QCheckBox* box, AppSettingsItem* row) {
        connect(box, &QCheckBox::toggled, row, [row](bool on) { row->setText(enabled_text(on)); });
    };
    follow(checkbox_enable_sound, sound_group);
    follow(checkbox_enable_autocomplete, autocomplete_group);
    follow(checkbox_enable_spellcheck, spellcheck_group);
    // The volume slider follows the sound checkbox. These connections act only on toggles, so the
    // starting enabled state isn't set here.
    connect(checkbox_enable_sound, &QCheckBox::toggled, slider_volume, &QSlider::setEnabled);
    // With always on top off, the opacity slider is disabled and the row reads Disabled; when it
    // is on, the row shows the slider's current value.
    connect(checkbox_always_on_top, &QCheckBox::toggled, this, [this](bool on) {
        slider_opacity->setEnabled(on);
        window_group->setText(on ? opacity_text(slider_opacity->value()) : enabled_text(false));
    });
    connect(slider_opacity, &QSlider::valueChanged, this,
            [this](int value) { window_group->setText(opacity_text(value)); });

    // Choosing a theme, shell or API server only stores the choice and relabels its row; nothing
    // is applied from here.
    connect(theme_menu, &SelectorMenu::selected, this,
            [this](const QVariant& item) { _select_theme_option(item.toString()); });
    connect(shell_menu, &SelectorMenu::selected, this,
            [this](const QVariant& item) { _select_shell_option(item.toString()); });
    if (api_server_menu) {
        connect(api_server_menu, &SelectorMenu::selected, this,
                [this](const QVariant& item) { _select_api_server_option(item.toString()); });
    }
}

// Only the word is translated, not the number or the percent sign: 85 gives "Opacity: 85%".
QString UIFormAppSettings::opacity_text(int value)
{
    return _(QStringLiteral("Opacity")) + QStringLiteral(": ") + QString::number(value) + QLatin1Char('%');
}

QString UIFormAppSettings::theme_value() const
{
    // The value is normalized again on read, so what is returned is always in mode form.
    return theme_mode_value(StylesService::normalizeTheme(selected_theme_value_));
}

void UIFormAppSettings::_select_theme_option(const QString& value)
{
    // The choice is stored in normalized form, and the row shows its label.
    selected_theme_value_ = theme_mode_value(StylesService::normalizeTheme(value));
    theme_group->setText(_theme_label(selected_theme_value_));
}

QString UIFormAppSettings::_theme_label(const QString& value) const
{
    const QString normalized = theme_mode_value(StylesService::normalizeTheme(value));
    // A value that matches no listed option is shown in its normalized form, untranslated.
    for (const ThemeOption& option : _theme_options()) {
        if (option.value == normalized) {
            return _(option.label);
        }
    }
    return normalized;
}

QString UIFormAppSettings::shell_value() const
{
    return normalize_shell_preference(selected_shell_value_);
}

void UIFormAppSettings::_select_shell_option(const QString& value)
{
    // Unlike the theme, the shell choice is stored as given and normalized only when it is read or
    // labelled.
    selected_shell_value_ = value;
    shell_group->setText(_shell_label(value));
}

QString UIFormAppSettings::_shell_label(const QString& value) const
{
    const QString normalized = normalize_shell_preference(value);
    // Shell labels come from shell_options_ as they stand, without translation; an unknown value
    // is shown in normalized form.
    for (const ShellOption& option : shell_options_) {
        if (option.value == normalized) {
            return option.label;
        }
    }
    return normalized;
}

QString UIFormAppSettings::api_server_profile_value() const
{
    // With nothing chosen, the environment profile is used, and api_server_profile_for_choice then
    // resolves the choice to a profile.
    return api_server_profile_for_choice(selected_api_server_profile_.value_or(API_SERVER_PROFILE_ENV));
}

void UIFormAppSettings::_select_api_server_option(const QString& profile)
{
    selected_api_server_profile_ = profile;
    // The row shows the resolved profile rather than the raw choice.
    if (api_server_group) {
        api_server_group->setText(_api_server_group_text(api_server_profile_value()));
    }
}

QString UIFormAppSettings::_api_server_option_menu_label(const QString& profile, const QString& label)
{
    const QString normalized = normalize_api_server_profile(profile);
    // A profile that normalizes to the environment profile without naming it directly shows the
    // caller's label, translated. Every other profile, the environment profile itself included,
    // uses the standard menu label of its normalized form.
    if (normalized == API_SERVER_PROFILE_ENV && profile.trimmed().toLower() != API_SERVER_PROFILE_ENV) {
        return _(label);
    }
    return api_server_menu_label(normalized);
}

QString UIFormAppSettings::_api_server_group_text(const QString& profile) const
{
    return api_server_choice_text(profile);
}

void UIFormAppSettings::set_app_version(const QString& version)
{
    const QString trimmed = version.trimmed();
    // A blank or whitespace-only version shows as 0.0.0; " 1.4.2 " is trimmed and shown after the
    // v.
    label_app_version->setText(QStringLiteral("Zentrova • v") + (trimmed.isEmpty() ? QStringLiteral("0.0.0") : trimmed));
}

QWidget* UIFormAppSettings::create_account_page()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = new_page(layout, kPageSpacing);
    // The account page starts with the heading and avatar row, then shows caption rows, the legal
    // history, the promo code and the Telegram link block.
    layout->addWidget(styled_label(_(QStringLiteral("Account Information")), "heading", page));
    add_divider(layout);
    layout->addWidget(new AppSettingsItem(page, _(QStringLiteral("Avatar in chat")),
                                          _(QStringLiteral("Choose an emoji avatar")), {avatar_picker}));
    add_divider(layout);
    layout->addWidget(caption_row(_(QStringLiteral("Email:")), label_email));
    layout->addWidget(caption_row(_(QStringLiteral("Subscription Plan:")), label_plan));
    layout->addWidget(caption_row(_(QStringLiteral("Glyph Balance:")), label_glyph_balance));
    layout->addWidget(styled_label(_(QStringLiteral("Legal documents")), "heading", page));
    layout->addWidget(caption_row(_(QStringLiteral("Accepted version:")), label_agreement_version));
    layout->addWidget(caption_row(_(QStringLiteral("Accepted at:")), label_agreement_accepted_at));
    layout->addWidget(styled_label(_(QStringLiteral("Acceptance history")), "subtle", page));
    layout->addWidget(agreement_history);

    // The promo input takes the row's spare width, and the Activate button keeps its own size.
    auto* promo = new QVBoxLayout();
    promo->setContentsMargins(0, 0, 0, 0);
    promo->setSpacing(8);
    promo->addWidget(styled_label(_(QStringLiteral("Promo code:")), "subtle", page));
    auto* promo_row = new QHBoxLayout();
    promo_row->setContentsMargins(0, 0, 0, 0);
    promo_row->setSpacing(10);
    promo_row->addWidget(input_promo_code, 1);
    promo_row->addWidget(activate_promo_button);
    promo->addLayout(promo_row);
    layout->addLayout(promo);
    add_divider(layout);

    layout->addWidget(caption_row(_(QStringLiteral("Telegram:")), label_telegram_status));
    layout->addWidget(caption_row(_(QStringLiteral("Telegram project:")), label_telegram_project));
    layout->addWidget(caption_row(_(QStringLiteral("Telegram code:")), label_telegram_code));
    auto* buttons = new QGridLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addWidget(telegram_copy_button, 0, 0);
    buttons->addWidget(telegram_open_button, 0, 1);
    buttons->addWidget(telegram_link_button, 1, 0);
    buttons->addWidget(telegram_unlink_button, 1, 1);
    // Both the wrapper and its inner push button expand, so each of the four buttons fills its
    // cell of the 2×2 grid.
    for (DefaultButton* button : {telegram_copy_button, telegram_open_button, telegram_link_button,
                                  telegram_unlink_button}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->button()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    layout->addLayout(buttons);
    // The notice stays hidden under the buttons until show_link opens it, and it then scrolls
    // itself into view.
    layout->addWidget(telegram_link_notice);
    layout->addStretch(1);
    // The stretch above keeps Logout at the bottom of the page, on the leading side.
    layout->addWidget(logout_button, 0, Qt::AlignLeading);
    return page;
}

QWidget* UIFormAppSettings::create_topup_page()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = new_page(layout, kPageSpacing);
    layout->addWidget(styled_label(_(QStringLiteral("Top up glyphs")), "heading", page));
    QLabel* summary = styled_label(
        _(QStringLiteral("Choose the discounted Pro package or enter a custom amount at 1 glyph = 1 RUB. Payment "
                         "opens in your browser, while the desktop app waits for confirmation here.")),
        "subtext", page);
    summary->setWordWrap(true);
    layout->addWidget(summary);
    add_divider(layout);
    // The top-up page has its own balance label, separate from the account page's.
    layout->addWidget(caption_row(_(QStringLiteral("Current balance:")), label_topup_glyph_balance));
    layout->addWidget(styled_label(_(QStringLiteral("Purchase history")), "subtle", page));
    layout->addWidget(topup_purchase_history);
    add_divider(layout);

    auto* packages = new QVBoxLayout();
    packages->setContentsMargins(0, 0, 0, 0);
    packages->setSpacing(8);
    packages->addWidget(styled_label(_(QStringLiteral("Quick packages")), "subtle", page));
    auto* package_row = new QHBoxLayout();
    package_row->setSpacing(10);
    // The package selector takes the spare width, and Pay keeps its own size.
    package_row->addWidget(topup_package_selector, 1);
    package_row->addWidget(topup_button);
    packages->addLayout(package_row);
    layout->addLayout(packages);
    add_divider(layout);

    auto* custom = new QVBoxLayout();
    custom->setSpacing(8);
    custom->addWidget(styled_label(_(QStringLiteral("Custom amount")), "subtle", page));
    QLabel* description = styled_label(
        _(QStringLiteral("Enter the exact number of glyphs to add to your main balance. All glyphs are permanent.")),
        "subtext", page);
    description->setWordWrap(true);
    custom->addWidget(description);
    auto* custom_row = new QHBoxLayout();
    custom_row->setSpacing(10);
    custom_row->addWidget(input_topup_custom_amount, 1);
    custom_row->addWidget(custom_topup_button);
    custom->addLayout(custom_row);
    layout->addLayout(custom);
    add_divider(layout);

    // The status label takes the width beside Refresh and wraps. The link notice below it stays up
    // while the status text changes.
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(10);
    status_row->addWidget(topup_status_label, 1);
    status_row->addWidget(topup_refresh_button);
    layout->addLayout(status_row);
    layout->addWidget(topup_link_notice);
    layout->addStretch(1);
    return page;
}

// Builds the connections page: a header with a count label, two lines of explanation, the Add and
// Refresh buttons, and then the cards, with an empty-state label and an examples label below them.
QWidget* UIFormAppSettings::create_integrations_page()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = new_page(layout, 10);
    // SetMinimumSize keeps the page at least as tall as its rows, so the scroll area scrolls
    // instead of squeezing the cards.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    auto* header = new QHBoxLayout();
    // The trailing margin keeps the count label clear of the close button overlaid at this corner.
    header->setContentsMargins(0, 0, kCloseButtonClearance, 0);
    header->setSpacing(10);
    header->addWidget(styled_label(_(QStringLiteral("Connections")), "heading", page));
    header->addStretch(1);
    integrations_count_label = styled_label(QString(), "subtext", page);
    integrations_count_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(integrations_count_label);
    layout->addLayout(header);
    add_divider(layout);
    QLabel* summary = styled_label(
        _(QStringLiteral("Connect services to this desktop, then add them only to the projects that need them.")),
        "subtle", page);
    summary->setWordWrap(true);
    layout->addWidget(summary);
    auto* how_to = new QLabel(
        _(QStringLiteral("How it works:  1. Connect a service here  ·  2. Add it to a project  ·  3. Ask Ostrel "
                         "naturally in chat. Read actions run immediately; you choose how changes are approved.")),
        page);
    how_to->setWordWrap(true);
    how_to->setStyleSheet(QStringLiteral(
        "color: #A9A3B8; background: transparent; border: none; font-size: 12px; padding: 0;"));
    layout->addWidget(how_to);
    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    // Add and Refresh sit on the leading side, and the stretch after them takes the rest of the
    // row.
    integrations_add_button = new DefaultButton(_(QStringLiteral("Add connection")), ButtonType::Primary, page);
    integrations_refresh_button = new DefaultButton(_(QStringLiteral("Refresh")), ButtonType::Secondary, page);
    actions->addWidget(integrations_add_button);
    actions->addWidget(integrations_refresh_button);
    actions->addStretch(1);
    layout->addLayout(actions);
    // The cards list, the empty-state label and the examples label are all added here; this page
    // doesn't decide which of them is visible.
    integrations_cards = new IntegrationCardsList(page, false, true);
    layout->addWidget(integrations_cards);
    integrations_empty_label = styled_label(
        _(QStringLiteral("No connections yet. Add a service to start using it in a project.")), "subtext", page);
    integrations_empty_label->setWordWrap(true);
    integrations_empty_label->setAlignment(Qt::AlignCenter);
    integrations_empty_label->setStyleSheet(QStringLiteral(
        "padding: 18px; border: 1px dashed rgba(255,255,255,0.14); border-radius: 8px;"));
    layout->addWidget(integrations_empty_label);
    integrations_examples_label = styled_label(QString(), "subtext", page);
    integrations_examples_label->setWordWrap(true);
    integrations_examples_label->setStyleSheet(QStringLiteral("color: #A9A3B8; font-size: 12px; padding: 4px 2px;"));
    layout->addWidget(integrations_examples_label);
    // The final stretch keeps the cards at the top when the page is taller than its content.
    layout->addStretch(1);
    return page;
}
