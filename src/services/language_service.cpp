/*
 * Chooses the program's locale from the installed locale folders and applies or changes it, with
 * every outside effect going through a replaceable Hooks set kept behind a mutex. The static
 * helpers do the matching, while currentLocale tries the saved choice, then the normalized system
 * locale, then en_US. initService and setLanguage apply the result through the catalogue,
 * layout-direction and restart hooks.
 */
#include "services/language_service.h"

#include "utils/logger.h"
#include "utils/paths.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMap>

#include <mutex>

namespace {

const QMap<QString, QString>& language_labels()
{
    static const QMap<QString, QString> labels{
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
    };
    return labels;
}

std::mutex g_hooks_mutex;

// Built from default_hooks on first use; written only by set_hooks and read only through hooks(),
// both under g_hooks_mutex.
LanguageService::Hooks& hooks_storage()
{
    static LanguageService::Hooks hooks = LanguageService::default_hooks();
    return hooks;
}

// Returns a copy, so a caller works with one consistent set even if set_hooks replaces it
// meanwhile.
LanguageService::Hooks hooks()
{
    std::lock_guard lock(g_hooks_mutex);
    return hooks_storage();
}

} // namespace

const QString LanguageService::DEFAULT_LANGUAGE = QStringLiteral("en_US");
const QStringList LanguageService::RTL_LANGUAGES{QStringLiteral("ar"), QStringLiteral("fa"),
                                                 QStringLiteral("he"), QStringLiteral("ur")};

LanguageService::Hooks LanguageService::default_hooks()
{
    Hooks defaults;
    // Until the user config files are wired in, nothing is saved: the system
    // locale decides.
    defaults.saved_language = [] { return QString(); };
    defaults.save_language = [](const QString&) {};
    defaults.system_locale_name = [] { return QLocale::system().name(); };
    defaults.locales_folder = [] { return resource_path(QStringLiteral("assets/locales")); };
    defaults.switch_catalogue = [](const QString&) {};
    defaults.confirm_restart = [](QObject*) { return true; };
    defaults.restart = [] {};
#if defined(Q_OS_WIN)
    defaults.restart_needs_confirmation = true;
#endif
    return defaults;
}

void LanguageService::set_hooks(Hooks new_hooks)
{
    std::lock_guard lock(g_hooks_mutex);
    hooks_storage() = std::move(new_hooks);
}

QString LanguageService::language_prefix(const QString& code)
{
    return code.section(u'_', 0, 0).toLower();
}

QString LanguageService::normalize_system_locale(const QString& name)
{
    QString text = name;
    text.replace(u'-', u'_');
    if (text.isEmpty()) {
        text = DEFAULT_LANGUAGE;
    }
    // Example: "en-us" becomes "en_us", then "en_US"; a name that is blank after trimming yields
    // en_US, and pieces after the second are dropped.
    const QStringList pieces = text.trimmed().split(u'_', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return DEFAULT_LANGUAGE;
    }
    const QString language = pieces[0].toLower();
    if (pieces.size() == 1) {
        return language;
    }
    return language + u'_' + pieces[1].toUpper();
}

QString LanguageService::resolve_available_locale(const QString& preferred, const QStringList& available)
{
    if (preferred.isEmpty()) {
        return {};
    }
    if (available.contains(preferred)) {
        return preferred;
    }
    // Example: "fr_CA" against ["en_US", "fr_FR"] has no exact match and returns "fr_FR"; among
    // several codes with the same prefix the first in list order wins, which is alphabetical for
    // getAvailableLanguageCodes.
    const QString prefix = language_prefix(preferred);
    for (const QString& code : available) {
        if (language_prefix(code) == prefix) {
            return code;
        }
    }
    return {};
}

bool LanguageService::is_right_to_left(const QString& code)
{
    return RTL_LANGUAGES.contains(language_prefix(code));
}

QString LanguageService::label_for(const QString& code)
{
    const QString prefix = language_prefix(code);
    // An unknown prefix falls back to itself, so "de_DE" is labelled "de".
    return language_labels().value(prefix, prefix);
}

QStringList LanguageService::getAvailableLanguageCodes()
{
    const QString folder = hooks().locales_folder();
    if (folder.isEmpty()) {
        return {};
    }
    // Each subfolder name is a locale code, sorted by name.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString LanguageService::currentLocale()
{
    const Hooks h = hooks();
    const QStringList available = getAvailableLanguageCodes();
    QString saved;
    // A throwing saved-language hook is logged and treated as no saved choice, so the system
    // locale still decides.
    try {
        saved = h.saved_language();
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Reading the saved language"), {}, false);
    }
    if (QString match = resolve_available_locale(saved, available); !match.isEmpty()) {
        return match;
    }
    const QString system = normalize_system_locale(h.system_locale_name());
    if (QString match = resolve_available_locale(system, available); !match.isEmpty()) {
        return match;
    }
    return DEFAULT_LANGUAGE;
}

QString LanguageService::currentLanguage()
{
    const QString prefix = language_prefix(currentLocale());
    // currentLocale never returns empty, so this happens only for a code beginning with '_'.
    if (prefix.isEmpty()) {
        return QStringLiteral("english");
    }
    return language_labels().value(prefix, prefix);
}

QList<LanguageOption> LanguageService::getListLanguages()
{
    QList<LanguageOption> options;
    for (const QString& code : getAvailableLanguageCodes()) {
        QString name = label_for(code);
        options.append({code, name.isEmpty() ? code : name});
    }
    return options;
}

void LanguageService::applyLayoutDirection(const QString& code)
{
    // Layout direction needs a GUI application; with none, or only a QCoreApplication, nothing
    // changes.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return;
    }
    QGuiApplication::setLayoutDirection(is_right_to_left(code) ? Qt::RightToLeft : Qt::LeftToRight);
}

void LanguageService::initService()
{
    const Hooks h = hooks();
    const QString system = normalize_system_locale(h.system_locale_name());
    const QString current = currentLocale();
    log_info(QStringLiteral("Locale resolved | system=%1, app=%2").arg(system, current));
    h.switch_catalogue(current);
    applyLayoutDirection(current);
}

bool LanguageService::setLanguage(const LanguageOption& option, QObject* parent)
{
    const QString match = resolve_available_locale(option.code, getAvailableLanguageCodes());
    // Unknown codes and the language already in use change nothing and answer false.
    if (match.isEmpty() || match == currentLocale()) {
        return false;
    }
    const Hooks h = hooks();
    // A missing may_restart hook counts as permission.
    const auto may_restart = [&h, parent] { return !h.may_restart || h.may_restart(parent); };
    // Without the confirmation step, a refused restart returns before anything is saved.
    if (!h.restart_needs_confirmation && !may_restart()) {
        return false;
    }
    h.save_language(match);
    // Here the choice is saved before asking; if the user declines or may_restart refuses, it
    // still answers true and the saved language applies at the next start.
    if (h.restart_needs_confirmation) {
        if (h.confirm_restart(parent) && may_restart()) {
            h.restart();
        }
        return true;
    }
    // The catalogue and direction switch before the restart hook runs, so the new language is
    // already active when it does.
    h.switch_catalogue(match);
    applyLayoutDirection(match);
    h.restart();
    return true;
}
