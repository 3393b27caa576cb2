/*
 * Builds the client's error objects, each passing its text to std::runtime_error so what() carries
 * it, and turns a Qt network error code into a translated message for the user.
 */
#include "api/api_errors.h"

#include "utils/translation.h"

#include <QNetworkReply>

// what() holds the detail as std::string, while `detail` keeps the QString as given for callers.
ApiResponseError::ApiResponseError(const QString& detail_text, std::optional<QString> error_code,
                                   std::optional<int> status)
    : std::runtime_error(detail_text.toStdString()),
      detail(detail_text),
      code(std::move(error_code)),
      status_code(status)
{
}

ApiConnectionError::ApiConnectionError(const QString& message, RequestDelivery request_delivery)
    : std::runtime_error(message.toStdString()), delivery(request_delivery)
{
}

ApiRequestCancelled::ApiRequestCancelled()
    : std::runtime_error("Request cancelled")
{
}

ApiError::ApiError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString transport_failure_message(int network_error, const QString& detail)
{
    // The int is cast back to QNetworkReply::NetworkError; any code without its own case, such as
    // a timeout, falls to the generic text with Qt's detail filled in.
    switch (static_cast<QNetworkReply::NetworkError>(network_error)) {
    case QNetworkReply::RemoteHostClosedError:
        return _(QStringLiteral("The server closed the connection before it answered. Please try again."));
    case QNetworkReply::ConnectionRefusedError:
        return _(QStringLiteral("The server is not accepting connections. Please try again later."));
    case QNetworkReply::HostNotFoundError:
        return _(QStringLiteral("The server could not be found. Check your internet connection and the server "
                                "address."));
    case QNetworkReply::TemporaryNetworkFailureError:
    // Both ways the network itself is unavailable share one message.
    case QNetworkReply::NetworkSessionFailedError:
        return _(QStringLiteral("The network is not available. Check your internet connection."));
    case QNetworkReply::SslHandshakeFailedError:
        // Only this case and the default show `detail`, the network layer's own reason.
        return format_named(_(QStringLiteral("A secure connection to the server could not be made: {error}")),
                            {{QStringLiteral("error"), detail}});
    default:
        return format_named(_(QStringLiteral("The server could not be reached: {error}")),
                            {{QStringLiteral("error"), detail}});
    }
}
