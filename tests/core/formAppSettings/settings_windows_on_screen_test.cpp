// Every window the settings dialog opens, checked on a real X server (run
// through CTest's settings_windows_under_xvfb): the screen shows what the
// window drew, its text included, while it lies over the settings dialog;
// and scripts/screenshot, which the manual checks rely on, shows it too.
#include "support/signin_fixture.h"

#include "core/formAppSettings/form_app_settings.h"
#include "services/settings_manager.h"
#include "services/topup_status_poll.h"
#include "services/ui/styles_service.h"
#include "ui/components/default_button.h"
#include "ui/components/selector_menu.h"
#include "ui/integrations/integration_cards_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("ada@example.com");
constexpr int kWaitMs = 10000;
// Pixels of the window that the screen must show unchanged; the rest is
// antialiasing slack at the rounded corners.
constexpr double kShownShare = 0.98;

QImage screen_image()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool same_colour(QRgb a, QRgb b)
{
    constexpr int kTolerance = 2;
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance
        && std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// The share of the window's opaque pixels that `screen` shows as the window
// drew them at its place.
double shown_share(QWidget* window, const QImage& screen)
{
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint origin = window->geometry().topLeft();
    qsizetype opaque = 0;
    qsizetype same = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            if (qAlpha(pixel) != 255) {
                continue;
            }
            ++opaque;
            const QPoint at = origin + QPoint(x, y);
            if (screen.rect().contains(at) && same_colour(screen.pixel(at), pixel)) {
                ++same;
            }
        }
    }
    return opaque == 0 ? 0.0 : double(same) / double(opaque);
}

// The share of the pixels that `window` leaves transparent at its corners
// where the screen still shows what lay there before the window opened
// (`before`): without a compositing manager, as under Xvfb, transparent
// pixels the window kept would show black.
double corners_show_through(QWidget* window, const QImage& before, const QImage& screen)
{
    constexpr int kCornerSide = 12;
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint origin = window->geometry().topLeft();
    const int side = std::min({kCornerSide, drawn.width() / 2, drawn.height() / 2});
    qsizetype transparent = 0;
    qsizetype shown = 0;
    for (const QPoint& corner : {QPoint(0, 0), QPoint(drawn.width() - side, 0), QPoint(0, drawn.height() - side),
                                 QPoint(drawn.width() - side, drawn.height() - side)}) {
        for (int y = corner.y(); y < corner.y() + side; ++y) {
            for (int x = corner.x(); x < corner.x() + side; ++x) {
                if (qAlpha(drawn.pixel(x, y)) != 0) {
                    continue;
                }
                ++transparent;
                const QPoint at = origin + QPoint(x, y);
                if (screen.rect().contains(at) && same_colour(screen.pixel(at), before.pixel(at))) {
                    ++shown;
                }
            }
        }
    }
    return transparent == 0 ? 1.0 : double(shown) / double(transparent);
}

// Whether a visible label, button, field or menu entry of `window` reads `text`.
bool shows_text(QWidget* window, const QString& text)
{
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(text)) {
            return true;
        }
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text().contains(text)) {
            return true;
        }
    }
    if (const auto* menu = qobject_cast<QMenu*>(window)) {
        for (const QAction* action : menu->actions()) {
            if (action->isVisible() && action->text().contains(text)) {
                return true;
            }
        }
    }
    return false;
}

// The popup or modal window shown over `settings`, if any.
QWidget* window_over(QWidget* settings)
{
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup;
    }
    QWidget* modal = QApplication::activeModalWidget();
    return modal != settings ? modal : nullptr;
}

class SettingsWindowsUnderX11 : public SigninTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ZENTROVA_X11_TEST")) {
            GTEST_SKIP() << "needs an X server: run through CTest's settings_windows_under_xvfb";
        }
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs Qt's xcb platform";
        }
        SigninTest::SetUp();
        SettingsManager::reset_instance();
        std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
        config->session_id = signInClient(kEmail);
        config->save();
        // The program's own styles: the settings dialog paints its background,
        // so what shows through a window's corners is not black by chance.
        ASSERT_TRUE(QFile::link(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets"),
                                folders.source() + QStringLiteral("/assets")));
        StylesService::setAppStyles(qApp);
        ASSERT_FALSE(qApp->styleSheet().isEmpty());
        server.state().doc()["connections"].push_back({{"id", "c1"}, {"owner", toStd(kEmail)},
                                                       {"integration_key", "db_postgres"},
                                                       {"display_name", "Main DB"}, {"kind", "database"}});
    }

    void TearDown() override
    {
        if (IsSkipped()) {
            return;
        }
        dialog.reset();
        chat.reset();
        StylesService::setTheme(QStringLiteral("dark"), nullptr, false);
        qApp->setStyleSheet(QString());
        qApp->setPalette(QApplication::style()->standardPalette());
        SettingsManager::reset_instance();
        SigninTest::TearDown();
    }

    // The settings dialog as the chat window shows it, with its pages loaded.
    void open(SettingsPage page)
    {
        dialog = std::make_unique<FormAppSettings>(nullptr, &poll);
        dialog->navigation->setCurrentRow(static_cast<int>(page));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        show_chat_window_stand_in();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->label_email->text() == kEmail; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->integrations_add_menu != nullptr; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->integration_connections().size() == 1; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->custom_topup_button->isEnabled(); }, kWaitMs));
    }

    // A translucent window under the settings dialog where the chat window
    // lies, wider and shorter than the dialog: so layered, a dialog over the
    // settings dialog came out of xwd as the settings dialog's pixels.
    void show_chat_window_stand_in()
    {
        chat = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        chat->setAttribute(Qt::WA_TranslucentBackground);
        chat->setStyleSheet(QStringLiteral("background: #2a2a2e;"));
        chat->setAttribute(Qt::WA_StyledBackground);
        chat->setGeometry(dialog->geometry().adjusted(-kChatOverhang, kChatOverhang, kChatOverhang, -kChatOverhang));
        chat->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chat.get()));
        dialog->raise();
        dialog->activateWindow();
    }

    // Opens a window over the settings dialog with `open_window`, hands it
    // to `check` and closes it. Modal windows and menus run their own event
    // loop until closed, so the check runs from a timer inside that loop.
    // False when no window opened.
    bool with_window(const std::function<void()>& open_window, const std::function<void(QWidget*)>& check)
    {
        bool done = false;
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, dialog.get(), [&] {
            QWidget* window = window_over(dialog.get());
            if (!window) {
                return;
            }
            probe.stop();
            check(window);
            close(window);
            done = true;
        });
        probe.start();
        QTimer::singleShot(0, dialog.get(), open_window);
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }

    // Closes the window and waits until the settings dialog is on top again.
    void close(QWidget* window)
    {
        QPointer<QWidget> guard(window);
        if (auto* modal = qobject_cast<QDialog*>(window)) {
            modal->reject();
        } else {
            window->close();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, kWaitMs));
    }

    static constexpr int kChatOverhang = 20;
    TopupStatusPoll poll;
    std::unique_ptr<QWidget> chat;
    std::unique_ptr<FormAppSettings> dialog;
};

