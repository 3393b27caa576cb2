// Under Russian the windows show Russian: with the catalogue checked in
// beside the sources, the chat window, its panes and the dialogs open
// offscreen, and every text a user can see in them (labels, buttons,
// placeholders, tool tips, window titles, list, combo, tab and header items,
// actions) may hold no English word beyond names and the user's own data.
#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"
#include "project_row.h"

#include "core/formAppSettings/form_app_settings.h"
#include "core/formChat/form_chat.h"
#include "core/formIntegrations/form_mcp_connections.h"
#include "core/formIntegrations/form_mcp_scenario_editor.h"
#include "core/formIntegrations/form_mcp_scenarios.h"
#include "core/formIntegrations/form_project_integration.h"
#include "core/formLogin/form_main.h"
#include "core/formProjectInfo/form_project_info.h"
#include "core/formProjectMembers/form_project_members.h"
#include "core/projects/project_manager.h"
#include "services/auth_service.h"
#include "services/ui/application_wiring.h"
#include "services/ui/window_manager.h"
#include "ui/focus/focus_editor_dialog.h"
#include "ui/formChat/chat_right_view.h"
#include "ui/formChat/chat_view.h"
#include "ui/formChat/project_list_widget.h"
#include "ui/formChat/projects_view.h"
#include "ui/formProjectInfo/ui_form_project_info.h"
#include "utils/i18n.h"
#include "utils/json.h"
#include "utils/paths.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>

namespace {

constexpr int kWaitMs = 20000;
const QString kEmail = QStringLiteral("ada@example.com");
const QString kProjectName = QStringLiteral("Проект");

// Words that stay as they are in a Russian text: names of products, services
// and languages, formats, protocols and units.
const QStringList kKeptWords{
    QStringLiteral("Zentrova"), QStringLiteral("Ostrel"), QStringLiteral("Telegram"), QStringLiteral("Jira"),
    QStringLiteral("GitHub"), QStringLiteral("GitLab"), QStringLiteral("Figma"), QStringLiteral("Confluence"),
    QStringLiteral("PostgreSQL"), QStringLiteral("MySQL"), QStringLiteral("MariaDB"), QStringLiteral("SQLite"),
    QStringLiteral("Git"), QStringLiteral("MCP"), QStringLiteral("API"), QStringLiteral("URL"),
    QStringLiteral("CSV"), QStringLiteral("JSON"), QStringLiteral("HTTP"), QStringLiteral("HTTPS"),
    QStringLiteral("SSH"), QStringLiteral("PNG"), QStringLiteral("SVG"), QStringLiteral("RUB"),
    QStringLiteral("Lite"), QStringLiteral("Pro"), QStringLiteral("English"), QStringLiteral("dev"),
    QStringLiteral("prod"), QStringLiteral("Windows"), QStringLiteral("AppImage"), QStringLiteral("bash"),
    QStringLiteral("sh"), QStringLiteral("zsh"), QStringLiteral("PowerShell"),
    // The status markers of plan steps and focuses, written as the plan text reads them.
    QStringLiteral("WAITING"), QStringLiteral("IN_PROGRESS"), QStringLiteral("DONE"), QStringLiteral("DRAFT"),
    QStringLiteral("BLOCKED"), QStringLiteral("VERIFY"), QStringLiteral("CANCELLED"),
};

// Every text of a server answer: names, descriptions and examples that the
// server sends are shown as they come.
void collect_strings(const Json& value, QStringList& into)
{
    if (value.is_string()) {
        into << QString::fromStdString(value.get<std::string>());
    } else if (value.is_structured()) {
        for (const Json& item : value) {
            collect_strings(item, into);
        }
    }
}

struct ShownText {
    QString where;
    QString text;
};

QString plain(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString describe(const QObject* object)
{
    return QString::fromLatin1(object->metaObject()->className()) + u'#' + object->objectName();
}

// Qt's own helpers (spin box editors, scroll area viewports, calendar
// popups) carry names that start with "qt_".
bool is_qt_internal(const QObject* object)
{
    for (const QObject* at = object; at; at = at->parent()) {
        if (at->objectName().startsWith(QStringLiteral("qt_"))) {
            return true;
        }
    }
    return false;
}

// The texts a user can see in `root` as it stands: its visible widgets and
// the actions they own.
QList<ShownText> shown_texts(QWidget* root)
{
    QList<ShownText> texts;
    const auto add = [&](const QObject* object, const QString& text) {
        if (!text.trimmed().isEmpty()) {
            texts.append({describe(object), plain(text)});
        }
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // The build badge shows only in development builds.
        if (is_qt_internal(widget) || widget->objectName() == QStringLiteral("EnvLabel")
            || (widget != root && !widget->isVisibleTo(root))) {
            continue;
        }
        if (widget->isWindow()) {
            add(widget, widget->windowTitle());
        }
        add(widget, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            add(label, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(button, button->text());
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            add(line, line->placeholderText());
        } else if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
            add(edit, edit->placeholderText());
        } else if (auto* plain_edit = qobject_cast<QPlainTextEdit*>(widget)) {
            add(plain_edit, plain_edit->placeholderText());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                add(combo, combo->itemText(i));
            }
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            for (int i = 0; i < list->count(); ++i) {
                add(list, list->item(i)->text());
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(tabs, tabs->tabText(i));
            }
        } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            for (int i = 0; i < table->columnCount(); ++i) {
                if (const QTableWidgetItem* item = table->horizontalHeaderItem(i)) {
                    add(table, item->text());
                }
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            add(group, group->title());
        }
    }
    for (const QAction* action : root->findChildren<QAction*>()) {
        if (!is_qt_internal(action) && action->isVisible()) {
            add(action, action->text());
            if (action->toolTip() != action->text() && action->toolTip() != QString(action->text()).remove(u'&')) {
                add(action, action->toolTip());
            }
        }
    }
    return texts;
}

// The English words left in `text` once names and the user's own data are
// taken out.
QStringList english_words(QString text, const QStringList& data)
{
    for (const QString& value : data) {
        text.remove(value);
    }
    // Addresses read the same in every language.
    static const QRegularExpression address(QStringLiteral("https?://\\S+"));
    text.remove(address);
    static const QRegularExpression word(QStringLiteral("[A-Za-z_]{2,}"));
    QStringList words;
    for (const QRegularExpressionMatch& match : word.globalMatch(text)) {
        if (!kKeptWords.contains(match.captured())) {
            words << match.captured();
        }
    }
    return words;
}

class RussianTextsRoadTest : public SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        language = QStringLiteral("ru_RU");
        // The catalogue as checked in, where the program looks for it.
        const QString target = resource_path(QStringLiteral("assets/locales/ru_RU/app.mo"));
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/locales/ru_RU/app.mo"), target));
        i18n().set_language(QStringLiteral("ru_RU"));
        WindowManager::reset_for_tests();
        wire_application();
        acceptAgreementFor(kEmail);
    }
    void TearDown() override
    {
        WindowManager::reset_for_tests();
        i18n().set_language(QStringLiteral("en_US"));
        SigninTest::TearDown();
    }

    // Records every text of `root` that still reads English, under `scene`.
    void check(QWidget* root, const QString& scene)
    {
        QCoreApplication::processEvents();
        for (const ShownText& shown : shown_texts(root)) {
            const QStringList words = english_words(shown.text, data);
            if (!words.isEmpty()) {
                untranslated << scene + QStringLiteral(" | ") + shown.where + QStringLiteral(" | ") + shown.text;
            }
        }
    }

    static FormChat* chatWindow() { return qobject_cast<FormChat*>(WindowManager::current_window()); }

    FakeDialogService dialogs;
    // The user's own data, shown as it was entered.
    QStringList data{kEmail, kProjectName};
    QStringList untranslated;
};

} // namespace

