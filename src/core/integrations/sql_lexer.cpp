#include "core/integrations/sql_lexer.h"

#include <algorithm>
#include <optional>

namespace {

const QString kUnreadable = QStringLiteral("the statement cannot be read with certainty (%1); only reads are allowed");

[[noreturn]] void unreadable(const QString& why)
{
    throw DatabaseValueError(kUnreadable.arg(why));
}

// What the server's settings decide about backslashes: in a '...' literal
// (MySQL without NO_BACKSLASH_ESCAPES; PostgreSQL with
// standard_conforming_strings off) and in a "..." one (MySQL without
// ANSI_QUOTES or NO_BACKSLASH_ESCAPES).
struct Settings {
    bool single_backslash = false;
    bool double_backslash = false;
};

QList<Settings> settings_of(SqlDialect dialect)
{
    switch (dialect) {
    case SqlDialect::Postgres:
        return {{false, false}, {true, false}};
    case SqlDialect::Mysql:
        return {{true, true}, {false, false}, {true, false}};
    default:
        return {{false, false}};
    }
}

bool ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The blanks every one of the servers skips. PostgreSQL and MySQL read no
// other character as a blank: a no-break space is part of a name there.
bool ascii_space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

bool high(QChar c)
{
    return c.unicode() >= 0x80;
}

bool operator_char(QChar c, SqlDialect dialect)
{
    if (c == u'#') return dialect == SqlDialect::Postgres || dialect == SqlDialect::Oracle;
    if (c == u'@') return dialect != SqlDialect::SqlServer;
    return QStringView(u"+-*/<>=~!%^&|`?").contains(c);
}

// In PostgreSQL every byte from 0x80 up belongs to a name, so every
// character outside ASCII does; MySQL allows U+0080..U+FFFF in names.
// SQL Server and Oracle take letters (and, after the first, digits) of any
// script; what else they do with a character outside ASCII is not relied
// on (the lexer refuses it).
bool starts_name(QChar c, SqlDialect dialect)
{
    if (ascii_letter(c) || c == u'_') return true;
    switch (dialect) {
    case SqlDialect::Postgres:
        return high(c);
    case SqlDialect::Mysql:
        return c == u'$' || (high(c) && !c.isSurrogate());
    case SqlDialect::SqlServer:
        return c == u'@' || c == u'#' || (high(c) && c.isLetter());
    case SqlDialect::Oracle:
        return high(c) && c.isLetter();
    }
    return false;
}

QString fold(const QString& name, SqlDialect dialect)
{
    // ASCII letters only: the servers keep the case of other letters in a
    // UTF-8 database. SQL Server's collation decides whether case counts;
    // its names are compared by their written form where that matters.
    QString folded = name;
    for (QChar& c : folded) {
        if (!ascii_letter(c)) continue;
        c = dialect == SqlDialect::Oracle ? c.toUpper() : c.toLower();
    }
    return folded;
}

class Lexer
{
public:
    Lexer(const QString& sql, qsizetype from, qsizetype to, SqlDialect dialect, Settings settings, bool placeholders,
          bool bounded)
        : sql_(sql), from_(from), to_(to), dialect_(dialect), settings_(settings), placeholders_(placeholders),
          bounded_(bounded)
    {
    }

    SqlReading run()
    {
        qsizetype i = from_;
        while (i < to_) i = step(i);
        return out_;
    }

private:
    QChar at(qsizetype i) const { return i < to_ ? sql_[i] : QChar(); }

    void push(SqlToken::Kind kind, qsizetype begin, qsizetype end, QString text = {}, QString written = {},
              bool quoted = false)
    {
        out_.append({kind, std::move(text), std::move(written), quoted, begin, end});
    }

    // The unquoted name that ends right at `i`, if the last token is one.
    std::optional<QString> prefix_at(qsizetype i) const
    {
        if (out_.isEmpty()) return std::nullopt;
        const SqlToken& last = out_.last();
        if (last.kind != SqlToken::Name || last.quoted || last.end != i) return std::nullopt;
        return last.written.toLower();
    }

