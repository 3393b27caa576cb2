/*
 * Polls the server for the payment status of the active glyph top-up and reports it through
 * signals. A QTimer ticks every kIntervalMs: on_tick gives up once limit_ has passed since
 * start(), otherwise refresh() spawns refresh_status(), which running_ keeps to one request at a
 * time. open_checkout makes the top-up active, keeps its link in checkout_ and hands it to
 * opener_, whose outcome reaches set_browser. Until the server answers, the status line tells what
 * the browser did. The reply then sets the line, stops a final poll, reloads the profile on
 * success and ends each top-up once through ended_topup_ids_.
 */
#include "services/topup_status_poll.h"

#include "api/account_endpoints.h"
#include "core/projects/project_manager.h"
#include "models/glyph_topup.h"
#include "models/integration_records.h"
#include "utils/async/spawn.h"
#include "utils/glyph_format.h"
#include "utils/translation.h"

#include <QPointer>
#include <QTimer>

namespace {

const QString kTopupFeature = QStringLiteral("glyph_topup");

bool flag_of(const Json& reply, const char* key)
{
    return integration_records::flag_of(reply, key, false);
}

QString ending_text(const Json& reply, bool success)
{
    if (success) {
        // A missing or non-numeric amount is shown as 0.
        const auto amount = reply.contains("glyph_amount") && reply["glyph_amount"].is_number()
            ? QVariant(reply["glyph_amount"].get<double>())
            : QVariant(0);
        return format_named(_(QStringLiteral("Payment confirmed. +{amount} glyphs credited.")),
                            {{QStringLiteral("amount"), format_whole_glyphs(amount)}});
    }
    return format_named(_(QStringLiteral("Top-up not completed: {status}")),
                        {{QStringLiteral("status"),
                          payment_status_text(integration_records::text_of(reply, "status").trimmed())}});
}

} // namespace

TopupStatusPoll::TopupStatusPoll(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &TopupStatusPoll::on_tick);
    connect(ProjectManager::instance(), &ProjectManager::appFeaturesUpdated, this,
            [this](const QMap<QString, bool>& flags) {
                // A flag map without the top-up feature counts as switched off, so the poll stops
                // and the active top-up is dropped.
                if (!flags.value(kTopupFeature, false)) {
                    forget();
                }
            });
}

void TopupStatusPoll::start()
{
    clock_.start();
    timer_->start();
}

void TopupStatusPoll::stop()
{
    timer_->stop();
    clock_.invalidate();
}

void TopupStatusPoll::forget()
{
    stop();
    set_active_topup_id(QString());
}

void TopupStatusPoll::set_active_topup_id(const QString& topup_id)
{
    // Setting the same top-up again keeps its status line and checkout.
    if (topup_id == active_topup_id_) {
        return;
    }
    active_topup_id_ = topup_id;
    status_text_.clear();
    status_from_server_ = false;
    // This passes the checkout's own id, so any pending checkout is dropped whenever the active
    // top-up changes.
    end_checkout(checkout_.topup_id);
}

void TopupStatusPoll::open_checkout(const QString& topup_id, const QUrl& link)
{
    // This must come before checkout_ is filled, or it would clear the new checkout.
    set_active_topup_id(topup_id);
    checkout_ = {topup_id, link, TopupCheckout::Browser::Opening};
    // Needed again when the id was already active, because set_active_topup_id then returns before
    // resetting it.
    status_from_server_ = false;
    set_status(_(QStringLiteral("Opening the checkout page in your browser...")));
    emit checkoutChanged();
    // With an empty id, the link is kept and opened, but nothing is polled.
    if (!topup_id.isEmpty()) {
        start();
    }
    spawn(this, [this, topup_id, link] { return open_browser(topup_id, link); },
          QStringLiteral("Opening the checkout page"));
}

QCoro::Task<> TopupStatusPoll::open_browser(QString topup_id, QUrl link)
{
    QPointer<TopupStatusPoll> self(this);
    // Reports a browser outcome that arrives only after opener_ has answered Launching; the
    // QPointer skips it if the poll is gone by then.
    BrowserLateEnd late_end = [self, topup_id](bool ended_cleanly) {
        if (self) {
            self->set_browser(topup_id, ended_cleanly ? TopupCheckout::Browser::Opened : TopupCheckout::Browser::Failed);
        }
    };
    // Built before the co_await: g++ 12 destroys a capturing lambda or a
    // temporary written inside a co_await expression twice.
    QCoro::Task<BrowserOpening> opening = opener_(link, std::move(late_end));
    const BrowserOpening opened = co_await std::move(opening);
    // Launching means the outcome will come through late_end, so nothing is set yet.
    if (!self || opened == BrowserOpening::Launching) {
        co_return;
    }
    set_browser(topup_id, opened == BrowserOpening::Opened ? TopupCheckout::Browser::Opened
                                                          : TopupCheckout::Browser::Failed);
}

