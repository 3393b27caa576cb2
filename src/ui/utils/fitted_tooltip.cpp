/*
 * Builds the text for a tooltip sized to the screen it will show on. screen_area picks that
 * screen, and fitted_tooltip derives a wrap width and a line cap from it and from the tooltip
 * font. wrapped_lines then breaks and cuts the text. The result stays plain unless Qt would take
 * it for markup, in which case it becomes escaped HTML.
 */
#include "ui/utils/fitted_tooltip.h"

#include "ui/utils/wrapped_text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kWidestLine = 640;
constexpr int kMostLines = 24;

QRect screen_area(const QWidget* widget)
{
    const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    // Without any screen a 1024 by 768 area stands in, so the sizes below still come out positive.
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
    // Half the screen width, capped at 640 and never below 20 average characters: a 1920 px screen
    // gives 640, an 800 px one gives 400.
    const int width = std::max(metrics.averageCharWidth() * 20, std::min(kWidestLine, area.width() / 2));
    // A third of the screen height in lines, between 1 and 24: 1080 / 3 / 16 px spacing gives 22
    // lines.
    const int most_lines = std::clamp(area.height() / 3 / std::max(1, metrics.lineSpacing()), 1, kMostLines);

    const QStringList lines = wrapped_lines(text, QToolTip::font(), width, most_lines);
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