TEST_F(SettingsWindowsUnderX11, EveryWindowOfTheSettingsDialogShowsWhatItPainted)
{
    ASSERT_NO_FATAL_FAILURE(open(SettingsPage::Integrations));
    const Json record = dialog->integration_connections().at(0);
    struct Case {
        const char* name;
        QString text;
        std::function<void()> open_window;
    };
    const QList<Case> cases{
        {"catalogue menu", QStringLiteral("PostgreSQL"),
         [this] { dialog->integrations_add_button->button()->showMenu(); }},
        {"new connection", QStringLiteral("Add Jira connection"), [this] { emit dialog->integrations_add_menu->selected(4); }},
        {"edit connection", QStringLiteral("Edit PostgreSQL connection"),
         [this, record] { emit dialog->integrations_cards->editRequested(record); }},
        {"allowed actions", QStringLiteral("Scenarios for Main DB"),
         [this, record] { emit dialog->integrations_cards->actionRequested(QStringLiteral("scenarios"), record); }},
        {"promo failure", QStringLiteral("Promo activation failed"),
         [this] {
             dialog->input_promo_code->setText(QStringLiteral("no-such-code"));
             dialog->activate_promo_button->click();
         }},
        {"telegram code", QStringLiteral("Telegram link"), [this] { dialog->telegram_link_button->click(); }},
        {"custom amount", QStringLiteral("Enter a whole glyph amount."),
         [this] {
             dialog->input_topup_custom_amount->setText(QStringLiteral("lots"));
             dialog->custom_topup_button->click();
         }},
        {"top-up confirmation", QStringLiteral("Payment confirmed."),
         [this] {
             emit poll.ended(QStringLiteral("topup-1"), true, QStringLiteral("Payment confirmed. +1,000 glyphs credited."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = screen_image();
        const bool opened = with_window(c.open_window, [&](QWidget* window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
            EXPECT_TRUE(QTest::qWaitFor([&] { return shows_text(window, c.text); }, kWaitMs))
                << "another window opened";
            double share = 0.0;
            const bool shown =
                QTest::qWaitFor([&] { return (share = shown_share(window, screen_image())) >= kShownShare; }, kWaitMs);
            EXPECT_TRUE(shown) << "the screen shows " << share << " of what the window painted";
            double corners = 0.0;
            const bool clear = QTest::qWaitFor(
                [&] { return (corners = corners_show_through(window, before, screen_image())) >= kShownShare; },
                kWaitMs);
            EXPECT_TRUE(clear) << "the window's transparent corners show " << corners
                               << " of what lies under them, the rest black";
        });
        EXPECT_TRUE(opened) << "nothing opened";
    }
}

TEST_F(SettingsWindowsUnderX11, TheScreenshotScriptShowsADialogLyingOverTheSettingsDialog)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 runs scripts/screenshot";
    ASSERT_NO_FATAL_FAILURE(open(SettingsPage::Account));
    QTemporaryDir folder;
    const QString shot = folder.filePath(QStringLiteral("shot.png"));
    const auto promo_failure = [this] {
        dialog->input_promo_code->setText(QStringLiteral("no-such-code"));
        dialog->activate_promo_button->click();
    };
    const bool opened = with_window(promo_failure, [&](QWidget* window) {
        ASSERT_TRUE(dialog->geometry().contains(window->geometry())) << "the dialog must lie wholly over the settings";
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown_share(window, screen_image()) >= kShownShare; }, kWaitMs));
        QProcess script;
        script.start(python, {QStringLiteral(ZENTROVA_SOURCE_ROOT "/scripts/screenshot"), QStringLiteral("--display"),
                              qEnvironmentVariable("DISPLAY"), shot});
        ASSERT_TRUE(script.waitForFinished(60000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        const QImage picture(shot);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(shown_share(window, picture.convertToFormat(QImage::Format_RGB32)), kShownShare)
            << "the picture does not show the dialog";
    });
    EXPECT_TRUE(opened);
}

} // namespace
