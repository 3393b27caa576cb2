#pragma once
// The translation function: English text in, text of the current language out.
// Placeholders ("{glyphs} glyphs") are filled after translation with
// format_named.
#include <QString>

#include <initializer_list>
#include <utility>

QString _(const QString& text);

// Replaces each "{name}" of `text` with its value.
QString format_named(const QString& text,
                     std::initializer_list<std::pair<QString, QString>> values);
