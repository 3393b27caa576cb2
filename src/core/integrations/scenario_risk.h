#pragma once
// How risky a scenario's action is, from its action name alone: the project
// integration dialog pre-checks and labels scenarios by it, and the desktop
// asks before actions that are not reads.
#include <QString>

// "destructive" (delete, remove, drop, destroy or purge anywhere in the
// name), "read" (a name starting with read, get, list, search, find, inspect
// or aggregate), else "write". The name is trimmed and lower-cased first.
QString _scenario_risk(const QString& action_name);
