#pragma once
// Where the spellcheck service's dictionaries come from. One primary
// dictionary ("en_US") and additional ones chosen from the interface and
// system locales and from the Hunspell pairs (.aff + .dic) installed in
// assets/dictionaries. Enchant does the real checking; the program's own
// pairs reach it through an Enchant configuration folder whose hunspell/
// subfolder links to them, so they keep their affix rules. When Enchant
// cannot open a pair, a plain word list read from its .dic file stands in.
// GUI thread only.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <list>
#include <memory>
#include <optional>
#include <utility>

class SpellcheckDict {
public:
    virtual ~SpellcheckDict() = default;
    virtual bool check(const QString& word) = 0;
    virtual QStringList suggest(const QString& word) = 0;
};

// The stems of a .dic file; knows no inflected forms.
class WordListDictionary : public SpellcheckDict {
public:
    WordListDictionary(QString code, QStringList sorted_words);

    const QString& code() const { return code_; }
    bool check(const QString& word) override;
    // Up to 8 close matches (similarity ratio of at least 0.7), best first,
    // ties in descending order of the word.
    QStringList suggest(const QString& word) override;

private:
    QString code_;
    QSet<QString> words_;
    QStringList sorted_;
};

// A locale code as the dictionaries are named: "pt-br" -> "pt_BR", "EN" ->
// "en"; anything after the first "_" is upper-cased as it stands
// ("en_US.UTF-8" stays). None for a blank text.
std::optional<QString> normalize_locale_code(const QString& locale);
// The normalised code, then its language alone when that differs.
QStringList candidate_locale_codes(const QString& locale);
// The system's locale codes, normalised, in order, without repeats.
QStringList system_locales();
// The words of a Hunspell .dic file: lower-cased stems without affix flags,
// sorted and distinct; the leading word count is skipped. Empty on failure.
QStringList read_dictionary_words(const QString& dic_path);
// The Ratcliff/Obershelp similarity of two words (Python difflib's ratio).
double word_similarity(const QString& a, const QString& b);

class SpellcheckDictionaries {
public:
    static constexpr int kPrimaryCacheSize = 8;
    static inline const QString DEFAULT_DICTIONARY = QStringLiteral("en_US");

    struct Options {
        QString folder;        // the dictionaries folder
        bool use_enchant = true;
        // Where the Enchant configuration with the hunspell/ links is made;
        // empty: inside the per-user folder.
        QString enchant_config_folder;
    };

    // The process's layer: assets/dictionaries, Enchant when built with it.
    static SpellcheckDictionaries& instance();
    explicit SpellcheckDictionaries(Options options);
    ~SpellcheckDictionaries();
    SpellcheckDictionaries(const SpellcheckDictionaries&) = delete;
    SpellcheckDictionaries& operator=(const SpellcheckDictionaries&) = delete;

    bool enchant_available() const;
    const QString& folder() const { return options_.folder; }

    // Codes of the complete local pairs, sorted.
    QStringList available_local_dictionary_codes() const;
    // The primary dictionary for a code (cached), falling back to en_US and
    // then to the first local pair; none when nothing is available.
    std::shared_ptr<SpellcheckDict> load_primary(const QString& code);
    // An additional dictionary: the local pair first, then Enchant.
    std::shared_ptr<SpellcheckDict> try_load_optional(const QString& code);
    // The extras for the interface locale, the system locales and every
    // local pair, in that order, never en_US.
    QList<std::pair<QString, std::shared_ptr<SpellcheckDict>>> load_additional(const QString& ui_locale,
                                                                               const QStringList& system);

private:
    struct Broker;

    std::shared_ptr<SpellcheckDict> broker_dictionary(const QString& code);
    std::shared_ptr<SpellcheckDict> local_pair(const QString& code);
    std::shared_ptr<SpellcheckDict> word_list(const QString& code);
    QStringList local_pair_variants(const QString& code) const;
    void configure_enchant_folder();

    Options options_;
    std::unique_ptr<Broker> broker_;
    // Least recently used first.
    std::list<std::pair<QString, std::shared_ptr<SpellcheckDict>>> primary_cache_;
};
