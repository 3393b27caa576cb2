#pragma once
// The one way the program shows modal things and reaches the desktop:
// standard dialogs (blocking or awaited), platform message boxes, file
// pickers, menus run with exec, the clipboard and opening URLs.
//
// Tests install a fake (tests/support/fake_dialog_service.h) that answers
// without a nested event loop; the program uses the real one by default.
#include "services/browser_launcher.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QUrl;
class QWidget;
class StandardDialog;

// Puts `text` into a platform message box so that the box stays within any
// screen with its buttons: a head of a few lines, each line cut, long
// addresses breakable; where that leaves anything out, the whole text is
// the box's detailed text, which scrolls.
void set_bounded_message_text(QMessageBox& box, const QString& text);

class DialogService {
public:
    virtual ~DialogService() = default;

    // The service in force: the installed one, else the real one.
    static DialogService& instance();
    // Installs `service` (not owned); nullptr restores the real one.
    static void setInstance(DialogService* service);

    // Shows the dialog application-modal and waits in a nested event loop;
    // true when it ended accepted.
    virtual bool runBlocking(StandardDialog& dialog) = 0;
    // Opens the dialog window-modal and completes when it finishes (false
    // also when the dialog is destroyed first).
    virtual QCoro::Task<bool> runAwaited(StandardDialog& dialog) = 0;

    // Runs one of the program's own modal forms with exec(); its result code.
    virtual int execDialog(QDialog& dialog) = 0;

    // A platform message box; the button the user chose.
    virtual QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) = 0;

    // File pickers; an empty result means the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;

    // Runs the menu at `position` (global); the triggered action or nullptr.
    virtual QAction* execMenu(QMenu& menu, const QPoint& position) = 0;

    virtual void setClipboardText(const QString& text) = 0;
    virtual QString clipboardText() = 0;
    // Puts the text on the clipboard; true only when the clipboard holds it
    // afterwards, so "Copied" is never shown for a clipboard that refused it.
    bool copyText(const QString& text);
    // Opens the URL in the system browser or handler; completes with Failed
    // when no browser could be started or its launcher reported a failure,
    // and with Launching for a launcher still running, whose end then calls
    // `late_end` (never on the caller's stack; guard what it touches).
    virtual QCoro::Task<BrowserOpening> openUrl(QUrl url, BrowserLateEnd late_end) = 0;
    QCoro::Task<BrowserOpening> openUrl(QUrl url) { return openUrl(std::move(url), {}); }
};
