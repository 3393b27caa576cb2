#pragma once
// JSON text laid out as Python's json.dumps writes it (", " and ": ", indent
// 2/4 layouts, floats as "1.0"), for every text a peer or a person compares:
// result texts, platform headers, config files. QJsonDocument's layout and
// number forms differ, so it is not used for these.
#include "utils/json.h"

#include "pytext/json_dumps.h"

#include <QString>

using JsonTextOptions = pytext::JsonDumpOptions;

// Note that, as in Python, non-ASCII characters are escaped unless
// `ensure_ascii` is turned off.
inline QString jsonText(const Json& value, const JsonTextOptions& options = {})
{
    return QString::fromStdString(pytext::json_dumps(value, options));
}
