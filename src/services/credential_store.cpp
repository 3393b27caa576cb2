/*
 * Keeps one process-wide credential store behind a mutex: the getter builds the keychain store on
 * first use, or after the setter was given an empty pointer, and the setter swaps in any other
 * store.
 */
#include "services/credential_store.h"

#include "services/keychain_credential_store.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct StoreHolder {
    QMutex mutex;
    std::shared_ptr<CredentialStore> store;
};

StoreHolder& holder()
{
    static StoreHolder instance;
    return instance;
}

} // namespace

CredentialStore& credential_store()
{
    StoreHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    if (!h.store) {
        h.store = std::make_shared<KeychainCredentialStore>();
    }
    return *h.store;
}

void set_credential_store(std::shared_ptr<CredentialStore> store)
{
    StoreHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    h.store = std::move(store);
}
