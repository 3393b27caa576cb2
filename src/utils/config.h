#pragma once
// The build settings: read once from the process environment and the .env
// file of the resources folder, strongest first, over built-in defaults.
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

// A .env key that names no setting, or a value that does not fit its
// setting's type. Stops the start.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Config {
    QString api_base_url = QStringLiteral("http://127.0.0.1:8000");
    QString app_env = QStringLiteral("dev");
    QString app_version = QStringLiteral(ZENTROVA_VERSION);
    std::optional<QString> api_ca_cert_path;
    bool allow_insecure_ssl = false;
    // Accepted for older .env files; nothing reads it.
    std::optional<QString> download_url;
    // The public API hosts of services whose web address is not their API's.
    QString figma_api_base_url = QStringLiteral("https://api.figma.com");
    QString github_api_base_url = QStringLiteral("https://api.github.com");

    // "prod" or "production", blanks around ignored: no API-server override,
    // stored server profile not applied.
    bool is_production() const;
    // "prod" or "production" exactly (case ignored): the title bar hides its
    // environment label.
    bool hides_environment_label() const;
    // "prod", "preprod" or "production", blanks around ignored: downloaded
    // updates must pass the platform signature check.
    bool requires_update_signature() const;
};

// The process-wide settings, built on the first call (after the entry has
// settled the resources folder). Throws ConfigError on a bad .env file.
const Config& initialize_config();

// Builds settings from an explicit .env file (missing is fine) and
// environment (variable name -> value); what initialize_config uses.
Config load_config(const QString& env_file, const QHash<QString, QString>& environment);

// Parses dotenv text: KEY=value lines, "export " prefixes, # comments, single
// or double quotes. Keys keep their letter case. Throws ConfigError for a
// line that is not KEY=value.
QList<QPair<QString, QString>> parse_dotenv(const QString& text);

// Drops the process-wide settings so the next initialize_config reads again.
void reset_config_for_tests();
