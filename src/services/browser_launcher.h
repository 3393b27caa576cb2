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

// What the launcher had done when the answer came: failed, ended cleanly
// (the browser has the link), or still running at the settling time, when
// nobody can tell yet whether a browser will show the link.
enum class BrowserOpening { Failed, Opened, Launching };

// Told when a launcher that answered Launching has ended: true when it ended
// cleanly, false for a browser that started slowly and then refused to run
// (the link never reached a browser).
using BrowserLateEnd = std::function<void(bool ended_cleanly)>;

// The launcher the desktop offers, looked up in the order Qt uses:
// xdg-open, the program that DEFAULT_BROWSER or BROWSER names, then a few
// well-known browsers. None when there is none.
std::optional<BrowserLauncher> find_browser_launcher();

// Starts `launcher` with the link. Failed when it cannot be started or ends
// with a failure; Opened when it ends cleanly; Launching when it still runs
// after `settle` (it then runs on by itself, also past the end of this
// program). A launcher that runs past `settle` is still watched to its end:
// its end is reported through `late_end`, and a failure then is logged.
QCoro::Task<BrowserOpening> run_browser_launcher(BrowserLauncher launcher, QUrl url,
                                                 std::chrono::milliseconds settle = kBrowserLauncherSettle,
                                                 BrowserLateEnd late_end = {});

// The whole opening: the launcher above on X11-style desktops outside a
// sandbox; elsewhere the platform's own opening, which answers truly there
// (and never answers Launching).
QCoro::Task<BrowserOpening> open_in_browser(QUrl url, BrowserLateEnd late_end = {});
