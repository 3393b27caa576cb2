/*
 * Drives the integration cards through their public accessors. Each test switches the i18n
 * language, builds an IntegrationDiscoveryWidget or IntegrationConfirmationWidget, and compares
 * the texts of its labels and buttons with expected strings. welcome_texts splits a catalogue
 * entry into the welcome title and body. One test compiles its own .po catalogues with msgfmt into
 * a ScopedUserFolders source tree, so that split is checked on known input. Layout tests show a
 * card at several widths and wait for Qt to lay it out before comparing geometry with size hints,
 * and the fixture resets the language to en_US after each test.
 */
#include "support/scoped_user_folders.h"
#include "ui/components/cards/card_text_view.h"
#include "ui/components/cards/integration_confirmation_widget.h"
#include "ui/components/cards/integration_discovery_widget.h"
#include "utils/i18n.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Collects each button's text in list order, so a whole row of prompts can be compared with one
// QStringList; an empty list gives an empty result.
QStringList button_texts(const QList<QPushButton*>& buttons)
{
    QStringList texts;
    for (const QPushButton* button : buttons) {
        texts << button->text();
    }
    return texts;
}

// Same as button_texts but for labels; used for the capability headings.
QStringList label_texts(const QList<QLabel*>& labels)
{
    QStringList texts;
    for (const QLabel* label : labels) {
        texts << label->text();
    }
    return texts;
}

// Each test picks its language; the next one starts from English again.
class IntegrationCards : public ::testing::Test {
protected:
    // Runs after every test, even one stopped early by a failed ASSERT, so a language chosen by
    // one test never carries into the next.
    void TearDown() override { i18n().set_language(QStringLiteral("en_US")); }
};

TEST_F(IntegrationCards, CheckedInCataloguesGreetInEveryLanguage)
{
    // Both shipped catalogues must translate the welcome id: an empty title, or the id coming back
    // unchanged, would mean the lookup fell through, and the title must hold no newline once the
    // body is split off.
    for (const QString& locale : {QStringLiteral("en_US"), QStringLiteral("ru_RU")}) {
        i18n().set_language(locale);
        const WelcomeTexts texts = welcome_texts(true);
        EXPECT_FALSE(texts.title.isEmpty()) << locale.toStdString();
        EXPECT_NE(texts.title, QStringLiteral("welcome_message")) << locale.toStdString();
        EXPECT_FALSE(texts.title.contains(u'\n')) << locale.toStdString();
        EXPECT_FALSE(texts.body.isEmpty()) << locale.toStdString();
    }
    // A Russian card must take its setup button, first prompt and confirmation title from the
    // catalogue rather than from the English source.
    i18n().set_language(QStringLiteral("ru_RU"));
    // Going by how the later tests vary them, the arguments are the service names, the example
    // prompts, whether services exist and whether the project has content.
    IntegrationDiscoveryWidget card({}, {}, false, true);
    EXPECT_EQ(card.setup_button()->text(), QStringLiteral("Настроить интеграции"));
    EXPECT_EQ(button_texts(card.prompt_buttons()).first(), QStringLiteral("Объясни этот проект"));
    IntegrationConfirmationWidget confirmation(QStringLiteral("<p>x</p>"));
    EXPECT_EQ(confirmation.title_label()->text(), QStringLiteral("Действие интеграции"));
}

