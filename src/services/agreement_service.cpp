/*
 * Gates the chat window on the user agreement. ensure_current checks the profile's flag and
 * fetches the manifest for the interface locale. It refuses the manifest unless every document is
 * in that language and none is a fallback. It then shows the prompt through the installed asker
 * and posts the acceptance with the manifest's version. The asker is one process-wide function
 * swapped with set_asker; build_prompt and build_agreement_text turn the manifest into escaped
 * rich text for it.
 */
#include "services/agreement_service.h"

#include "api/account_endpoints.h"
#include "api/api_errors.h"
#include "services/language_service.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include "pytext/splitlines.h"

#include <QStringList>

#include <stdexcept>

const QString AgreementService::TERMS_TOOL_ID = QStringLiteral("terms_and_privacy");
const QString AgreementService::PERSONAL_DATA_TOOL_ID = QStringLiteral("personal_data");

namespace {

// Empty until the widget layer installs one: has_asker is false until then, and ensure_current
// throws logic_error once it reaches the dialog.
AgreementService::Asker& installed_asker()
{
    static AgreementService::Asker asker;
    return asker;
}

// Python truthiness, which is how the server's flags are meant to be read.
bool truthy(const Json& value)
{
    // null, 0, 0.0, "", [] and {} are false, while "0", "false" and -1 are true. So a string flag
    // "false" still makes the agreement required.
    if (value.is_null()) {
        return false;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return value.get<long long>() != 0;
    }
    if (value.is_number_float()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        return !value.get_ref<const std::string&>().empty();
    }
    if (value.is_array() || value.is_object()) {
        return !value.empty();
    }
    // Any remaining kind, such as binary, counts as true.
    return true;
}

// A member as text: strings as they are, other scalars in JSON form, empty
// when missing or null.
QString text_of(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    // Non-strings render as JSON text, so a version 3 becomes "3" and true becomes "true".
    return QString::fromStdString(it->dump());
}

// Ampersand, angle brackets and both quote characters, as html.escape does.
QString escape_html(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': escaped += QLatin1String("&amp;"); break;
        case u'<': escaped += QLatin1String("&lt;"); break;
        case u'>': escaped += QLatin1String("&gt;"); break;
        case u'"': escaped += QLatin1String("&quot;"); break;
        // For example, O'Neil becomes O&#x27;Neil.
        case u'\'': escaped += QLatin1String("&#x27;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Each line is escaped on its own before the <br> tags are inserted, so the tags stay markup:
// "a\nb<c" becomes "a<br>b&lt;c".
QString lines_as_html(const QString& content)
{
    QStringList lines;
    for (const std::string& line : pytext::splitlines(content.toStdString())) {
        lines << escape_html(QString::fromStdString(line));
    }
    return lines.join(QStringLiteral("<br>"));
}

// A missing or null title or content gives empty text, so such a document still yields
// "<h3></h3><div></div>".
QString document_html(const Json& document)
{
    return QStringLiteral("<h3>") + escape_html(text_of(document, "title")) + QStringLiteral("</h3><div>")
        + lines_as_html(text_of(document, "content")) + QStringLiteral("</div>");
}

QString required_notice()
{
    return _(QStringLiteral("You cannot continue without accepting the current version."));
}

} // namespace

AgreementService::Asker AgreementService::set_asker(Asker asker)
{
    // The new asker is installed and the old one handed back, so a caller can restore it later.
    return std::exchange(installed_asker(), std::move(asker));
}

bool AgreementService::has_asker()
{
    return bool(installed_asker());
}

bool AgreementService::agreement_required(const Json& profile_data)
{
    // Anything other than an object, or an object without the key, counts as required.
    if (!profile_data.is_object()) {
        return true;
    }
    const auto it = profile_data.find("agreement_required");
    return it == profile_data.end() || truthy(*it);
}

QString AgreementService::locale_prefix(const QString& locale)
{
    // " pt-BR " becomes "pt_br" and then "pt". An empty or "_x" locale has nothing before the
    // first "_", so it gives "en".
    const QString normalised = locale.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString prefix = normalised.section(QLatin1Char('_'), 0, 0);
    return prefix.isEmpty() ? QStringLiteral("en") : prefix;
}

bool AgreementService::_manifest_matches_locale(const Json& manifest, const QString& locale)
{
    if (!manifest.is_object()) {
        return false;
    }
    const auto documents = manifest.find("documents");
    // A manifest with no documents never matches, so there is never an empty agreement to accept.
    if (documents == manifest.end() || !documents->is_array() || documents->empty()) {
        return false;
    }
    const QString expected = locale_prefix(locale);
    // The requested locale is compared by prefix too, so "de_AT" matches an interface in "de-DE".
    // A missing one reads as "en".
    if (locale_prefix(text_of(manifest, "requested_locale")) != expected) {
        return false;
    }
    // One document that is not an object, is in another language or is flagged as a fallback
    // rejects the whole manifest.
    for (const Json& document : *documents) {
        if (!document.is_object()) {
            return false;
        }
        if (locale_prefix(text_of(document, "locale")) != expected) {
            return false;
        }
        if (const auto fallback = document.find("is_fallback"); fallback != document.end() && truthy(*fallback)) {
            return false;
        }
    }
    return true;
}

QString AgreementService::build_agreement_text(const Json& manifest)
{
    // The server's values are escaped before substitution because the translated sentence ends up
    // in rich text.
    const QString intro = format_named(
        _(QStringLiteral("Version {version}, effective {date}. Review all documents before continuing.")),
        {{QStringLiteral("version"), escape_html(text_of(manifest, "version"))},
         {QStringLiteral("date"), escape_html(text_of(manifest, "effective_date"))}});

    QStringList documents;
    // A missing or non-array list leaves the middle part empty. The three parts are still joined
    // with a blank line between them.
    if (const auto list = manifest.find("documents"); list != manifest.end() && list->is_array()) {
        for (const Json& document : *list) {
            documents << document_html(document);
        }
    }
    return QStringList{intro, documents.join(QStringLiteral("<br>")), required_notice()}.join(
        QStringLiteral("<br><br>"));
}

AgreementPrompt AgreementService::build_prompt(const Json& manifest)
{
    return {
        .title = _(QStringLiteral("Review and accept")),
        .detail = build_agreement_text(manifest),
        .accept_text = _(QStringLiteral("Accept and continue")),
        .cancel_text = _(QStringLiteral("Cancel")),
        .consents = {
            {TERMS_TOOL_ID,
             _(QStringLiteral("I accept the User Agreement and confirm that I have read the Privacy Policy."))},
            {PERSONAL_DATA_TOOL_ID, _(QStringLiteral("I separately consent to the processing of my personal data."))},
        },
    };
}

QCoro::Task<std::optional<Json>> AgreementService::ensure_current(Json profile_data, QWidget* parent)
{
    if (!agreement_required(profile_data)) {
        co_return profile_data;
    }

    // The locale is read once, so the acceptance is posted for the same language as the documents
    // that were checked.
    const QString locale = LanguageService::currentLocale();
    const Json manifest = co_await current_agreement(locale);
    if (!_manifest_matches_locale(manifest, locale)) {
        log_warning(QStringLiteral("Agreement documents do not match the interface language."),
                    {{QStringLiteral("locale"), locale}});
        // A mismatch raises rather than showing the documents in another language.
        throw ApiError(_(QStringLiteral("Failed to load agreement documents")));
    }

    // Copied before the await: the installed asker may be replaced meanwhile.
    const Asker asker = installed_asker();
    if (!asker) {
        throw std::logic_error("No agreement dialog is installed");
    }
    const bool accepted = co_await asker(build_prompt(manifest), parent);
    if (!accepted) {
        log_info(QStringLiteral("Agreement declined."));
        co_return std::nullopt;
    }

    // The version is posted as text, so 3 is sent as "3" and a missing version as "".
    co_return co_await accept_current_agreement(Json(toStd(text_of(manifest, "version"))), locale);
}
