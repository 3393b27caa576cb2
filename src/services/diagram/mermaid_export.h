#pragma once
// The export rules of chat diagrams: the size and resolution of a PNG, and
// the file name the save dialog suggests (project, "_mermaid_", the
// message's local time).
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>

inline constexpr double MERMAID_EXPORT_SCALE = 3.0;
inline constexpr int MERMAID_EXPORT_MIN_WIDTH = 1600;
inline constexpr int MERMAID_EXPORT_MAX_EDGE = 8192;
inline constexpr qint64 MERMAID_EXPORT_MAX_PIXELS = 36'000'000;
inline constexpr int MERMAID_EXPORT_DPI = 192;

// Three times the natural width, at least 1600 wide, at most 8192 a side and
// 36 million pixels in all; the aspect ratio kept.
QSize _mermaid_export_size(int width, int height);

// A blank ARGB32 premultiplied image of that size filled with `background`,
// marked 192 dpi.
QImage _mermaid_export_image(int width, int height, const QColor& background);

// The value without characters that file names may not hold, runs of blanks
// made one, blanks and dots trimmed; `fallback` when nothing is left.
QString _sanitize_filename_part(const QString& value, const QString& fallback);

// The selected project's name, else "project".
QString _current_project_name();

// An ISO 8601 time text ("Z" allowed) as local time; the current local time
// for a blank or unreadable text.
QDateTime _message_datetime(const QString& value);
QDateTime _message_datetime(const QDateTime& value);

// ~/Downloads/<project>_mermaid_<YYYY-MM-DD_HH-MM-SS>.<extension>, or that
// name in the home folder when there is no Downloads folder. An empty project
// name means the selected project's.
QString mermaid_default_save_path(const QString& project_name, const QVariant& sent_at,
                                  const QString& extension = QStringLiteral("png"));

// `path` with its suffix replaced by `.extension` (letter case ignored when
// it already is that), or the suffix appended when it has none.
QString mermaid_path_with_suffix(const QString& path, const QString& extension);

// The path with the extension of `default_path` replaced (suggestions of the
// preview's save dialogs); without a default path, a fresh default name.
QString mermaid_suggested_save_path(const QString& default_path, const QString& extension);
