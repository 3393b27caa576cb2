/*
 * Supplies spellcheck dictionaries for locale codes, preferring Enchant when built with it and
 * falling back to plain word lists read from the bundled .dic files. Locale strings from the UI
 * and the system are normalized to forms like en_US, expanded to their language, and tried in
 * order. load_primary keeps a small most-recently-used cache and falls back to the default
 * dictionary or to any bundled pair, while load_additional gathers every other loadable code.
 * Enchant-backed dictionaries share ownership of the broker handle, so the broker is freed only
 * after the last dictionary. The Enchant folder must be prepared before the broker starts, and the
 * constructor does it in that order.
 */
#include "services/spellcheck/spellcheck_dictionaries.h"

#include "pytext/sequence_matcher.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <clocale>

#if defined(ZENTROVA_HAVE_ENCHANT)
#include <enchant.h>
#endif

namespace {

// suggest returns at most this many words, each scoring at least kSimilarityCutoff.
constexpr int kMaxSuggestions = 8;
constexpr double kSimilarityCutoff = 0.7;

// Each code point becomes its decimal text, so the matcher compares whole characters, including
// those outside the basic plane, as single elements.
std::vector<std::string> code_points(const QString& word)
{
    std::vector<std::string> points;
    for (const uint code : word.toUcs4()) {
        points.push_back(std::to_string(code));
    }
    return points;
}

// An upper bound of the ratio from the shared characters, as difflib's
// quick_ratio: words that cannot reach the cutoff are not matched at all.
double quick_ratio(const QString& a, const QString& b)
{
    // Counts b's characters, then consumes one count per match in a: for "abc" and "cab" all 3
    // match, giving 2*3/6 = 1.0 even though the order differs.
    QHash<QChar, int> counts;
    for (const QChar c : b) {
        ++counts[c];
    }
    int matches = 0;
    for (const QChar c : a) {
        auto it = counts.find(c);
        if (it != counts.end() && *it > 0) {
            --*it;
            ++matches;
        }
    }
    const int total = a.size() + b.size();
    // Two empty words count as identical.
    return total == 0 ? 1.0 : 2.0 * matches / total;
}

QString locale_without_encoding(const char* name)
{
    if (name == nullptr) {
        return {};
    }
    QString text = QString::fromLocal8Bit(name);
    // C and POSIX name no language and yield an empty result.
    if (text == QStringLiteral("C") || text == QStringLiteral("POSIX")) {
        return {};
    }
    // "de_DE.UTF-8@euro" becomes "de_DE": the encoding after '.' and the modifier after '@' are
    // cut.
    return text.section(u'.', 0, 0).section(u'@', 0, 0);
}

} // namespace

// ---- word lists -----------------------------------------------------------

WordListDictionary::WordListDictionary(QString code, QStringList sorted_words)
    : code_(std::move(code)), words_(sorted_words.begin(), sorted_words.end()), sorted_(std::move(sorted_words))
{
}

bool WordListDictionary::check(const QString& word)
{
    // The word is lowercased before lookup, which matches the lowercase lists that
    // read_dictionary_words produces.
    return words_.contains(word.toLower());
}

