/*
 * Answers spelling questions for the composer. check_word and suggestions trim and lower-case the
 * word, then consult the session ignores, the project's custom words and finally the primary and
 * extra dictionaries, memoising results in two hash caches whose keys include the dictionary
 * namespace. Dictionaries load lazily on the first call that needs them, from the injected source
 * or else the process's layer. Every settings change goes through entry(), which creates a project
 * record on demand, and then save_and_clear, which persists the config and empties both caches. A
 * file-static QPointer records the newest service, and CurrentChecker forwards every call to it or
 * gives a neutral answer when none is alive.
 */
#include "services/spellcheck/spellcheck_service.h"

#include "services/language_service.h"
#include "services/settings_manager.h"
#include "utils/logger.h"

#include <QRegularExpression>

namespace {

// Calls without a project id share this key for session ignores and check-cache entries, so an
// empty id still gets its own bucket.
const QString kGlobalKey = QStringLiteral("__global__");
// Stripped from both ends of a token before it is checked.
const QString kTokenTrim = QStringLiteral(".,!?;:\"'()[]{}");

// A QPointer, so current() yields null once the registered service is destroyed instead of a
// dangling pointer.
QPointer<SpellcheckService>& current_service()
{
    static QPointer<SpellcheckService> service;
    return service;
}

// Every lookup, cache key and stored custom word goes through this, so " Teh" and "teh" are the
// same entry.
QString normalized(const QString& word)
{
    return word.trimmed().toLower();
}

// The suggestion written the way the word was: in capitals, or with a first
// capital. Dictionaries give most words in lower case, and a replacement
// that loses the capital of a sentence's first word is a new mistake.
QString with_case_of(const QString& word, const QString& suggestion)
{
    QString letters;
    for (const QChar c : word) {
        if (c.isLetter()) {
            letters += c;
        }
    }
    // A word with no letters, or whose first letter is lower case, leaves the suggestion as the
    // dictionary gave it.
    if (letters.isEmpty() || !letters.front().isUpper()) {
        return suggestion;
    }
    // A single capital such as "I" counts as a first capital, not all capitals; "TEH" with
    // suggestion "the" gives "THE".
    if (letters.size() > 1 && letters == letters.toUpper()) {
        return suggestion.toUpper();
    }
    // Upper-cases the first letter, skipping leading non-letters: word "Teh" with suggestion
    // "'the" gives "'The".
    for (qsizetype i = 0; i < suggestion.size(); ++i) {
        if (suggestion[i].isLetter()) {
            return suggestion.left(i) + suggestion.mid(i, 1).toUpper() + suggestion.mid(i + 1);
        }
    }
    return suggestion;
}

QString key_of(const QString& project_id)
{
    return project_id.isEmpty() ? kGlobalKey : project_id;
}

QString strip_token(const QString& token)
{
    // Only the ends are trimmed, so "(don't)," becomes "don't"; a token made only of these
    // characters, such as "...", becomes empty.
    qsizetype first = 0;
    qsizetype last = token.size();
    while (first < last && kTokenTrim.contains(token.at(first))) {
        ++first;
    }
    while (last > first && kTokenTrim.contains(token.at(last - 1))) {
        --last;
    }
    return token.mid(first, last - first);
}

// Resolves the service on each call rather than holding one, so a widget keeping this checker
// follows a replaced service; with none alive, every word passes, spellchecking reads as off and
// lists come back empty.
class CurrentChecker : public SpellcheckChecker {
public:
    bool is_enabled(const QString& project_id) override
    {
        SpellcheckService* service = SpellcheckService::current();
        return service && service->is_enabled(project_id);
    }
    bool check_word(const QString& word, const QString& project_id) override
    {
        SpellcheckService* service = SpellcheckService::current();
        return !service || service->check_word(word, project_id);
    }
    QStringList suggestions(const QString& word, int limit) override
    {
        SpellcheckService* service = SpellcheckService::current();
        return service ? service->suggestions(word, limit) : QStringList();
    }
    bool add_custom_word(const QString& project_id, const QString& word) override
    {
        SpellcheckService* service = SpellcheckService::current();
        return service && service->add_custom_word(project_id, word);
    }
    void ignore_for_session(const QString& word, const QString& project_id) override
    {
        if (SpellcheckService* service = SpellcheckService::current()) {
            service->ignore_for_session(word, project_id);
        }
    }
    QStringList get_misspelled_words(const QString& text, const QString& project_id) override
    {
        SpellcheckService* service = SpellcheckService::current();
        return service ? service->get_misspelled_words(text, project_id) : QStringList();
    }
};

} // namespace

