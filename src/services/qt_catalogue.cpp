/*
 * Switches Qt's own translation catalogue and default locale, keeping the single installed
 * translator alive in a static slot until the next switch replaces it.
 */
#include "services/qt_catalogue.h"

#include "utils/logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

std::unique_ptr<QTranslator>& installed()
{
    // QCoreApplication does not own installed translators, so this pointer keeps the active one
    // alive.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool switch_qt_catalogue(const QString& locale)
{
    const QLocale language(locale);
    QLocale::setDefault(language);
    std::unique_ptr<QTranslator>& current = installed();
    if (current) {
        // The old catalogue is removed before the new one loads, so any failure below leaves none
        // installed and Qt shows its English texts.
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (!QCoreApplication::instance()) {
        return false;
    }
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        // Qt ships no English catalogue: its texts are English already.
        if (language.language() != QLocale::English) {
            log_warning(QStringLiteral("Qt catalogue not found | locale=%1, folder=%2").arg(locale, folder));
        }
        return false;
    }
    if (!QCoreApplication::installTranslator(translator.get())) {
        return false;
    }
    // Kept only after a successful install; on failure the new translator is destroyed on return.
    current = std::move(translator);
    return true;
}
