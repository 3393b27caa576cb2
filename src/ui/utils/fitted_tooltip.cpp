#include "ui/utils/fitted_tooltip.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kWidestLine = 640;
constexpr int kMostLines = 24;
const QString kEllipsis = QStringLiteral("…");

QRect screen_area(const QWidget* widget)
{
    const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

QString fitted_tooltip(const QString& text, const QWidget* widget)
{
    if (text.isEmpty()) {
        return {};
    }
    const QRect area = screen_area(widget);
    const QFontMetrics metrics(QToolTip::font());
    const int width = std::max(metrics.averageCharWidth() * 20, std::min(kWidestLine, area.width() / 2));
    const int most_lines = std::clamp(area.height() / 3 / std::max(1, metrics.lineSpacing()), 1, kMostLines);

    QStringList lines;
    bool cut = false;
    const QStringList paragraphs = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    for (const QString& paragraph : paragraphs) {
        if (lines.size() == most_lines) {
            cut = true;
            break;
        }
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, QToolTip::font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (lines.size() == most_lines) {
                cut = true;
                break;
            }
            line.setLineWidth(width);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            // The blank a line was broken at belongs to neither line.
            if (line.textStart() + line.textLength() < paragraph.size()) {
                while (!part.isEmpty() && part.back().isSpace()) {
                    part.chop(1);
                }
            }
            lines << part;
        }
        layout.endLayout();
        if (cut) {
            break;
        }
    }
    if (cut) {
        // The last line says that more follows.
        QString& last = lines.last();
        last = metrics.elidedText(last, Qt::ElideRight, width - metrics.horizontalAdvance(kEllipsis));
        if (!last.endsWith(kEllipsis)) {
            last += kEllipsis;
        }
    }
    const QString plain = lines.join(u'\n');
    if (!Qt::mightBeRichText(plain)) {
        return plain;
    }
    // Text the tooltip would take for markup is escaped; the lines are cut
    // to width already and must not wrap again.
    QStringList escaped;
    for (const QString& line : lines) {
        escaped << line.toHtmlEscaped();
    }
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}
