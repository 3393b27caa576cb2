#pragma once
// Message text to the HTML the transcript shows. Markdown is converted with
// pipe tables on and raw HTML off, so a reply cannot inject markup into the
// views; texts that are not Markdown are escaped.
#include <QString>

// Fenced blocks whose content is a pipe table lose their fences, so the
// table renders as a table instead of as code.
QString unwrap_fenced_table_markdown(const QString& text);
// Markdown (after unwrapping fenced tables) to HTML.
QString markdown_to_html(const QString& text);
// Plain text as HTML: escaped, line breaks kept.
QString plain_text_to_html(const QString& text);
// What a person typed, as HTML that shows it as typed: escaped, with its
// line breaks, blank lines and runs of spaces, long lines still wrapping.
QString typed_text_to_html(const QString& text);
// A tool tip that shows `text` as it is: Qt guesses rich text from the
// content, so outside text is escaped inside an explicit rich-text paragraph.
QString plain_text_tooltip(const QString& text);
