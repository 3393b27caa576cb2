#pragma once
// The strip under the projects list: the signed-in user's avatar and
// address, the glyph balance, and a top-up button while top-ups are offered
// and the balance is low. Refreshes the profile from the server every 30 s.
#include "utils/json.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class LetterCircle;
class QTimer;
class QToolButton;

// The balance as shown: rounded down, digits grouped by ",", "—" when
// unknown. Negative, unreadable and non-finite values show as "0".
QString profile_balance_text(const std::optional<double>& balance);
// The balance read from a profile's `glyph_balance`: none when missing or
// null, else a finite number of at least 0.
std::optional<double> profile_balance_from(const Json& value);

class ProfileView : public QWidget {
    Q_OBJECT
public:
    using ProfileFetch = std::function<QCoro::Task<Json>()>;
    static constexpr int kRefreshIntervalMs = 30000;
    static constexpr double kTopUpThreshold = 100.0;

    // `fetch` asks the server for the profile (the API client's by default).
    explicit ProfileView(QWidget* parent = nullptr, ProfileFetch fetch = {});

    void set_topup_enabled(bool enabled);
    void set_profile_data(const Json& profile);
    void refresh_profile();

    bool topup_enabled() const { return topup_enabled_; }
    std::optional<double> glyph_balance() const { return balance_; }
    ElidedLabel* email_label() const { return email_label_; }
    ElidedLabel* balance_label() const { return balance_label_; }
    QToolButton* topup_button() const { return topup_button_; }
    LetterCircle* avatar() const { return avatar_; }
    QWidget* icon_slot() const { return icon_slot_; }
    QTimer* refresh_timer() const { return refresh_timer_; }

signals:
    void accountRequested();
    void topUpRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> refresh_in_background();
    void update_topup_button();

    ProfileFetch fetch_;
    LetterCircle* avatar_ = nullptr;
    ElidedLabel* email_label_ = nullptr;
    QWidget* icon_slot_ = nullptr;
    ElidedLabel* balance_label_ = nullptr;
    QToolButton* topup_button_ = nullptr;
    QTimer* refresh_timer_ = nullptr;
    bool topup_enabled_ = false;
    std::optional<double> balance_;
    bool loading_ = false;
};
