/*
 * Implements the real dialog service. Each modal run first asks ModalRuns whether the owner is
 * ending and shows nothing if so. It then wraps exec in a ModalRuns scope and reports a cancel
 * when the scope ended during the run, even if exec said Accepted. Awaited dialogs open
 * window-modal and resume through a watcher that also fires when the dialog is destroyed.
 * instance() gives an installed service when one is set, else a static real one. Message boxes get
 * a bounded plain-text head, with the whole text in their details.
 */
#include "services/ui/dialog_service.h"

#include "services/browser_launcher.h"
#include "services/ui/modal_runs.h"
#include "ui/components/standard_dialog.h"
#include "ui/utils/file_dialog_fit.h"
#include "utils/text_head.h"

#include <QAction>
#include <QClipboard>
#include <QCoroSignal>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {

// Turns "the dialog finished" and "the dialog was destroyed first" into one
// signal on an object that outlives neither the awaiting coroutine nor its
// connections: when the coroutine ends, the watcher and its links go.
class DialogFinishWatcher : public QObject {
    Q_OBJECT
public:
    // Both connections hang on the watcher, so deleting it with the coroutine drops them. A dialog
    // destroyed before it finishes reads as Rejected.
    explicit DialogFinishWatcher(QDialog* dialog)
    {
        connect(dialog, &QDialog::finished, this, &DialogFinishWatcher::done);
        connect(dialog, &QObject::destroyed, this, [this] { emit done(QDialog::Rejected); });
    }

signals:
    void done(int code);
};

// What QFileDialog's static functions do, with Qt's own dialog fitted to
// its columns before it is shown, and the run known so that a window's end
// can close it; the chosen paths, none when cancelled.
QStringList run_file_dialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QFileDialog::AcceptMode accept, QFileDialog::FileMode mode)
{
    // Nothing is shown for an ending parent; the empty list reads as a cancel.
    if (ModalRuns::ending(parent)) {
        return {};
    }
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(accept);
    dialog.setFileMode(mode);
    // Directory mode alone still lists files in Qt's own dialog; ShowDirsOnly hides them.
    if (mode == QFileDialog::Directory) {
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    }
    fit_file_dialog(dialog);
    const ModalRuns::Scope run(&dialog);
    // A run whose scope ended counts as cancelled, whatever exec returned.
    if (dialog.exec() != QDialog::Accepted || run.ended()) {
        return {};
    }
    return dialog.selectedFiles();
}

// What a message box shows of its text: a few lines, a long sentence whole,
// no more in all than a small screen holds beside the buttons.
constexpr int kMessageHeadLines = 12;
constexpr int kMessageLineChars = 300;
constexpr int kMessageChars = 900;
// The first three bound text_head's lines, characters per line and total characters; this one goes
// to with_break_opportunities.
constexpr int kMessageUnbrokenRun = 32;

class RealDialogService final : public DialogService {
public:
    bool runBlocking(StandardDialog& dialog) override
    {
        if (ModalRuns::ending(&dialog)) {
            return false;
        }
        // Application-modal blocks every window during the nested loop, unlike runAwaited's
        // window-modal open.
        dialog.setWindowModality(Qt::ApplicationModal);
        const ModalRuns::Scope run(&dialog);
        return dialog.exec() == QDialog::Accepted && !run.ended();
    }

    QCoro::Task<bool> runAwaited(StandardDialog& dialog) override
    {
        if (ModalRuns::ending(&dialog)) {
            co_return false;
        }
        // Made before open(), so no finish or destruction is missed. It goes when the coroutine
        // ends.
        auto watcher = std::make_unique<DialogFinishWatcher>(&dialog);
        dialog.open();  // window-modal, returns at once
        // A dialog deleted mid-wait gives Rejected here, so the task completes with false.
        const int code = co_await qCoro(watcher.get(), &DialogFinishWatcher::done);
        co_return code == QDialog::Accepted;
    }

    int execDialog(QDialog& dialog) override
    {
        if (ModalRuns::ending(&dialog)) {
            return QDialog::Rejected;
        }
        const ModalRuns::Scope run(&dialog);
        const int code = dialog.exec();
        // Rejected replaces the dialog's own code when the scope ended the run.
        return run.ended() ? int(QDialog::Rejected) : code;
    }

    QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton default_button) override
    {
        if (ModalRuns::ending(parent)) {
            return QMessageBox::NoButton;
        }
        // The text starts empty and is set below, which also forces plain format.
        QMessageBox box(icon, title, QString(), buttons, parent);
        set_bounded_message_text(box, text);
        box.setDefaultButton(default_button);
        const ModalRuns::Scope run(&box);
        const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
        // NoButton, never a chosen button, reports a run ended by its window.
        return run.ended() ? QMessageBox::NoButton : chosen;
    }

    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        // value(0) turns a cancelled, empty list into an empty string.
        return run_file_dialog(parent, caption, dir, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile)
            .value(0);
    }

    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override
    {
        return run_file_dialog(parent, caption, dir, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
    }

    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        return run_file_dialog(parent, caption, dir, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile).value(0);
    }

    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override
    {
        return run_file_dialog(parent, caption, dir, QString(), QFileDialog::AcceptOpen, QFileDialog::Directory)
            .value(0);
    }

    QAction* execMenu(QMenu& menu, const QPoint& position) override
    {
        if (ModalRuns::ending(&menu)) {
            return nullptr;
        }
        const ModalRuns::Scope run(&menu);
        QAction* chosen = menu.exec(position);
        // A run ended by its scope reads as no action chosen.
        return run.ended() ? nullptr : chosen;
    }

    void setClipboardText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }

    QString clipboardText() override { return QGuiApplication::clipboard()->text(); }

    QCoro::Task<BrowserOpening> openUrl(QUrl url, BrowserLateEnd late_end) override
    {
        return open_in_browser(std::move(url), std::move(late_end));
    }
};

// Set by setInstance and not owned; null means the static real service.
DialogService* g_installed = nullptr;

}  // namespace

void set_bounded_message_text(QMessageBox& box, const QString& text)
{
    // Message texts can carry server errors and the assistant's parameters:
    // never interpret them.
    box.setTextFormat(Qt::PlainText);
    // head.cut tells whether text_head left anything out.
    const TextHead head = text_head(text, kMessageHeadLines, kMessageLineChars, kMessageChars);
    box.setText(with_break_opportunities(head.shown, kMessageUnbrokenRun));
    // Only a cut text carries the full version, which scrolls, as detailed text.
    box.setDetailedText(head.cut ? text : QString());
}

bool DialogService::copyText(const QString& text)
{
    setClipboardText(text);
    // Reading back catches a clipboard that did not take the text. A refused set leaves other
    // content, so the result is false.
    return clipboardText() == text;
}

DialogService& DialogService::instance()
{
    static RealDialogService real;
    // The real service is built on the first call even while a fake is installed.
    return g_installed != nullptr ? *g_installed : real;
}

void DialogService::setInstance(DialogService* service)
{
    g_installed = service;
}

#include "dialog_service.moc"
