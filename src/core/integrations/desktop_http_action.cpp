/*
 * Runs one templated HTTP request for a desktop integration and turns the answer into a chat
 * result. The call's arguments are read, the connection settings hydrated, and the settings'
 * method, path, query, body and result-path templates rendered with the call's parameters.
 * Service-specific steps for GitLab, Figma, Jira, Confluence and GitHub adjust parameters or the
 * body, and headers and credentials are added. When an approver is given, it is asked before any
 * request goes out. The response is parsed as JSON where possible, narrowed to the result path or
 * a Figma layout summary, logged and returned; refusals and failures come back as results.
 */
#include "core/integrations/desktop_integration_actions.h"
#include "core/integrations/figma_layout_summary.h"
#include "core/integrations/figma_references.h"
#include "core/integrations/http_method_override.h"
#include "core/integrations/integration_action_support.h"
#include "core/integrations/jira_issue_types.h"
#include "core/integrations/request_templates.h"
#include "core/integrations/service_http_client.h"
#include "core/integrations/service_target_checks.h"
#include "pytext/casefold.h"
#include "utils/logger.h"

#include <algorithm>

namespace {

// The unrendered templates from the settings; render_request fills them with the parameters.
struct RequestTemplates {
    QString method;
    QString path;
    Json query;
    Json body;
    QString result_path;
};

QString text_member(const Json& object, const char* key)
{
    // A non-object, a missing key or a non-string value gives an empty string, so a numeric
    // http_method counts as absent.
    const Json value = object.is_object() ? object.value(key, Json()) : Json();
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

RequestTemplates read_templates(const Json& config)
{
    RequestTemplates templates;
    // Trimmed and upper-cased, so " post " becomes "POST"; an empty or missing method falls back
    // to GET.
    templates.method = text_member(config, "http_method").trimmed().toUpper();
    if (templates.method.isEmpty()) templates.method = QStringLiteral("GET");
    templates.path = text_member(config, "path_template").trimmed();
    const Json query = config.value("query_template", Json());
    // A missing or null query template becomes an empty object, which renders to no query. A
    // missing body template stays null, which means no body.
    templates.query = query.is_null() ? Json::object() : query;
    templates.body = config.value("body_template", Json());
    templates.result_path = text_member(config, "result_path").trimmed();
    return templates;
}

// The rendered path without its leading "/" characters.
QString render_path(const QString& path_template, const Json& parameters)
{
    QString path = _render_template_string(path_template, parameters, TemplateContext::Path);
    while (path.startsWith(u'/')) path.remove(0, 1);
    return path;
}

QString join_address(const QString& base, const QString& path)
{
    // An empty path leaves the base unchanged with no trailing "/". Otherwise one "/" joins the
    // two, because render_path strips the path's leading slashes.
    return path.isEmpty() ? base : base + u'/' + path;
}

QString render_query(const Json& query_template, const Json& parameters)
{
    // An object template gives key=value pairs joined by "&", with each key and each rendered
    // value form-encoded, in the object's iteration order.
    if (query_template.is_object()) {
        QStringList pairs;
        for (auto it = query_template.begin(); it != query_template.end(); ++it) {
            const Json value = _render_template_value(it.value(), parameters);
            pairs << form_encode(QString::fromStdString(it.key())) + u'=' + form_encode(template_value_text(value));
        }
        return pairs.join(u'&');
    }
    // A string template is rendered whole in query context with any leading "?" dropped. Any other
    // type gives no query.
    if (query_template.is_string()) {
        QString rendered = _render_template_string(QString::fromStdString(query_template.get<std::string>()),
                                                   parameters, TemplateContext::Query);
        while (rendered.startsWith(u'?')) rendered.remove(0, 1);
        return rendered;
    }
    return {};
}

std::optional<QByteArray> body_bytes(const Json& body)
{
    // An empty object or array sends no body, and neither does a number, boolean or null. A
    // non-empty object or array goes as its compact JSON dump.
    if ((body.is_object() || body.is_array()) && !body.empty()) {
        return QByteArray::fromStdString(body.dump());
    }
    // A string that is empty or only whitespace sends nothing; any other string goes as its exact,
    // untrimmed bytes.
    if (body.is_string() && !QString::fromStdString(body.get<std::string>()).trimmed().isEmpty()) {
        return QByteArray::fromStdString(body.get<std::string>());
    }
    return std::nullopt;
}

struct RenderedRequest {
    QString path;
    QString query;
    Json body;
};

// Throws TemplateError for a template the parameters cannot fill.
RenderedRequest render_request(const RequestTemplates& templates, const Json& parameters)
{
    RenderedRequest rendered;
    rendered.path = render_path(templates.path, parameters);
    rendered.query = render_query(templates.query, parameters);
    // A null body template stays null, so body_bytes later sends nothing.
    rendered.body = templates.body.is_null() ? Json() : _render_template_value(templates.body, parameters);
    return rendered;
}

QUrl request_url(const QString& base, const RenderedRequest& rendered)
{
    QString address = join_address(base, rendered.path);
    if (!rendered.query.isEmpty()) address += u'?' + rendered.query;
    return QUrl(address);
}

bool secret_looking(const QString& name)
{
    const QString lowered = name.trimmed().toLower();
    // Matching is on the trimmed, lower-cased name: "X_Api_Key" and "access_token" contain a part,
    // and "key" equals a whole name. "keyword" contains no part and is no whole name, so its value
    // stays visible.
    static const QStringList parts{QStringLiteral("token"),     QStringLiteral("secret"),
                                   QStringLiteral("password"),  QStringLiteral("passwd"),
                                   QStringLiteral("auth"),      QStringLiteral("signature"),
                                   QStringLiteral("credential"), QStringLiteral("session"),
                                   QStringLiteral("apikey"),    QStringLiteral("api_key"),
                                   QStringLiteral("api-key")};
    static const QStringList whole{QStringLiteral("key"), QStringLiteral("sig"), QStringLiteral("pwd"),
                                   QStringLiteral("code")};
    if (whole.contains(lowered)) return true;
    return std::any_of(parts.begin(), parts.end(), [&](const QString& part) { return lowered.contains(part); });
}

// Where the request goes, as the approval shows it: the whole address with
// its query (a method override may hide there), without user info or
// fragment, and with the values of secret-looking query names hidden.
QString approval_address(const QUrl& url)
{
    QUrl shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (shown.hasQuery()) {
        // Pair by pair on the encoded text, so the rest reads as sent.
        QStringList pairs = shown.query(QUrl::FullyEncoded).split(u'&');
        for (QString& pair : pairs) {
            const qsizetype equals = pair.indexOf(u'=');
            // The name is decoded before the check, so an encoded "api%5Fkey" still matches. A
            // pair without "=" keeps its text, because the equals test fails.
            const QString name = QUrl::fromPercentEncoding(pair.left(equals).toUtf8());
            // Only the value is replaced: "token=abc" reads "token=***".
            if (equals >= 0 && secret_looking(name)) pair = pair.left(equals + 1) + QStringLiteral("***");
        }
        // TolerantMode keeps the already encoded pairs and the literal "***" as given.
        shown.setQuery(pairs.join(u'&'), QUrl::TolerantMode);
    }
    return shown.toString(QUrl::FullyEncoded);
}

QString value_text(const Json& value)
{
    // Strings are shown without JSON quotes; other values as action_json_text renders them.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : action_json_text(value);
}

QStringList parameter_names(const Json& parameters)
{
    QStringList names;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        // Names starting with "__" are left out of the logged parameter list.
        if (!QString::fromStdString(it.key()).startsWith(QLatin1String("__"))) {
            names << QString::fromStdString(it.key());
        }
    }
    return names;
}

}  // namespace

