#pragma once
// How risky an action is: a scenario's from its action name alone (the
// project integration dialog pre-checks and labels scenarios by it, and the
// desktop asks before actions that are not reads), and an HTTP request's
// from its method.
#include <QString>

// "destructive" (delete, remove, drop, destroy or purge anywhere in the
// name), "read" (a name starting with read, get, list, search, find, inspect
// or aggregate), else "write". The name is trimmed and lower-cased first.
QString _scenario_risk(const QString& action_name);

// "read" for GET, HEAD, OPTIONS and no method, "destructive" for DELETE and
// PURGE, else "write". Case and surrounding blanks do not count.
QString http_method_risk(const QString& method);
