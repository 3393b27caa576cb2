#pragma once
// The payment status poll of the glyph top-up checked out last. A payment
// is finished in the browser, often after the settings dialog that started
// it was closed, so the poll belongs to the signed-in chat window and ends
// with it (at sign-out); the dialog only shows what the poll reports while
// it is open. It asks every few seconds until the status is final or the
// time limit passes, never while its own request is still out.
#include "services/browser_launcher.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QTimer;

// The checkout page of the payment under way, kept while it is pending so
// the user can always reach it again, also when the browser never showed it.
struct TopupCheckout {
    // What the browser has done with the link so far.
    enum class Browser { Opening, Opened, Failed };
    QString topup_id;
    QUrl link;
    Browser browser = Browser::Opening;
};

class TopupStatusPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 3000;
    // A checkout left open longer than this is no longer polled; "Refresh"
    // still asks once.
    static constexpr std::chrono::minutes kLimit{30};

    explicit TopupStatusPoll(QObject* parent = nullptr);

    // The top-up whose status is asked; a new checkout replaces it, and the
    // status line of the one before goes with it.
    QString active_topup_id() const { return active_topup_id_; }
    void set_active_topup_id(const QString& topup_id);
    // Polls the active top-up from now on (the time limit starts over).
    void start();
    void stop();
    // Stops and forgets the active top-up (payments switched off).
    void forget();

    // A checkout the server has just created: `topup_id` becomes the active
    // top-up, its status is polled from now on and its link goes to the
    // browser. The opening and the poll are this object's, so a dialog
    // closed meanwhile changes nothing of either.
    void open_checkout(const QString& topup_id, const QUrl& link);
    // Empty link once the payment has ended or none was started.
    const TopupCheckout& checkout() const { return checkout_; }
    // The last status line of the payment started last, kept after it has
    // ended until the next checkout; empty before any.
    const QString& status_text() const { return status_text_; }

    // One status request now unless one is out; without an active top-up
    // only the balance is reloaded. A payment not yet ended is polled again
    // from now on, also after the poll gave up waiting.
    void refresh();
    QCoro::Task<> refresh_status();

    // How checkout links reach the browser: the desktop's launcher unless
    // the program's windows route it through their own service.
    using UrlOpener = std::function<QCoro::Task<BrowserOpening>(QUrl, BrowserLateEnd)>;
    void set_url_opener(UrlOpener opener) { opener_ = std::move(opener); }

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
    QCoro::Task<> open_browser(QString topup_id, QUrl link);
    void set_browser(const QString& topup_id, TopupCheckout::Browser browser);
    void set_status(const QString& text);
    void end_checkout(const QString& topup_id);

    QString active_topup_id_;
    TopupCheckout checkout_;
    QString status_text_;
    // The status line tells what the browser did until the server has
    // said something of the payment.
    bool status_from_server_ = false;
    QSet<QString> ended_topup_ids_;
    QTimer* timer_ = nullptr;
    UrlOpener opener_ = [](QUrl url, BrowserLateEnd late_end) {
        return open_in_browser(std::move(url), std::move(late_end));
    };
    QElapsedTimer clock_;
    std::chrono::milliseconds limit_ = kLimit;
    bool running_ = false;
};