    qsizetype step(qsizetype i)
    {
        const QChar c = sql_[i];
        const QChar next = at(i + 1);
        if (ascii_space(c)) return i + 1;
        if (line_comment_at(i)) return line_comment_end(i);
        if (c == u'/' && next == u'*') return block_comment(i);
        if (c == u'\'') return quote(i);
        if (c == u'"') return double_quote(i);
        if (c == u'`' && dialect_ == SqlDialect::Mysql) return quoted_name(i, u'`');
        if (c == u'[' && dialect_ == SqlDialect::SqlServer) return quoted_name(i, u']');
        if (c == u'$') {
            if (const qsizetype end = dollar(i); end > i) return end;
        }
        if ((c == u'u' || c == u'U') && next == u'&' && dialect_ == SqlDialect::Postgres &&
            (at(i + 2) == u'"' || at(i + 2) == u'\'')) {
            if (at(i + 2) == u'"') unreadable(QStringLiteral("a U&\"...\" name"));
            const qsizetype end = literal_end(i + 2, u'\'', false);
            push(SqlToken::Literal, i, end);
            return end;
        }
        if (ascii_digit(c) || (c == u'.' && ascii_digit(next))) return number(i);
        if (starts_name(c, dialect_)) return name(i);
        if (high(c)) unreadable(QStringLiteral("the character U+%1 outside a literal").arg(c.unicode(), 4, 16, QChar(u'0')));
        if (c == u':' && dialect_ == SqlDialect::Postgres && next == u':') {
            push(SqlToken::Other, i, i + 2, QStringLiteral("::"));
            return i + 2;
        }
        if (c == u':' && placeholders_ && (ascii_letter(next) || next == u'_')) return placeholder(i);
        if (c == u'.') {
            push(SqlToken::Dot, i, i + 1, QStringLiteral("."));
            return i + 1;
        }
        if (c == u'(') {
            push(SqlToken::Open, i, i + 1, QStringLiteral("("));
            return i + 1;
        }
        if (c == u'{' && dialect_ == SqlDialect::SqlServer) unreadable(QStringLiteral("an ODBC escape in braces"));
        if (operator_char(c, dialect_)) {
            qsizetype j = i;
            while (j < to_ && operator_char(sql_[j], dialect_) && !line_comment_at(j) &&
                   !(sql_[j] == u'/' && at(j + 1) == u'*')) {
                ++j;
            }
            if (j == i) ++j;
            push(SqlToken::Operator, i, j, sql_.mid(i, j - i));
            return j;
        }
        push(SqlToken::Other, i, i + 1, QString(c));
        return i + 1;
    }

    // "--" everywhere (MySQL only before a blank or control character:
    // "1--1" is 1 - -1), and MySQL's "#".
    bool line_comment_at(qsizetype i) const
    {
        if (dialect_ == SqlDialect::Mysql && sql_[i] == u'#') return true;
        if (sql_[i] != u'-' || at(i + 1) != u'-') return false;
        if (dialect_ != SqlDialect::Mysql) return true;
        if (i + 2 >= sql_.size()) return true;
        const QChar after = sql_[i + 2];
        return after.unicode() <= 0x20 || after.unicode() == 0x7f;
    }

    // PostgreSQL ends a line comment at a line feed or a carriage return,
    // MySQL at a line feed only. Where it is not known whether a lone
    // carriage return ends it, the text is refused.
    qsizetype line_comment_end(qsizetype i) const
    {
        for (qsizetype j = i; j < to_; ++j) {
            const QChar c = sql_[j];
            if (c == u'\n') return j + 1;
            if (c != u'\r') continue;
            if (dialect_ == SqlDialect::Postgres) return j + 1;
            if (dialect_ != SqlDialect::Mysql && at(j + 1) != u'\n') {
                unreadable(QStringLiteral("a carriage return alone in a line comment"));
            }
        }
        if (bounded_) unreadable(QStringLiteral("a line comment that runs past the end of an executable comment"));
        return to_;
    }