TEST_F(IntegrationCards, WelcomeMessageSplitsAtItsFirstBlankLine)
{
    // msgfmt compiles the hand-written catalogues below; without it the test is skipped instead of
    // failing.
    if (QStandardPaths::findExecutable(QStringLiteral("msgfmt")).isEmpty()) {
        GTEST_SKIP() << "msgfmt (gettext) is not installed";
    }
    // The catalogues are written under assets/locales of this scoped source folder, keyed by
    // locale folder name.
    ScopedUserFolders folders;
    const QString folder = folders.source() + QStringLiteral("/assets/locales/");
    // Writes one .po file with a UTF-8 header plus the given entry, then compiles it to app.mo
    // beside it; an ASSERT inside the lambda only returns from the lambda, so the failure is
    // recorded but the test body goes on.
    const auto install = [&](const QString& locale, const QByteArray& entry) {
        ASSERT_TRUE(QDir().mkpath(folder + locale));
        QFile po(folder + locale + QStringLiteral("/app.po"));
        ASSERT_TRUE(po.open(QIODevice::WriteOnly));
        po.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + entry);
        po.close();
        QProcess msgfmt;
        msgfmt.start(QStringLiteral("msgfmt"),
                     {QStringLiteral("-o"), folder + locale + QStringLiteral("/app.mo"), po.fileName()});
        // Waits up to 30 seconds; a nonzero exit code means msgfmt rejected the .po text.
        ASSERT_TRUE(msgfmt.waitForFinished(30000));
        ASSERT_EQ(msgfmt.exitCode(), 0);
    };
    // Blanks around the title, a blank line, a body line, another blank line and a paragraph with
    // a trailing blank: checks trimming and that only the first blank line splits.
    install(QStringLiteral("xx_XX"),
            "msgid \"welcome_message\"\nmsgstr \"  Hi there \\n\\nFirst body line\\n\\nsecond paragraph \"\n");
    // No blank line at all, so the whole entry, inner newline included, must stay the title with
    // an empty body.
    install(QStringLiteral("yy_YY"), "msgid \"welcome_message\"\nmsgstr \"Only a title\\nover two lines\"\n");

    struct Case {
        const char* locale;
        bool has_content;
        QString title;
        QString body;
    };
    // The body expected when the project has no content, in English because the test catalogue
    // translates only welcome_message.
    const QString idea = QStringLiteral("Start with an idea, and Ostrel can help you shape and build the first version.");
    // For xx_XX with content, "  Hi there " trims to "Hi there" and the body keeps its inner blank
    // line but loses its trailing blank; without content the title stays and the body becomes the
    // fixed idea text.
    const Case cases[] = {
        {"xx_XX", true, "Hi there", "First body line\n\nsecond paragraph"},
        {"xx_XX", false, "Hi there", idea},
        {"yy_YY", true, "Only a title\nover two lines", ""},
        {"zz_ZZ", true, "welcome_message", ""},  // no catalogue: the id itself
    };
    for (const Case& c : cases) {
        i18n().set_language(QString::fromLatin1(c.locale));
        const WelcomeTexts texts = welcome_texts(c.has_content);
        EXPECT_EQ(texts.title, c.title) << c.locale;
        EXPECT_EQ(texts.body, c.body) << c.locale;
    }
    // With no body in the yy_YY entry, the card shows the two-line title and creates no body label
    // at all.
    i18n().set_language(QStringLiteral("yy_YY"));
    IntegrationDiscoveryWidget card({}, {}, false, true);
    EXPECT_EQ(card.title_label()->text(), QStringLiteral("Only a title\nover two lines"));
    EXPECT_EQ(card.body_label(), nullptr);
}

TEST_F(IntegrationCards, PromptsAndCapabilitiesFollowContentAndServices)
{
    // Example prompts from connected services; at most the first one can fill the third prompt
    // slot.
    const QStringList examples = {QStringLiteral("Show my open Jira issues"), QStringLiteral("List repos")};
    struct Case {
        const char* name;
        QStringList examples;
        bool services;
        bool content;
        QString third;
    };
    // The third prompt is the first example only when services exist, examples exist and the
    // project has content; otherwise it is a fixed text chosen by content alone.
    const Case cases[] = {
        {"services with examples", examples, true, true, examples.first()},
        {"services without examples", {}, true, true, "Run the tests and fix failures"},
        {"examples but no services", examples, false, true, "Run the tests and fix failures"},
        {"no content", examples, true, false, "Plan the first version"},
    };
    for (const Case& c : cases) {
        IntegrationDiscoveryWidget card({}, c.examples, c.services, c.content);
        const QStringList prompts = button_texts(card.prompt_buttons());
        // Stops this case on a wrong count so prompts[2] is never read past the list.
        ASSERT_EQ(prompts.size(), 3) << c.name;
        EXPECT_EQ(prompts[2], c.third) << c.name;
        EXPECT_EQ(prompts[0], c.content ? QStringLiteral("Explain this project")
                                        : QStringLiteral("Create a starter project"))
            << c.name;
        // The first two headings switch with content, while the third is the same either way.
        EXPECT_EQ(label_texts(card.capability_headings()),
                  c.content ? QStringList({"Understand the codebase", "Build and fix", "Use connected tools"})
                            : QStringList({"Start from an idea", "Set up the foundation", "Use connected tools"}))
            << c.name;
        // The panel title depends on the services flag only.
        EXPECT_EQ(card.panel_title_label()->text(), c.services ? QStringLiteral("Use your connected services in chat")
                                                               : QStringLiteral("Bring your tools into Ostrel"))
            << c.name;
    }
}

