/*
 * Free helpers shared by the diagram widgets. One asks for a save path, forces the extension and
 * confirms overwriting the renamed file. Another writes SVG text through QSaveFile so a failed
 * write leaves any old file in place. The last two flash a temporary label on a button and copy
 * text with that feedback.
 */
#include "ui/components/diagram/mermaid_save_dialog.h"

#include "services/diagram/mermaid_export.h"
#include "services/ui/dialog_service.h"
#include "utils/translation.h"

#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>

std::optional<QString> ask_diagram_save_path(QWidget* parent, const QString& suggested, const QString& extension,
                                             const QString& filter)
{
    DialogService& dialogs = DialogService::instance();
    const QString chosen = dialogs.saveFileName(parent, _(QStringLiteral("Save diagram")), suggested, filter);
    // An empty name from the dialog means it was cancelled.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    const QString path = mermaid_path_with_suffix(chosen, extension);
    // The dialog asked about overwriting `chosen` only; the file that will
    // really be written needs its own answer.
    if (path != chosen && QFileInfo::exists(path)) {
        // The default answer is No, so dismissing the box keeps the existing file.
        const auto answer = dialogs.messageBox(
            parent, QMessageBox::Question, _(QStringLiteral("Save diagram")),
            format_named(_(QStringLiteral("{name} already exists.\nDo you want to replace it?")),
                         {{QStringLiteral("name"), QFileInfo(path).fileName()}}),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            return std::nullopt;
        }
    }
    return path;
}

bool write_diagram_svg(const QString& path, const QString& svg_text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray bytes = svg_text.toUtf8();
    // On a short write, cancelWriting drops the temporary file and leaves the target untouched.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void flash_button_text(QToolButton* button, const QString& text, const QString& restore, int ms)
{
    button->setText(text);
    // The timer's context is the button, and the QPointer also checks that the button is still
    // alive before restoring the text.
    QPointer<QToolButton> guard = button;
    QTimer::singleShot(ms, button, [guard, restore] {
        if (guard) {
            guard->setText(restore);
        }
    });
}

void copy_with_feedback(const QString& text, QToolButton* button, int ms)
{
    // The restore text is whatever the button shows now, so callers must set its resting label
    // first.
    const QString restore = button->text();
    const bool copied = DialogService::instance().copyText(text);
    flash_button_text(button, copied ? _(QStringLiteral("Copied")) : _(QStringLiteral("Failed")), restore, ms);
}
