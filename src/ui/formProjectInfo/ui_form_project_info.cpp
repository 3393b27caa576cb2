#include "ui/formProjectInfo/ui_form_project_info.h"

#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/components/masked_plain_text_edit.h"
#include "ui/components/project_members/project_member_list.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/integrations/integration_cards_list.h"
#include "ui/ka_draggable/drag_filter.h"
#include "ui/utils/return_action.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kFieldHeight = 30;
constexpr int kFieldMinimumWidth = 360;
constexpr int kDirectoryMinimumWidth = 320;
constexpr int kFieldGap = 16;
constexpr int kPageSpacing = 14;
constexpr int kNavigationMinimumWidth = 180;
constexpr int kCardsMinimumHeight = 180;
constexpr int kFitScreenMargin = 32;
constexpr QSize kSmallestFit{420, 320};

const char* const kCreateStyleSheet = R"(
QFrame#FormContainer { background: #242424; border: 1px solid #343434; border-radius: 12px; }
QFrame#FormContainer QLabel { color: #FFFFFF; background: transparent; border: none; font-size: 14px; }
QFrame#FormContainer QLabel#Title { color: #FFFFFF; font-size: 22px; font-weight: 600; }
QFrame#FormContainer QLabel[class="subtle"] { color: rgba(255, 255, 255, 0.56); font-size: 13px; font-weight: 500; }
QFrame#FormContainer QLineEdit, QFrame#FormContainer QTextEdit, QFrame#FormContainer QPlainTextEdit,
QFrame#FormContainer QComboBox {
    background: transparent; border: none; border-bottom: 1px solid #3D3D3D; border-radius: 0;
    color: #FFFFFF; padding: 2px 2px 2px 4px; font-size: 14px; selection-background-color: #6127D6;
}
QFrame#FormContainer QLineEdit:focus, QFrame#FormContainer QTextEdit:focus,
QFrame#FormContainer QPlainTextEdit:focus, QFrame#FormContainer QComboBox:focus { border-bottom: 1px solid #6127D6; }
QFrame#FormContainer QLineEdit:disabled, QFrame#FormContainer QTextEdit:disabled,
QFrame#FormContainer QPlainTextEdit:disabled, QFrame#FormContainer QComboBox:disabled { color: #808080; }
QFrame#FormContainer QCheckBox { color: #FFFFFF; background: transparent; border: none; font-size: 14px; spacing: 8px; }
QFrame#FormContainer QPushButton[class="source-option"] {
    color: rgba(255, 255, 255, 0.76); background: #1B1B1B; border: 1px solid #3D3D3D; border-radius: 6px;
    font-size: 14px; font-weight: 500; min-height: 32px; padding: 0 16px;
}
QFrame#FormContainer QPushButton[class="source-option"]:hover { color: #FFFFFF; border-color: #555555; background: #202020; }
QFrame#FormContainer QPushButton[class="source-option"]:checked { color: #FFFFFF; background: #6D35E7; border-color: #7C4DFF; }
QFrame#FormContainer QFrame[class="settings-divider"] { background: #3D3D3D; border: none; }
)";

QLabel* subtle_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("class", QStringLiteral("subtle"));
    return label;
}

QLineEdit* line_edit(QWidget* parent, const QString& text = {}, const QString& placeholder = {},
                     int minimum_width = 0)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setFixedHeight(kFieldHeight);
    if (minimum_width > 0) {
        edit->setMinimumWidth(minimum_width);
    }
    edit->setPlaceholderText(placeholder);
    edit->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return edit;
}

// A label of class `subtle` above `widget`, then the gap; hiding the
// returned field hides both.
QWidget* labelled_field(const QString& label, QWidget* widget, QWidget* parent)
{
    auto* field = new QWidget(parent);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(subtle_label(label, field));
    widget->setParent(field);
    column->addWidget(widget);
    column->addSpacing(kFieldGap);
    return field;
}

QScrollArea* scroll_page(QWidget* content, const QString& name)
{
    auto* area = new QScrollArea;
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    // The page shows the block behind it; the viewport would otherwise
    // paint the application's window colour.
    area->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, "
                                       "QWidget#ProjectSettingsScrollContent { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

QWidget* page_content(QVBoxLayout** column)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ProjectSettingsScrollContent"));
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(kPageSpacing);
    return content;
}

