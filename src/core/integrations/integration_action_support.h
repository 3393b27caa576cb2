#pragma once
// Routines that several integration actions and the connection test share:
// the JSON text of result texts, timeouts, request headers from the saved
// settings, error details of an HTTP error answer, addresses safe to log.
#include "api/api_log_summary.h"  // loggable_url: addresses for logs and result texts
#include "core/integrations/service_http_client.h"
#include "utils/json.h"

#include <QString>
#include <QUrl>

#include <optional>

// Single-line JSON with ", " and ": ", members in order, non-ASCII kept.
QString action_json_text(const Json& value);

// `timeout_seconds` as a whole number (0 or absent: `fallback`), clamped.
int integration_timeout_seconds(const Json& config, int fallback = 45, int minimum = 5, int maximum = 120);

// The non-empty, non-null pairs of `connection_config.headers`, values as text.
HttpHeaders custom_headers(const Json& config);

// How a service takes its bearer token.
enum class TokenHeader { Authorization, PrivateToken, FigmaToken };

// Sets the credentials of `config` on `headers`: a non-empty `bearer_token`
// in the service's header, else Basic from `username` and `password` when
// both are present.
void apply_credentials(HttpHeaders& headers, const Json& config, TokenHeader token_header);

// Where a request would carry a line break or NUL ("header X-Api-Key",
// "address"), else nothing. Qt writes header values as given, so a CR LF in
// one starts a header of the caller's choosing on the wire; in an address
// it reaches whatever reads the decoded path or query.
std::optional<QString> control_character_place(const HttpHeaders& headers, const QUrl& url);

// The details of an HTTP error answer: JSON objects and arrays as JSON text,
// anything else as its text; trimmed and cut to 600 characters.
QString safe_error_details(const QByteArray& body, const QString& body_text);


// Header values as a log shows them: the names given in `shown` with their
// values, every other value "***".
QString masked_headers(const HttpHeaders& headers, const QList<QByteArray>& shown);
