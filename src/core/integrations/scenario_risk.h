#pragma once
// How risky an action is: a scenario's from its action name alone (the
// project integration dialog pre-checks and labels scenarios by it, and the
// desktop asks before actions that are not reads), and an HTTP request's
// from its method.
#include <QString>

// "destructive" (delete, remove, drop, destroy or purge anywhere in the
// name), "read" (a name starting with read, get, list, search, find, inspect
// or aggregate that carries no word of change after it: get_or_create_user
// and searchAndReplace are writes), else "write". The name is trimmed and
// lower-cased first; words are split at anything but letters and digits and
// at a change from lower to upper case.
QString _scenario_risk(const QString& action_name);

// "read" for GET, HEAD and no method, "destructive" for DELETE and PURGE,
// else "write" (any method a service may act on, OPTIONS too). Case and
// surrounding blanks do not count.
QString http_method_risk(const QString& method);

// The form in which action names are compared, by links' allowed actions,
// scenarios and calls alike: surrounding blanks dropped, case folded.
QString action_name_key(const QString& action_name);
