#include "core/integrations/database_read_gate.h"

#include <QSet>

// SQL Server runs a batch of statements written one after another with no
// separator ("SELECT 1 AS a KILL 55" is two), and it has no read-only
// transaction, so the whole text must be one SELECT. T-SQL compiles the
// whole batch before it runs any of it, so a text it cannot parse runs
// nothing; what matters is every place where the SELECT could be complete
// and the server could begin another statement. The text is read here by
// the SELECT grammar itself: at each place only what the grammar allows
// there may follow, a name may be an alias only where the grammar allows
// one and only when it is no reserved key word, and a form this reading
// does not know refuses the text.
//
// Inside parentheses and between CASE and its END no statement can begin,
// so those are skipped whole; the names in them are judged like any other
// (check_calls_are_builtin and the catalogue).

namespace {

// T-SQL's reserved key words: none of them can be an unquoted alias, and
// several begin statements.
const QSet<QString> kReserved{
    "add", "all", "alter", "and", "any", "as", "asc", "authorization", "backup", "begin", "between", "break",
    "browse", "bulk", "by", "cascade", "case", "check", "checkpoint", "close", "clustered", "coalesce", "collate",
    "column", "commit", "compute", "constraint", "contains", "containstable", "continue", "convert", "create",
    "cross", "current", "current_date", "current_time", "current_timestamp", "current_user", "cursor", "database",
    "dbcc", "deallocate", "declare", "default", "delete", "deny", "desc", "disk", "distinct", "distributed",
    "double", "drop", "dump", "else", "end", "errlvl", "escape", "except", "exec", "execute", "exists", "exit",
    "external", "fetch", "file", "fillfactor", "for", "foreign", "freetext", "freetexttable", "from", "full",
    "function", "goto", "grant", "group", "having", "holdlock", "identity", "identity_insert", "identitycol", "if",
    "in", "index", "inner", "insert", "intersect", "into", "is", "join", "key", "kill", "left", "like", "lineno",
    "load", "merge", "national", "nocheck", "nonclustered", "not", "null", "nullif", "of", "off", "offsets", "on",
    "open", "opendatasource", "openquery", "openrowset", "openxml", "option", "or", "order", "outer", "over",
    "percent", "pivot", "plan", "precision", "primary", "print", "proc", "procedure", "public", "raiserror",
    "read", "readtext", "reconfigure", "references", "replication", "restore", "restrict", "return", "revert",
    "revoke", "right", "rollback", "rowcount", "rowguidcol", "rule", "save", "schema", "securityaudit", "select",
    "semantickeyphrasetable", "semanticsimilaritydetailstable", "semanticsimilaritytable", "session_user", "set",
    "setuser", "shutdown", "some", "statistics", "system_user", "table", "tablesample", "textsize", "then", "to",
    "top", "tran", "transaction", "trigger", "truncate", "try_convert", "tsequal", "union", "unique", "unpivot",
    "update", "updatetext", "use", "user", "values", "varying", "view", "waitfor", "when", "where", "while", "with",
    "within", "writetext"};

// Reserved words that stand for a value.
const QSet<QString> kNiladic{"current_timestamp", "current_user", "session_user", "system_user", "user", "null",
                             "current_date"};

// Reserved words written like functions: a parenthesised list must follow.
const QSet<QString> kReservedFunctions{"coalesce", "nullif", "convert", "try_convert", "left", "right", "exists"};

// What may follow FOR XML / FOR JSON.
const QSet<QString> kForWords{"xml",   "json",     "browse", "raw",        "auto",      "explicit",
                              "path",  "root",     "type",   "elements",   "xsinil",    "absent",
                              "xmldata", "xmlschema", "binary", "base64", "include_null_values",
                              "without_array_wrapper"};

class OneSelect
{
public:
    explicit OneSelect(const SqlReading& tokens) : t_(tokens) {}