QLabel* subtext(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("class", QStringLiteral("subtext"));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

QString UIFormProjectInfo::key_placeholder()
{
    return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
}

UIFormProjectInfo::UIFormProjectInfo(QWidget* parent, bool settings_mode)
    : BaseDialog(parent), settings_mode_(settings_mode)
{
    setObjectName(settings_mode ? QStringLiteral("FormProjectSettings") : QStringLiteral("FormProjectCreate"));
    setWindowTitle(settings_mode ? _(QStringLiteral("Edit Project")) : _(QStringLiteral("New Project")));
    setMinimumWidth(settings_mode ? kSettingsMinimumWidth : kCreateMinimumWidth);
    setMaximumWidth(settings_mode ? kSettingsMaximumWidth : kCreateMaximumWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    form_container = new QFrame(this);
    form_container->setObjectName(settings_mode ? QStringLiteral("SettingsContainer")
                                                : QStringLiteral("FormContainer"));
    outer->addWidget(form_container);
    auto* frame = new QVBoxLayout(form_container);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    title_label = new QLabel(settings_mode ? _(QStringLiteral("Project settings"))
                                           : _(QStringLiteral("Project creation")),
                             form_container);
    title_label->setObjectName(QStringLiteral("Title"));
    title_label->setStyleSheet(QStringLiteral("border-bottom: none;"));
    submit_button = new DefaultButton(settings_mode ? _(QStringLiteral("Update")) : _(QStringLiteral("Create")),
                                      ButtonType::Primary, form_container);
    submit_button->setObjectName(QStringLiteral("SubmitButton"));

    if (settings_mode) {
        build_settings_layout(frame);
    } else {
        build_create_layout(frame);
    }

    close_button = new CloseButton(form_container, [this] { reject(); });
    close_button->raise();

    QPointer<UIFormProjectInfo> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) {
            return;
        }
        if (self->settings_mode_) {
            StylesService::setWidgetStyle(self, QStringLiteral("settings"));
        } else {
            StylesService::setThemedStyleSheet(self, QString::fromLatin1(kCreateStyleSheet));
        }
        self->fit_key_editor();
    });
    make_widget_draggable(this);
}

void UIFormProjectInfo::build_create_layout(QVBoxLayout* frame)
{
    auto* header = new QVBoxLayout;
    header->setContentsMargins(32, 28, 32, 0);
    header->addWidget(title_label);
    frame->addLayout(header);
    frame->addSpacing(18);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ProjectInfoContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 0, 32, 0);
    column->setSpacing(0);
    build_general_fields(column);
    build_source_row(column);
    build_directory_field(column);
    build_repository_section(column);
    column->addStretch(1);
    QScrollArea* area = scroll_page(content, QStringLiteral("ProjectInfoScrollArea"));
    area->viewport()->setObjectName(QStringLiteral("ProjectInfoViewport"));
    frame->addWidget(area, 1);

    footer = new QWidget(form_container);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(32, 12, 32, 24);
    row->addStretch(1);
    row->addWidget(submit_button);
    frame->addWidget(footer);
}

