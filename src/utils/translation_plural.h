#pragma once
// A text that counts something ("{count} scenario" / "{count} scenarios"):
// the form the current language uses for `count`. The ids are the English
// singular and plural, written as literals so the catalogue tools find
// them; placeholders are filled afterwards with format_named, as with `_`.
#include <QString>

QString _n(const char* singular, const char* plural, qint64 count);