    void statement()
    {
        if (word("with")) ctes();
        query_expression();
        if (word("order")) {
            expect_word("by");
            order_list();
            offset_fetch();
        }
        if (word("for")) for_clause();
        if (word("option")) expect_group();
        if (i_ < t_.size()) fail();
    }

private:
    [[noreturn]] void fail() const
    {
        const QString where = i_ < t_.size() ? QStringLiteral("\"%1\"").arg(t_[i_].kind == SqlToken::Name
                                                                               ? t_[i_].written
                                                                               : t_[i_].text)
                                             : QStringLiteral("its end");
        throw DatabaseValueError(
            QStringLiteral("on SQL Server the whole text must be one SELECT, and it cannot be read as one at %1 "
                           "(T-SQL runs statements written one after another); only reads are allowed")
                .arg(where));
    }

    bool is_word(qsizetype i, QLatin1StringView w) const
    {
        return i < t_.size() && t_[i].kind == SqlToken::Name && !t_[i].quoted &&
               t_[i].written.compare(w, Qt::CaseInsensitive) == 0;
    }
    bool word(const char* w)
    {
        if (!is_word(i_, QLatin1StringView(w))) return false;
        ++i_;
        return true;
    }
    void expect_word(const char* w)
    {
        if (!word(w)) fail();
    }
    bool is_kind(qsizetype i, SqlToken::Kind kind) const { return i < t_.size() && t_[i].kind == kind; }
    bool other(QChar c)
    {
        if (!is_kind(i_, SqlToken::Other) || t_[i_].text != QString(c)) return false;
        ++i_;
        return true;
    }
    bool reserved(qsizetype i) const
    {
        return t_[i].kind == SqlToken::Name && !t_[i].quoted && kReserved.contains(t_[i].written.toLower());
    }

    // "(" up to its ")", whatever lies between.
    void expect_group()
    {
        if (!is_kind(i_, SqlToken::Open)) fail();
        int depth = 0;
        for (; i_ < t_.size(); ++i_) {
            if (t_[i_].kind == SqlToken::Open) ++depth;
            if (t_[i_].kind == SqlToken::Other && t_[i_].text == QLatin1String(")") && --depth == 0) {
                ++i_;
                return;
            }
        }
        fail();
    }

    // CASE up to its END.
    void skip_case()
    {
        int depth = 0;
        for (; i_ < t_.size(); ++i_) {
            if (is_word(i_, QLatin1StringView("case"))) ++depth;
            if (is_word(i_, QLatin1StringView("end")) && --depth == 0) {
                ++i_;
                return;
            }
        }
        fail();
    }

    void ctes()
    {
        do {
            plain_name();
            if (is_kind(i_, SqlToken::Open)) expect_group();
            expect_word("as");
            expect_group();
        } while (other(u','));
    }

    void query_expression()
    {
        query_term();
        while (word("union") || word("except") || word("intersect")) {
            word("all");
            query_term();
        }
    }

    void query_term()
    {
        if (is_kind(i_, SqlToken::Open)) {
            expect_group();
            return;
        }
        expect_word("select");
        if (!word("all")) word("distinct");
        if (word("top")) {
            if (is_kind(i_, SqlToken::Open)) {
                expect_group();
            } else if (is_kind(i_, SqlToken::Number)) {
                ++i_;
            } else {
                fail();
            }
            word("percent");
            if (word("with")) expect_word("ties");
        }
        do select_item();
        while (other(u','));
        if (word("from")) table_sources();
        if (word("where")) expression();
        if (word("group")) {
            expect_word("by");
            word("all");
            expression_list();
            if (is_word(i_, QLatin1StringView("with")) &&
                (is_word(i_ + 1, QLatin1StringView("rollup")) || is_word(i_ + 1, QLatin1StringView("cube")))) {
                i_ += 2;
            }
        }
        if (word("having")) expression();
        if (word("window")) {
            do {
                plain_name();
                expect_word("as");
                expect_group();
            } while (other(u','));
        }
    }

    // An unquoted name that is no reserved word, or a quoted one.
    void plain_name()
    {
        if (!is_kind(i_, SqlToken::Name) || reserved(i_)) fail();
        ++i_;
    }

