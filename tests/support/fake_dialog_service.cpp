/*
 * Replaces the dialog service for as long as an instance lives, recording each request in public
 * lists and answering it from the matching queue instead of showing anything. Construction
 * installs the fake and remembers the fake it replaced, so fakes can stack and destruction
 * reinstalls the earlier one. Standard dialogs from both the blocking and awaited paths go through
 * answer(), which checks the requested tool boxes and then clicks a button. URL openings can be
 * parked on one-shot waits until release_urls() lets them finish.
 */
#include "support/fake_dialog_service.h"

#include "ui/components/standard_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>

namespace {

// The fake installed most recently; the constructor reads it so that a later fake can put this one
// back.
DialogService* g_current_fake = nullptr;

}  // namespace

FakeDialogService::FakeDialogService() : previous_(g_current_fake)
{
    g_current_fake = this;
    DialogService::setInstance(this);
}

FakeDialogService::~FakeDialogService()
{
    g_current_fake = previous_;
    // Reinstalls the fake that was current at construction, which gives the right result only when
    // fakes end in the reverse order of their creation.
    DialogService::setInstance(previous_);
}

bool FakeDialogService::answer(StandardDialog& dialog, bool awaited)
{
    // Filled before the dialog is answered, so it holds the buttons and tools as they were
    // offered; `accepted` is set last.
    Shown record{dialog.text(), dialog.detailedText(), {}, dialog.toolIds(), awaited, false};
    for (const DialogButtonInfo& info : dialog.buttonInfos()) {
        record.buttons.append(info.title);
    }
    // With the queue empty, a default Answer checks nothing and asks for rejection.
    const Answer reply = answers.isEmpty() ? Answer{} : answers.takeFirst();
    for (const QString& id : reply.check_tools) {
        if (QCheckBox* box = dialog.toolWidget(id)) {
            box->setChecked(true);
        }
    }
    // If no button of the wanted role could be clicked, the dialog is closed as rejected, so even
    // an accepting answer yields false when the accepting button cannot be clicked.
    const bool clicked = dialog.clickFirst(reply.accept ? DialogResult::Accepted : DialogResult::Rejected);
    if (!clicked) {
        dialog.done(QDialog::Rejected);
    }
    record.accepted = dialog.result() == QDialog::Accepted;
    shown.append(record);
    return record.accepted;
}

bool FakeDialogService::runBlocking(StandardDialog& dialog)
{
    return answer(dialog, false);
}

QCoro::Task<bool> FakeDialogService::runAwaited(StandardDialog& dialog)
{
    // Finishes without suspending; it differs from runBlocking only in the recorded `awaited`
    // flag.
    co_return answer(dialog, true);
}

int FakeDialogService::execDialog(QDialog& dialog)
{
    dialogs_run.append(dialog.objectName());
    if (on_exec_dialog) {
        return on_exec_dialog(dialog);
    }
    // Without a handler the form is closed as rejected, so its result matches the return value.
    dialog.done(QDialog::Rejected);
    return QDialog::Rejected;
}

QMessageBox::StandardButton FakeDialogService::messageBox(QWidget*, QMessageBox::Icon, const QString& title,
                                                          const QString& text, QMessageBox::StandardButtons,
                                                          QMessageBox::StandardButton default_button)
{
    message_boxes.append(text);
    message_box_titles.append(title);
    // Runs after the box is recorded, so the callback already sees it in message_boxes and
    // message_box_titles.
    if (while_open) {
        while_open();
    }
    return message_box_answers.isEmpty() ? default_button : message_box_answers.takeFirst();
}

QString FakeDialogService::next_file()
{
    return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
}

QString FakeDialogService::openFileName(QWidget*, const QString& caption, const QString&, const QString&)
{
    file_captions.append(caption);
    return next_file();
}

QStringList FakeDialogService::openFileNames(QWidget*, const QString& caption, const QString&, const QString&)
{
    file_captions.append(caption);
    return files_answers.isEmpty() ? QStringList() : files_answers.takeFirst();
}

QString FakeDialogService::saveFileName(QWidget*, const QString& caption, const QString&, const QString&)
{
    file_captions.append(caption);
    return next_file();
}

QString FakeDialogService::existingDirectory(QWidget*, const QString& caption, const QString& dir)
{
    file_captions.append(caption);
    file_dirs.append(dir);
    return next_file();
}

QAction* FakeDialogService::execMenu(QMenu& menu, const QPoint&)
{
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts.append(action->text());
    }
    menus_shown.append(texts);
    if (while_open) {
        while_open();
    }
    // An empty queue plays a dismissed menu: nothing is triggered and the result is null.
    if (menu_answers.isEmpty()) {
        return nullptr;
    }
    const QString wanted = menu_answers.takeFirst();
    for (QAction* action : menu.actions()) {
        // A disabled action with the wanted text is skipped, as a user could not pick it; with no
        // enabled match the result is null.
        if (action->text() == wanted && action->isEnabled()) {
            action->trigger();
            return action;
        }
    }
    return nullptr;
}

void FakeDialogService::setClipboardText(const QString& text)
{
    clipboard = text;
}

QString FakeDialogService::clipboardText()
{
    return clipboard;
}

QCoro::Task<BrowserOpening> FakeDialogService::openUrl(QUrl url, BrowserLateEnd late_end)
{
    opened_urls.append(url);
    // Stored even for openings that will fail, so late_ends stays index-aligned with opened_urls.
    late_ends.append(std::move(late_end));
    if (hold_urls) {
        // Each held opening gets its own one-shot, shared between the vector and this coroutine,
        // so clearing the vector does not free a wait still in progress.
        auto held = std::make_shared<async_detail::OneShot<void>>();
        held_urls_.push_back(held);
        co_await held->wait();
    }
    // Read only after any hold ends, so a test may change urls_open or urls_launching while
    // openings wait.
    if (!urls_open) {
        co_return BrowserOpening::Failed;
    }
    co_return urls_launching ? BrowserOpening::Launching : BrowserOpening::Opened;
}

void FakeDialogService::release_urls()
{
    // The list is emptied before anyone is woken, so an opening started during release is held
    // until the next call.
    for (const auto& held : std::exchange(held_urls_, {})) {
        held->setValue({});
    }
}