// In a pane narrower than the texts' natural width the capability cards wrap
// their descriptions onto more lines; the cards grow with them instead of
// cutting the lines off at the top and bottom.
TEST_F(IntegrationCards, WrappedTextsGetTheirWholeHeight)
{
    // The host owns the layout and the card and is rebuilt for each width, so no layout state
    // carries over between widths.
    for (const int width : {520, 700, 900}) {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* card = new IntegrationDiscoveryWidget({}, {}, false, false);
        layout->addWidget(card);
        // The stretch takes the spare height, so the card's height is what it asks for and not
        // whatever is left over.
        layout->addStretch(1);
        host.resize(width, 600);
        host.show();
        // Returns the text of the first visible word-wrapped label that is shorter than its
        // heightForWidth at its current width, or an empty string when no label is cut.
        const auto first_cut_label = [card] {
            for (QLabel* label : card->findChildren<QLabel*>()) {
                if (label->wordWrap() && label->isVisible() && label->height() < label->heightForWidth(label->width())) {
                    return label->text();
                }
            }
            return QString();
        };
        // Retries for up to three seconds because layout, including the height-for-width passes,
        // happens through the event loop after show.
        QTRY_VERIFY_WITH_TIMEOUT(card->width() > 0 && first_cut_label().isEmpty(), 3000);
        // ...and no more than it needs: the stretch below keeps the rest.
        EXPECT_EQ(card->height(), card->layout()->totalHeightForWidth(card->width())) << width;
    }
}

// The Russian "Manage project integrations" is wider than the panel's text
// column in the narrowest chat: the button keeps every word in sight, inside
// the panel, instead of cutting both ends of one line.
TEST_F(IntegrationCards, SetupButtonShowsItsWholeLabelInANarrowChat)
{
    // Russian is chosen because its manage label is long enough to need wrapping at the narrow
    // widths.
    i18n().set_language(QStringLiteral("ru_RU"));
    const QString label = QStringLiteral("Управлять интеграциями проекта");
    // The card is recreated for each width through unique_ptr, so each one starts without a layout
    // and is destroyed before the next.
    for (const int width : {300, 340, 380, 900}) {
        // The transcript gives the card its width, whatever its texts ask for.
        auto card = std::make_unique<IntegrationDiscoveryWidget>(QStringList{QStringLiteral("Jira")}, QStringList{},
                                                                 true, true);
        // A fixed width keeps the card from widening to fit its texts, as the transcript would.
        card->setFixedWidth(width);
        card->resize(width, 900);
        card->show();
        QPushButton* button = card->setup_button();
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->width() > 0, 3000);
        // Lets pending layout events finish before any geometry is read.
        QCoreApplication::processEvents();
        // The button may break its label into lines; joining them with spaces must give back the
        // whole label, so no word was dropped.
        EXPECT_EQ(button->text().replace(u'\n', u' '), label) << width;
        // Not smaller than the size hint in either direction, so no line is clipped.
        EXPECT_GE(button->width(), button->sizeHint().width()) << width;
        EXPECT_GE(button->height(), button->sizeHint().height()) << width;
        const QWidget* panel = button->parentWidget();
        // Button within its panel and panel within the card, each checked in its parent's
        // coordinates.
        EXPECT_TRUE(panel->rect().contains(button->geometry())) << width;
        EXPECT_TRUE(card->rect().contains(panel->geometry())) << width;
    }
}