QStringList WordListDictionary::suggest(const QString& word)
{
    const QString wanted = word.toLower();
    QList<std::pair<double, QString>> scored;
    for (const QString& candidate : sorted_) {
        const int total = candidate.size() + wanted.size();
        // Two cheap bounds skip the full match: the length bound 2*min/sum, then quick_ratio. A
        // 3-letter candidate against a 10-letter word gives 6/13, about 0.46, and is skipped.
        if (total == 0 || 2.0 * std::min(candidate.size(), wanted.size()) / total < kSimilarityCutoff
            || quick_ratio(candidate, wanted) < kSimilarityCutoff) {
            continue;
        }
        const double ratio = word_similarity(candidate, wanted);
        if (ratio >= kSimilarityCutoff) {
            scored.append({ratio, candidate});
        }
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        // Higher ratios come first; equal ratios are ordered by candidate in reverse alphabetical
        // order.
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    QStringList best;
    for (int i = 0; i < scored.size() && i < kMaxSuggestions; ++i) {
        best << scored[i].second;
    }
    return best;
}

double word_similarity(const QString& a, const QString& b)
{
    pytext::SequenceMatcher matcher(code_points(a), code_points(b));
    // The ratio is 2*M/T over code points: "kitten" against "sitten" shares the block "itten", so
    // M is 5 and the ratio is 10/12, about 0.83.
    return matcher.ratio();
}

QStringList read_dictionary_words(const QString& dic_path)
{
    QFile file(dic_path);
    // An unreadable file is logged and yields an empty list, which word_list treats as no
    // dictionary.
    if (!file.open(QIODevice::ReadOnly)) {
        log_error(std::runtime_error(file.errorString().toStdString()),
                  QStringLiteral("Unable to read dictionary file ") + dic_path);
        return {};
    }
    // Undecodable bytes are dropped rather than replaced.
    const QString text = QString::fromUtf8(file.readAll()).remove(QChar::ReplacementCharacter);
    QSet<QString> words;
    bool first = true;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const bool was_first = first;
        first = false;
        // Only the first non-empty line is tested: if it is all digits, as a Hunspell entry count
        // is, it is skipped. Later numeric lines are kept as words.
        if (was_first && std::all_of(line.begin(), line.end(), [](QChar c) { return c.isDigit(); })) {
            continue;
        }
        // The text after '/' holds affix flags and is cut: "walk/SDG" stores "walk".
        const QString word = line.section(u'/', 0, 0).trimmed().toLower();
        if (!word.isEmpty()) {
            words.insert(word);
        }
    }
    // The set removes duplicates; sorting gives the order that WordListDictionary keeps.
    QStringList sorted(words.begin(), words.end());
    sorted.sort();
    return sorted;
}

// ---- locale codes ---------------------------------------------------------

std::optional<QString> normalize_locale_code(const QString& locale)
{
    const QString text = QString(locale).replace(u'-', u'_').trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const int split = text.indexOf(u'_');
    if (split < 0) {
        return text.toLower();
    }
    // The language is lowercased and the rest uppercased: " pt-br " gives "pt_BR", and "EN" gives
    // "en".
    return text.left(split).toLower() + u'_' + text.mid(split + 1).toUpper();
}

QStringList candidate_locale_codes(const QString& locale)
{
    const std::optional<QString> code = normalize_locale_code(locale);
    if (!code) {
        return {};
    }
    QStringList candidates{*code};
    const QString language = code->section(u'_', 0, 0);
    // "en_US" yields ["en_US", "en"]; a bare language yields just itself.
    if (language != *code) {
        candidates << language;
    }
    return candidates;
}

QStringList system_locales()
{
    QStringList raw;
    raw << QLocale::system().name().replace(u'-', u'_');
    // The C library's current LC_CTYPE locale, with its encoding and modifier stripped.
    raw << locale_without_encoding(std::setlocale(LC_CTYPE, nullptr));
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
        raw << qEnvironmentVariable(name);
    }
    QStringList codes;
    for (const QString& entry : raw) {
        const std::optional<QString> code = normalize_locale_code(entry);
        // Empty entries vanish in normalization and repeats are dropped at their first position,
        // so Qt's answer comes first.
        if (code && !codes.contains(*code)) {
            codes << *code;
        }
    }
    return codes;
}

// ---- Enchant --------------------------------------------------------------

#if defined(ZENTROVA_HAVE_ENCHANT)

struct SpellcheckDictionaries::Broker {
    // Shared with every dictionary it opened, so that it outlives them.
    std::shared_ptr<EnchantBroker> handle;
};

