/*
 * Keeps credentials in a hash and answers reads, writes and removals from it; clearing `available`
 * makes every call return Unavailable without touching the hash.
 */
#pragma once
// An in-memory credential store for tests, which can also play a system
// without any store.
#include "services/credential_store.h"

#include <QHash>

class FakeCredentialStore : public CredentialStore {
public:
    QHash<QString, QString> entries;
    bool available = true;
    int writes = 0;

    ReadResult read(const QString& key) override
    {
        if (!available) {
            return {Status::Unavailable, {}};
        }
        return entries.contains(key) ? ReadResult{Status::Ok, entries.value(key)} : ReadResult{Status::NotFound, {}};
    }
    Status write(const QString& key, const QString& value) override
    {
        if (!available) {
            return Status::Unavailable;
        }
        // Counted before the insert and only when the store is available, so rewriting an existing
        // key still adds one.
        ++writes;
        entries.insert(key, value);
        return Status::Ok;
    }
    Status remove(const QString& key) override
    {
        if (!available) {
            return Status::Unavailable;
        }
        entries.remove(key);
        return Status::Ok;
    }
};
