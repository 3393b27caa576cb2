#pragma once
// Where credentials (the saved session) live: the operating system's
// credential store by default. Values never pass through the log.
#include <QString>

#include <memory>

class CredentialStore {
public:
    enum class Status {
        Ok,
        NotFound,
        // No store on this system, or it refused: callers keep the value in
        // memory only.
        Unavailable,
    };
    struct ReadResult {
        Status status = Status::NotFound;
        QString value;
    };

    virtual ~CredentialStore() = default;
    virtual ReadResult read(const QString& key) = 0;
    virtual Status write(const QString& key, const QString& value) = 0;
    // Removing an entry that does not exist is Ok.
    virtual Status remove(const QString& key) = 0;
};

// The process-wide store (the system's, created on first use).
CredentialStore& credential_store();
// Replaces the process-wide store; an empty pointer restores the system's.
void set_credential_store(std::shared_ptr<CredentialStore> store);