namespace {

// A dictionary of the broker; the broker outlives it (it is shared).
class EnchantDictionary : public SpellcheckDict {
public:
    // Takes ownership of dict; the shared broker pointer keeps the broker alive until the
    // destructor has returned the dict to it.
    EnchantDictionary(std::shared_ptr<EnchantBroker> broker, EnchantDict* dict) : broker_(std::move(broker)), dict_(dict) {}
    ~EnchantDictionary() override { enchant_broker_free_dict(broker_.get(), dict_); }

    bool check(const QString& word) override
    {
        const QByteArray utf8 = word.toUtf8();
        // Enchant returns 0 for a correctly spelled word; an empty word is accepted without
        // asking.
        return utf8.isEmpty() || enchant_dict_check(dict_, utf8.constData(), utf8.size()) == 0;
    }

    QStringList suggest(const QString& word) override
    {
        const QByteArray utf8 = word.toUtf8();
        size_t count = 0;
        char** list = enchant_dict_suggest(dict_, utf8.constData(), utf8.size(), &count);
        QStringList suggestions;
        for (size_t i = 0; i < count; ++i) {
            suggestions << QString::fromUtf8(list[i]);
        }
        // The list is returned to the dictionary that made it, and only when one was given.
        if (list != nullptr) {
            enchant_dict_free_string_list(dict_, list);
        }
        return suggestions;
    }

private:
    std::shared_ptr<EnchantBroker> broker_;
    EnchantDict* dict_;
};

} // namespace

#else

// Without Enchant the broker type is empty and never created, so broker_ stays null.
struct SpellcheckDictionaries::Broker {};

#endif

// ---- the layer ------------------------------------------------------------

SpellcheckDictionaries& SpellcheckDictionaries::instance()
{
    // Built once, on first use, with the bundled dictionaries folder and default options
    // otherwise.
    static SpellcheckDictionaries layer({.folder = resource_path(QStringLiteral("assets/dictionaries"))});
    return layer;
}

SpellcheckDictionaries::SpellcheckDictionaries(Options options) : options_(std::move(options))
{
#if defined(ZENTROVA_HAVE_ENCHANT)
    if (options_.use_enchant) {
        if (!QFileInfo(options_.folder).isDir()) {
            log_info(QStringLiteral("Spellcheck dictionaries directory not found"),
                     {{QStringLiteral("path"), options_.folder}});
            log_info(QStringLiteral("Enchant uses its default dictionary lookup"));
        } else {
            // Runs before enchant_broker_init so that the broker finds the links.
            configure_enchant_folder();
        }
        if (EnchantBroker* broker = enchant_broker_init()) {
            // The deleter frees the broker when the last dictionary sharing it is gone.
            broker_ = std::make_unique<Broker>(Broker{std::shared_ptr<EnchantBroker>(broker, enchant_broker_free)});
        }
    }
#endif
    // Also reached when Enchant is compiled in but use_enchant is off or initialization fails.
    if (!broker_) {
        log_info(QStringLiteral("Enchant library not available - spellcheck will be disabled"));
    }
}

SpellcheckDictionaries::~SpellcheckDictionaries() = default;

bool SpellcheckDictionaries::enchant_available() const
{
    return broker_ != nullptr;
}

// Enchant 2 takes no dictionary path from the program: its Hunspell provider
// looks in <config folder>/hunspell first, so that folder gets links to the
// program's pairs before the broker starts. A folder chosen by the packaging
// (ENCHANT_CONFIG_DIR already set) is left alone.
void SpellcheckDictionaries::configure_enchant_folder()
{
    if (!qEnvironmentVariableIsEmpty("ENCHANT_CONFIG_DIR")) {
        return;
    }
    try {
        const QString base = options_.enchant_config_folder.isEmpty() ? user_config_path(QStringLiteral("enchant"))
                                                                      : options_.enchant_config_folder;
        QDir links(base + QStringLiteral("/hunspell"));
        if (!links.mkpath(QStringLiteral("."))) {
            throw std::runtime_error("cannot create " + links.path().toStdString());
        }
        // Earlier links are removed first, so a pair that is no longer bundled does not linger.
        for (const QString& stale : links.entryList(QDir::Files | QDir::System)) {
            links.remove(stale);
        }
        const QDir source(options_.folder);
        for (const QString& name : source.entryList({QStringLiteral("*.aff"), QStringLiteral("*.dic")}, QDir::Files)) {
            // A failed link is not checked; that pair is simply missing for Enchant.
            QFile::link(source.absoluteFilePath(name), links.filePath(name));
        }
        // Set only after the links exist; a thrown error leaves the variable unset and is only
        // logged.
        qputenv("ENCHANT_CONFIG_DIR", QFile::encodeName(base));
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Failed to configure enchant broker"));
    }
}

