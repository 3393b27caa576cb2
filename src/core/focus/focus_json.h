#pragma once
// Reading the focus service's records key by key: a key that is missing or
// null is absent, and a value that is not text is read as its JSON text.
#include "utils/json.h"

#include <QString>

inline const Json* focus_field(const Json& item, const char* key)
{
    if (!item.is_object()) {
        return nullptr;
    }
    const auto it = item.find(key);
    return it == item.end() || it->is_null() ? nullptr : &*it;
}

// The empty text when absent.
inline QString focus_text(const Json& item, const char* key)
{
    const Json* value = focus_field(item, key);
    if (!value) {
        return {};
    }
    return value->is_string() ? toQString(value->get<std::string>()) : toQString(value->dump());
}
