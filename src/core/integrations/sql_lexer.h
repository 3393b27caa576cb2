#pragma once
// How each database reads the text of a statement: where its literals,
// comments, quoted names and placeholders begin and end, which characters
// make up a name and how an unquoted name is folded. The one reading that
// both the binding of named values and the read-only gate use, so that the
// text judged and the text sent are split by the same rules.
//
// Where a server's own reading depends on settings the client cannot see
// (MySQL's NO_BACKSLASH_ESCAPES and ANSI_QUOTES, PostgreSQL's
// standard_conforming_strings, a MySQL versioned comment above or below
// the server's version), the text is read every way: each reading that
// ends cleanly is returned, and the gate judges all of them. Where the
// ways cannot be told apart with certainty (a versioned comment whose body
// would end elsewhere as code than as a comment, a carriage return alone
// in a line comment of a dialect that may end the comment there, a
// character outside ASCII that the dialect does not define), the text is
// refused.
#include <QList>
#include <QString>

#include <stdexcept>

// A request the action refuses before anything is sent; its text ends up in
// "Database action failed for {name}: {text}".
class DatabaseValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit DatabaseValueError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The SQL dialect whose lexical rules a statement is read by.
enum class SqlDialect { Postgres, Mysql, Oracle, SqlServer };

struct SqlToken {
    enum Kind {
        Name,         // a name or key word, quoted or not
        Dot,
        Open,         // "("
        Operator,     // a run of operator characters
        Literal,      // a string, bit or byte literal, or a dollar-quoted one
        Number,
        Placeholder,  // ":name" (only where asked for)
        Other         // ")", ",", "[", ";", ":" and the like, one character
    };
    Kind kind = Other;
    // A name as the catalogue spells it (unquoted ones folded as the dialect
    // folds them; quoted ones as written, doubled quotes undone); an
    // operator or other character as written; a placeholder's name.
    QString text;
    // A name as the statement spells it, before folding.
    QString written;
    bool quoted = false;
    // Where it stands in the text: [begin, end).
    qsizetype begin = 0;
    qsizetype end = 0;
};

using SqlReading = QList<SqlToken>;

// Every reading of `sql` the server may make (see above); at least one.
// With `placeholders`, ":name" outside literals and comments is a
// Placeholder (PostgreSQL's "::" stays a cast). Throws DatabaseValueError
// "the statement cannot be read with certainty (...)" where no reading
// ends cleanly or the readings cannot be told apart.
QList<SqlReading> sql_readings(const QString& sql, SqlDialect dialect, bool placeholders = false);

// Whether `c` may stand in an unquoted name of the dialect after its first
// character.
bool sql_name_char(QChar c, SqlDialect dialect);
