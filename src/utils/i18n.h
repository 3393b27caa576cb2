#pragma once
// The catalogue holder: the current locale and its message catalogue from
// assets/locales/<locale>/app.mo. One process-wide instance, i18n(), starts
// with "en_US"; the language service switches it at start-up.
#include "utils/mo_catalogue.h"

#include <QMutex>
#include <QString>

#include <cstdint>
#include <memory>

class I18n {
public:
    explicit I18n(const QString& locale = QStringLiteral("en_US"));

    // Makes `locale` current and loads its catalogue. A missing or malformed
    // catalogue is logged and leaves every text untranslated; nothing throws.
    void set_language(const QString& locale);
    QString current_locale() const;

    // The text in the current language; for "ru_RU" the built-in Russian
    // table answers where the catalogue gives the English text back.
    QString translate(const QString& text) const;
    QString _(const QString& text) const { return translate(text); }
    // The form of a counted text for `count`: the catalogue's plural entry
    // of `singular`, else English's own rule over the two ids.
    QString translate_plural(const QString& singular, const QString& plural, std::uint64_t count) const;

private:
    mutable QMutex mutex_;
    QString locale_;
    // Empty: the identity catalogue.
    std::shared_ptr<const MoCatalogue> catalogue_;
};

I18n& i18n();

// The built-in Russian texts for ids the installed catalogue may lack.
const QHash<QString, QString>& ru_hotfix_translations();
