#pragma once
// The operating system's credential store (Windows Credential Manager, the
// macOS Keychain, the Secret Service on Linux) through QtKeychain, with
// entries under one service name. Calls wait for the store in a local event
// loop, so they work before the application's loop runs.
#include "services/credential_store.h"

class KeychainCredentialStore : public CredentialStore {
public:
    // A store that does not answer within `timeout_ms` counts as unavailable.
    explicit KeychainCredentialStore(QString service = QStringLiteral("Zentrova"), int timeout_ms = 30000);

    ReadResult read(const QString& key) override;
    Status write(const QString& key, const QString& value) override;
    Status remove(const QString& key) override;

private:
    QString service_;
    int timeout_ms_;
};