    qsizetype block_comment(qsizetype i)
    {
        if (bounded_) unreadable(QStringLiteral("a comment inside an executable comment"));
        if (dialect_ == SqlDialect::Mysql) {
            qsizetype opener = 0;
            if (at(i + 2) == u'!') {
                opener = 3;
            } else if ((at(i + 2) == u'M' || at(i + 2) == u'm') && at(i + 3) == u'!') {
                opener = 4;
            }
            if (opener > 0) return executable_comment(i, opener);
        }
        // PostgreSQL and SQL Server nest block comments; MySQL and Oracle
        // end one at the first "*/".
        const bool nests = dialect_ == SqlDialect::Postgres || dialect_ == SqlDialect::SqlServer;
        int depth = 0;
        for (qsizetype j = i; j + 1 < to_; ++j) {
            if (sql_[j] == u'/' && sql_[j + 1] == u'*') {
                if (nests || depth == 0) ++depth;
                ++j;
            } else if (sql_[j] == u'*' && sql_[j + 1] == u'/') {
                if (--depth == 0) return j + 2;
                ++j;
            }
        }
        unreadable(QStringLiteral("an unterminated comment"));
    }

    // MySQL and MariaDB run what /*! ... */ holds, and what /*!NNNNN ...*/
    // and /*M!NNNNNN ... */ hold when the server is at least that version;
    // otherwise they skip it up to the first "*/". The body is read as code
    // and must end there as code too: then both readings agree on
    // everything outside it, and judging the body's names covers both.
    qsizetype executable_comment(qsizetype i, qsizetype opener)
    {
        const qsizetype close = sql_.indexOf(QStringLiteral("*/"), i + opener);
        if (close < 0 || close + 2 > to_) unreadable(QStringLiteral("an unterminated comment"));
        Lexer body(sql_, i + opener, close, dialect_, settings_, placeholders_, true);
        SqlReading tokens = body.run();
        // The version number is no code.
        if (!tokens.isEmpty() && tokens.first().kind == SqlToken::Number && tokens.first().begin == i + opener) {
            tokens.removeFirst();
        }
        out_ += tokens;
        return close + 2;
    }

    qsizetype quote(qsizetype i)
    {
        const std::optional<QString> prefix = prefix_at(i);
        bool backslash = settings_.single_backslash;
        bool prefixed = false;
        switch (dialect_) {
        case SqlDialect::Postgres:
            // E'...' takes backslash escapes whatever the settings; B, X and N
            // only mark the kind. Any other name before a literal is a
            // type (date '2026-01-01') and stays a name.
            if (prefix == QLatin1String("e")) backslash = true;
            prefixed = prefix == QLatin1String("e") || prefix == QLatin1String("b") || prefix == QLatin1String("x") ||
                       prefix == QLatin1String("n");
            break;
        case SqlDialect::Mysql:
            prefixed = prefix && (prefix->startsWith(u'_') || *prefix == QLatin1String("n") ||
                                  *prefix == QLatin1String("x") || *prefix == QLatin1String("b"));
            break;
        case SqlDialect::SqlServer:
            prefixed = prefix == QLatin1String("n");
            break;
        case SqlDialect::Oracle:
            if (prefix == QLatin1String("q") || prefix == QLatin1String("nq")) {
                const qsizetype begin = out_.last().begin;
                out_.removeLast();
                const qsizetype end = oracle_quote_end(i);
                push(SqlToken::Literal, begin, end);
                return end;
            }
            prefixed = prefix == QLatin1String("n");
            break;
        }
        qsizetype begin = i;
        if (prefixed) {
            begin = out_.last().begin;
            out_.removeLast();
        }
        const qsizetype end = literal_end(i, u'\'', backslash);
        push(SqlToken::Literal, begin, end);
        return end;
    }

    qsizetype double_quote(qsizetype i)
    {
        if (dialect_ == SqlDialect::Mysql) {
            // A literal, or a name under ANSI_QUOTES: either way nothing
            // inside is code.
            const qsizetype end = literal_end(i, u'"', settings_.double_backslash);
            push(SqlToken::Literal, i, end);
            return end;
        }
        return quoted_name(i, u'"');
    }