    // The parts after a name's first: "db..t" leaves a part empty.
    void dotted_parts()
    {
        while (is_kind(i_, SqlToken::Dot)) {
            ++i_;
            if (is_kind(i_, SqlToken::Dot)) continue;
            plain_name();
        }
    }

    // Where the grammar allows an alias without AS: a quoted name, a string,
    // or a name that is no reserved word and no variable.
    bool alias_at(qsizetype i) const
    {
        if (i >= t_.size()) return false;
        const SqlToken& token = t_[i];
        if (token.kind == SqlToken::Literal) return true;
        if (token.kind != SqlToken::Name) return false;
        if (token.quoted) return true;
        return !reserved(i) && !token.written.startsWith(u'@') && !token.written.startsWith(u'#') &&
               token.written.compare(QLatin1String("throw"), Qt::CaseInsensitive) != 0;
    }

    void optional_alias()
    {
        if (word("as")) {
            if (!alias_at(i_)) fail();
            ++i_;
        } else if (alias_at(i_)) {
            ++i_;
        }
    }

    void select_item()
    {
        // * and t.*
        if (is_kind(i_, SqlToken::Operator) && t_[i_].text == QLatin1String("*")) {
            ++i_;
            return;
        }
        qsizetype j = i_;
        while (is_kind(j, SqlToken::Name) && is_kind(j + 1, SqlToken::Dot)) j += 2;
        if (j > i_ && is_kind(j, SqlToken::Operator) && t_[j].text == QLatin1String("*")) {
            i_ = j + 1;
            return;
        }
        expression();
        optional_alias();
    }

    void expression_list()
    {
        do expression();
        while (other(u','));
    }

    void order_list()
    {
        do {
            expression();
            if (!word("asc")) word("desc");
        } while (other(u','));
    }

    void offset_fetch()
    {
        if (!word("offset")) return;
        expression();
        if (!word("rows") && !word("row")) fail();
        if (!word("fetch")) return;
        if (!word("first")) expect_word("next");
        expression();
        if (!word("rows") && !word("row")) fail();
        expect_word("only");
    }

    void for_clause()
    {
        if (!is_kind(i_, SqlToken::Name) || !kForWords.contains(t_[i_].written.toLower())) fail();
        while (i_ < t_.size() && !is_word(i_, QLatin1StringView("option"))) {
            if (is_kind(i_, SqlToken::Open)) {
                expect_group();
            } else if (other(u',')) {
            } else if (is_kind(i_, SqlToken::Name) && !t_[i_].quoted && kForWords.contains(t_[i_].written.toLower())) {
                ++i_;
            } else {
                fail();
            }
        }
    }

    bool binary_operator() const
    {
        if (!is_kind(i_, SqlToken::Operator)) return false;
        for (const QChar c : t_[i_].text) {
            if (!QStringView(u"+-*/%&|^=<>!~?").contains(c)) return false;
        }
        return true;
    }

    // Operands joined by operators, AND and OR, each with what may follow
    // it (COLLATE, IS NULL, IN, BETWEEN, LIKE).
    void expression()
    {
        term();
        for (;;) {
            if (binary_operator()) {
                ++i_;
                if (word("all") || word("any") || word("some")) {
                    expect_group();
                    continue;
                }
                term();
            } else if (word("and") || word("or")) {
                term();
            } else {
                return;
            }
        }
    }

    void term()
    {
        while (word("not") || (binary_operator() && QStringView(u"+-~").contains(t_[i_].text[0]) && (++i_, true))) {
        }
        primary();
        for (;;) {
            if (word("collate")) {
                plain_name();
            } else if (word("at")) {
                expect_word("time");
                expect_word("zone");
                primary();
            } else if (word("is")) {
                word("not");
                expect_word("null");
            } else {
                const bool negated = word("not");
                if (word("in")) {
                    expect_group();
                } else if (word("between")) {
                    operand();
                    expect_word("and");
                    operand();
                } else if (word("like")) {
                    operand();
                    if (word("escape")) operand();
                } else if (negated) {
                    fail();
                } else {
                    return;
                }
            }
        }
    }

