#pragma once
// Cutting message HTML (as the Markdown converter writes it) into the runs
// that get their own widget: ordinary HTML, fenced code and Mermaid blocks.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class SegmentType { Html, Code, Mermaid };

struct MessageSegment {
    SegmentType type = SegmentType::Html;
    // HTML for Html; the raw text, character references resolved, otherwise.
    QString payload;

    bool operator==(const MessageSegment&) const = default;
};

// The fence languages that make a code block a diagram.
inline const QStringList MERMAID_LANGUAGES = {QStringLiteral("mermaid"), QStringLiteral("mmd")};

// The segments of `html_content` in document order; an empty text gives none.
QList<MessageSegment> split_message_html(const QString& html_content);

// HTML5 character references (named, decimal, hexadecimal) resolved.
QString unescape_html(const QString& text);

// The texts of every <p> element, unescaped and trimmed, empty ones dropped.
QStringList paragraph_texts(const QString& html);

struct ScriptDisclosure {
    QString label;
    QString code;
};
// The first shell-script disclosure (a summary with the console marker and
// the link label, directly followed by the script's pre block), if any.
std::optional<ScriptDisclosure> find_script_disclosure(const QString& html);
