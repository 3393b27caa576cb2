#pragma once
// The one JSON type of the client: member order is kept as inserted (wire
// bodies, config files and tool results are compared and read by people),
// and 64-bit integers survive unchanged.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

using Json = nlohmann::ordered_json;

inline QString toQString(const std::string& text)
{
    return QString::fromStdString(text);
}

inline std::string toStd(const QString& text)
{
    return text.toStdString();
}
