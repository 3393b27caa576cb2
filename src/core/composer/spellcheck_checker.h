#pragma once
// What the message editor asks of the spellcheck service for its context
// menu and underlines: whether a project checks spelling, whether a word is
// right, corrections, and the two ways to accept a word.
#include <QString>
#include <QStringList>

class SpellcheckChecker {
public:
    virtual ~SpellcheckChecker() = default;

    virtual bool is_enabled(const QString& project_id) = 0;
    // True when the word is spelt right (or cannot be checked).
    virtual bool check_word(const QString& word, const QString& project_id) = 0;
    virtual QStringList suggestions(const QString& word, int limit) = 0;
    // False when the word was not added (blank, already listed, list full).
    virtual bool add_custom_word(const QString& project_id, const QString& word) = 0;
    virtual void ignore_for_session(const QString& word, const QString& project_id) = 0;
    // The distinct misspelt tokens of a text (punctuation stripped).
    virtual QStringList get_misspelled_words(const QString& text, const QString& project_id) = 0;
};
