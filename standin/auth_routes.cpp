// Sign-in, profile and agreement routes.
#include "standin/route_table.h"

#include <QRandomGenerator>

namespace standin {

namespace {

// Codes have four digits unless settings.otp_digits says otherwise; they are valid for ten minutes
// and allow five wrong tries. Sessions last thirty days.
constexpr int kDefaultOtpDigits = 4;
constexpr qint64 kOtpLifetimeSecs = 10 * 60;
constexpr int kOtpMaxAttempts = 5;
constexpr qint64 kSessionLifetimeSecs = 30LL * 24 * 60 * 60;

// Each digit is drawn on its own from the system generator, so leading zeros are kept: a
// four-digit code can be "0042".
std::string randomDigits(int count)
{
    std::string digits;
    for (int i = 0; i < count; ++i) {
        digits += char('0' + QRandomGenerator::system()->bounded(10));
    }
    return digits;
}

// 32 random bytes, each written as two lowercase hex digits, give a 64-character session token.
std::string randomToken()
{
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        const quint32 byte = QRandomGenerator::system()->bounded(256);
        token += kHex[byte >> 4];
        token += kHex[byte & 0xf];
    }
    return token;
}

// A record without expires_at, or with a date that does not parse as ISO with milliseconds, counts
// as expired, as does one expiring exactly now.
bool expired(StandinState& state, const Json& record)
{
    const QDateTime expires = QDateTime::fromString(
        QString::fromStdString(record.value("expires_at", std::string())), Qt::ISODateWithMs);
    return !expires.isValid() || expires <= state.now();
}

std::string normalisedEmail(const Call& call)
{
    const QString email = QString::fromStdString(call.requireString("email")).trimmed().toLower();
    const int at = email.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == email.size() - 1 || email.contains(QLatin1Char(' '))) {
        throw validationError("Enter a valid e-mail address");
    }
    return email.toStdString();
}

// An empty value with Max-Age 0 tells the browser to drop the cookie, as logout does.
QByteArray sessionCookie(const std::string& value, qint64 maxAge)
{
    return "session_id=" + QByteArray::fromStdString(value) + "; Path=/; HttpOnly; SameSite=Lax"
        + "; Max-Age=" + QByteArray::number(maxAge);
}

// "ru_RU", "ru-ru", "RU" -> "ru"; empty -> "en".
std::string languageOf(const std::string& locale)
{
    QString text = QString::fromStdString(locale).trimmed().toLower().replace(QLatin1Char('-'),
                                                                             QLatin1Char('_'));
    text = text.section(QLatin1Char('_'), 0, 0);
    return text.isEmpty() ? "en" : text.toStdString();
}

Json sendOtp(Call& call)
{
    const std::string email = normalisedEmail(call);
    Json& settings = call.state.doc()["settings"];
    // otp_digits is read only when settings is an object; otherwise the code has four digits.
    const int digits = settings.is_object() ? settings.value("otp_digits", kDefaultOtpDigits)
                                            : kDefaultOtpDigits;
    const std::string code = randomDigits(digits);
    // A new request replaces any earlier code for the e-mail and resets its attempts, so only the
    // latest code is accepted.
    call.state.otps()[email] = {
        {"code", code},
        {"expires_at", StandinState::iso(call.state.now().addSecs(kOtpLifetimeSecs))},
        {"attempts", 0},
    };
    call.issuedOtpEmail = email;
    call.issuedOtpCode = code;
    Json data = {{"email", email}};
    // Development servers hand the code back so the client can fill it in.
    if (settings.is_object() && settings.value("otp_in_reply", false)) {
        data["otp"] = code;
    }
    return {{"success", true}, {"message", "OTP sent"}, {"data", data}};
}

Json validateOtp(Call& call)
{
    const std::string email = normalisedEmail(call);
    std::string code;
    // Non-digits are dropped, so "12 34" and "1234" both match the code 1234.
    for (char c : call.requireString("otp")) {
        if (c >= '0' && c <= '9') {
            code += c;
        }
    }
    Json& otps = call.state.otps();
    // An unknown e-mail and an expired code get the same answer, and the stale entry is removed.
    if (!otps.contains(email) || expired(call.state, otps[email])) {
        otps.erase(email);
        throw ApiError{400, {{"detail", "The code has expired. Request a new one."}}};
    }
    Json& otp = otps[email];
    if (code != otp.value("code", std::string())) {
        // Each miss is counted. The fifth wrong code removes the entry, so a sixth try, even with
        // the right code, is told the code has expired.
        const int attempts = otp.value("attempts", 0) + 1;
        if (attempts >= kOtpMaxAttempts) {
            otps.erase(email);
        } else {
            otp["attempts"] = attempts;
        }
        throw ApiError{400, {{"detail", "Invalid OTP"}}};
    }
    // A correct code is single-use. The user record and the starter project are ensured before the
    // session opens.
    otps.erase(email);
    call.state.user(email);
    ensureStarterProject(call.state, email);
    const std::string session = openSession(call.state, email);
    call.setCookies.append(sessionCookie(session, kSessionLifetimeSecs));
    return profileView(call.state, email);
}

Json logout(Call& call)
{
    // Removes the server-side session and sends the empty cookie with Max-Age 0.
    call.state.sessions().erase(call.sessionId);
    call.setCookies.append(sessionCookie("", 0));
    return {{"success", true}};
}