    qsizetype quoted_name(qsizetype i, QChar close)
    {
        const qsizetype end = literal_end(i, close, false);
        QString name = sql_.mid(i + 1, end - i - 2);
        name.replace(QString(2, close), QString(close));
        push(SqlToken::Name, i, end, name, name, true);
        return end;
    }

    // Past the closing quote; a doubled quote stands for itself.
    qsizetype literal_end(qsizetype i, QChar close, bool backslash) const
    {
        for (qsizetype j = i + 1; j < to_; ++j) {
            if (backslash && sql_[j] == u'\\') {
                ++j;
            } else if (sql_[j] == close) {
                if (j + 1 < to_ && sql_[j + 1] == close) {
                    ++j;
                } else {
                    return j + 1;
                }
            }
        }
        unreadable(bounded_ ? QStringLiteral("a quote that runs past the end of an executable comment")
                            : QStringLiteral("an unterminated quote"));
    }

    // Oracle's q'<...>' literal: the character after the quote opens it and
    // its mirror, followed by a quote, closes it.
    qsizetype oracle_quote_end(qsizetype i) const
    {
        if (i + 1 >= to_) unreadable(QStringLiteral("an unterminated quote"));
        const QChar open = sql_[i + 1];
        const QChar close = open == u'[' ? u']' : open == u'{' ? u'}' : open == u'<' ? u'>' : open == u'(' ? u')' : open;
        for (qsizetype j = i + 2; j + 1 < to_; ++j) {
            if (sql_[j] == close && sql_[j + 1] == u'\'') return j + 2;
        }
        unreadable(QStringLiteral("an unterminated quote"));
    }

    // PostgreSQL: $1 (a parameter) or $tag$...$tag$; SQL Server: a money
    // constant ($12.50). Returns `i` where neither starts.
    qsizetype dollar(qsizetype i)
    {
        if (dialect_ == SqlDialect::SqlServer) {
            if (ascii_digit(at(i + 1)) || (at(i + 1) == u'.' && ascii_digit(at(i + 2)))) {
                const qsizetype end = number(i + 1);
                out_.last().begin = i;
                return end;
            }
            unreadable(QStringLiteral("a name beginning with $"));
        }
        if (dialect_ != SqlDialect::Postgres) return i;
        if (ascii_digit(at(i + 1))) {
            qsizetype j = i + 1;
            while (j < to_ && ascii_digit(sql_[j])) ++j;
            if (j < to_ && sql_name_char(sql_[j], dialect_)) unreadable(QStringLiteral("a parameter that runs into a name"));
            push(SqlToken::Number, i, j, sql_.mid(i, j - i));
            return j;
        }
        // The tag is made of name characters, "$" excluded.
        qsizetype j = i + 1;
        if (j < to_ && starts_name(sql_[j], dialect_)) {
            while (j < to_ && sql_name_char(sql_[j], dialect_) && sql_[j] != u'$') ++j;
        }
        if (at(j) != u'$') return i;
        const QString tag = sql_.mid(i, j + 1 - i);
        const qsizetype close = sql_.indexOf(tag, j + 1);
        if (close < 0 || close + tag.size() > to_) unreadable(QStringLiteral("an unterminated $ quote"));
        push(SqlToken::Literal, i, close + tag.size());
        return close + tag.size();
    }

    qsizetype name(qsizetype i)
    {
        qsizetype j = i + 1;
        while (j < to_ && sql_name_char(sql_[j], dialect_)) ++j;
        const QString written = sql_.mid(i, j - i);
        push(SqlToken::Name, i, j, fold(written, dialect_), written);
        return j;
    }

