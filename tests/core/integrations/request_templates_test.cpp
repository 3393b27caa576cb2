/*
 * Tests the request template helpers and the frontend tool runner's integer reader with tables of
 * inputs and expected outputs. String rendering is checked per context (text, path, query) for
 * missing, null and non-string values, escaping and single-pass substitution. Value rendering is
 * checked for keeping JSON types, result paths for indexing and failures, and _safe_int for
 * parsing and clamping.
 */
#include "core/integrations/request_templates.h"
#include "core/message_handler/frontend_tool_runner.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestTemplates, StringsAreFilledInOnePass)
{
    // "repo" is null and renders as nothing, false renders as "False", and the value of "a" looks
    // like a placeholder itself, which shows whether output is scanned again.
    const Json parameters = {{"owner", "o"}, {"repo", nullptr}, {"n", 7}, {"flag", false}, {"a", "{b}"}, {"b", "B"}};
    struct Case {
        const char* template_text;
        TemplateContext context;
        const char* expected;
    };
    // A placeholder with no parameter, such as {unknown}, stays literal. In Path and Query
    // contexts only the inserted value "{b}" has its braces encoded; literal text such as "x/" and
    // "q=" is left as written.
    const Case cases[] = {
        {"repos/{owner}/{repo}", TemplateContext::Text, "repos/o/"},
        {"{n}-{flag}-{unknown}", TemplateContext::Text, "7-False-{unknown}"},
        {"{a}{b}", TemplateContext::Text, "{b}B"},  // a value's placeholder is not filled again
        {"", TemplateContext::Text, ""},
        {"x/{a}", TemplateContext::Path, "x/%7Bb%7D"},
        {"q={a}&r={owner}", TemplateContext::Query, "q=%7Bb%7D&r=o"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_render_template_string(QString::fromUtf8(c.template_text), parameters, c.context),
                  QString::fromUtf8(c.expected))
            << c.template_text;
    }
    // In a path, space becomes %20, and slash, ? and # are encoded, so a value cannot add segments
    // or start a query; é becomes its two UTF-8 bytes %C3%A9.
    EXPECT_EQ(_render_template_string(QStringLiteral("p/{v}"), Json{{"v", "a b/c?d#é"}}, TemplateContext::Path),
              QStringLiteral("p/a%20b%2Fc%3Fd%23%C3%A9"));
    // In a query, space becomes + and & and = are encoded, so a value cannot start another
    // parameter.
    EXPECT_EQ(_render_template_string(QStringLiteral("{v}"), Json{{"v", "a b&c=d"}}, TemplateContext::Query),
              QStringLiteral("a+b%26c%3Dd"));
    // A ".." segment in a path template throws even when the template has no placeholders.
    EXPECT_THROW(_render_template_string(QStringLiteral("a/../b"), Json::object(), TemplateContext::Path),
                 TemplateError);
}

TEST(RequestTemplates, ValuesKeepTheirTypes)
{
    const Json parameters = {{"count", 5}, {"on", true}, {"list", {1, 2}}, {"name", "x"}};
    // A string that is exactly one placeholder takes the parameter's JSON type (5, true, [1, 2]),
    // while one inside other text renders as text ("n=5"). Keys are rendered too ("{name}" becomes
    // "x"), array elements one by one, non-strings are kept, and unknown placeholders stay
    // literal.
    const Json rendered = _render_template_value(
        {{"count", "{count}"}, {"on", "{on}"}, {"list", "{list}"}, {"label", "n={count}"}, {"{name}", {"{name}", 3, nullptr}},
         {"missing", "{missing}"}},
        parameters);
    EXPECT_EQ(rendered, Json::parse(R"({"count": 5, "on": true, "list": [1, 2], "label": "n=5",
                                        "x": ["x", 3, null], "missing": "{missing}"})"));
}

TEST(RequestTemplates, ResultPaths)
{
    // The value is {"a": [{"b": 1}]}.
    const Json value = {{"a", Json::array({{{"b", 1}}})}};
    EXPECT_EQ(_extract_result_value(value, QStringLiteral("a.0.b")), Json(1));
    // A negative index counts from the end, so -1 in a one-element array selects element 0.
    EXPECT_EQ(_extract_result_value(value, QStringLiteral("a.-1.b")), Json(1));
    // Stepping into a scalar (1 here, "text" below) yields null instead of throwing.
    EXPECT_EQ(_extract_result_value(value, QStringLiteral("a.0.b.c")), Json());
    // The empty segments of ".." are skipped, so the whole value comes back.
    EXPECT_EQ(_extract_result_value(value, QStringLiteral("..")), value);
    EXPECT_EQ(_extract_result_value(Json("text"), QStringLiteral("a")), Json());
    // A non-numeric segment on an array, or index 3 in a one-element array, throws TemplateError.
    EXPECT_THROW(_extract_result_value(value, QStringLiteral("a.x")), TemplateError);
    EXPECT_THROW(_extract_result_value(value, QStringLiteral("a.3")), TemplateError);
}

TEST(RequestTemplates, SafeIntReadsWholeNumbersOnly)
{
    struct Case {
        Json value;
        qint64 expected;
    };
    // 100 is the fallback and 1..1000 the range. "7" parses to 7, while "7.5" is not whole and
    // falls back to 100. 5000 clamps to 1000 and 0 to 1. " -3 " is trimmed, parsed, then clamped
    // to 1. true reads as 1, the number 12.9 truncates to 12, and null falls back to 100.
    const Case cases[] = {{"7", 7}, {"7.5", 100}, {5000, 1000}, {0, 1}, {" -3 ", 1}, {true, 1}, {12.9, 12}, {nullptr, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(FrontendToolRunner::_safe_int(c.value, 100, 1, 1000), c.expected) << c.value.dump();
    }
}

}  // namespace
