/*
 * Works out what a diagram export produces: a pixel size and a blank image for a PNG, plus a
 * suggested save path. The size routine scales the natural size up, then caps it per edge and by
 * area. The path routines clean the project name, turn the message's send time into a local
 * timestamp and attach a lower-case extension; the suggestion routine falls back to the default
 * path when it gets none.
 */
#include "services/diagram/mermaid_export.h"

#include "core/projects/project_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// Matches runs of reserved file-name characters and of control characters U+0000 to U+001F; each
// run becomes one blank.
const QRegularExpression kNotInFileName(QStringLiteral(R"([<>:"/\\|?*\x{0000}-\x{001F}]+)"));
const QRegularExpression kWhitespaceRun(QStringLiteral(R"(\s+)"));

// Halves go to the even neighbour, as everywhere in the export sizes.
int round_even(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// Strips blanks and dots from both ends only, so inner ones stay: ". a.b ." becomes "a.b".
QString trim_blanks_and_dots(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto trimmed = [](QChar c) { return c == u' ' || c == u'.'; };
    while (begin < end && trimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && trimmed(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Converts to local time and rebuilds the value from the date and time alone, so it carries no
// offset of the source zone.
QDateTime as_local_without_zone(const QDateTime& value)
{
    const QDateTime local = value.toLocalTime();
    return QDateTime(local.date(), local.time());
}

} // namespace

QSize _mermaid_export_size(int width, int height)
{
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    // Example 400x4000: the width becomes max(1200, 1600) = 1600 at scale 4, but the height of
    // 16000 exceeds 8192, so the height is pinned to 8192 and the width becomes 400 × 2.048 ≈ 819.
    int target_width = std::min(std::max(round_even(w * MERMAID_EXPORT_SCALE), MERMAID_EXPORT_MIN_WIDTH),
                                MERMAID_EXPORT_MAX_EDGE);
    double scale = static_cast<double>(target_width) / w;
    int target_height = std::max(1, round_even(h * scale));
    if (target_height > MERMAID_EXPORT_MAX_EDGE) {
        scale = static_cast<double>(MERMAID_EXPORT_MAX_EDGE) / h;
        target_height = MERMAID_EXPORT_MAX_EDGE;
        target_width = std::max(1, round_even(w * scale));
    }
    const qint64 pixels = static_cast<qint64>(target_width) * target_height;
    // The area cap multiplies both sides by the square root of the allowed-to-actual ratio, so the
    // aspect ratio holds; 8192x5461 (from 3000x2000) is scaled by about 0.897.
    if (pixels > MERMAID_EXPORT_MAX_PIXELS) {
        const double factor = std::sqrt(static_cast<double>(MERMAID_EXPORT_MAX_PIXELS) / static_cast<double>(pixels));
        target_width = std::max(1, round_even(target_width * factor));
        target_height = std::max(1, round_even(target_height * factor));
    }
    return {target_width, target_height};
}

QImage _mermaid_export_image(int width, int height, const QColor& background)
{
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    // 192 / 0.0254 ≈ 7559.06, truncated to 7559 dots per metre.
    const int dots_per_metre = static_cast<int>(MERMAID_EXPORT_DPI / 0.0254);
    image.setDotsPerMeterX(dots_per_metre);
    image.setDotsPerMeterY(dots_per_metre);
    return image;
}

QString _sanitize_filename_part(const QString& value, const QString& fallback)
{
    // Example: " a/b.. " trims to "a/b..", the slash becomes a blank and the trailing dots go,
    // giving "a b".
    QString part = value.trimmed();
    part.replace(kNotInFileName, QStringLiteral(" "));
    part.replace(kWhitespaceRun, QStringLiteral(" "));
    part = trim_blanks_and_dots(part);
    return part.isEmpty() ? fallback : part;
}

QString _current_project_name()
{
    const auto& selected = ProjectManager::instance()->selectedProject();
    if (selected && selected->name && !selected->name->isEmpty()) {
        return *selected->name;
    }
    return QStringLiteral("project");
}

QDateTime _message_datetime(const QDateTime& value)
{
    return value.isValid() ? as_local_without_zone(value) : QDateTime::currentDateTime();
}

QDateTime _message_datetime(const QString& value)
{
    QString text = value.trimmed();
    if (text.isEmpty()) {
        return QDateTime::currentDateTime();
    }
    // Every "Z" becomes an explicit "+00:00" offset, and a blank at index 10, between date and
    // time, becomes the ISO "T".
    text.replace(u'Z', QLatin1String("+00:00"));
    if (text.size() > 10 && text[10] == u' ') {
        text[10] = u'T';
    }
    // The millisecond form is tried first, then plain ISO; if both fail, the current time stands
    // in.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!parsed.isValid()) {
        return QDateTime::currentDateTime();
    }
    return as_local_without_zone(parsed);
}

QString mermaid_default_save_path(const QString& project_name, const QVariant& sent_at, const QString& extension)
{
    QString project = _sanitize_filename_part(project_name.isEmpty() ? _current_project_name() : project_name,
                                              QStringLiteral("project"));
    // Inner whitespace becomes underscores, so "My App" turns into "My_App".
    project.replace(kWhitespaceRun, QStringLiteral("_"));
    // A QDateTime is used directly; anything else, an empty QVariant included, goes through its
    // string form, and an empty string yields the current time.
    const QDateTime time = sent_at.typeId() == QMetaType::QDateTime ? _message_datetime(sent_at.toDateTime())
                                                                   : _message_datetime(sent_at.toString());
    // Lower-cased with leading dots stripped, so ".PNG" gives "png"; when nothing is left, png is
    // used.
    QString suffix = extension.toLower();
    while (suffix.startsWith(u'.')) {
        suffix.remove(0, 1);
    }
    if (suffix.isEmpty()) {
        suffix = QStringLiteral("png");
    }
    const QString name = project + QLatin1String("_mermaid_") + time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                         u'.' + suffix;
    // A save dialog that starts in a folder that is not there opens in the
    // program's working folder: without Downloads the home folder serves.
    const QDir home = QDir::home();
    const QString downloads = home.filePath(QStringLiteral("Downloads"));
    return QDir(QFileInfo(downloads).isDir() ? downloads : home.path()).filePath(name);
}

QString mermaid_path_with_suffix(const QString& path, const QString& extension)
{
    // QFileInfo's suffix follows the last dot: "a.SVG" with "svg" stays as it is, "a" becomes
    // "a.svg" and "a.tar.png" becomes "a.tar.svg".
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (suffix.compare(extension, Qt::CaseInsensitive) == 0) {
        return path;
    }
    if (suffix.isEmpty()) {
        return path + u'.' + extension;
    }
    return path.left(path.size() - suffix.size()) + extension;
}

QString mermaid_suggested_save_path(const QString& default_path, const QString& extension)
{
    if (default_path.isEmpty()) {
        // The literal name "project" is passed, so the selected project is not consulted, and the
        // empty QVariant makes the timestamp the current time.
        return mermaid_default_save_path(QStringLiteral("project"), QVariant(), extension);
    }
    return mermaid_path_with_suffix(default_path, extension);
}
