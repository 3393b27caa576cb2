/*
 * Wraps account, agreement, promo, feature, top-up and update-check requests as coroutines, each
 * posting a JSON body to one API path through post and awaiting the reply. Any status other than
 * 200 counts as failure, mostly by handing the reply and a fallback message to fail. On success
 * they return the decoded body, often through object_or_empty or object_or_fail. Text typed by the
 * user, such as the email, OTP or promo code, is normalised before sending. profile and
 * update_avatar also pass the reply's email and avatar to ApiEnvironment::current() through
 * rememberUser.
 */
#include "api/account_endpoints.h"

#include "api/api_environment.h"
#include "api/endpoint_support.h"
#include "utils/translation.h"

#include <QUrl>

using namespace endpoint;

namespace {

// Missing or non-string email and avatar members become empty strings, and a non-object reply
// stores nothing.
void rememberUser(const Json& reply)
{
    if (!reply.is_object()) {
        return;
    }
    auto textOf = [&reply](const char* key) {
        const auto member = reply.find(key);
        return member != reply.end() && member->is_string()
                   ? QString::fromStdString(member->get<std::string>())
                   : QString();
    };
    ApiEnvironment::current().remember_user(textOf("email"), textOf("avatar"));
}

} // namespace

QString clean_email(const QString& email)
{
    QString cleaned = email;
    cleaned.remove(u'\r').remove(u'\n').remove(u'\t');
    return cleaned.trimmed().toLower();
}

QCoro::Task<Json> send_otp(QString email)
{
    const ApiReply reply = co_await post("/api/app/auth/send_otp/", member("email", toStd(clean_email(email))),
                                         SIGN_IN_REQUEST_TIMEOUT);
    if (reply.status_code != 200) {
        // The error body is handed to fail only when the server says it is JSON. Any other error
        // reply, and any case where fail returns, ends in the generic ApiError.
        if (reply.header("Content-Type").startsWith("application/json")) {
            fail(reply, QString());
        }
        throw ApiError(QStringLiteral("Failed to send OTP"));
    }
    co_return json(reply);
}

QCoro::Task<std::pair<Json, QString>> validate_otp(QString email, QString otp)
{
    QString digits;
    // Keeps digit characters only, so "123 456" or "123-456" is sent as "123456".
    for (const QChar character : otp) {
        if (character.isDigit()) {
            digits += character;
        }
    }
    Json body = member("email", toStd(clean_email(email)));
    body["otp"] = toStd(digits);
    const ApiReply reply = co_await post("/api/app/auth/validate_otp/", std::move(body), SIGN_IN_REQUEST_TIMEOUT);
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Invalid OTP"));
    }
    Json result = json(reply);
    const auto session = reply.cookie("session_id");
    // A 200 reply without a session_id cookie still counts as a failed sign-in.
    if (!session) {
        throw ApiError(QStringLiteral("The sign-in reply carried no session"));
    }
    co_return std::make_pair(std::move(result), *session);
}

QCoro::Task<Json> profile()
{
    // Passes std::nullopt as the body, unlike the empty Json::object() that the feature and top-up
    // calls send.
    const ApiReply reply = co_await post("/api/app/user/profile/", std::nullopt);
    if (reply.status_code != 200) {
        fail(reply, QString());
    }
    Json body = json(reply);
    rememberUser(body);
    co_return body;
}

QCoro::Task<Json> update_avatar(std::optional<QString> avatar)
{
    // A missing or empty avatar is sent as JSON null.
    const Json value = avatar && !avatar->isEmpty() ? text(*avatar) : Json(nullptr);
    const ApiReply reply = co_await post("/api/app/user/avatar/", member("avatar", value));
    if (reply.status_code != 200) {
        fail(reply, _(QStringLiteral("Failed to update avatar")));
    }
    Json body = json(reply);
    rememberUser(body);
    co_return body;
}

QCoro::Task<Json> current_agreement(QString locale)
{
    const ApiReply reply = co_await post("/api/app/agreement/current/", member("locale", toStd(locale)));
    if (reply.status_code != 200) {
        fail(reply, _(QStringLiteral("Failed to load agreement documents")));
    }
    co_return object_or_fail(reply, _(QStringLiteral("Invalid agreement response")));
}

