#pragma once
// A GNU gettext binary message catalogue (.mo): English message ids to
// translated texts. Entries with a context are left out (the program looks
// texts up without one); for plural entries the singular is the key and the
// first form the translation.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

class MoCatalogue {
public:
    // Throws std::runtime_error for data that is not a well-formed catalogue.
    static MoCatalogue parse(const QByteArray& data);

    // The translation of `message_id`, or nothing when the catalogue has none.
    std::optional<QString> lookup(const QString& message_id) const;
    qsizetype size() const { return entries_.size(); }
    const QHash<QString, QString>& entries() const { return entries_; }

private:
    QHash<QString, QString> entries_;
};
