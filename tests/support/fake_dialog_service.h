#pragma once
// A DialogService for tests: records what would have been shown and answers
// from queues, without any nested event loop. Installed for its lifetime.
//
//   FakeDialogService dialogs;
//   dialogs.answers.append({.accept = true, .check_tools = {"terms"}});
//   ... code under test calls StandardDialog::ask(...) ...
//   EXPECT_EQ(dialogs.shown.first().text, "Remove the project?");
#include "services/ui/dialog_service.h"

#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

#include "utils/async/one_shot.h"

#include <functional>
#include <memory>
#include <vector>

class FakeDialogService : public DialogService {
public:
    // How the next standard dialog is answered: the listed check boxes are
    // checked first, then the first accepting button is clicked when
    // `accept` (only if the dialog lets it be clicked), else the first
    // rejecting one.
    struct Answer {
        bool accept = false;
        QStringList check_tools;
    };

    struct Shown {
        QString text;
        QString detailed_text;
        QStringList buttons;
        QStringList tools;
        bool awaited = false;
        bool accepted = false;
    };

    FakeDialogService();
    ~FakeDialogService() override;
    FakeDialogService(const FakeDialogService&) = delete;
    FakeDialogService& operator=(const FakeDialogService&) = delete;

    // Standard dialogs: answered in order; with none left, rejected.
    QList<Answer> answers;
    QList<Shown> shown;

    // Message boxes: answered in order; with none left, the default button.
    QList<QMessageBox::StandardButton> message_box_answers;
    QStringList message_boxes;
    QStringList message_box_titles;

    // The program's own forms run with exec: their object names, in order.
    // `on_exec_dialog` plays the user (it may show the form and wait on
    // conditions) and gives the result; without it the form is rejected.
    QStringList dialogs_run;
    std::function<int(QDialog&)> on_exec_dialog;

    // File pickers: answered in order; with none left, cancelled (empty).
    QStringList file_answers;
    QList<QStringList> files_answers;
    QStringList file_captions;
    // The folder each file or folder chooser was asked to open in.
    QStringList file_dirs;

    // Menus: the text of the action to trigger; none left, nothing chosen.
    QStringList menu_answers;
    QList<QStringList> menus_shown;

    // Plays a user who leaves a menu or message box up for a while: runs
    // while it would be shown, before the answer is taken (it may drive
    // timers and wait on conditions, as the real nested event loop would).
    std::function<void()> while_open;

    QString clipboard;
    // Every URL asked to open. An opening answers Opened, Failed when
    // `urls_open` is false (no browser on this desktop), Launching when
    // `urls_launching` is set (a launcher still running at the settling
    // time); with `hold_urls` the answers wait for release_urls(), as a
    // launcher that takes its time.
    QList<QUrl> opened_urls;
    bool urls_open = true;
    bool urls_launching = false;
    bool hold_urls = false;
    void release_urls();
    // What each opening would call when its launcher, having answered
    // Launching, ends; in the order of `opened_urls`.
    QList<BrowserLateEnd> late_ends;

    bool runBlocking(StandardDialog& dialog) override;
    QCoro::Task<bool> runAwaited(StandardDialog& dialog) override;
    int execDialog(QDialog& dialog) override;
    QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton default_button) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    QAction* execMenu(QMenu& menu, const QPoint& position) override;
    void setClipboardText(const QString& text) override;
    QString clipboardText() override;
    using DialogService::openUrl;
    QCoro::Task<BrowserOpening> openUrl(QUrl url, BrowserLateEnd late_end) override;

private:
    bool answer(StandardDialog& dialog, bool awaited);
    QString next_file();
    DialogService* previous_;
    std::vector<std::shared_ptr<async_detail::OneShot<void>>> held_urls_;
};
