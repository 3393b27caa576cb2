/*
 * Fills "{name}" placeholders in request templates and reads values back out of answers by dotted
 * path. _render_template_string scans the template once and copies the text between matches. It
 * replaces each placeholder whose name is a parameter with that parameter's text from
 * template_value_text, encoded by encode for the context; names without a parameter stay as
 * written. _render_template_value walks a JSON body the same way, and _extract_result_value walks
 * a result to the member a path names.
 */
#include "core/integrations/request_templates.h"

#include "core/integrations/integration_action_support.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// "{name}" where name holds no braces or blanks.
const QRegularExpression& placeholder()
{
    // Static, so it is compiled once; capture 1 is the name, so "{user id}" with a blank is not a
    // placeholder.
    static const QRegularExpression pattern(QStringLiteral("\\{([^{}\\s]+)\\}"));
    return pattern;
}

QString encode(const QString& value, TemplateContext context)
{
    switch (context) {
    case TemplateContext::Path: {
        // Checked before encoding because percent-encoding leaves "." unchanged, so a value of "."
        // or ".." would otherwise land in the path as a segment of its own.
        if (value == QLatin1String(".") || value == QLatin1String("..")) {
            throw TemplateError(QStringLiteral("path value '%1' is not allowed").arg(value));
        }
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    case TemplateContext::Query:
        return form_encode(value);
    case TemplateContext::Text:
        // Text values go in as they are, with no encoding.
        break;
    }
    return value;
}

void check_length(qsizetype length)
{
    // Called after every substitution, so a template that grows too large stops early rather than
    // after it is fully built.
    if (length > MAX_RENDERED_TEMPLATE_CHARS) {
        throw TemplateError(
            QStringLiteral("rendered template is longer than %1 characters").arg(MAX_RENDERED_TEMPLATE_CHARS));
    }
}

}  // namespace

QString template_value_text(const Json& value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // Booleans are capitalized, so true renders as "True".
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.is_number_integer() || value.is_number_unsigned()) return QString::fromStdString(value.dump());
    // Floating-point numbers, arrays and objects all reach this line.
    return action_json_text(value);
}


QString _render_template_string(const QString& template_text, const Json& parameters, TemplateContext context)
{
    // An empty template gives an empty string without scanning.
    if (template_text.isEmpty()) {
        return {};
    }
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = placeholder().globalMatch(template_text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const std::string key = match.captured(1).toStdString();
        // The `last` position is not moved, so the untouched placeholder is copied along with the
        // next stretch of text: "/u/{id}/{x}" with {"id":7} renders as "/u/7/{x}".
        if (!parameters.is_object() || !parameters.contains(key)) {
            continue;  // stays in the text
        }
        out += QStringView(template_text).mid(last, match.capturedStart() - last);
        // The iterator runs over template_text and not over out, so a placeholder inside a
        // substituted value is never expanded.
        out += encode(template_value_text(parameters[key]), context);
        last = match.capturedEnd();
        check_length(out.size());
    }
    out += QStringView(template_text).mid(last);
    check_length(out.size());
    // This checks the whole result, so dot segments written in the template itself are refused
    // too: "/a/../b" throws even with no placeholders.
    if (context == TemplateContext::Path) {
        for (const QString& segment : out.split(u'/')) {
            if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
                throw TemplateError(QStringLiteral("path segment '%1' is not allowed").arg(segment));
            }
        }
    }
    return out;
}

Json _render_template_value(const Json& value, const Json& parameters)
{
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        // match() finds the first placeholder; the next condition also requires it to span the
        // whole text. With n=5, "{n}" returns the number 5, while "id-{n}" returns the string
        // "id-5".
        const QRegularExpressionMatch whole = placeholder().match(text);
        if (whole.hasMatch() && whole.capturedStart() == 0 && whole.capturedLength() == text.size() &&
            parameters.is_object() && parameters.contains(whole.captured(1).toStdString())) {
            return parameters[whole.captured(1).toStdString()];
        }
        return _render_template_string(text, parameters).toStdString();
    }
    if (value.is_array()) {
        Json rendered = Json::array();
        for (const Json& entry : value) rendered.push_back(_render_template_value(entry, parameters));
        return rendered;
    }
    if (value.is_object()) {
        Json rendered = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Keys are rendered as plain text; two keys that render to the same text become one
            // member, and the one rendered last wins.
            const QString key = _render_template_string(QString::fromStdString(it.key()), parameters);
            rendered[key.toStdString()] = _render_template_value(it.value(), parameters);
        }
        return rendered;
    }
    return value;
}

Json _extract_result_value(const Json& value, const QString& path)
{
    const Json* current = &value;
    static const Json null_value;
    // Empty pieces are skipped, so "a..b" reads like "a.b", and an empty path returns the whole
    // value.
    for (const QString& raw : path.split(u'.')) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty()) continue;
        if (current->is_object()) {
            const auto found = current->find(piece.toStdString());
            // A missing key continues on a shared null; the next step then meets a plain value and
            // returns null.
            current = found == current->end() ? &null_value : &*found;
        } else if (current->is_array()) {
            static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
            if (!whole.match(piece).hasMatch()) {
                throw TemplateError(QStringLiteral("invalid literal for int() with base 10: '%1'").arg(piece));
            }
            // On an array of size 3, "-1" becomes index 2, while "-4" becomes -1 and throws.
            qint64 index = piece.toLongLong();
            const qint64 size = qint64(current->size());
            if (index < 0) index += size;
            if (index < 0 || index >= size) {
                throw TemplateError(QStringLiteral("list index out of range"));
            }
            current = &(*current)[size_t(index)];
        } else {
            // A step into a string, number, boolean or null ends the walk with null.
            return nullptr;
        }
    }
    return *current;
}