TEST_F(RussianTextsRoadTest, TheLoginWindowReadsRussian)
{
    AuthService::auth();
    QPointer<FormMain> login = qobject_cast<FormMain*>(WindowManager::current_window());
    ASSERT_TRUE(login);
    check(login, QStringLiteral("login: e-mail"));
    login->email_input->setText(kEmail);
    QTest::keyClick(login->email_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return login->otp_input->isVisibleTo(login); }, kWaitMs));
    check(login, QStringLiteral("login: code"));
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'\n').toStdString();
}

TEST_F(RussianTextsRoadTest, TheChatWindowItsPanesAndItsDialogsReadRussian)
{
    signInClient(kEmail);
    signIn(kEmail);
    const QString id = QString::fromStdString(createProject(kProjectName.toStdString()));
    collect_strings(client->post(QStringLiteral("mcp/catalog/"), Json::object()).json(), data);
    // Longest first, so that a text is not cut into pieces by a shorter one.
    std::sort(data.begin(), data.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    WindowManager::open_chat_window();
    ASSERT_TRUE(QTest::qWaitFor([] { return chatWindow() != nullptr; }, kWaitMs));
    FormChat* window = chatWindow();
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(select_project_row(window, id, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->chatView->chat_loading_overlay->isHidden(); }, kWaitMs));
    check(window, QStringLiteral("chat"));

    ChatRightView* right = window->rightPanel;
    right->expand();
    for (int page = 0; page < right->stack()->count(); ++page) {
        right->stack()->setCurrentIndex(page);
        check(window, QStringLiteral("chat, right page %1").arg(page));
    }

    {
        FormAppSettings settings(window);
        settings.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings.label_email->text() == kEmail; }, kWaitMs));
        for (int page = 0; page < settings.navigation->count(); ++page) {
            settings.navigation->setCurrentRow(page);
            check(&settings, QStringLiteral("settings, page %1").arg(page));
        }
    }
    {
        FormProjectInfo create(window);
        create.show();
        check(&create, QStringLiteral("new project"));
    }
    {
        FormProjectInfo properties(window, id);
        properties.show();
        for (int page = 0; page < properties.project_settings_navigation->count(); ++page) {
            properties.project_settings_navigation->setCurrentRow(page);
            check(&properties, QStringLiteral("project settings, page %1").arg(page));
        }
    }
    {
        FormProjectMembers members(window, id);
        members.show();
        check(&members, QStringLiteral("project members"));
    }
    {
        FocusEditorDialog editor(window, id);
        editor.show();
        check(&editor, QStringLiteral("new focus"));
    }
    {
        FormMcpConnections connection(window);
        connection.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return connection.integration_combo->count() > 0; }, kWaitMs));
        check(&connection, QStringLiteral("new connection"));
    }
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'\n').toStdString();
}
