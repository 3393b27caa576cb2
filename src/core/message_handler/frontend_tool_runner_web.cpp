// The web and screen tools of the tool runner: web_browse, web_download and
// capture_screenshot.
#include "core/message_handler/frontend_tool_runner.h"

#include "core/chat/chat_view_interface.h"
#include "core/message_handler/web_page_extractor.h"
#include "core/project_runner/file_system_actions.h"
#include "utils/async/async_errors.h"
#include "utils/async/run_on_pool.h"
#include "utils/json_text.h"
#include "utils/translation.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QRegularExpression>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

namespace {

// Prefers markup, JSON and plain text, but the wildcard at q=0.8 still accepts any other type;
// build_web_browse_result reports those as binary.
const QByteArray kBrowseAccept = QByteArrayLiteral("text/html,application/xhtml+xml,application/json,text/plain,*/*;q=0.8");
const QByteArray kDownloadAccept = QByteArrayLiteral("*/*");

// Any non-string value, including a missing argument, reads as an empty string, so the callers'
// isEmpty checks treat it as absent.
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString json_result(const Json& value)
{
    JsonTextOptions options;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

// Types that name json, xml or html anywhere count as text, so application/ld+json and
// image/svg+xml do. An empty media type matches nothing and is treated as binary.
bool is_text_media(const QString& media_type)
{
    return media_type.startsWith(QLatin1String("text/")) || media_type.contains(QLatin1String("json")) ||
           media_type.contains(QLatin1String("xml")) || media_type.contains(QLatin1String("html")) ||
           media_type == QLatin1String("application/javascript") ||
           media_type == QLatin1String("application/x-javascript");
}

// The failure text of a fetch, after the tool's own prefix.
QString fetch_failure(const WebFetchError& error)
{
    // Refused and TooLarge already carry a complete message. HttpStatus builds "HTTP <status>.
    // <details>" and trims it, so empty details leave "HTTP 404." with no trailing blank, and a
    // missing response reports status 0. Transport falls through to "<error_type>: <message>".
    switch (error.kind) {
    case WebFetchError::Kind::Refused:
    case WebFetchError::Kind::TooLarge:
        return error.message;
    case WebFetchError::Kind::HttpStatus: {
        const WebResponse* response = error.response ? &*error.response : nullptr;
        const int status = response ? response->status_code : 0;
        return (QStringLiteral("HTTP %1. ").arg(status) + FrontendToolRunner::_safe_http_error_details(response))
            .trimmed();
    }
    case WebFetchError::Kind::Transport:
        break;
    }
    return error.error_type + QStringLiteral(": ") + error.message;
}

// Tool text after normalization and the length cut; truncated tells the caller that more text was
// available.
struct CutText {
    QString text;
    bool truncated = false;
};

// The text is normalized first and cut afterwards, so the limit counts normalized UTF-16 units.
// With limit 5, "abcdefg" gives "abcde" and truncated true, while exactly 5 units pass unchanged
// with truncated false.
CutText cut_text(const QString& text, qint64 limit)
{
    const QString normalized = normalize_web_text(text);
    if (normalized.size() > limit) {
        return {normalized.left(limit), true};
    }
    return {normalized, false};
}

// Builds the web_browse result, which runs on a pool thread. Binary media returns early with empty
// text and a note that points to web_download; in that case the result has no title, links or
// images keys. Text media is extracted from HTML or pretty-printed from JSON, then cut.
Json build_web_browse_result(const WebResponse& response, const Json& requested_url, const Json& query,
                             qint64 text_limit, bool extract_links)
{
    const QString media = response.media_type;
    Json result;
    result["url"] = utf8(response.url.toString());
    result["requested_url"] = requested_url;
    result["query"] = query;
    result["status_code"] = response.status_code;
    // An empty media type is reported as application/octet-stream.
    result["content_type"] = media.isEmpty() ? "application/octet-stream" : utf8(media);
    result["bytes"] = response.body.size();
    if (!is_text_media(media)) {
        result["text"] = "";
        result["truncated"] = false;
        result["note"] = "Binary response fetched. Call web_download with a save_path to store it in the project.";
        return result;
    }
    QString text = response.text();
    QString title;
    Json links = Json::array();
    Json images = Json::array();
    // For HTML, the extractor's joined text replaces the raw markup, and the title is normalized
    // and capped at WEB_TITLE_CHARS. Links and images are deduplicated by their text and alt
    // fields and capped only when extract_links is set; otherwise they stay empty arrays.
    if (media.contains(QLatin1String("html"))) {
        const WebPageContent page = WebPageExtractor::extract(text, response.url, extract_links);
        title = normalize_web_text(page.title).left(FrontendToolRunner::WEB_TITLE_CHARS);
        text = page.joined_text();
        if (extract_links) {
            links = dedupe_web_items(page.links, FrontendToolRunner::WEB_MAX_LINKS, "text");
            images = dedupe_web_items(page.images, FrontendToolRunner::WEB_MAX_IMAGES, "alt");
        }
    } else if (media.contains(QLatin1String("json"))) {
        // Parsing runs with exceptions off. Invalid JSON gives a discarded value and the raw body
        // text is kept; valid JSON is re-indented with 2 spaces.
        const Json parsed = Json::parse(text.toStdString(), nullptr, false);
        if (!parsed.is_discarded()) {
            JsonTextOptions options;
            options.ensure_ascii = false;
            options.indent = 2;
            text = jsonText(parsed, options);
        }
    }
    const CutText cut = cut_text(text, text_limit);
    result["title"] = utf8(title);
    result["text"] = utf8(cut.text);
    result["truncated"] = cut.truncated;
    result["links"] = std::move(links);
    result["images"] = std::move(images);
    return result;
}

}  // namespace

// Trailing slashes are stripped, so a base of "s//" gives "s/html/?q=...". A literal "+" in the
// query is percent-encoded as %2B, so only blanks become "+". For example, "a b&c" becomes
// "a+b%26c".
QString FrontendToolRunner::_web_search_url(const QString& query) const
{
    // A form value: UTF-8 bytes percent-encoded, blanks as "+".
    const QByteArray encoded = query.toUtf8().toPercentEncoding(QByteArrayLiteral(" ")).replace(' ', '+');
    QString base = web_search_base_;
    while (base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/html/?q=") + QString::fromLatin1(encoded);
}

// Argument and fetch failures come back as text results prefixed with "web_browse failed:" and are
// not thrown. The page is built and serialized on a pool thread.
QCoro::Task<ReturnActions> FrontendToolRunner::_run_web_browse(QString project_id, Json call)
{
    Q_UNUSED(project_id);
    const Json arguments = _parse_arguments(call);
    const QString target = text_of(arguments.value("target", Json())).trimmed();
    if (target.isEmpty()) {
        co_return ReturnActions{ReturnAction(QStringLiteral("web_browse failed: target is required."))};
    }
    const QString kind = text_of(arguments.value("target_kind", Json())).trimmed().toLower();
    QString url;
    Json requested_url;
    Json query;
    // The kind is trimmed and lowercased, so "Search" works. A search fills query and leaves
    // requested_url null; a url does the reverse. Both keys still appear in the result.
    if (kind == QLatin1String("search")) {
        url = _web_search_url(target);
        query = utf8(target);
    } else if (kind == QLatin1String("url")) {
        url = target;
        requested_url = utf8(target);
    } else {
        co_return ReturnActions{
            ReturnAction(QStringLiteral("web_browse failed: target_kind must be either url or search."))};
    }
    const qint64 max_bytes = _safe_int(arguments.value("max_bytes", Json()), WEB_BROWSE_DEFAULT_MAX_BYTES,
                                       WEB_MIN_BYTES, WEB_BROWSE_HARD_MAX_BYTES);
    const qint64 text_limit = _safe_int(arguments.value("max_text_chars", Json()), WEB_BROWSE_DEFAULT_TEXT_CHARS,
                                        WEB_MIN_TEXT_CHARS, WEB_BROWSE_HARD_TEXT_CHARS);
    // A missing key means true. A present value is read loosely: null is false, a number is true
    // unless zero, a string is true unless empty, and an array or object is true unless empty. So
    // the string "false" counts as true.
    const bool extract_links = !arguments.contains("extract_links") || [&] {
        const Json& value = arguments["extract_links"];
        if (value.is_null()) return false;
        if (value.is_boolean()) return value.get<bool>();
        if (value.is_number()) return value.get<double>() != 0.0;
        if (value.is_string()) return !value.get<std::string>().empty();
        return !value.empty();
    }();

    // response stays empty only when fetch throws WebFetchError; any other exception leaves the
    // coroutine.
    std::optional<WebResponse> response;
    QString failure;
    try {
        response = co_await WebFetcher::fetch(url, max_bytes, kBrowseAccept, web_fetch_options_);
    } catch (const WebFetchError& error) {
        failure = fetch_failure(error);
    }
    if (!response) {
        co_return ReturnActions{ReturnAction(QStringLiteral("web_browse failed: ") + failure)};
    }
    // Parsing a large page takes a while (deeply nested markup costs more
    // than its size suggests), so it happens off the GUI thread. Started in a
    // statement of its own: g++ 12 destroys a co_await expression's
    // temporaries twice.
    QCoro::Task<QString> job =
        runOnPool(nullptr, [page = std::move(*response), requested_url, query, text_limit, extract_links] {
            // The lambda owns the moved response and copies of the small values, so the pool job
            // refers neither to this coroutine's frame nor to the runner.
            return json_result(build_web_browse_result(page, requested_url, query, text_limit, extract_links));
        });
    const QString result = co_await std::move(job);
    co_return ReturnActions{ReturnAction(result)};
}

// The save path is resolved and refused before any download. The fetch follows, then the path is
// resolved again, written atomically, recorded as a structure change, and reported as JSON plus an
// ADD_EXTENSION action when the name has an extension.
QCoro::Task<ReturnActions> FrontendToolRunner::_run_web_download(QString project_id, Json call, QString project_dir)
{
    const Json arguments = _parse_arguments(call);
    const QString url = text_of(arguments.value("url", Json())).trimmed();
    const QString save_path = text_of(arguments.value("save_path", Json()));
    const qint64 max_bytes = _safe_int(arguments.value("max_bytes", Json()), WEB_DOWNLOAD_DEFAULT_MAX_BYTES,
                                       WEB_MIN_BYTES, WEB_DOWNLOAD_HARD_MAX_BYTES);
    if (save_path.trimmed().isEmpty()) {
        co_return ReturnActions{ReturnAction(QStringLiteral("web_download failed: save_path is required."))};
    }
    // Captures save_path by reference; it is called only inside this coroutine while its frame is
    // alive.
    const auto save_failure = [&](const QString& reason) {
        return ReturnActions{ReturnAction(
            QStringLiteral("web_download failed: could not save '%1': %2").arg(save_path, reason))};
    };
    if (project_dir.trimmed().isEmpty()) {
        co_return save_failure(QStringLiteral("the project has no local folder"));
    }
    // The path is checked before anything is fetched: a refused path costs
    // no download.
    FileSystemActions::ResolvedPath target;
    try {
        target = FileSystemActions::_resolve_project_path(project_dir, save_path);
    } catch (const std::exception& refusal) {
        co_return save_failure(QString::fromUtf8(refusal.what()));
    }

    // Watches for destruction of the runner during the fetch, so nothing afterwards touches
    // projects_ or other members of a runner that is gone.
    const QPointer<FrontendToolRunner> self(this);
    std::optional<WebResponse> response;
    QString failure;
    try {
        response = co_await WebFetcher::fetch(url, max_bytes, kDownloadAccept, web_fetch_options_);
    } catch (const WebFetchError& error) {
        failure = fetch_failure(error);
    }
    if (!self) {
        // The chat closed while the body arrived: nothing is saved for it.
        throw CancelledError();
    }
    if (!response) {
        co_return ReturnActions{ReturnAction(QStringLiteral("web_download failed: ") + failure)};
    }

    // Resolved again: the folder may have changed while the body arrived.
    try {
        target = FileSystemActions::_resolve_project_path(project_dir, save_path);
    } catch (const std::exception& refusal) {
        co_return save_failure(QString::fromUtf8(refusal.what()));
    }
    const QString parent = QFileInfo(target.absolute).absolutePath();
    if (!QDir().mkpath(parent)) {
        co_return save_failure(QStringLiteral("cannot create the folder '%1'").arg(parent));
    }
    // Written beside the target and renamed over it at the end, so a failed
    // write never leaves half a file.
    QSaveFile file(target.absolute);
    if (!file.open(QIODevice::WriteOnly)) {
        co_return save_failure(file.errorString());
    }
    // A short write and a failed commit are handled the same way. The error text is read before
    // cancelWriting, which drops the temporary and leaves any existing target untouched.
    if (file.write(response->body) != response->body.size() || !file.commit()) {
        const QString error = file.errorString();
        file.cancelWriting();
        co_return save_failure(error);
    }
    // Called only after a successful commit, so the project tree learns of a file that really
    // exists.
    projects_.mark_structure_changed(project_id, target.rel_path);

    Json result;
    result["url"] = utf8(response->url.toString());
    result["status_code"] = response->status_code;
    result["content_type"] = response->media_type.isEmpty() ? "application/octet-stream" : utf8(response->media_type);
    result["bytes"] = response->body.size();
    result["saved_path"] = utf8(target.rel_path);
    ReturnActions results{ReturnAction(json_result(result))};
    // "report.tar.gz" yields ".gz" and "a." yields ".". "noext", ".bashrc" (dot at 0) and "..x"
    // (only dots before the last dot) add nothing.
    const QString name = QFileInfo(target.rel_path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name that only begins with dots has no extension.
    if (dot > 0 && name.left(dot).contains(QRegularExpression(QStringLiteral("[^.]")))) {
        results << ReturnAction(name.mid(dot), ReturnAction::ADD_EXTENSION);
    }
    co_return results;
}

// An injected screen_grabber_ takes priority over the primary screen. No source at all (nullopt)
// and an empty capture give different failure texts. The caption falls back from caption to intent
// to a translated default. The PNG is shown in chat as a base64 assistant image, and the tool
// result is only a confirmation text.
ReturnActions FrontendToolRunner::_capture_screenshot(const QString& project_id, const Json& call)
{
    std::optional<QImage> image;
    if (screen_grabber_) {
        image = screen_grabber_();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        image = screen->grabWindow(0).toImage();
    }
    if (!image) {
        return {ReturnAction(QStringLiteral("Screenshot capture failed: no screen available."))};
    }
    if (image->isNull()) {
        return {ReturnAction(QStringLiteral("Screenshot capture failed."))};
    }
    const Json arguments = _parse_arguments(call);
    QString caption = text_of(arguments.value("caption", Json()));
    if (caption.isEmpty()) caption = text_of(arguments.value("intent", Json()));
    if (caption.isEmpty()) caption = _("Desktop screenshot");

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return {ReturnAction(QStringLiteral("Screenshot capture failed: buffer error."))};
    }
    if (!image->save(&buffer, "PNG")) {
        return {ReturnAction(QStringLiteral("Screenshot capture failed: encode error."))};
    }
    chat_view_.append_message(QStringLiteral("assistant"), caption, true, {QString::fromLatin1(png.toBase64())},
                              QStringLiteral("message"), project_id);
    return {ReturnAction(QStringLiteral("Screenshot captured and shown in chat."))};
}