SpellcheckChecker& SpellcheckService::current_checker()
{
    static CurrentChecker checker;
    return checker;
}

// Without a given config it loads and owns one, with projects_config_ pointing into own_config_.
// It registers itself as current only after that.
SpellcheckService::SpellcheckService(QObject* parent, ProjectsConfigModel* projects_config, DictionarySource source)
    : QObject(parent), projects_config_(projects_config), source_(std::move(source))
{
    if (!projects_config_) {
        own_config_ = std::make_unique<ProjectsConfigModel>(ProjectsConfigModel::load());
        projects_config_ = own_config_.get();
    }
    current_service() = this;
}

SpellcheckService::~SpellcheckService() = default;

SpellcheckService* SpellcheckService::current()
{
    return current_service().data();
}

// ---- dictionaries ---------------------------------------------------------

void SpellcheckService::ensure_dictionaries()
{
    if (!dictionaries_loaded_) {
        refresh_dictionaries();
    }
}

void SpellcheckService::refresh_dictionaries()
{
    // Marked loaded before loading, so a set with no primary dictionary is not retried on every
    // call; only reload runs this again.
    dictionaries_loaded_ = true;
    SpellcheckDictionaries& layer = source_.layer ? *source_.layer : SpellcheckDictionaries::instance();
    QString ui_locale;
    try {
        // A failing locale lookup is logged and leaves ui_locale empty; the system locales and
        // local pairs are still used.
        ui_locale = source_.ui_locale ? source_.ui_locale() : LanguageService::currentLocale();
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Unable to determine UI locale for spellcheck"));
    }
    const QStringList system = source_.system_locales ? source_.system_locales() : system_locales();
    // The primary is always requested as en_US; per the layer, a missing en_US falls back to the
    // first local pair.
    dictionary_ = layer.load_primary(SpellcheckDictionaries::DEFAULT_DICTIONARY);
    extra_dictionaries_ = layer.load_additional(ui_locale, system);
    // With extras de_DE and fr the namespace is "en_US|de_DE|fr". It is part of every cache key,
    // so a changed dictionary set never reuses old answers.
    QStringList codes{SpellcheckDictionaries::DEFAULT_DICTIONARY};
    for (const auto& extra : extra_dictionaries_) {
        codes << extra.first;
    }
    dictionary_namespace_ = codes.join(u'|');
}

QString SpellcheckService::dictionary_namespace()
{
    ensure_dictionaries();
    return dictionary_namespace_;
}

bool SpellcheckService::has_dictionary()
{
    ensure_dictionaries();
    return dictionary_ != nullptr;
}

void SpellcheckService::reload(ProjectsConfigModel* projects_config)
{
    QMutexLocker locker(&lock_);
    // The pointer is replaced before the owned copy is dropped, since projects_config_ may point
    // into own_config_.
    if (projects_config) {
        projects_config_ = projects_config;
        own_config_.reset();
    }
    refresh_dictionaries();
    clear_caches();
}

void SpellcheckService::clear_caches()
{
    check_cache_.clear();
    suggestions_cache_.clear();
}

// ---- settings -------------------------------------------------------------

ProjectConfigModel& SpellcheckService::entry(const QString& project_id)
{
    // Even read-only callers such as is_enabled and check_word create a missing record here, in
    // memory only, until a later save_and_clear writes it.
    auto it = projects_config_->projects.find(project_id);
    if (it == projects_config_->projects.end()) {
        ProjectConfigModel created;
        created.id = project_id;
        created.shell_show_console = true;
        it = projects_config_->projects.insert(project_id, created);
    }
    return it.value();
}