    // An operand of BETWEEN and LIKE, whose AND is their own.
    void operand()
    {
        while (binary_operator() && QStringView(u"+-~").contains(t_[i_].text[0])) ++i_;
        primary();
        while (binary_operator()) {
            ++i_;
            while (binary_operator() && QStringView(u"+-~").contains(t_[i_].text[0])) ++i_;
            primary();
        }
    }

    void primary()
    {
        if (i_ >= t_.size()) fail();
        const SqlToken& token = t_[i_];
        if (token.kind == SqlToken::Number || token.kind == SqlToken::Literal || token.kind == SqlToken::Placeholder ||
            (token.kind == SqlToken::Operator && token.text == QLatin1String("?"))) {
            ++i_;
            return;
        }
        if (token.kind == SqlToken::Open) {
            expect_group();
            return;
        }
        if (token.kind != SqlToken::Name) fail();
        const QString lowered = token.written.toLower();
        if (!token.quoted && lowered == QLatin1String("case")) {
            skip_case();
            return;
        }
        if (!token.quoted && kNiladic.contains(lowered)) {
            ++i_;
            return;
        }
        if (!token.quoted && kReservedFunctions.contains(lowered)) {
            ++i_;
            expect_group();
            return;
        }
        // NEXT VALUE FOR advances a sequence, a change no rollback undoes.
        if (reserved(i_) || (!token.quoted && lowered == QLatin1String("next"))) fail();
        // A dotted name; "db..t" leaves a part empty.
        ++i_;
        dotted_parts();
        if (!is_kind(i_, SqlToken::Open)) return;
        expect_group();
        if (word("within")) {
            expect_word("group");
            expect_group();
        }
        if (word("over")) {
            if (is_kind(i_, SqlToken::Open)) {
                expect_group();
            } else {
                plain_name();
            }
        }
    }

    void table_sources()
    {
        do {
            table_primary();
            joins();
        } while (other(u','));
    }

    void joins()
    {
        for (;;) {
            if (word("cross")) {
                if (!word("join") && !word("apply")) fail();
                table_primary();
                continue;
            }
            if (word("outer")) {
                expect_word("apply");
                table_primary();
                continue;
            }
            bool join = word("join");
            const bool sided = !join && (word("left") || word("right") || word("full"));
            if (sided) word("outer");
            if (sided || (!join && word("inner"))) {
                if (!word("loop") && !word("hash") && !word("merge")) word("remote");
                expect_word("join");
                join = true;
            }
            if (!join) return;
            table_primary();
            expect_word("on");
            expression();
        }
    }

    void table_primary()
    {
        if (is_kind(i_, SqlToken::Open)) {
            // A derived table, or joins in parentheses.
            expect_group();
            optional_alias();
            if (is_kind(i_, SqlToken::Open)) expect_group();
            return;
        }
        if (!is_kind(i_, SqlToken::Name) || reserved(i_)) fail();
        ++i_;
        dotted_parts();
        // A table-valued function's arguments, or an old-style table hint;
        // a query there is neither.
        if (is_kind(i_, SqlToken::Open)) {
            if (is_word(i_ + 1, QLatin1StringView("select")) || is_word(i_ + 1, QLatin1StringView("with")) ||
                is_kind(i_ + 1, SqlToken::Open)) {
                ++i_;
                fail();
            }
            expect_group();
        }
        optional_alias();
        if (is_kind(i_, SqlToken::Open)) expect_group();
        if (is_word(i_, QLatin1StringView("with")) && is_kind(i_ + 1, SqlToken::Open)) {
            ++i_;
            expect_group();
        }
    }

    const SqlReading& t_;
    qsizetype i_ = 0;
};

}  // namespace

void check_single_select(const QString& sql)
{
    for (const SqlReading& reading : sql_readings(sql, SqlDialect::SqlServer)) OneSelect(reading).statement();
}