void UIFormProjectInfo::build_settings_layout(QVBoxLayout* frame)
{
    auto* splitter = new QSplitter(Qt::Horizontal, form_container);
    splitter->setObjectName(QStringLiteral("SettingsSplitter"));
    splitter->setChildrenCollapsible(false);

    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("LeftBlock"));
    left->setMinimumWidth(kNavigationMinimumWidth);
    left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* left_column = new QVBoxLayout(left);
    left_column->setContentsMargins(16, 56, 8, 16);
    project_settings_navigation = new QListWidget(left);
    project_settings_navigation->setObjectName(QStringLiteral("SettingsNavigation"));
    project_settings_navigation->setSelectionMode(QAbstractItemView::SingleSelection);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    project_settings_navigation->setProperty("rtlNav", rtl ? QStringLiteral("true") : QStringLiteral("false"));
    for (const char* text : {N_("General"), N_("Repository"), N_("Rules"), N_("Users"), N_("Integrations")}) {
        auto* item = new QListWidgetItem(_(QString::fromLatin1(text)), project_settings_navigation);
        item->setTextAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    left_column->addWidget(project_settings_navigation);

    auto* right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("RightBlock"));
    right->setAttribute(Qt::WA_StyledBackground);
    auto* right_column = new QVBoxLayout(right);
    right_column->setContentsMargins(0, 0, 0, 32);
    right_column->setSpacing(0);
    right_column->addSpacing(32);
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(28, 0, 28, 0);
    holder->addWidget(title_label);
    holder->addSpacing(18);
    pages = new QStackedWidget(right);
    pages->setObjectName(QStringLiteral("SettingsPages"));
    holder->addWidget(pages, 1);
    right_column->addLayout(holder, 1);

    QVBoxLayout* column = nullptr;
    QWidget* general = page_content(&column);
    build_general_fields(column);
    build_directory_field(column);
    column->addStretch(1);
    pages->addWidget(scroll_page(general, QStringLiteral("GeneralPage")));

    QWidget* repository = page_content(&column);
    build_repository_section(column);
    column->addStretch(1);
    pages->addWidget(scroll_page(repository, QStringLiteral("RepositoryPage")));

    auto* rules = new QWidget;
    rules->setObjectName(QStringLiteral("RulesPage"));
    auto* rules_column = new QVBoxLayout(rules);
    rules_column->setContentsMargins(0, 0, 0, 0);
    rules_column->setSpacing(kPageSpacing);
    rules_input = new PlainTextField(rules);
    rules_input->setObjectName(QStringLiteral("RulesInput"));
    rules_input->setMinimumWidth(kFieldMinimumWidth);
    rules_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rules_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    rules_column->addWidget(subtle_label(_(QStringLiteral("Project rules")), rules));
    rules_column->addWidget(rules_input, 1);
    pages->addWidget(rules);

    pages->addWidget(build_users_page());
    pages->addWidget(build_integrations_page());

    footer = new QWidget(right);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(28, 12, 28, 24);
    row->addStretch(1);
    row->addWidget(submit_button);
    right_column->addWidget(footer);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    frame->addWidget(splitter, 1);

    connect(project_settings_navigation, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) {
            return;
        }
        pages->setCurrentIndex(row);
        footer->setVisible(row == GeneralPage || row == RepositoryPage || row == RulesPage);
    });
    project_settings_navigation->setCurrentRow(GeneralPage);
}

void UIFormProjectInfo::build_general_fields(QVBoxLayout* column)
{
    QWidget* parent = column->parentWidget();
    const QString comma_separated = _(QStringLiteral("Comma separated"));
    name_input = line_edit(parent, {}, {}, kFieldMinimumWidth);
    name_input->setObjectName(QStringLiteral("NameInput"));
    column->addWidget(labelled_field(_(QStringLiteral("Project name")), name_input, parent));
    extensions_input = line_edit(parent, QStringLiteral(".py, .html, .css, .js"), comma_separated, kFieldMinimumWidth);
    extensions_input->setObjectName(QStringLiteral("ExtensionsInput"));
    column->addWidget(labelled_field(_(QStringLiteral("Valid extensions")), extensions_input, parent));
    ignore_dirs_input = line_edit(parent, QStringLiteral("__pycache__, .git, .idea, .venv, node_modules, .vscode"),
                                  comma_separated, kFieldMinimumWidth);
    ignore_dirs_input->setObjectName(QStringLiteral("IgnoreDirsInput"));
    column->addWidget(labelled_field(_(QStringLiteral("Ignore directories")), ignore_dirs_input, parent));
    ignore_files_input = line_edit(parent, QStringLiteral(".png, .jpg, .jpeg, .gif, .svg, .dat"), comma_separated,
                                   kFieldMinimumWidth);
    ignore_files_input->setObjectName(QStringLiteral("IgnoreFilesInput"));
    column->addWidget(labelled_field(_(QStringLiteral("Ignore files")), ignore_files_input, parent));
}