Json profile(Call& call)
{
    return profileView(call.state, call.email);
}

Json updateAvatar(Call& call)
{
    const Json& avatar = call.require("avatar");
    // Accepts a string or null. An empty string is stored as null, so "" and null both clear the
    // avatar.
    if (!avatar.is_null() && !avatar.is_string()) {
        throw validationError("Field 'avatar' must be a string or null");
    }
    call.user()["avatar"] = avatar.is_string() && avatar.get<std::string>().empty() ? Json()
                                                                                    : avatar;
    return profileView(call.state, call.email);
}

Json currentAgreement(Call& call)
{
    const std::string requested = call.requireString("locale");
    const Json& agreement = call.state.doc()["agreement"];
    const Json& documents = agreement["documents"];
    const std::string language = languageOf(requested);
    Json reply = {
        {"version", agreement["version"]},
        {"effective_date", agreement["effective_date"]},
        {"requested_locale", requested},
    };
    if (documents.contains(language)) {
        reply["documents"] = documents[language];
    } else {
        // No reviewed translation: the canonical Russian text, marked as such.
        Json fallback = documents.contains("ru") ? documents["ru"] : Json::array();
        for (Json& document : fallback) {
            document["is_fallback"] = true;
        }
        reply["documents"] = fallback;
    }
    return reply;
}

Json acceptAgreement(Call& call)
{
    const std::string version = call.requireString("version");
    // Each of the three consents must be present and true; the first one that is false is named in
    // the error.
    for (const char* consent : {"terms_accepted", "privacy_acknowledged", "personal_data_consent"}) {
        if (!call.requireBool(consent)) {
            throw validationError(std::string("Field '") + consent + "' must be true");
        }
    }
    const std::string locale = call.optString("locale", "en");
    const std::string current = call.state.doc()["agreement"].value("version", std::string());
    // Any version other than the stored one answers 409 with AGREEMENT_VERSION_MISMATCH, and the
    // user is left unchanged.
    if (version != current) {
        throw structuredError(409, "AGREEMENT_VERSION_MISMATCH",
                              "The agreement has changed; review the current version.");
    }
    Json& user = call.user();
    const std::string now = call.state.nowIso();
    user["agreement_version"] = version;
    user["agreement_accepted_at"] = now;
    // Each acceptance is appended, so accepting the same version twice leaves two entries; the
    // client defaults to desktop and the locale to en.
    user["agreement_history"].push_back(
        {{"version", version}, {"accepted_at", now}, {"locale", locale},
         {"client", call.optString("client", "desktop")}});
    Json reply = profileView(call.state, call.email);
    reply["accepted"] = true;
    return reply;
}

Json features(Call& call)
{
    return {{"features", call.state.features()}};
}

} // namespace

// Stores the session under its random token with its creation and expiry times; the token is what
// the cookie carries.
std::string openSession(StandinState& state, const std::string& email)
{
    const std::string token = randomToken();
    state.sessions()[token] = {
        {"email", email},
        {"created_at", state.nowIso()},
        {"expires_at", StandinState::iso(state.now().addSecs(kSessionLifetimeSecs))},
    };
    return token;
}

// Returns the e-mail of a live session, or an empty string for an empty, unknown or expired id; an
// expired session is deleted during this lookup.
std::string sessionUser(StandinState& state, const std::string& sessionId)
{
    Json& sessions = state.sessions();
    if (sessionId.empty() || !sessions.contains(sessionId)) {
        return {};
    }
    if (expired(state, sessions[sessionId])) {
        sessions.erase(sessionId);
        return {};
    }
    return sessions[sessionId].value("email", std::string());
}

Json profileView(StandinState& state, const std::string& email)
{
    Json& user = state.user(email);
    const std::string current = state.doc()["agreement"].value("version", std::string());
    // agreement_required holds whenever the user's stored version differs from the current one.
    // telegram_linked uses contains first, so reading a profile creates no Telegram record.
    return {
        {"id", user["id"]},
        {"email", user["email"]},
        {"avatar", user["avatar"]},
        {"plan", user["plan"]},
        {"glyph_balance", user["glyph_balance"]},
        {"free_glyph_usage", user["free_glyph_usage"]},
        {"agreement_required", user["agreement_version"] != Json(current)},
        {"agreement_version", user["agreement_version"]},
        {"agreement_accepted_at", user["agreement_accepted_at"]},
        {"agreement_history", user["agreement_history"]},
        {"telegram_linked", state.doc()["telegram"].contains(email)
                                && state.doc()["telegram"][email].value("linked", false)},
    };
}

void addAuthRoutes(RouteTable& table)
{
    table.addPublic(QStringLiteral("auth/send_otp/"), sendOtp);
    table.addPublic(QStringLiteral("auth/validate_otp/"), validateOtp);
    table.add(QStringLiteral("auth/logout/"), logout);
    table.addReadOnly(QStringLiteral("user/profile/"), profile);
    table.add(QStringLiteral("user/avatar/"), updateAvatar);
    table.addReadOnly(QStringLiteral("agreement/current/"), currentAgreement);
    table.add(QStringLiteral("agreement/accept/"), acceptAgreement);
    table.addReadOnly(QStringLiteral("features/"), features);
}

} // namespace standin