void SpellcheckService::save_and_clear()
{
    // A failed save is logged and the in-memory change stays. The caches are cleared either way,
    // because custom words feed check results.
    try {
        projects_config_->save();
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Saving the spellcheck settings"));
    }
    clear_caches();
}

bool SpellcheckService::is_enabled(const QString& project_id)
{
    // Without a project, spellchecking is always off.
    if (project_id.isEmpty()) {
        return false;
    }
    bool enabled = false;
    // The project's own override wins; without one the app-wide setting applies.
    if (const std::optional<bool> own = entry(project_id).spellcheck_enabled) {
        enabled = *own;
    } else {
        try {
            enabled = SettingsManager::instance().app_settings.enable_spellcheck();
        } catch (const std::exception&) {
            // An unreadable settings file counts as spellchecking off.
        }
    }
    // Asked last, so that the dictionaries load only where they are used.
    return enabled && has_dictionary();
}

void SpellcheckService::set_enabled(const QString& project_id, bool enabled)
{
    if (project_id.isEmpty()) {
        return;
    }
    QMutexLocker locker(&lock_);
    entry(project_id).spellcheck_enabled = enabled;
    save_and_clear();
}

void SpellcheckService::ignore_for_session(const QString& word, const QString& project_id)
{
    const QString clean = normalized(word);
    if (clean.isEmpty()) {
        return;
    }
    const QString key = key_of(project_id);
    ignore_session_[key].insert(clean);
    // Only this word's check entry is dropped. Suggestions carry no project, so they stay.
    // dictionary_namespace() loads the dictionaries if needed, so the key matches the one
    // check_word builds.
    check_cache_.remove(key + QStringLiteral("::") + dictionary_namespace() + QStringLiteral("::") + clean);
}

void SpellcheckService::reset_session_ignores(const std::optional<QString>& project_id)
{
    // nullopt clears every project's ignores; a given id, with empty meaning the global key,
    // clears only that bucket.
    if (!project_id) {
        ignore_session_.clear();
    } else {
        ignore_session_.remove(key_of(*project_id));
    }
}

QStringList SpellcheckService::get_custom_words(const QString& project_id)
{
    return project_id.isEmpty() ? QStringList() : entry(project_id).spellcheck_custom_words;
}

bool SpellcheckService::add_custom_word(const QString& project_id, const QString& word)
{
    const QString clean = normalized(word);
    // Returns false for an empty project or word, a word already stored, or a list already at
    // CUSTOM_WORDS_LIMIT (1000). Only a real addition saves, clears the caches and emits the
    // normalised word.
    if (project_id.isEmpty() || clean.isEmpty()) {
        return false;
    }
    QMutexLocker locker(&lock_);
    QStringList& words = entry(project_id).spellcheck_custom_words;
    if (words.contains(clean) || words.size() >= CUSTOM_WORDS_LIMIT) {
        return false;
    }
    words.append(clean);
    save_and_clear();
    emit customWordAdded(clean);
    return true;
}

bool SpellcheckService::remove_custom_word(const QString& project_id, const QString& word)
{
    const QString clean = normalized(word);
    if (project_id.isEmpty() || clean.isEmpty()) {
        return false;
    }
    QMutexLocker locker(&lock_);
    QStringList& words = entry(project_id).spellcheck_custom_words;
    // removeOne drops the first match; an absent word changes nothing and saves nothing.
    if (!words.removeOne(clean)) {
        return false;
    }
    save_and_clear();
    emit customWordRemoved(clean);
    return true;
}

void SpellcheckService::update_custom_words(const QString& project_id, const QStringList& words)
{
    if (project_id.isEmpty()) {
        return;
    }
    QStringList kept;
    for (const QString& word : words) {
        const QString clean = normalized(word);
        if (!clean.isEmpty()) {
            kept << clean;
        }
    }
    QMutexLocker locker(&lock_);
    // Replaces the whole list: words normalised, empty ones dropped, cut to the first 1000.
    entry(project_id).spellcheck_custom_words = kept.mid(0, CUSTOM_WORDS_LIMIT);
    save_and_clear();
}

