#pragma once
// Whether a word is spelt right for a project, corrections for it, and the
// per-project spellcheck settings kept in project_info.json: an on/off
// override and custom words; plus words ignored until the program ends.
// The project manager owns the one instance and hands it its in-memory
// projects config, so every change goes through that one copy. Checks and
// suggestions are cached (4096 entries each, emptied whole when full).
// GUI thread only.
#include "core/composer/spellcheck_checker.h"
#include "models/projects_config_model.h"
#include "services/spellcheck/spellcheck_dictionaries.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

// Where the dictionary set comes from; tests pass a layer over fixtures.
struct SpellcheckDictionarySource {
    SpellcheckDictionaries* layer = nullptr;  // none: the process's layer
    std::function<QString()> ui_locale;       // none: the language service's
    std::function<QStringList()> system_locales;
};

class SpellcheckService : public QObject, public SpellcheckChecker {
    Q_OBJECT
public:
    static constexpr int CUSTOM_WORDS_LIMIT = 1000;
    static constexpr int MAX_SUGGESTIONS = 8;
    static constexpr int _MAX_CACHE_SIZE = 4096;

    using DictionarySource = SpellcheckDictionarySource;

    // Without a projects config the service loads project_info.json itself.
    // The dictionaries are loaded on first use.
    explicit SpellcheckService(QObject* parent = nullptr, ProjectsConfigModel* projects_config = nullptr,
                               DictionarySource source = {});
    ~SpellcheckService() override;

    // The newest service alive (none after its manager has gone).
    static SpellcheckService* current();
    // A checker that always asks current(): safe to hold in widgets that may
    // outlive a project manager (a sign-out replaces it). Without a service
    // every word passes and spellchecking is off.
    static SpellcheckChecker& current_checker();

    void reload(ProjectsConfigModel* projects_config = nullptr);
    bool is_enabled(const QString& project_id) override;
    void set_enabled(const QString& project_id, bool enabled);
    void ignore_for_session(const QString& word, const QString& project_id = {}) override;
    void reset_session_ignores(const std::optional<QString>& project_id = std::nullopt);
    QStringList get_custom_words(const QString& project_id);
    bool add_custom_word(const QString& project_id, const QString& word) override;
    bool remove_custom_word(const QString& project_id, const QString& word);
    bool check_word(const QString& word, const QString& project_id) override;
    QStringList suggestions(const QString& word, int limit = MAX_SUGGESTIONS) override;
    void update_custom_words(const QString& project_id, const QStringList& words);
    QStringList get_misspelled_words(const QString& text, const QString& project_id) override;

    // "en_US" and the extras' codes, joined with "|".
    QString dictionary_namespace();
    bool has_dictionary();
    int check_cache_size() const { return int(check_cache_.size()); }

signals:
    void customWordAdded(const QString& word);
    void customWordRemoved(const QString& word);

private:
    void ensure_dictionaries();
    void refresh_dictionaries();
    ProjectConfigModel& entry(const QString& project_id);
    void save_and_clear();
    void clear_caches();

    QRecursiveMutex lock_;
    ProjectsConfigModel* projects_config_ = nullptr;
    std::unique_ptr<ProjectsConfigModel> own_config_;
    DictionarySource source_;
    bool dictionaries_loaded_ = false;
    std::shared_ptr<SpellcheckDict> dictionary_;
    QList<std::pair<QString, std::shared_ptr<SpellcheckDict>>> extra_dictionaries_;
    QString dictionary_namespace_;
    QHash<QString, QSet<QString>> ignore_session_;
    QHash<QString, bool> check_cache_;
    QHash<QString, QStringList> suggestions_cache_;
};
