#pragma once
// A GNU gettext binary message catalogue (.mo): English message ids to
// translated texts. Entries with a context are left out (the program looks
// texts up without one); for plural entries the singular is the key, the
// first form the plain translation, and every form is kept for counts,
// chosen by the header's plural rule.
#include "utils/plural_rule.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>

class MoCatalogue {
public:
    // Throws std::runtime_error for data that is not a well-formed catalogue.
    static MoCatalogue parse(const QByteArray& data);

    // The translation of `message_id`, or nothing when the catalogue has none.
    std::optional<QString> lookup(const QString& message_id) const;
    // The form of the plural entry `singular` for `count`, or nothing when
    // the catalogue has no such entry or leaves that form empty.
    std::optional<QString> lookup_plural(const QString& singular, std::uint64_t count) const;
    qsizetype size() const { return entries_.size(); }
    const QHash<QString, QString>& entries() const { return entries_; }

private:
    QHash<QString, QString> entries_;
    QHash<QString, QStringList> plural_entries_;
    PluralRule plural_rule_;
};