// ---- checking -------------------------------------------------------------

bool SpellcheckService::check_word(const QString& word, const QString& project_id)
{
    const QString clean = normalized(word);
    // An empty word or a missing dictionary counts as correct, so nothing is underlined.
    if (clean.isEmpty() || !has_dictionary()) {
        return true;
    }
    const QString key = key_of(project_id);
    // Session ignores answer before the cache and are never cached themselves.
    if (ignore_session_.value(key).contains(clean)) {
        return true;
    }
    // Example key: "__global__::en_US|de_DE::teh". Project, dictionary set and word together
    // decide the answer.
    const QString cache_key = key + QStringLiteral("::") + dictionary_namespace_ + QStringLiteral("::") + clean;
    if (const auto cached = check_cache_.constFind(cache_key); cached != check_cache_.constEnd()) {
        return *cached;
    }
    // Custom words apply only to a named project; then the primary and each extra are asked in
    // order until one accepts.
    bool correct = !project_id.isEmpty() && entry(project_id).spellcheck_custom_words.contains(clean);
    if (!correct) {
        correct = dictionary_->check(clean);
        for (int i = 0; !correct && i < extra_dictionaries_.size(); ++i) {
            correct = extra_dictionaries_[i].second->check(clean);
        }
    }
    // At 4096 entries the whole cache is emptied rather than evicting a single entry.
    if (check_cache_.size() >= _MAX_CACHE_SIZE) {
        check_cache_.clear();
    }
    check_cache_.insert(cache_key, correct);
    return correct;
}

QStringList SpellcheckService::suggestions(const QString& word, int limit)
{
    const QString clean = normalized(word);
    if (clean.isEmpty() || !has_dictionary()) {
        return {};
    }
    // No project in the key, because suggestions come only from dictionaries. The merged list is
    // cached before casing and limit are applied, so one entry serves every casing and limit of
    // the same word.
    const QString cache_key = dictionary_namespace_ + QStringLiteral("::") + clean;
    auto cached = suggestions_cache_.constFind(cache_key);
    if (cached == suggestions_cache_.constEnd()) {
        QStringList collected;
        QList<SpellcheckDict*> dictionaries{dictionary_.get()};
        for (const auto& extra : extra_dictionaries_) {
            dictionaries << extra.second.get();
        }
        // The primary is asked first, then each extra. Distinct suggestions are collected up to
        // MAX_SUGGESTIONS (8); once full, the remaining dictionaries are not asked.
        for (SpellcheckDict* dictionary : dictionaries) {
            for (const QString& suggestion : dictionary->suggest(clean)) {
                if (collected.size() >= MAX_SUGGESTIONS) {
                    break;
                }
                if (!collected.contains(suggestion)) {
                    collected << suggestion;
                }
            }
            if (collected.size() >= MAX_SUGGESTIONS) {
                break;
            }
        }
        if (suggestions_cache_.size() >= _MAX_CACHE_SIZE) {
            suggestions_cache_.clear();
        }
        cached = suggestions_cache_.insert(cache_key, collected);
    }
    QStringList cased;
    // Casing can map two cached entries to one text ("the" and "The" both become "The" for "Teh"),
    // hence the second duplicate check. A limit of zero or less returns nothing.
    for (const QString& suggestion : *cached) {
        if (cased.size() >= limit) {
            break;
        }
        const QString written = with_case_of(word.trimmed(), suggestion);
        if (!cased.contains(written)) {
            cased << written;
        }
    }
    return cased;
}

QStringList SpellcheckService::get_misspelled_words(const QString& text, const QString& project_id)
{
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    QStringList misspelt;
    QSet<QString> seen;
    // Each distinct stripped token is checked once and reported in first-seen order. Duplicates
    // are compared as written, so "Teh" and "teh" are both checked.
    for (const QString& raw : text.split(kBlanks, Qt::SkipEmptyParts)) {
        const QString token = strip_token(raw);
        if (token.isEmpty() || seen.contains(token)) {
            continue;
        }
        seen.insert(token);
        if (!check_word(token, project_id)) {
            misspelt << token;
        }
    }
    return misspelt;
}