    // Digits, a fraction and an exponent (MySQL also 0x.. and 0b.., SQL
    // Server 0x..). A number that runs straight into a name is read
    // differently by different servers and versions ("1or": 1 OR, an error,
    // or MySQL's name "1or"), so it is refused.
    qsizetype number(qsizetype i)
    {
        qsizetype j = i;
        const bool hex_allowed = dialect_ == SqlDialect::Mysql || dialect_ == SqlDialect::SqlServer;
        if (hex_allowed && sql_[i] == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X')) {
            j = i + 2;
            while (j < to_ && (ascii_digit(sql_[j]) || QStringView(u"abcdefABCDEF").contains(sql_[j]))) ++j;
        } else if (dialect_ == SqlDialect::Mysql && sql_[i] == u'0' && (at(i + 1) == u'b')) {
            j = i + 2;
            while (j < to_ && (sql_[j] == u'0' || sql_[j] == u'1')) ++j;
        } else {
            while (j < to_ && ascii_digit(sql_[j])) ++j;
            if (j < to_ && sql_[j] == u'.') {
                ++j;
                while (j < to_ && ascii_digit(sql_[j])) ++j;
            }
            if ((at(j) == u'e' || at(j) == u'E') &&
                (ascii_digit(at(j + 1)) || ((at(j + 1) == u'+' || at(j + 1) == u'-') && ascii_digit(at(j + 2))))) {
                j += 2;
                while (j < to_ && ascii_digit(sql_[j])) ++j;
            }
        }
        if (j < to_ && (sql_name_char(sql_[j], dialect_) || sql_[j] == u'$')) {
            unreadable(QStringLiteral("a number that runs into a name"));
        }
        push(SqlToken::Number, i, j, sql_.mid(i, j - i));
        return j;
    }

    // ":name". A placeholder touching a name on either side would become
    // part of that name once a driver writes its own marker there ($1).
    qsizetype placeholder(qsizetype i)
    {
        qsizetype j = i + 1;
        while (j < to_ && (ascii_letter(sql_[j]) || ascii_digit(sql_[j]) || sql_[j] == u'_')) ++j;
        const bool touches = (i > 0 && (sql_name_char(sql_[i - 1], dialect_) || sql_[i - 1] == u'$')) ||
                             (j < sql_.size() && (sql_name_char(sql_[j], dialect_) || sql_[j] == u'$'));
        if (touches) unreadable(QStringLiteral("a placeholder that touches a name"));
        push(SqlToken::Placeholder, i, j, sql_.mid(i + 1, j - i - 1));
        return j;
    }

    const QString& sql_;
    qsizetype from_;
    qsizetype to_;
    SqlDialect dialect_;
    Settings settings_;
    bool placeholders_;
    bool bounded_;
    SqlReading out_;
};

bool same_tokens(const SqlReading& a, const SqlReading& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].begin != b[i].begin || a[i].end != b[i].end) return false;
    }
    return true;
}

}  // namespace

bool sql_name_char(QChar c, SqlDialect dialect)
{
    if (ascii_letter(c) || ascii_digit(c) || c == u'_') return true;
    switch (dialect) {
    case SqlDialect::Postgres:
        return c == u'$' || high(c);
    case SqlDialect::Mysql:
        return c == u'$' || (high(c) && !c.isSurrogate());
    case SqlDialect::SqlServer:
        return c == u'@' || c == u'$' || c == u'#' || (high(c) && c.isLetterOrNumber());
    case SqlDialect::Oracle:
        return c == u'$' || c == u'#' || (high(c) && c.isLetterOrNumber());
    }
    return false;
}

QList<SqlReading> sql_readings(const QString& sql, SqlDialect dialect, bool placeholders)
{
    // A reading under which the text does not even end is one the server
    // would refuse, so it hides nothing; at least one must end.
    QList<SqlReading> readings;
    std::optional<DatabaseValueError> failure;
    for (const Settings& settings : settings_of(dialect)) {
        try {
            SqlReading reading = Lexer(sql, 0, sql.size(), dialect, settings, placeholders, false).run();
            const bool known = std::any_of(readings.begin(), readings.end(),
                                           [&](const SqlReading& seen) { return same_tokens(seen, reading); });
            if (!known) readings.append(std::move(reading));
        } catch (const DatabaseValueError& error) {
            // A refusal for what the text holds (not an unterminated piece)
            // holds for every reading.
            if (!QString::fromUtf8(error.what()).contains(QLatin1String("unterminated"))) throw;
            failure = error;
        }
    }
    if (readings.isEmpty()) throw *failure;
    return readings;
}
