/*
 * Wraps QtKeychain's asynchronous read, write and delete jobs in blocking calls under one service
 * name. Each call builds a job and hands it to run(), which waits in a local event loop bounded by
 * the timeout and copies the result into a shared Outcome. status_of then maps that outcome to Ok,
 * NotFound or Unavailable, logging the last.
 */
#include "services/keychain_credential_store.h"

#include "utils/logger.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Filled by the job's finished handler; `finished` stays false when the timeout ends the wait
// first, and status_of reports that as Unavailable.
struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString error_text;
    QString value;
};

// Runs `job` (which deletes itself once finished, even after a timeout here)
// and waits for it in a local loop.
std::shared_ptr<Outcome> run(QKeychain::Job* job, int timeout_ms)
{
    // Shared with the handler, so a job that finishes after the timeout still writes into a live
    // object rather than into this function's frame.
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    // Turns null once this function returns and the loop is destroyed, so a late finish never
    // quits a dead loop.
    QPointer<QEventLoop> waiting(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, waiting](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        outcome->error_text = done->errorString();
        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
            outcome->value = reader->textData();
        }
        if (waiting) {
            waiting->quit();
        }
    });
    job->setAutoDelete(true);
    // The loop is the timer's context, so the timer dies with it and never fires into a later
    // call.
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    job->start();
    // Skips the loop when the job already finished inside start().
    if (!outcome->finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!outcome->finished) {
        outcome->error_text = QStringLiteral("no answer within %1 ms").arg(timeout_ms);
    }
    return outcome;
}

CredentialStore::Status status_of(const Outcome& outcome, const char* action)
{
    if (outcome.finished && outcome.error == QKeychain::NoError) {
        return CredentialStore::Status::Ok;
    }
    if (outcome.finished && outcome.error == QKeychain::EntryNotFound) {
        return CredentialStore::Status::NotFound;
    }
    // The job's text describes the store, never the secret.
    log_warning(QStringLiteral("Credential store unavailable | action=%1, error=%2")
                    .arg(QLatin1String(action), outcome.error_text));
    return CredentialStore::Status::Unavailable;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeout_ms)
    : service_(std::move(service))
    , timeout_ms_(timeout_ms)
{
}

CredentialStore::ReadResult KeychainCredentialStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    const auto outcome = run(job, timeout_ms_);
    const Status status = status_of(*outcome, "read");
    // The value is passed on only for Ok; NotFound and Unavailable give an empty string.
    return {status, status == Status::Ok ? outcome->value : QString()};
}

CredentialStore::Status KeychainCredentialStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    return status_of(*run(job, timeout_ms_), "write");
}

CredentialStore::Status KeychainCredentialStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    const Status status = status_of(*run(job, timeout_ms_), "remove");
    // Deleting an entry that is not there counts as success, so removing twice answers Ok both
    // times.
    return status == Status::NotFound ? Status::Ok : status;
}
