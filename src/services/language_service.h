#pragma once
// Which language the program runs in: the saved choice, else the system
// locale matched to the installed locale folders, else en_US. A change takes
// effect through a restart with the same arguments.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// A locale the user can pick: its folder name and display name.
struct LanguageOption {
    QString code;
    QString language_name;

    QString toString() const { return code; }
    bool operator==(const LanguageOption&) const = default;
};

class LanguageService {
public:
    static const QString DEFAULT_LANGUAGE;
    static const QStringList RTL_LANGUAGES;

    // The outside world the service reads and acts on; tests replace parts.
    struct Hooks {
        std::function<QString()> saved_language;          // config.json `language`
        std::function<void(const QString&)> save_language;
        std::function<QString()> system_locale_name;       // QLocale::system().name()
        std::function<QString()> locales_folder;           // installed assets/locales
        std::function<void(const QString&)> switch_catalogue;
        std::function<bool(QObject* parent)> confirm_restart; // asked where a restart must be agreed to
        std::function<void()> restart;                     // re-executes the program
        // Asked before a restart: false keeps the language as it is (the
        // restart would cut short what the user still has running).
        std::function<bool(QObject* parent)> may_restart;
        bool restart_needs_confirmation = false;           // true on Windows
    };
    static void set_hooks(Hooks hooks);
    static Hooks default_hooks();

    static QStringList getAvailableLanguageCodes();
    static QString currentLocale();
    static QString currentLanguage();
    static QList<LanguageOption> getListLanguages();
    static void applyLayoutDirection(const QString& code);
    static void initService();
    // Answers whether the language changed (saved).
    static bool setLanguage(const LanguageOption& option, QObject* parent = nullptr);

    // The rules, pure: the part before the first "_" in lower case; the
    // system locale name in "ll" or "ll_CC" form; the preferred code matched
    // exactly, else by language prefix, else empty.
    static QString language_prefix(const QString& code);
    static QString normalize_system_locale(const QString& name);
    static QString resolve_available_locale(const QString& preferred, const QStringList& available);
    static bool is_right_to_left(const QString& code);
    static QString label_for(const QString& code);
};
