/*
 * Builds the application settings from a dotenv file and then from environment variables, checking
 * each key against a fixed table of known settings. parse_dotenv turns the text into ordered
 * key-value pairs with unquoted values; load_config applies the file's entries first, refusing
 * unknown keys, then lets matching environment names override them. initialize_config builds the
 * result once under a mutex and keeps it in a static holder, which reset_config_for_tests empties
 * so the next call reads again.
 */
#include "utils/config.h"

#include "utils/paths.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <memory>

namespace {

enum class Kind { Text, OptionalText, Boolean };

struct Setting {
    const char* key;
    Kind kind;
};

// The keys are written in lower case because find_setting lowers the key it looks up.
constexpr Setting kSettings[] = {
    {"api_base_url", Kind::Text},      {"app_env", Kind::Text},
    {"app_version", Kind::Text},       {"api_ca_cert_path", Kind::OptionalText},
    {"allow_insecure_ssl", Kind::Boolean}, {"download_url", Kind::OptionalText},
    {"figma_api_base_url", Kind::Text},   {"github_api_base_url", Kind::Text},
};

const Setting* find_setting(const QString& key)
{
    // Matching ignores case and surrounding blanks, so " API_BASE_URL" finds api_base_url.
    const QString lowered = key.trimmed().toLower();
    for (const Setting& setting : kSettings) {
        if (lowered == QLatin1String(setting.key)) {
            return &setting;
        }
    }
    return nullptr;
}

bool parse_bool(const QString& raw, const QString& key)
{
    const QString value = raw.trimmed().toLower();
    // Spellings are compared after trimming and lowering, so "Yes" and " ON " both give true;
    // anything else throws with the raw text quoted.
    if (value == u"true" || value == u"yes" || value == u"on" || value == u"1") {
        return true;
    }
    if (value == u"false" || value == u"no" || value == u"off" || value == u"0") {
        return false;
    }
    throw ConfigError(QStringLiteral("Invalid build settings: %1 must be a boolean (true/false, yes/no, "
                                     "on/off, 1/0), got \"%2\"")
                          .arg(key, raw)
                          .toStdString());
}

void apply(Config& config, const Setting& setting, const QString& value)
{
    const QString key = QLatin1String(setting.key);
    // The table holds a single Boolean entry, so its value goes straight to allow_insecure_ssl.
    if (setting.kind == Kind::Boolean) {
        config.allow_insecure_ssl = parse_bool(value, key);
        return;
    }
    // An empty optional path means "none": an empty CA bundle path names no file.
    const std::optional<QString> optional =
        value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    // Keys are compared in the table's lower-case spelling, so the letter case of the source no
    // longer matters here.
    if (key == u"api_base_url") {
        config.api_base_url = value;
    } else if (key == u"app_env") {
        config.app_env = value;
    } else if (key == u"app_version") {
        config.app_version = value;
    } else if (key == u"api_ca_cert_path") {
        config.api_ca_cert_path = optional;
    } else if (key == u"download_url") {
        config.download_url = optional;
    } else if (key == u"figma_api_base_url") {
        config.figma_api_base_url = value;
    } else if (key == u"github_api_base_url") {
        config.github_api_base_url = value;
    }
}

QString unquote(const QString& raw, int line_number)
{
    QString value = raw.trimmed();
    if (value.isEmpty()) {
        return value;
    }
    const QChar quote = value.front();
    // A quoted value runs to the next matching quote and text after it, a comment included, is
    // dropped; only double-quoted values get \n turned into a newline.
    if (quote == u'"' || quote == u'\'') {
        const qsizetype end = value.indexOf(quote, 1);
        if (end < 0) {
            throw ConfigError(QStringLiteral("Invalid .env file: unterminated quote on line %1")
                                  .arg(line_number)
                                  .toStdString());
        }
        QString inner = value.mid(1, end - 1);
        if (quote == u'"') {
            inner.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            inner.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        }
        return inner;
    }
    // An unquoted value ends at a comment that follows white space.
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] == u'#' && value[i - 1].isSpace()) {
            return value.left(i).trimmed();
        }
    }
    return value;
}

// The mutex guards both the first build and the reset.
struct ConfigHolder {
    QMutex mutex;
    std::unique_ptr<Config> config;
};

ConfigHolder& holder()
{
    static ConfigHolder instance;
    return instance;
}

bool env_in(const QString& value, std::initializer_list<const char16_t*> names)
{
    for (const char16_t* name : names) {
        // Compares the whole value ignoring case; each caller decides whether blanks are trimmed
        // first.
        if (value.compare(QStringView(name), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool Config::is_production() const
{
    return env_in(app_env.trimmed(), {u"prod", u"production"});
}

bool Config::hides_environment_label() const
{
    // Not trimmed, unlike is_production: " prod" counts as production yet still shows its label.
    return env_in(app_env, {u"prod", u"production"});
}

bool Config::requires_update_signature() const
{
    return env_in(app_env.trimmed(), {u"prod", u"preprod", u"production"});
}

QList<QPair<QString, QString>> parse_dotenv(const QString& text)
{
    QList<QPair<QString, QString>> entries;
    // Error line numbers count from 1 and include blank and comment lines.
    const QStringList lines = text.split(u'\n');
    for (int index = 0; index < lines.size(); ++index) {
        QString line = lines[index].trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        // The prefix is stripped before splitting, so "export KEY=1" yields KEY.
        if (line.startsWith(QStringLiteral("export "))) {
            line = line.mid(7).trimmed();
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line without '=' or starting with it (an empty key) is refused; an empty value is
        // allowed.
        if (equals <= 0) {
            throw ConfigError(QStringLiteral("Invalid .env file: line %1 is not KEY=value")
                                  .arg(index + 1)
                                  .toStdString());
        }
        entries.append({line.left(equals).trimmed(), unquote(line.mid(equals + 1), index + 1)});
    }
    return entries;
}

Config load_config(const QString& env_file, const QHash<QString, QString>& environment)
{
    Config config;
    QFile file(env_file);
    // A missing file leaves the defaults for the environment to override; a file that exists but
    // cannot be opened stops loading.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            throw ConfigError(QStringLiteral("Cannot read %1: %2").arg(env_file, file.errorString()).toStdString());
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(file.readAll());
        // Entries are applied in file order, so a repeated key keeps its last value.
        for (const auto& [key, value] : parse_dotenv(text)) {
            const Setting* setting = find_setting(key);
            if (setting == nullptr) {
                throw ConfigError(QStringLiteral("Invalid build settings in %1: unknown key \"%2\"")
                                      .arg(env_file, key)
                                      .toStdString());
            }
            apply(config, *setting, value);
        }
    }
    // The environment wins over the file; only names of settings are read from it.
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) {
        // Unknown environment names are ignored, unlike unknown file keys; when two names differ
        // only in case, which wins depends on QHash's unspecified order.
        if (const Setting* setting = find_setting(it.key())) {
            apply(config, *setting, it.value());
        }
    }
    return config;
}

const Config& initialize_config()
{
    ConfigHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    // Built only on the first call; if load_config throws, the holder stays empty and a later call
    // reads again.
    if (!h.config) {
        QHash<QString, QString> environment;
        const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
        for (const QString& name : process.keys()) {
            environment.insert(name, process.value(name));
        }
        h.config = std::make_unique<Config>(load_config(find_env_file(), environment));
    }
    return *h.config;
}

void reset_config_for_tests()
{
    ConfigHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    h.config.reset();
}