void TopupStatusPoll::set_browser(const QString& topup_id, TopupCheckout::Browser browser)
{
    // Ignores a replaced checkout, no checkout at all, and an unchanged state, so checkoutChanged
    // fires only on a real change.
    if (checkout_.link.isEmpty() || checkout_.topup_id != topup_id || checkout_.browser == browser) {
        return;
    }
    checkout_.browser = browser;
    // Once the server has spoken of the payment its line stays; before,
    // the line is what the browser did.
    if (!status_from_server_) {
        set_status(browser == TopupCheckout::Browser::Opened
                       ? _(QStringLiteral("Checkout opened in your browser. Waiting for payment confirmation..."))
                       : _(QStringLiteral("Waiting for payment confirmation.")));
    }
    emit checkoutChanged();
}

void TopupStatusPoll::end_checkout(const QString& topup_id)
{
    if (checkout_.link.isEmpty() || checkout_.topup_id != topup_id) {
        return;
    }
    checkout_ = {};
    emit checkoutChanged();
}

void TopupStatusPoll::set_status(const QString& text)
{
    status_text_ = text;
    emit statusChanged(text);
}

void TopupStatusPoll::on_tick()
{
    // For example, with the 30-minute limit and 3000 ms ticks, the tick at or after 30:00 stops
    // the poll instead of asking again.
    if (clock_.isValid() && std::chrono::milliseconds(clock_.elapsed()) >= limit_) {
        stop();
        set_status(_(QStringLiteral("Stopped waiting for the payment. Press Refresh to check its status again.")));
        return;
    }
    refresh();
}

void TopupStatusPoll::refresh()
{
    // Restarts a poll that gave up, but not one for an ended top-up; the isActive check keeps a
    // running poll's time limit from restarting.
    if (!active_topup_id_.isEmpty() && !ended_topup_ids_.contains(active_topup_id_) && !timer_->isActive()) {
        start();
    }
    // One status request at a time: a slow reply delays the next tick
    // instead of piling requests up behind it.
    if (!running_) {
        spawn(this, [this] { return refresh_status(); }, QStringLiteral("Checking the payment status"));
    }
}

QCoro::Task<> TopupStatusPoll::reload_profile()
{
    QPointer<TopupStatusPoll> self(this);
    try {
        const Json profile = co_await ::profile();
        if (self) {
            emit profileLoaded(profile);
        }
    } catch (const std::exception&) {
        // The balance stays as shown; the next refresh tries again.
    }
}

QCoro::Task<> TopupStatusPoll::refresh_status()
{
    if (running_) {
        co_return;
    }
    QPointer<TopupStatusPoll> self(this);
    running_ = true;
    // Copied before the await, since a new checkout may replace the active id while the request is
    // out.
    const QString topup_id = active_topup_id_;
    try {
        if (topup_id.isEmpty()) {
            co_await reload_profile();
        } else {
            const Json reply = co_await ::glyph_topup_status(Json(toStd(topup_id)));
            if (!self) {
                co_return;
            }
            // A reply for a payment the user has since replaced says nothing
            // of the one under way.
            if (topup_id == active_topup_id_) {
                status_from_server_ = true;
                set_status(format_topup_status(reply));
            }
            const bool success = flag_of(reply, "is_success");
            // A final status for a top-up that has since been replaced must not stop the poll of
            // the new one.
            if (flag_of(reply, "is_final") && topup_id == active_topup_id_) {
                stop();
            }
            if (success) {
                co_await reload_profile();
                if (!self) {
                    co_return;
                }
                // Sent on every successful reply, unlike ended, which is sent only once.
                emit credited(topup_id);
            }
            // A success ends the top-up even when the reply does not flag it final.
            if ((success || flag_of(reply, "is_final")) && !ended_topup_ids_.contains(topup_id)) {
                ended_topup_ids_.insert(topup_id);
                end_checkout(topup_id);
                emit ended(topup_id, success, ending_text(reply, success));
            }
        }
    } catch (const std::exception& error) {
        if (self) {
            // The error becomes the status line even if the request was for a top-up since
            // replaced.
            set_status(QString::fromUtf8(error.what()));
        }
    }
    if (self) {
        // Reset only while the object lives; once it is destroyed, its members must not be
        // touched.
        running_ = false;
    }
}
