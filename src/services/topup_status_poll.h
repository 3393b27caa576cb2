#pragma once
// The payment status poll of the glyph top-up checked out last. A payment
// is finished in the browser, often after the settings dialog that started
// it was closed, so the poll belongs to the signed-in chat window and ends
// with it (at sign-out); the dialog only shows what the poll reports while
// it is open. It asks every few seconds until the status is final or the
// time limit passes, never while its own request is still out.
#include "utils/json.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>

class QTimer;

// The checkout page of the payment under way, kept while it is pending so
// the user can always reach it again, also when the browser never showed it.
struct TopupCheckout {
    QString topup_id;
    QUrl link;
    bool browser_failed = false;
};

class TopupStatusPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 3000;
    // A checkout left open longer than this is no longer polled; "Refresh"
    // still asks once.
    static constexpr std::chrono::minutes kLimit{30};

    explicit TopupStatusPoll(QObject* parent = nullptr);

    // The top-up whose status is asked; a new checkout replaces it.
    QString active_topup_id() const { return active_topup_id_; }
    void set_active_topup_id(const QString& topup_id) { active_topup_id_ = topup_id; }
    // Polls the active top-up from now on (the time limit starts over).
    void start();
    void stop();
    // Stops and forgets the active top-up (payments switched off).
    void forget();

    // A checkout the user has just started (its id is the active top-up):
    // its link stays reachable until the payment ends, and the status line
    // starts over with whether the browser took it.
    void begin_checkout(const QString& topup_id, const QUrl& link, bool opened);
    // The browser that took `topup_id`'s link failed after all.
    void mark_browser_failed(const QString& topup_id);
    // Empty link once the payment has ended or none was started.
    const TopupCheckout& checkout() const { return checkout_; }
    // The last status line of the payment started last, kept after it has
    // ended until the next checkout; empty before any.
    const QString& status_text() const { return status_text_; }

    // One status request now unless one is out; without an active top-up
    // only the balance is reloaded.
    void refresh();
    QCoro::Task<> refresh_status();

    QTimer* timer() const { return timer_; }
    // Tests shorten the time limit.
    void set_limit(std::chrono::milliseconds limit) { limit_ = limit; }

signals:
    // What the status line says now: the payment's status, the error of the
    // last request, or that the poll gave up.
    void statusChanged(const QString& text);
    // A fresh profile (balance) after a successful payment or a bare refresh.
    void profileLoaded(const Json& profile);
    // The payment of `topup_id` is credited; sent on every successful answer.
    void credited(const QString& topup_id);
    // Once per top-up, at its first final status, credited or not: what the
    // user is told of it.
    void ended(const QString& topup_id, bool success, const QString& text);
    // The checkout link came or went, or the browser failed to show it.
    void checkoutChanged();

private:
    void on_tick();
    QCoro::Task<> reload_profile();
    void set_status(const QString& text);
    void end_checkout(const QString& topup_id);

    QString active_topup_id_;
    TopupCheckout checkout_;
    QString status_text_;
    QSet<QString> ended_topup_ids_;
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
    std::chrono::milliseconds limit_ = kLimit;
    bool running_ = false;
};
