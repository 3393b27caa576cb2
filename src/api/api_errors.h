#pragma once
// The errors of the server client. Their text is what the user or the log
// sees; callers tell them apart by type and read `code` and `detail`.
#include <QString>

#include <optional>
#include <stdexcept>

// A reply that the server or a wrapper turned into a failure.
class ApiResponseError : public std::runtime_error
{
public:
    explicit ApiResponseError(const QString& detail, std::optional<QString> code = std::nullopt,
                              std::optional<int> status_code = std::nullopt);

    QString detail;
    std::optional<QString> code;    // the server's error code, when it gave one
    std::optional<int> status_code; // 200 for structured errors whatever the HTTP status
};

// A refusal meant for the user: a structured server error, or a 422 or 429 reply.
class InfoAPIException : public ApiResponseError
{
public:
    using ApiResponseError::ApiResponseError;
};

// The server rejected the session: a 401 reply or the code AUTHENTICATION_REQUIRED.
class AuthenticationRequiredError : public ApiResponseError
{
public:
    using ApiResponseError::ApiResponseError;
};

// Whether a request that failed can have reached the server. Only a failure
// that happened before any of it left the machine (the connection refused or
// never made, the client already closed) is known not to have.
enum class RequestDelivery { Unknown, NotSent };

// The server could not be reached or did not answer in time; also raised by
// the wrappers whose callers treat a failed status like a lost connection.
class ApiConnectionError : public std::runtime_error
{
public:
    explicit ApiConnectionError(const QString& message, RequestDelivery delivery = RequestDelivery::Unknown);

    QString message() const { return QString::fromUtf8(what()); }
    // True only when the server surely never saw the request.
    bool surely_not_sent() const { return delivery == RequestDelivery::NotSent; }

    RequestDelivery delivery;
};

// What the user is told of a request whose transport broke, in words: a
// dropped connection, a refused one, an address that does not resolve, an
// unusable network, a failed TLS handshake (its reason kept, it names the
// certificate's fault); `detail` is the network layer's own text and
// `network_error` its QNetworkReply::NetworkError.
QString transport_failure_message(int network_error, const QString& detail);

// A request given up because a newer one replaced it (single-flight calls).
class ApiRequestCancelled : public std::runtime_error
{
public:
    ApiRequestCancelled();
};

// The plain error of the wrappers: a failed status or an unexpected body.
class ApiError : public std::runtime_error
{
public:
    explicit ApiError(const QString& message);

    QString message() const { return QString::fromUtf8(what()); }
};
