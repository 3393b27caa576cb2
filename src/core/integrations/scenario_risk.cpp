/*
 * Sorts actions into "read", "write" or "destructive". _scenario_risk first looks for destructive
 * words anywhere in the name, then requires a read prefix. It then splits the name with words_of
 * and looks for any word from kChangeWords, either as a whole word or run together inside the
 * first word. http_method_risk judges an HTTP verb the same way, and action_name_key gives the
 * form in which names are compared.
 */
#include "core/integrations/scenario_risk.h"

namespace {

// Words of change that a name beginning like a read may still carry
// ("get_or_create_user", "searchAndReplace").
const char* const kChangeWords[] = {
    "create",  "update",  "upsert",  "replace",   "set",       "write",     "add",       "insert",  "put",
    "patch",   "post",    "edit",    "modify",    "change",    "move",      "rename",    "send",    "upload",
    "run",     "exec",    "execute", "apply",     "merge",     "toggle",    "reset",     "clear",   "import",
    "save",    "submit",  "push",    "commit",    "publish",   "assign",    "approve",   "trigger", "invoke",
    "archive", "restore", "enable",  "disable",   "lock",      "unlock",    "grant",     "revoke",  "invite",
    "mutate",  "cancel",  "kill",    "restart",   "deploy",    "install",   "uninstall", "transfer", "increment",
    "decrement", "subscribe", "unsubscribe"};

// The words of a name: split at anything but letters and digits and where
// a lower-case letter meets an upper-case one.
QStringList words_of(const QString& name)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // Any character that is not a letter or digit ends the current word and is dropped.
        if (!c.isLetterOrNumber()) {
            if (!word.isEmpty()) words << word.toLower();
            word.clear();
            continue;
        }
        // A split happens only where a lower-case letter meets an upper-case one:
        // "searchAndReplace" gives search, and, replace, while "HTTPGet" stays the one word
        // "httpget".
        if (c.isUpper() && !word.isEmpty() && word.back().isLower()) {
            words << word.toLower();
            word.clear();
        }
        word += c;
    }
    if (!word.isEmpty()) words << word.toLower();
    return words;
}

}  // namespace

QString _scenario_risk(const QString& action_name)
{
    const QString name = action_name.trimmed().toLower();
    // Substring match on the whole name, checked before reads, so "list_dropdowns" counts as
    // destructive because it contains "drop".
    for (const char* word : {"delete", "remove", "drop", "destroy", "purge"}) {
        if (name.contains(QLatin1String(word))) return QStringLiteral("destructive");
    }
    bool reads = false;
    // A prefix test on the lower-cased name, so "findUser" and "getOrders" both qualify.
    for (const char* prefix : {"read", "get", "list", "search", "find", "inspect", "aggregate"}) {
        reads = reads || name.startsWith(QLatin1String(prefix));
    }
    if (!reads) return QStringLiteral("write");
    // Split from the trimmed name before lower-casing, so case boundaries still separate words.
    const QStringList words = words_of(action_name.trimmed());
    for (const char* change : kChangeWords) {
        const QLatin1String word(change);
        // Whole-word match only, so "get_user_settings" stays a read: "settings" is not "set".
        if (words.contains(word)) return QStringLiteral("write");
        // Run together with the read word ("getorcreate", "readwrite"); short
        // words would match inside too many harmless names there.
        if (word.size() >= 5 && !words.isEmpty() && words.first().mid(1).contains(word)) {
            return QStringLiteral("write");
        }
    }
    return QStringLiteral("read");
}

QString http_method_risk(const QString& method)
{
    const QString verb = method.trimmed().toUpper();
    // A missing method counts as a read.
    if (verb.isEmpty() || verb == QLatin1String("GET") || verb == QLatin1String("HEAD")) {
        return QStringLiteral("read");
    }
    return verb == QLatin1String("DELETE") || verb == QLatin1String("PURGE") ? QStringLiteral("destructive")
                                                                             : QStringLiteral("write");
}

QString action_name_key(const QString& action_name)
{
    // Case folding also covers letters that plain lower-casing maps unevenly; " GetUser " becomes
    // "getuser".
    return action_name.trimmed().toCaseFolded();
}