// An example prompt from the user's connections can be longer than the
// card in a narrow chat: stacked, each prompt keeps every word in sight.
TEST_F(IntegrationCards, PromptButtonsShowTheirWholeLabelsInANarrowChat)
{
    // The example is longer than a whole row of the card at the narrow widths.
    i18n().set_language(QStringLiteral("ru_RU"));
    const QString example =
        QStringLiteral("Найди в Jira все открытые задачи спринта и предложи, с какой начать сегодня");
    for (const int width : {300, 380, 520, 900}) {
        auto card = std::make_unique<IntegrationDiscoveryWidget>(QStringList{QStringLiteral("Jira")},
                                                                 QStringList{example}, true, true);
        card->setFixedWidth(width);
        card->resize(width, 1200);
        card->show();
        QTRY_VERIFY_WITH_TIMEOUT(card->prompt_buttons().last()->width() > 0, 3000);
        QCoreApplication::processEvents();
        // welcome_prompts yields the texts the card's buttons are expected to show, in order.
        const QStringList prompts = welcome_prompts({example}, true, true);
        ASSERT_EQ(card->prompt_buttons().size(), prompts.size());
        for (qsizetype i = 0; i < prompts.size(); ++i) {
            QPushButton* button = card->prompt_buttons()[i];
            EXPECT_EQ(button->text().replace(u'\n', u' '), prompts[i]) << width;
            EXPECT_GE(button->width(), button->sizeHint().width()) << width << " " << prompts[i].toStdString();
            EXPECT_GE(button->height(), button->sizeHint().height()) << width << " " << prompts[i].toStdString();
            // Maps the button's origin into card coordinates because the buttons may sit inside
            // nested widgets.
            const QRect box(button->mapTo(card.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(card->rect().contains(box)) << width << " " << prompts[i].toStdString();
        }
    }
}

TEST_F(IntegrationCards, ServicesLineAndSignals)
{
    // With no services there is no services label, and the setup button reads as setup rather than
    // manage.
    IntegrationDiscoveryWidget without({}, {}, false, true);
    EXPECT_EQ(without.services_label(), nullptr);
    EXPECT_EQ(without.setup_button()->text(), QStringLiteral("Set up integrations"));

    // The service names carry '&' and '<' to check that they are shown as plain text, neither as
    // HTML nor as mnemonics.
    IntegrationDiscoveryWidget card({QStringLiteral("Jira"), QStringLiteral("R&D <db>"), QStringLiteral("GitHub")},
                                    {QStringLiteral("Find bugs & fix")}, true, true);
    ASSERT_NE(card.services_label(), nullptr);
    EXPECT_EQ(card.services_label()->text(), QStringLiteral("Available here: Jira, R&D <db>, GitHub"));
    EXPECT_EQ(card.services_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.setup_button()->text(), QStringLiteral("Manage project integrations"));

    QSignalSpy examples(&card, &IntegrationDiscoveryWidget::exampleClicked);
    QSignalSpy setup(&card, &IntegrationDiscoveryWidget::setupClicked);
    // The prompt shows its '&' and is sent as received; the card stays usable.
    QPushButton* third = card.prompt_buttons()[2];
    // The label doubles '&' so Qt draws it instead of taking it as a mnemonic, while the signal
    // below carries the single '&'.
    EXPECT_EQ(third->text(), QStringLiteral("Find bugs && fix"));
    EXPECT_EQ(third->toolTip(), QStringLiteral("Send this example to Ostrel"));
    // Two clicks on the third prompt and one on the first give three signals, so a click neither
    // disables nor uses up a prompt.
    third->click();
    third->click();
    card.prompt_buttons()[0]->click();
    ASSERT_EQ(examples.count(), 3);
    EXPECT_EQ(examples[0].first().toString(), QStringLiteral("Find bugs & fix"));
    // examples[1] is the repeated click on the third prompt, so index 2 belongs to the first
    // prompt.
    EXPECT_EQ(examples[2].first().toString(), QStringLiteral("Explain this project"));
    EXPECT_TRUE(third->isEnabled());
    card.setup_button()->click();
    EXPECT_EQ(setup.count(), 1);
}

TEST_F(IntegrationCards, ConfirmationCardShowsThePreview)
{
    // The preview takes HTML; its plain text keeps the words and drops the tags.
    IntegrationConfirmationWidget card(QStringLiteral("<p>Create issue <b>PROJ-1</b> in Jira</p>"));
    EXPECT_EQ(card.objectName(), QStringLiteral("IntegrationConfirmationCard"));
    EXPECT_EQ(card.title_label()->text(), QStringLiteral("Integration action"));
    EXPECT_EQ(card.preview()->toPlainText(), QStringLiteral("Create issue PROJ-1 in Jira"));
    EXPECT_EQ(card.note_label()->text(), QStringLiteral("Run once, always allow this integration, or cancel."));
    EXPECT_EQ(card.layout()->contentsMargins(), QMargins(69, 12, 10, 12));
    // The card holds no push buttons; its note only names the choices.
    EXPECT_TRUE(card.findChildren<QPushButton*>().isEmpty());
}

}  // namespace