void UIFormProjectInfo::build_source_row(QVBoxLayout* column)
{
    QWidget* parent = column->parentWidget();
    source_row = new QWidget(parent);
    auto* field = new QVBoxLayout(source_row);
    field->setContentsMargins(0, 0, 0, 0);
    field->setSpacing(0);
    field->addWidget(subtle_label(_(QStringLiteral("Project source")), source_row));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    source_group = new QButtonGroup(source_row);
    source_group->setExclusive(true);
    for (QPushButton** button : {&source_local_button, &source_git_button}) {
        *button = new QPushButton(source_row);
        (*button)->setCheckable(true);
        (*button)->setProperty("class", QStringLiteral("source-option"));
        (*button)->setCursor(Qt::PointingHandCursor);
        (*button)->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        source_group->addButton(*button);
        buttons->addWidget(*button);
    }
    source_local_button->setText(_(QStringLiteral("Local folder")));
    source_git_button->setText(_(QStringLiteral("Git repository")));
    source_local_button->setChecked(true);
    buttons->addStretch(1);
    field->addLayout(buttons);
    field->addSpacing(kFieldGap);
    column->addWidget(source_row);
}

void UIFormProjectInfo::build_directory_field(QVBoxLayout* column)
{
    QWidget* parent = column->parentWidget();
    auto* row_widget = new QWidget(parent);
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    directory_input = line_edit(row_widget, {}, _(QStringLiteral("Choose project folder")), kDirectoryMinimumWidth);
    directory_input->setObjectName(QStringLiteral("DirectoryInput"));
    row->addWidget(directory_input, 1);
    browse_button = new DefaultButton(_(QStringLiteral("Browse")), ButtonType::Secondary, row_widget);
    browse_button->setObjectName(QStringLiteral("BrowseButton"));
    row->addWidget(browse_button);
    directory_field = labelled_field(_(QStringLiteral("Project directory")), row_widget, parent);
    column->addWidget(directory_field);
}