QStringList SpellcheckDictionaries::available_local_dictionary_codes() const
{
    // Maps each base name to the suffixes seen, lowercased: en_US.aff and en_US.DIC count as a
    // pair.
    QHash<QString, QSet<QString>> kinds;
    for (const QFileInfo& file : QDir(options_.folder).entryInfoList(QDir::Files)) {
        const QString suffix = file.suffix().toLower();
        if (suffix == QStringLiteral("aff") || suffix == QStringLiteral("dic")) {
            kinds[file.completeBaseName()].insert(suffix);
        }
    }
    QStringList codes;
    for (auto it = kinds.begin(); it != kinds.end(); ++it) {
        // Size 2 means both aff and dic exist; a lone en_GB.dic is left out.
        if (it->size() == 2) {
            codes << it.key();
        }
    }
    codes.sort();
    return codes;
}

QStringList SpellcheckDictionaries::local_pair_variants(const QString& code) const
{
    QStringList variants;
    QStringList tried{code};
    if (const auto normalized = normalize_locale_code(code)) {
        // "en-us" tries "en-us", "en_US" and "en", in that order; each variant kept needs both
        // files in the folder.
        tried << *normalized << normalized->section(u'_', 0, 0);
    }
    const QDir folder(options_.folder);
    for (const QString& variant : tried) {
        if (!variant.isEmpty() && !variants.contains(variant)
            && QFileInfo::exists(folder.filePath(variant + QStringLiteral(".aff")))
            && QFileInfo::exists(folder.filePath(variant + QStringLiteral(".dic")))) {
            variants << variant;
        }
    }
    return variants;
}

std::shared_ptr<SpellcheckDict> SpellcheckDictionaries::broker_dictionary(const QString& code)
{
#if defined(ZENTROVA_HAVE_ENCHANT)
    if (!broker_ || code.isEmpty()) {
        return nullptr;
    }
    const QByteArray tag = code.toUtf8();
    // Asking first keeps a missing dictionary quiet; a request that fails after a positive answer
    // is logged.
    if (enchant_broker_dict_exists(broker_->handle.get(), tag.constData()) == 0) {
        return nullptr;
    }
    EnchantDict* dict = enchant_broker_request_dict(broker_->handle.get(), tag.constData());
    if (dict == nullptr) {
        const char* error = enchant_broker_get_error(broker_->handle.get());
        log_error(std::runtime_error(error ? error : "no dictionary"), QStringLiteral("Enchant broker request failed"));
        return nullptr;
    }
    return std::make_shared<EnchantDictionary>(broker_->handle, dict);
#else
    Q_UNUSED(code);
    return nullptr;
#endif
}

std::shared_ptr<SpellcheckDict> SpellcheckDictionaries::word_list(const QString& code)
{
    const QDir folder(options_.folder);
    // The first variant whose .dic reads to a non-empty list wins.
    for (const QString& variant : local_pair_variants(code)) {
        QStringList words = read_dictionary_words(folder.filePath(variant + QStringLiteral(".dic")));
        if (!words.isEmpty()) {
            return std::make_shared<WordListDictionary>(variant, std::move(words));
        }
    }
    return nullptr;
}

