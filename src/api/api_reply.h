#pragma once
// A finished HTTP exchange as the wrappers see it, and the options of one
// request.
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <optional>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// How long each phase of a request may take. The whole request is bounded by
// the sum of the phases, whatever the server trickles meanwhile.
struct TimeoutSet
{
    std::chrono::milliseconds connect;
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
    std::chrono::milliseconds pool;

    std::chrono::milliseconds total() const { return connect + read + write + pool; }
};

using namespace std::chrono_literals;

inline constexpr TimeoutSet API_REQUEST_TIMEOUT{15s, 1200s, 120s, 30s};
inline constexpr TimeoutSet MESSAGE_SEND_TIMEOUT{10s, 600s, 120s, 10s};
inline constexpr TimeoutSet HISTORY_REQUEST_TIMEOUT{3s, 15s, 10s, 3s};
inline constexpr TimeoutSet PROJECT_STRUCTURE_TIMEOUT{5s, 75s, 75s, 10s};
inline constexpr TimeoutSet PROJECT_FILE_UPLOAD_TIMEOUT{5s, 180s, 180s, 10s};
inline constexpr TimeoutSet RELEASE_CHECK_TIMEOUT{10s, 30s, 10s, 10s};
// Signing in and out: someone waits at the login window or the Logout
// button, so a server that takes the request and never answers is called
// one that does not answer within half a minute, not after the default's
// twenty.
inline constexpr TimeoutSet SIGN_IN_REQUEST_TIMEOUT{15s, 30s, 30s, 15s};

struct RequestOptions
{
    HeaderList headers;              // the caller's; default headers fill the gaps
    std::optional<Json> json;        // the body, sent as JSON; none: no content
    std::optional<TimeoutSet> timeout;
    // This request's own TLS setting, on a connection of its own and
    // without the session cookie; none: the client's.
    std::optional<QSslConfiguration> ssl;
};

struct ApiReply
{
    QUrl url;
    int status_code = 0;
    HeaderList headers;
    QList<QNetworkCookie> cookies; // the cookies this reply set
    QByteArray body;

    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The parsed body, or none when it is empty or not JSON.
    std::optional<Json> json() const;
    // The value of a cookie this reply set, or none.
    std::optional<QString> cookie(const QByteArray& name) const;
};