void UIFormProjectInfo::build_repository_section(QVBoxLayout* column)
{
    QWidget* parent = column->parentWidget();
    repository_section = new QWidget(parent);
    repository_section->setObjectName(QStringLiteral("RepositorySection"));
    auto* section = new QVBoxLayout(repository_section);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(0);

    if (settings_mode_) {
        repository_enabled_check = new QCheckBox(_(QStringLiteral("Use Git repository as project source")),
                                                 repository_section);
        section->addWidget(repository_enabled_check);
        section->addSpacing(kFieldGap);
    }
    repository_url_input = line_edit(repository_section, {}, QStringLiteral("https://github.com/owner/repo.git"),
                                     kFieldMinimumWidth);
    repository_url_input->setObjectName(QStringLiteral("RepositoryUrlInput"));
    section->addWidget(labelled_field(_(QStringLiteral("Git URL")), repository_url_input, repository_section));

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    repository_auth_combo = new QComboBox(repository_section);
    repository_auth_combo->setObjectName(QStringLiteral("RepositoryAuthCombo"));
    repository_auth_combo->setFixedHeight(kFieldHeight);
    repository_auth_combo->addItem(_(QStringLiteral("Public repository")), QStringLiteral("none"));
    repository_auth_combo->addItem(_(QStringLiteral("HTTPS token")), QStringLiteral("https_token"));
    repository_auth_combo->addItem(_(QStringLiteral("SSH deploy key")), QStringLiteral("ssh_key"));
    pair->addWidget(labelled_field(_(QStringLiteral("Access")), repository_auth_combo, repository_section), 1);
    repository_branch_input = line_edit(repository_section, {}, QStringLiteral("main"));
    repository_branch_input->setObjectName(QStringLiteral("RepositoryBranchInput"));
    pair->addWidget(labelled_field(_(QStringLiteral("Branch")), repository_branch_input, repository_section), 1);
    section->addLayout(pair);

    repository_username_input = line_edit(repository_section, {}, QStringLiteral("x-access-token"));
    repository_username_field = labelled_field(_(QStringLiteral("Username")), repository_username_input,
                                               repository_section);
    section->addWidget(repository_username_field);
    // Secrets are masked and never read back into anything but the request.
    repository_token_input = line_edit(repository_section, {}, _(QStringLiteral("Paste repository token")));
    repository_token_input->setObjectName(QStringLiteral("RepositoryTokenInput"));
    repository_token_input->setEchoMode(QLineEdit::Password);
    repository_token_field = labelled_field(_(QStringLiteral("Token")), repository_token_input, repository_section);
    section->addWidget(repository_token_field);
    repository_key_input = new MaskedPlainTextEdit(repository_section);
    repository_key_input->setObjectName(QStringLiteral("RepositoryKeyInput"));
    repository_key_input->setPlaceholderText(key_placeholder());
    repository_key_input->setMinimumWidth(kFieldMinimumWidth);
    repository_key_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    repository_key_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    repository_key_input->setFixedHeight(kKeyEditorMinimumHeight);
    repository_key_field = labelled_field(_(QStringLiteral("Private deploy key")), repository_key_input,
                                          repository_section);
    section->addWidget(repository_key_field);
    connect(repository_key_input, &QPlainTextEdit::textChanged, this, &UIFormProjectInfo::fit_key_editor);
    repository_passphrase_input = line_edit(repository_section, {}, _(QStringLiteral("Optional")));
    repository_passphrase_input->setObjectName(QStringLiteral("RepositoryPassphraseInput"));
    repository_passphrase_input->setEchoMode(QLineEdit::Password);
    repository_passphrase_field = labelled_field(_(QStringLiteral("Passphrase")), repository_passphrase_input,
                                                 repository_section);
    section->addWidget(repository_passphrase_field);

    code_tools_check = new QCheckBox(_(QStringLiteral("Enable server code tools")), repository_section);
    section->addWidget(code_tools_check);
    section->addSpacing(kFieldGap);
    repository_status_label = new QLabel(repository_section);
    repository_status_label->setObjectName(QStringLiteral("RepositoryStatus"));
    repository_status_label->setTextFormat(Qt::PlainText);
    repository_status_label->setWordWrap(true);
    repository_status_label->setProperty("class", QStringLiteral("subtle"));
    section->addWidget(repository_status_label);
    section->addSpacing(kFieldGap);
    sync_button = new DefaultButton(_(QStringLiteral("Sync repository")), ButtonType::Secondary, repository_section);
    sync_button->setObjectName(QStringLiteral("SyncRepositoryButton"));
    sync_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    section->addWidget(sync_button, 0, Qt::AlignLeading);
    section->addSpacing(kFieldGap);
    sync_button->setVisible(settings_mode_);
    column->addWidget(repository_section);
}

QWidget* UIFormProjectInfo::build_users_page()
{
    QVBoxLayout* column = nullptr;
    QWidget* content = page_content(&column);
    auto* row_widget = new QWidget(content);
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    invite_input = line_edit(row_widget, {}, _(QStringLiteral("Enter email to invite")), kDirectoryMinimumWidth);
    invite_input->setObjectName(QStringLiteral("InviteInput"));
    row->addWidget(invite_input, 1);
    invite_button = new DefaultButton(_(QStringLiteral("Send")), ButtonType::Secondary, row_widget);
    invite_button->setObjectName(QStringLiteral("InviteButton"));
    row->addWidget(invite_button);
    column->addWidget(labelled_field(_(QStringLiteral("Invite user")), row_widget, content));
    users_list = new ProjectMemberList(content);
    column->addWidget(labelled_field(_(QStringLiteral("Who has access")), users_list, content), 1);
    return scroll_page(content, QStringLiteral("UsersPage"));
}

