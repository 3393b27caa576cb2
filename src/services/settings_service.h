#pragma once
// Process-wide values kept in memory only, such as the signed-in user's
// e-mail ("user.email") and avatar ("user.avatar") from the last profile
// answer. Empty at start; not cleared at logout.
#include <QString>
#include <QVariant>

#include <optional>

namespace settings_service {

void set_value(const QString& key, const QVariant& value);
std::optional<QVariant> get_value(const QString& key);

} // namespace settings_service
