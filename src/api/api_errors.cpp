#include "api/api_errors.h"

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