QCoro::Task<Json> accept_current_agreement(Json version, QString locale)
{
    Json body = Json::object();
    body["version"] = std::move(version);
    // The three consent flags are always sent as true; version is passed through as the caller's
    // Json value, whatever its type.
    body["terms_accepted"] = true;
    body["privacy_acknowledged"] = true;
    body["personal_data_consent"] = true;
    body["locale"] = toStd(locale);
    body["client"] = "desktop";
    const ApiReply reply = co_await post("/api/app/agreement/accept/", std::move(body));
    if (reply.status_code != 200) {
        fail(reply, _(QStringLiteral("Failed to save agreement")));
    }
    co_return object_or_fail(reply, _(QStringLiteral("Invalid agreement response")));
}

QCoro::Task<Json> logout()
{
    // Uses the sign-in timeout, like send_otp and validate_otp.
    const ApiReply reply = co_await post("/api/app/auth/logout/", std::nullopt, SIGN_IN_REQUEST_TIMEOUT);
    if (reply.status_code != 200) {
        fail(reply, QString());
    }
    co_return json(reply);
}

QCoro::Task<Json> activate_promo(QString code)
{
    QString cleaned;
    for (const QChar character : code) {
        // Removes whitespace anywhere and upper-cases the rest, so " ab c-12 " is sent as
        // "ABC-12".
        if (!character.isSpace()) {
            cleaned += character;
        }
    }
    const ApiReply reply = co_await post("/api/app/promo/activate/", member("code", toStd(cleaned.toUpper())));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to activate promo code"));
    }
    co_return json(reply);
}

QCoro::Task<Json> app_features()
{
    const ApiReply reply = co_await post("/api/app/features/", Json::object());
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to load feature flags"));
    }
    const Json body = object_or_empty(reply);
    const auto features = body.find("features");
    // A reply without an object under "features" yields an empty object rather than an error.
    co_return features != body.end() && features->is_object() ? *features : Json::object();
}

QCoro::Task<Json> glyph_topup_options()
{
    const ApiReply reply = co_await post("/api/app/glyph/topup/options/", Json::object());
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to load payment methods"));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> glyph_topup_purchases()
{
    const ApiReply reply = co_await post("/api/app/glyph/purchases/", member("include_all", true));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to load purchase history"));
    }
    co_return object_or_empty(reply);
}

QString glyph_topup_return_url(const QString& provider)
{
    QString base = get_api_base_url();
    // Strips every trailing slash so the join yields exactly one. The provider is trimmed,
    // lower-cased and percent-encoded, so " Card Pay " gives base +
    // "/payments/card%20pay/return/".
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    const QByteArray encoded = QUrl::toPercentEncoding(provider.trimmed().toLower());
    return base + QStringLiteral("/payments/") + QString::fromLatin1(encoded) + QStringLiteral("/return/");
}

QCoro::Task<Json> glyph_topup_create(QString provider, QString package_code,
                                     std::optional<qint64> glyph_amount)
{
    Json body = Json::object();
    body["provider"] = toStd(provider);
    // The return URL uses the normalised provider, while the provider member keeps the text as
    // given.
    body["return_url"] = toStd(glyph_topup_return_url(provider));
    // An empty package code and an absent amount are left out of the body; both may be sent
    // together.
    if (!package_code.isEmpty()) {
        body["package_code"] = toStd(package_code);
    }
    if (glyph_amount) {
        body["glyph_amount"] = *glyph_amount;
    }
    const ApiReply reply = co_await post("/api/app/glyph/topup/create/", std::move(body));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to create checkout session"));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> glyph_topup_status(Json topup_id)
{
    // topup_id is forwarded as the caller's Json value, unchanged.
    const ApiReply reply = co_await post("/api/app/glyph/topup/status/", member("topup_id", std::move(topup_id)));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to load top-up status"));
    }
    co_return object_or_empty(reply);
}

QCoro::Task<Json> desktop_update_manifest(Json payload, std::optional<QSslConfiguration> ssl)
{
    // Forwards the payload unchanged with RELEASE_CHECK_TIMEOUT and, when given, the caller's SSL
    // configuration.
    const ApiReply reply = co_await post("/api/app/desktop/releases/latest/", std::move(payload),
                                         RELEASE_CHECK_TIMEOUT, std::move(ssl));
    if (reply.status_code != 200) {
        fail(reply, QStringLiteral("Failed to check for desktop updates"));
    }
    co_return object_or_empty(reply);
}