// The program's own pair: through Enchant (its links keep the affix rules),
// else as a word list.
std::shared_ptr<SpellcheckDict> SpellcheckDictionaries::local_pair(const QString& code)
{
    for (const QString& variant : local_pair_variants(code)) {
        if (auto dict = broker_dictionary(variant)) {
            return dict;
        }
    }
    return word_list(code);
}

std::shared_ptr<SpellcheckDict> SpellcheckDictionaries::load_primary(const QString& code)
{
    // A hit moves its entry to the back, so the front is always the least recently used.
    for (auto it = primary_cache_.begin(); it != primary_cache_.end(); ++it) {
        if (it->first == code) {
            primary_cache_.splice(primary_cache_.end(), primary_cache_, it);
            return primary_cache_.back().second;
        }
    }
    std::shared_ptr<SpellcheckDict> dict = broker_dictionary(code);
    if (!dict) {
        dict = local_pair(code);
    }
    if (!dict) {
        log_error(std::runtime_error("dictionary not found"),
                  QStringLiteral("Spellcheck dictionary '%1' not found").arg(code));
        // The guard stops the recursion: the default code never falls back to itself.
        if (code != DEFAULT_DICTIONARY) {
            dict = load_primary(DEFAULT_DICTIONARY);
        }
        // Bundled pairs are tried in sorted order, and only when the default also failed.
        for (const QString& fallback : dict ? QStringList() : available_local_dictionary_codes()) {
            if ((dict = local_pair(fallback))) {
                log_info(QStringLiteral("Falling back to bundled spellcheck dictionary '%1' because '%2' is "
                                        "unavailable")
                             .arg(fallback, code));
                break;
            }
        }
        if (!dict) {
            log_info(QStringLiteral("No spellcheck dictionary available for '%1'. Spellcheck will be disabled.")
                         .arg(code));
            return nullptr;
        }
    }
    // The result is cached under the requested code even when it is a fallback, so the next
    // request for that code skips the search; a null result is never cached.
    primary_cache_.emplace_back(code, dict);
    // Beyond kPrimaryCacheSize entries, the least recently used one is dropped.
    if (int(primary_cache_.size()) > kPrimaryCacheSize) {
        primary_cache_.pop_front();
    }
    return dict;
}

std::shared_ptr<SpellcheckDict> SpellcheckDictionaries::try_load_optional(const QString& code)
{
    if (code.isEmpty()) {
        return nullptr;
    }
    // A bundled pair is preferred when one exists; only otherwise is Enchant asked for the code
    // directly.
    if (!local_pair_variants(code).isEmpty()) {
        if (auto dict = local_pair(code)) {
            return dict;
        }
    }
    return broker_dictionary(code);
}

QList<std::pair<QString, std::shared_ptr<SpellcheckDict>>> SpellcheckDictionaries::load_additional(
    const QString& ui_locale, const QStringList& system)
{
    QStringList preferred;
    // The order sets priority: the UI locale, then the system locales, then every bundled code.
    preferred << ui_locale << system << available_local_dictionary_codes();
    QSet<QString> tried;
    QList<std::pair<QString, std::shared_ptr<SpellcheckDict>>> extras;
    for (const QString& entry : preferred) {
        for (const QString& code : candidate_locale_codes(entry)) {
            // The default dictionary is skipped in any letter case, and each code is tried once
            // even if several entries expand to it.
            if (code.compare(DEFAULT_DICTIONARY, Qt::CaseInsensitive) == 0 || tried.contains(code)) {
                continue;
            }
            tried.insert(code);
            if (auto dict = try_load_optional(code)) {
                extras.append({code, dict});
            }
        }
    }
    // Logged only when some locale was given, so a call with no locales stays quiet.
    if (extras.isEmpty() && (!ui_locale.isEmpty() || !system.isEmpty())) {
        log_debug(QStringLiteral("No additional spellcheck dictionaries; English is used alone"));
    }
    return extras;
}
