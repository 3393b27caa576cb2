#pragma once
// Opens a link in the desktop's web browser and tells whether it opened.
// Qt's own opening on X11 desktops answers as soon as it has started a
// launcher process, so a launcher without a browser behind it (xdg-open
// finding none, a BROWSER naming a program that fails) still looked like
// success; here the launcher's own exit decides.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

struct BrowserLauncher {
    QString program;
    // Given before the link, which always comes last.
    QStringList arguments;
};

// A launcher still running this long after it started is taken, for the
// time being, to be the browser itself, shown in the foreground.
inline constexpr std::chrono::milliseconds kBrowserLauncherSettle{3000};

// Told when a launcher that was still running at the settling time ends
// with a failure after all (a browser that starts slowly and then refuses
// to run): the link the caller took for opened never reached a browser.
using BrowserLateFailure = std::function<void()>;

// The launcher the desktop offers, looked up in the order Qt uses:
// xdg-open, the program that DEFAULT_BROWSER or BROWSER names, then a few
// well-known browsers. None when there is none.
std::optional<BrowserLauncher> find_browser_launcher();

// Starts `launcher` with the link. False when it cannot be started or ends
// with a failure; true when it ends cleanly or still runs after `settle`
// (it then runs on by itself, also past the end of this program). A
// launcher that runs past `settle` is still watched to its end: a failure
// then is logged and reported through `late_failure`.
QCoro::Task<bool> run_browser_launcher(BrowserLauncher launcher, QUrl url,
                                       std::chrono::milliseconds settle = kBrowserLauncherSettle,
                                       BrowserLateFailure late_failure = {});

// The whole opening: the launcher above on X11-style desktops outside a
// sandbox; elsewhere the platform's own opening, which answers truly there
// (and never reports a late failure).
QCoro::Task<bool> open_in_browser(QUrl url, BrowserLateFailure late_failure = {});