QCoro::Task<IntegrationActionResult> DesktopIntegrationActions::_run_desktop_http_action(QString project_id, Json call,
                                                                                         IntegrationApproval approve)
{
    const DesktopActionArguments args = DesktopActionArguments::from_call(call);
    // A wrongly typed inline connection_config stops the call before hydration. Only its JSON type
    // is logged, not its value.
    if (args.connection_config_invalid) {
        log_warning(QStringLiteral("Desktop HTTP action rejected: invalid connection_config"),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("type"), args.connection_config_type}});
        co_return IntegrationActionResult::failure(misconfigured_connection_text());
    }
    const HydratedSettings settings = co_await _hydrate_integration_config(args);
    const Json& config = settings.config;
    const QString display_name = args.display_name_or(QStringLiteral("HTTP сервис"));
    const QString action_name = args.action_name.isEmpty() ? QStringLiteral("request") : args.action_name;
    const QString key = args.service_key();
    // Refusals of calls that send nothing say nothing of the connection.
    if (args.base_url.isEmpty()) {
        co_return IntegrationActionResult::refusal(QStringLiteral("Ошибка desktop HTTP: не указан base_url."));
    }
    // A refusal from foreign_service_refusal for this service key and base_url ends the call
    // before any template is read.
    if (const auto refusal = foreign_service_refusal(settings, key, args.base_url,
                                                     QStringLiteral("Desktop HTTP action"), display_name)) {
        log_warning(*refusal, {{QStringLiteral("project_id"), project_id}});
        co_return IntegrationActionResult::refusal(*refusal);
    }
    const bool figma = key == QLatin1String("figma");
    // Only Figma's base is normalized, against the environment's Figma API base; other services
    // use base_url as given.
    const QString base = figma ? _normalize_figma_base_url(args.base_url, environment_.figma_api_base) : args.base_url;
    const RequestTemplates templates = read_templates(config);
    // %2 stays open and is filled with the particular template error or header problem at each
    // refusal below.
    const QString bad_templates =
        QStringLiteral("Ошибка desktop HTTP для %1: некорректные шаблонные данные (%2).").arg(display_name);

    Json parameters = args.parameters;
    // GitLab parameters are prepared before rendering, so the path and query use the prepared
    // values. A diagnostic ends the call as a failure.
    if (key == QLatin1String("gitlab")) {
        auto [prepared, diagnostic] = _prepare_gitlab_request(config, display_name, action_name, parameters);
        if (diagnostic) co_return IntegrationActionResult::failure(*diagnostic);
        parameters = std::move(prepared);
    }
    RenderedRequest rendered;
    // A template the parameters cannot fill is a refusal rather than a failure, since nothing has
    // been sent.
    try {
        rendered = render_request(templates, parameters);
    } catch (const std::exception& error) {
        co_return IntegrationActionResult::refusal(bad_templates.arg(QString::fromUtf8(error.what())));
    }
    const HttpHeaders own_headers = custom_headers(config);
    // Accept is set first, then the settings' own headers, then credentials. The token header is
    // PrivateToken for gitlab, FigmaToken for figma and Authorization otherwise.
    HttpHeaders headers{{"Accept", "application/json, text/plain, */*"}};
    for (const auto& [name, value] : own_headers) {
        set_http_header(headers, name, value);
    }
    apply_credentials(headers, config,
                      key == QLatin1String("gitlab") ? TokenHeader::PrivateToken
                      : figma                        ? TokenHeader::FigmaToken
                                                     : TokenHeader::Authorization);
    // The headers and the full address are checked before approval.
    if (const auto place = control_character_place(headers, request_url(base, rendered))) {
        // Refused whatever the approval mode: nobody can see on a question
        // what a line break adds to a request.
        co_return IntegrationActionResult::refusal(bad_templates.arg(*place + QStringLiteral(" holds a line break or NUL")));
    }
    if (approve) {
        // Asked before the first request of any kind: the Figma and Jira
        // preparations below already talk to the service.
        const QUrl target = request_url(base, rendered);
        IntegrationRequestPreview preview;
        preview.action = action_name;
        preview.service = display_name;
        const std::optional<QByteArray> sent_body = body_bytes(rendered.body);
        // judge_http_method sees the body, the settings' headers and the query, so the preview can
        // show the effective method while sent_method keeps the template's method.
        const HttpMethodJudgement judged = judge_http_method(templates.method, own_headers, target, sent_body);
        preview.method = judged.method;
        preview.sent_method = templates.method;
        preview.unreadable_override = judged.unreadable_override;
        preview.body = sent_body ? QString::fromUtf8(*sent_body) : QString();
        preview.address = approval_address(target);
        preview.saved_connection_used = settings.saved_connection.is_object();
        // The preview shows the caller's parameters as given, not the GitLab-prepared ones.
        preview.parameters = args.parameters;
        QCoro::Task<std::optional<QString>> asking = approve(std::move(preview));
        // A returned text is the refusal; an empty optional lets the request go on.
        if (const std::optional<QString> refusal = co_await std::move(asking)) {
            co_return IntegrationActionResult::refusal(*refusal);
        }
    }
    if (figma) {
        // Figma preparation may query the service with the assembled headers and return new
        // parameters, so the request is rendered a second time. The approved preview was built
        // from the first rendering.
        auto [prepared, diagnostic] = co_await _prepare_figma_request(base, headers, display_name, action_name,
                                                                      templates.path, templates.query, parameters);
        if (diagnostic) co_return IntegrationActionResult::failure(*diagnostic);
        parameters = std::move(prepared);
        try {
            rendered = render_request(templates, parameters);
        } catch (const std::exception& error) {
            co_return IntegrationActionResult::refusal(bad_templates.arg(QString::fromUtf8(error.what())));
        }
    }

    const QString path = rendered.path;
    Json body = rendered.body;
    bool own_content_type = false;
    // Content-Type is added for an object or array body only when neither the settings nor the
    // credentials set one. own_content_type then adds it, next to Accept, to the names given to
    // masked_headers.
    if ((body.is_object() || body.is_array()) && !http_header(headers, "Content-Type")) {
        set_http_header(headers, "Content-Type", "application/json");
        own_content_type = true;
    }
    const QUrl url = request_url(base, rendered);
    if (const auto place = control_character_place(headers, url)) {
        // What a service answered during the preparation filled it in.
        co_return IntegrationActionResult::refusal(bad_templates.arg(*place + QStringLiteral(" holds a line break or NUL")));
    }
    // Log lines and failure texts use loggable_url's form of the address, not the raw URL.
    const QString shown_url = loggable_url(url);
    // The timeout from the settings is in seconds; the client below receives it in milliseconds.
    const int timeout = integration_timeout_seconds(config);
    QList<QByteArray> shown{"Accept"};
    if (own_content_type) shown << "Content-Type";
    log_info(QStringLiteral("Desktop HTTP action request"),
             {{QStringLiteral("project_id"), project_id},
              {QStringLiteral("service"), display_name},
              {QStringLiteral("action"), action_name},
              {QStringLiteral("method"), templates.method},
              {QStringLiteral("url"), shown_url},
              {QStringLiteral("parameters"), parameter_names(parameters).join(QStringLiteral(", "))},
              {QStringLiteral("headers"), masked_headers(headers, shown)}});

    // Every failure text below starts with this prefix and ends with this request line, as in
    // "Ошибка Jira / create_issue: HTTP 404 Not Found; method=GET; url=…".
    const QString failed_prefix = QStringLiteral("Ошибка %1 / %2: ").arg(display_name, action_name);
    const QString request_line = QStringLiteral("; method=%1; url=%2").arg(templates.method, shown_url);
    try {
        ServiceHttpClient client({timeout * 1000, false});
        // Jira issue creation replaces the body with one prepared from live metadata fetched
        // through the same client. The URL is already fixed, so only the body can change.
        if (key == QLatin1String("jira") && action_name == QLatin1String("create_issue")) {
            auto [prepared, diagnostic] = co_await _prepare_jira_create_issue_request_with_live_metadata(
                client, base, headers, config, display_name, body, parameters);
            body = std::move(prepared);
        }
        if (key == QLatin1String("confluence")) {
            // A diagnostic from the Confluence or GitHub preparation ends the call as a failure
            // before the main request.
            if (const auto diagnostic = _prepare_confluence_request(config, display_name, action_name, body)) {
                co_return IntegrationActionResult::failure(*diagnostic);
            }
        }
        if (key == QLatin1String("github")) {
            if (const auto diagnostic = _prepare_github_request(config, display_name, action_name, path, parameters)) {
                co_return IntegrationActionResult::failure(*diagnostic);
            }
        }
        ServiceHttpRequest request;
        request.method = templates.method.toUtf8();
        request.url = url;
        request.headers = headers;
        // The body is serialized only now, after the Jira step may have replaced it.
        request.body = body_bytes(body);
        const ServiceHttpResponse response = co_await client.send(std::move(request));

        // A response that is not ok gives one of three texts. A Figma 400 whose case-folded
        // details mention an unsupported file type gets a hint. Status 500 and above gets a short
        // unavailability text without details. Anything else gets the status, reason, request line
        // and any details.
        if (!response.ok()) {
            const QString details = safe_error_details(response.body, response.text());
            QString text;
            if (figma && response.status == 400 &&
                QString::fromStdString(pytext::casefold(details.toStdString()))
                    .contains(QLatin1String("file type not supported"))) {
                text = QStringLiteral("Ошибка Figma для %1: этот тип файла не поддерживается выбранным endpoint. "
                                      "Попробуй получить metadata файла или проверить published URL.")
                           .arg(display_name);
            } else if (response.status >= 500) {
                text = failed_prefix + QStringLiteral("сервис временно недоступен.");
            } else {
                text = failed_prefix + QStringLiteral("HTTP %1 %2").arg(response.status).arg(response.reason_phrase()) +
                       request_line;
                if (!details.isEmpty()) text += QStringLiteral("; response=") + details;
            }
            log_warning(text, {{QStringLiteral("project_id"), project_id}});
            co_return IntegrationActionResult::failure(text);
        }

        // The body is parsed without exceptions. A body that is not JSON becomes a JSON string of
        // its text, so result_path extraction and value_text still have a value to work on.
        Json parsed = Json::parse(response.body.constData(), response.body.constData() + response.body.size(),
                                  nullptr, false);
        if (parsed.is_discarded()) parsed = response.text().toStdString();
        // A Figma read_layout, or a Figma path containing "/nodes", is summarized by the layout
        // helpers instead of result_path. Other responses are narrowed by result_path when one is
        // set and otherwise returned whole.
        const bool nodes_read = figma && path.contains(QLatin1String("/nodes"));
        Json result;
        if (figma && (action_name == QLatin1String("read_layout") || nodes_read)) {
            result = _fit_figma_layout_message(_extract_figma_layout_context(parsed, parameters));
        } else if (!templates.result_path.isEmpty()) {
            result = _extract_result_value(parsed, templates.result_path);
        } else {
            result = std::move(parsed);
        }
        log_info(QStringLiteral("Desktop HTTP action success"),
                 {{QStringLiteral("project_id"), project_id},
                  {QStringLiteral("service"), display_name},
                  {QStringLiteral("action"), action_name},
                  {QStringLiteral("method"), templates.method},
                  {QStringLiteral("url"), shown_url},
                  {QStringLiteral("status"), QString::number(response.status)},
                  {QStringLiteral("response_bytes"), QString::number(response.body.size())}});
        const QString message = value_text(result);
        // Only a Figma nodes read is capped. A longer message becomes a failure that suggests a
        // smaller depth or a narrower node, with depth and node_id logged.
        if (nodes_read && message.size() > MAX_BRIDGE_SAFE_MESSAGE_CHARS) {
            log_warning(QStringLiteral("Figma node payload is too large for chat transport"),
                        {{QStringLiteral("project_id"), project_id},
                         {QStringLiteral("service"), display_name},
                         {QStringLiteral("action"), action_name},
                         {QStringLiteral("url"), shown_url},
                         {QStringLiteral("payload_chars"), QString::number(message.size())},
                         {QStringLiteral("depth"), value_text(parameters.value("depth", Json()))},
                         {QStringLiteral("node_id"), value_text(parameters.value("node_id", Json()))}});
            co_return IntegrationActionResult::failure(
                QStringLiteral("Figma node payload is too large for chat transport (%1 chars). Retry with a smaller "
                               "depth or inspect a more specific child node-id.")
                    .arg(message.size()));
        }
        co_return IntegrationActionResult::success(
            QStringLiteral("Результат %1 / %2: %3").arg(display_name, action_name, message));
    } catch (const ServiceHttpError& error) {
        const QString text = failed_prefix + error.kind_name() + QStringLiteral(": ") + error.message + request_line;
        log_warning(text, {{QStringLiteral("project_id"), project_id}});
        co_return IntegrationActionResult::failure(text);
    } catch (const TemplateError& error) {
        const QString text =
            failed_prefix + QStringLiteral("ValueError: ") + QString::fromUtf8(error.what()) + request_line;
        log_warning(text, {{QStringLiteral("project_id"), project_id}});
        co_return IntegrationActionResult::failure(text);
    } catch (const std::exception& error) {
        const QString text = failed_prefix + QStringLiteral("Error: ") + QString::fromUtf8(error.what()) + request_line;
        log_warning(text, {{QStringLiteral("project_id"), project_id}});
        co_return IntegrationActionResult::failure(text);
    }
}
