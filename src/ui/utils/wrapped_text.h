#pragma once
// Plain text broken into lines no wider than a given width: at word
// boundaries where it can, inside a word (an address, a path) where one word
// alone is wider. At most `most_lines` lines; when more would follow, the
// last one ends in an ellipsis.
#include <QStringList>

class QFont;

QStringList wrapped_lines(const QString& text, const QFont& font, int width, int most_lines);
