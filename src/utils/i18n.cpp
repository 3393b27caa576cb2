/*
 * Holds the current locale and a shared, read-only message catalogue behind a mutex. Lookups copy
 * the shared_ptr under the lock and read the catalogue outside it, so set_language can swap
 * catalogues while other threads translate. A failed load leaves a null catalogue, and translate
 * and translate_plural then give back their ids, with the built-in Russian table as a further
 * source for "ru_RU". Loading logs through the global logger, so the first I18n initialises it
 * with its defaults if nothing has yet.
 */
#include "utils/i18n.h"

#include "utils/logger.h"
#include "utils/paths.h"

#include <QFile>
#include <QMutexLocker>

namespace {

const QString kDomain = QStringLiteral("app");
const QString kLocalesFolder = QStringLiteral("assets/locales");

std::shared_ptr<const MoCatalogue> load_catalogue(const QString& locale)
{
    log_debug(QStringLiteral("I18n loading started | locale=") + locale);
    // For "ru_RU" this resolves "assets/locales/ru_RU/app.mo" through resource_path.
    const QString path = resource_path(kLocalesFolder + u'/' + locale + u'/' + kDomain + QStringLiteral(".mo"));
    try {
        QFile file(path);
        if (!file.exists()) {
            log_warning(QStringLiteral("I18n file not found: ") + path);
            // Throwing here lets the one catch below log every failure alike and turn it into a
            // null catalogue.
            throw std::runtime_error("no catalogue file");
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        auto catalogue = std::make_shared<const MoCatalogue>(MoCatalogue::parse(file.readAll()));
        log_debug(QStringLiteral("I18n loading completed | locale=") + locale);
        return catalogue;
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("I18n load failed for ") + locale + QStringLiteral(": ")
                    + QString::fromUtf8(error.what()));
        return nullptr;
    }
}

} // namespace

I18n::I18n(const QString& locale)
{
    set_language(locale);
}

void I18n::set_language(const QString& locale)
{
    // The file is read and parsed before taking the lock, so translations are not blocked during
    // I/O; the locale and the catalogue are then replaced together.
    std::shared_ptr<const MoCatalogue> catalogue = load_catalogue(locale);
    QMutexLocker lock(&mutex_);
    locale_ = locale;
    catalogue_ = std::move(catalogue);
}

QString I18n::current_locale() const
{
    QMutexLocker lock(&mutex_);
    return locale_;
}

QString I18n::translate(const QString& text) const
{
    std::shared_ptr<const MoCatalogue> catalogue;
    bool russian = false;
    {
        QMutexLocker lock(&mutex_);
        catalogue = catalogue_;
        // The locale is read under the same lock as the catalogue, so both come from the same
        // set_language call.
        russian = locale_ == QStringLiteral("ru_RU");
    }
    QString result = text;
    if (catalogue) {
        result = catalogue->lookup(text).value_or(text);
    }
    // result == text covers a missing catalogue, a missing id, and an entry whose translation
    // equals its id.
    if (russian && result == text) {
        return ru_hotfix_translations().value(text, text);
    }
    return result;
}

QString I18n::translate_plural(const QString& singular, const QString& plural, std::uint64_t count) const
{
    std::shared_ptr<const MoCatalogue> catalogue;
    {
        QMutexLocker lock(&mutex_);
        catalogue = catalogue_;
    }
    if (catalogue) {
        if (std::optional<QString> form = catalogue->lookup_plural(singular, count)) {
            return *form;
        }
    }
    // With no catalogue form: count 1 gives singular, while 0, 2 and every other count give
    // plural.
    return count == 1 ? singular : plural;
}

I18n& i18n()
{
    // Created on first use; the default argument makes it start with "en_US".
    static I18n instance;
    return instance;
}