QWidget* UIFormProjectInfo::build_integrations_page()
{
    QVBoxLayout* column = nullptr;
    QWidget* content = page_content(&column);
    column->setSpacing(0);
    column->addWidget(subtext(_(QStringLiteral("Add desktop connections to this project. Only projects you "
                                               "explicitly add them to can use them.")),
                              content));
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    add_connection_button = new DefaultButton(_(QStringLiteral("Add connection")), ButtonType::Primary, content);
    add_connection_button->setObjectName(QStringLiteral("AddConnectionButton"));
    refresh_integrations_button = new DefaultButton(_(QStringLiteral("Refresh")), ButtonType::Secondary, content);
    refresh_integrations_button->setObjectName(QStringLiteral("RefreshIntegrationsButton"));
    buttons->addWidget(add_connection_button);
    buttons->addStretch(1);
    buttons->addWidget(refresh_integrations_button);
    column->addLayout(buttons);
    column->addSpacing(10);
    column->addWidget(subtle_label(_(QStringLiteral("Connections in this project")), content));
    integrations_cards = new IntegrationCardsList(content, true);
    integrations_cards->setMinimumHeight(kCardsMinimumHeight);
    column->addWidget(integrations_cards, 1);
    integrations_empty_label = subtext(_(QStringLiteral("No connections in this project yet. Choose Add connection "
                                                        "to select an existing desktop connection or create a new "
                                                        "one.")),
                                       content);
    integrations_empty_label->setObjectName(QStringLiteral("IntegrationsEmpty"));
    integrations_empty_label->setAlignment(Qt::AlignCenter);
    integrations_empty_label->setStyleSheet(QStringLiteral(
        "padding: 18px; border: 1px dashed rgba(255,255,255,0.14); border-radius: 8px;"));
    column->addWidget(integrations_empty_label);
    integrations_examples_label = subtext({}, content);
    integrations_examples_label->setObjectName(QStringLiteral("IntegrationsExamples"));
    column->addWidget(integrations_examples_label);
    // The cards take the page's free height; without cards (stretch 0 then
    // counts alone) this keeps the empty notice and the examples at the top.
    column->addStretch(0);
    return scroll_page(content, QStringLiteral("IntegrationsPage"));
}

void UIFormProjectInfo::fit_to_screen()
{
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QSize hint = sizeHint();
    // A scroll area's own hint stops at a couple of dozen text lines, which
    // would hide the last fields behind a scroll bar on any screen: the
    // dialog asks for its pages' full height, and the screen limits that.
    int hidden = 0;
    for (const QScrollArea* scroll : findChildren<QScrollArea*>()) {
        if (scroll->widget() && scroll->widgetResizable()) {
            const int full = scroll->widget()->sizeHint().height() + 2 * scroll->frameWidth();
            hidden = std::max(hidden, full - scroll->sizeHint().height());
        }
    }
    hint.rheight() += hidden;
    const int width = std::min(std::max(minimumWidth(), hint.width()),
                               std::min(maximumWidth(), area.width() - kFitScreenMargin));
    const int height = std::min(hint.height(), area.height() - kFitScreenMargin);
    resize(std::max(kSmallestFit.width(), width), std::max(kSmallestFit.height(), height));
}

void UIFormProjectInfo::showEvent(QShowEvent* event)
{
    BaseDialog::showEvent(event);
    place_close_button();
}

void UIFormProjectInfo::resizeEvent(QResizeEvent* event)
{
    BaseDialog::resizeEvent(event);
    place_close_button();
}

void UIFormProjectInfo::place_close_button()
{
    if (!close_button) {
        return;
    }
    const QSize size = close_button->sizeHint();
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : form_container->width() - size.width();
    close_button->setGeometry(x, 0, size.width(), size.height());
    close_button->raise();
}

void UIFormProjectInfo::fit_key_editor()
{
    if (!repository_key_input) {
        return;
    }
    const QMargins margins = repository_key_input->contentsMargins();
    const int document = int(repository_key_input->document()->size().height()
                             * QFontMetrics(repository_key_input->font()).lineSpacing());
    const int height = document + 2 * repository_key_input->frameWidth() + margins.top() + margins.bottom() + 8;
    repository_key_input->setFixedHeight(std::max(kKeyEditorMinimumHeight, height));
}

void UIFormProjectInfo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focused = focusWidget();
        if (qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTextEdit*>(focused) || has_return_action(focused)) {
            BaseDialog::keyPressEvent(event);
            return;
        }
        // "Update" acts for the pages that show it; the Users and
        // Integrations pages act at once and hide it.
        if (submit_button->isVisibleTo(this) && submit_button->isEnabled()) {
            submit_button->click();
        }
        event->accept();
        return;
    }
    BaseDialog::keyPressEvent(event);
}
