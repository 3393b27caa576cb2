#pragma once
// The request templates of the desktop HTTP action, filled with the values
// the assistant chose: "{name}" placeholders replaced in one pass (a value
// that itself holds a placeholder is left as it is), each value encoded for
// where it lands:
//   - path: percent-encoded in full ("/" too), and "." and ".." segments refused;
//   - query text: form-encoded;
//   - body: a string that is only a placeholder takes the value with its JSON
//     type (a number stays a number); inside longer text, the value's text.
// Rendering fails with TemplateError for unsafe values and over-long output.
#include "core/integrations/database_connection.h"  // form_encode: query keys and values
#include "utils/json.h"

#include <QString>

#include <stdexcept>

class TemplateError : public std::runtime_error
{
public:
    explicit TemplateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

enum class TemplateContext { Text, Path, Query };

// Most characters one rendered template may produce.
constexpr qsizetype MAX_RENDERED_TEMPLATE_CHARS = 1000000;

// A parameter's text: null as empty, text unchanged, whole numbers in
// decimal, booleans "True"/"False", anything else as JSON text.
QString template_value_text(const Json& value);

QString _render_template_string(const QString& template_text, const Json& parameters,
                                TemplateContext context = TemplateContext::Text);
// Texts rendered (a lone placeholder keeping its value's type), arrays and
// objects (keys too) rendered member by member, other values unchanged.
Json _render_template_value(const Json& value, const Json& parameters);

// The value at a dotted path ("a.0.b"; negative indexes count from the end);
// null where a step meets a missing member or a plain value. A step that is
// not a whole number on an array, or an index outside it, raises TemplateError.
Json _extract_result_value(const Json& value, const QString& path);
