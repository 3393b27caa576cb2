#include "ui/components/transcript/transcript_layout.h"

#include <QStringList>

namespace {
const QStringList kMonospaceFamilies = {QStringLiteral("Cascadia Code"), QStringLiteral("JetBrains Mono"),
                                        QStringLiteral("Consolas")};
}

QFont transcript_monospace_font(double pixel_size)
{
    QFont font;
    font.setFamilies(kMonospaceFamilies);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(pixel_size)));
    return font;
}

QString transcript_monospace_css()
{
    return QStringLiteral("'Cascadia Code', 'JetBrains Mono', 'Consolas'");
}
