#pragma once
// Marks an English text written into a table for the catalogue
// (scripts/update-catalogues collects every N_ text beside those passed to
// `_`); the code that shows the text passes it through `_` later.
#include <QString>

constexpr const char* N_(const char* text)
{
    return text;
}

inline QString N_(const QString& text)
{
    return text;
}
