#pragma once
// The save steps shared by the diagram widget and its preview: the file
// dialog with the forced extension, and the SVG write.
#include <QString>

#include <optional>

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
