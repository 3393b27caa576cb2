#include "ui/components/transcript/transcript_layout.h"

#include <QFontDatabase>

// Named faces exist on one platform each; a missing one falls back to a
// proportional face, as a style sheet carries no style hint. The desktop
// knows its fixed-width face.
QFont transcript_monospace_font(double pixel_size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(pixel_size)));
    return font;
}

QString transcript_monospace_css()
{
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    family.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return u'\'' + family + u'\'';
}
