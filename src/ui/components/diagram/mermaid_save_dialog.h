#pragma once
// The save steps shared by the diagram widget and its preview: the file
// dialog with the forced extension, and the SVG write.
#include <QString>

#include <optional>

class QToolButton;
class QWidget;

// Asks for a path through the save dialog titled "Save diagram", starting at
// `suggested`; the chosen path gets the `extension`. When that change of
// suffix names a file the dialog did not ask about and it exists, the user
// is asked whether to replace it. Nothing when cancelled or declined.
std::optional<QString> ask_diagram_save_path(QWidget* parent, const QString& suggested, const QString& extension,
                                             const QString& filter);

// Writes the SVG text as UTF-8, replacing the file only once the whole text
// is written; false on any error.
bool write_diagram_svg(const QString& path, const QString& svg_text);

// Shows `text` on the button for `ms` milliseconds, then `restore` (unless
// the button is gone by then).
void flash_button_text(QToolButton* button, const QString& text, const QString& restore, int ms);

// Copies `text` through the dialog service and says on the button whether
// the clipboard took it ("Copied" or "Failed") for `ms` milliseconds.
void copy_with_feedback(const QString& text, QToolButton* button, int ms);
