#include "api/api_error_detail.h"

#include <gtest/gtest.h>

namespace {

ApiReply replyWith(const QByteArray& body, int status = 400)
{
    ApiReply reply;
    reply.status_code = status;
    reply.body = body;
    return reply;
}

TEST(ApiErrorDetail, FindsTheTextTheUserShouldSee)
{
    struct Case
    {
        QByteArray body;
        QString detail;
    };
    const QList<Case> cases = {
        {R"({"detail":"  Not allowed  "})", "Not allowed"},
        {R"({"detail":"","message":"From message"})", "From message"},
        {R"({"detail":{"message":"Nested"}})", "Nested"},
        {R"({"error":{"detail":[{},{"error":"Deep"}]}})", "Deep"},
        {R"([{"x":1},{"message":"Second item"}])", "Second item"},
        {R"({"detail":42})", R"({"detail":42})"},
        {"plain text reply", "plain text reply"},
        {"", "Fallback"},
        {"   ", "Fallback"},
        {"TRACEBACK (MOST RECENT CALL LAST):\n boom", "Fallback"},
        {R"({"detail":"Traceback (most recent call last):\n  File \"x\""})", "Fallback"},
        {"File \"/usr/lib/python3/site-packages/app.py\", line 1", "Fallback"},
        {"in starlette/middleware/errors.py in __call__", "Fallback"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(extract_error_detail(replyWith(item.body), QStringLiteral("Fallback")), item.detail)
            << item.body.toStdString();
    }
    EXPECT_EQ(extract_error_detail(replyWith("")), QStringLiteral("Unknown error"));
}

TEST(ApiErrorDetail, RawBodyIsCutToFiveHundredCharactersWithoutSplittingOne)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    QString body;
    for (int i = 0; i < 600; ++i) {
        body += emoji;
    }
    const QString detail = extract_error_detail(replyWith(body.toUtf8()));
    EXPECT_EQ(detail.size(), 1000);
    EXPECT_TRUE(detail.endsWith(emoji));
}

TEST(ApiErrorDetail, FindsTheErrorCode)
{
    struct Case
    {
        QByteArray body;
        std::optional<QString> code;
    };
    const QList<Case> cases = {
        {R"({"code":" QUOTA "})", "QUOTA"},
        {R"({"code":"  ","error_code":"ALT"})", "ALT"},
        {R"({"code":5,"detail":{"code":"INNER"}})", "INNER"},
        {R"({"error":{"error_code":"FROM_ERROR"}})", "FROM_ERROR"},
        {R"([{"a":1},{"code":"LISTED"}])", "LISTED"},
        {R"({"detail":"text only"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(extract_error_code(replyWith(item.body)), item.code) << item.body.toStdString();
    }
}

} // namespace
