// Account extras: promo codes, glyph top-ups with their payment states, the
// release check, and the Telegram link with its desktop task queue.
#include "standin/route_table.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

namespace standin {

namespace {

// A promo code and the glyphs it adds to a user's balance, once per user.
struct Promo
{
    const char* code;
    double glyphs;
};
const Promo kPromos[] = {{"WELCOME", 500.0}, {"STANDIN", 1000.0}};

// Payment providers' checkout pages are https pages elsewhere, and the client
// opens nothing else. This host is reserved and never resolves: a real run
// shows the browser's error page, tests catch the link at the client's
// URL-opening seam. The payment completes as the client polls its status.
const std::string kCheckoutOrigin = "https://checkout.standin.invalid";

// A top-up moves one step along its provider's path at every status query,
// so a client polling the status sees each state in turn.
const char* const kCardPath[] = {"waiting_payment", "waiting_confirmations", "credited"};
// Both paths hold three states, indexed by a top-up's step from 0 to 2. topupStatus uses the card
// path only for provider "card", so an invoice ends expired and never credits glyphs.
const char* const kInvoicePath[] = {"waiting_payment", "pending_review", "expired"};

// Built afresh on each call. createTopup checks requests against this same list, so a package or
// range added here is offered and accepted at once. Only the card provider takes custom amounts,
// bounded 100 to 100000.
Json providers()
{
    return Json::array({
        {{"code", "card"},
         {"label", "Bank card"},
         {"enabled", true},
         {"supports_custom_amount", true},
         {"custom_amount_min", 100},
         {"custom_amount_max", 100000},
         {"custom_fiat_currency", "RUB"},
         {"packages",
          Json::array({{{"code", "pro_1000"}, {"glyph_amount", 1000}, {"fiat_amount", 890}, {"fiat_currency", "RUB"}},
                       {{"code", "pro_5000"}, {"glyph_amount", 5000}, {"fiat_amount", 3990}, {"fiat_currency", "RUB"}}})}},
        {{"code", "invoice"},
         {"label", "Invoice (expires)"},
         {"enabled", true},
         {"supports_custom_amount", false},
         {"packages",
          Json::array({{{"code", "team_20000"}, {"glyph_amount", 20000}, {"fiat_amount", 14990}, {"fiat_currency", "RUB"}}})}},
    });
}

// Normalises before matching: every whitespace character is removed and letters are upper-cased,
// so " wel come " becomes "WELCOME". A known code already used gives 400, and an unknown code
// gives 404.
Json activatePromo(Call& call)
{
    const std::string code = QString::fromStdString(call.requireString("code"))
                                 .toUpper()
                                 .remove(QRegularExpression(QStringLiteral("\\s")))
                                 .toStdString();
    Json& user = call.user();
    for (const Promo& promo : kPromos) {
        if (code != promo.code) {
            continue;
        }
        // The normalised code is what is stored, so different spellings of one code count as a
        // single use.
        for (const Json& used : user["promo_codes"]) {
            if (used == code) {
                throw ApiError{400, {{"detail", "This promo code has already been used"}}};
            }
        }
        user["promo_codes"].push_back(code);
        // A missing balance counts as 0, so a first WELCOME leaves a balance of 500.
        user["glyph_balance"] = user.value("glyph_balance", 0.0) + promo.glyphs;
        return {{"success", true}, {"code", code}, {"glyph_amount", promo.glyphs},
                {"glyph_balance", user["glyph_balance"]}};
    }
    throw ApiError{404, {{"detail", "Promo code not found"}}};
}

Json topupOptions(Call&)
{
    return {{"enabled", true}, {"providers", providers()}};
}

// Reshapes a stored top-up for the purchase list: the stored "status" goes out as payment_status,
// while email, step and checkout_url are left out.
Json purchaseView(const Json& topup)
{
    return {{"id", topup["id"]},
            {"label", topup["label"]},
            {"package_code", topup["package_code"]},
            {"glyph_amount", topup["glyph_amount"]},
            {"fiat_amount", topup["fiat_amount"]},
            {"fiat_currency", topup["fiat_currency"]},
            {"payment_status", topup["status"]},
            {"created_at", topup["created_at"]}};
}

Json purchases(Call& call)
{
    call.optBool("include_all", false);
    Json list = Json::array();
    const Json& topups = call.state.doc()["topups"];
    // Walks the stored top-ups from the end, so the newest purchase comes first; only top-ups with
    // the caller's e-mail are listed.
    for (auto it = topups.rbegin(); it != topups.rend(); ++it) {
        if ((*it)["email"] == call.email) {
            list.push_back(purchaseView(*it));
        }
    }
    return {{"purchases", list}};
}

// Creates a top-up at step 0 for a known provider, from either a package or a custom glyph amount.
// package_code is checked first, so when both are sent the glyph_amount is ignored.
Json createTopup(Call& call)
{
    const std::string provider = call.requireString("provider");
    const std::string returnUrl = call.requireString("return_url");
    const Json options = providers();
    const Json* chosen = nullptr;
    // The loop does not stop at a match, so if two providers shared a code the later one would be
    // chosen; the package loop below works the same way.
    for (const Json& p : options) {
        if (p["code"] == provider) {
            chosen = &p;
        }
    }
    if (!chosen) {
        throw ApiError{400, {{"detail", "Unknown payment provider"}}};
    }
    Json topup = {{"id", "topup-" + std::to_string(call.state.nextId("topup"))},
                  {"email", call.email},
                  {"provider", provider},
                  {"return_url", returnUrl},
                  {"step", 0},
                  {"status", "waiting_payment"},
                  {"created_at", call.state.nowIso()}};
    if (call.has("package_code")) {
        const std::string code = call.requireString("package_code");
        const Json* package = nullptr;
        for (const Json& p : (*chosen)["packages"]) {
            if (p["code"] == code) {
                package = &p;
            }
        }
        if (!package) {
            throw ApiError{400, {{"detail", "Unknown package"}}};
        }
        // The label comes from the package's glyph count: pro_1000 gives "1000 glyphs".
        topup["label"] = std::to_string((*package)["glyph_amount"].get<int>()) + " glyphs";
        topup["package_code"] = code;
        topup["glyph_amount"] = (*package)["glyph_amount"];
        topup["fiat_amount"] = (*package)["fiat_amount"];
        topup["fiat_currency"] = (*package)["fiat_currency"];
    } else if (call.has("glyph_amount")) {
        // Only the card provider sets supports_custom_amount, so the invoice provider refuses a
        // glyph_amount with 400.
        if (!(*chosen).value("supports_custom_amount", false)) {
            throw ApiError{400, {{"detail", "This provider offers packages only"}}};
        }
        const qint64 amount = call.requireInt("glyph_amount");
        // Both bounds are inclusive: 100 and 100000 pass, while 99 and 100001 raise a validation
        // error.
        if (amount < (*chosen)["custom_amount_min"].get<qint64>()
            || amount > (*chosen)["custom_amount_max"].get<qint64>()) {
            throw validationError("Field 'glyph_amount' is outside the allowed range");
        }
        topup["label"] = std::to_string(amount) + " glyphs";
        // Stored as null, so purchaseView shows no package for custom amounts.
        topup["package_code"] = nullptr;
        topup["glyph_amount"] = amount;
        topup["fiat_amount"] = amount;
        topup["fiat_currency"] = (*chosen)["custom_fiat_currency"];
    } else {
        throw validationError("Either 'package_code' or 'glyph_amount' is required");
    }
    // Joins kCheckoutOrigin, the provider code and the top-up id into a path such as
    // /payments/card/checkout/topup-7.
    topup["checkout_url"] = kCheckoutOrigin + "/payments/" + provider + "/checkout/" + topup["id"].get<std::string>();
    call.state.doc()["topups"].push_back(topup);
    // The reply carries only the id, the link and the waiting_payment status; the full record
    // stays in the state for topupStatus and purchases.
    return {{"id", topup["id"]}, {"checkout_url", topup["checkout_url"]}, {"status", topup["status"]}};
}

Json topupStatus(Call& call)
{
    const std::string id = call.requireId("topup_id");
    // Matches both the id and the caller's e-mail, so another user's top-up answers not found,
    // just as an unknown id does.
    for (Json& topup : call.state.doc()["topups"]) {
        if (topup["id"] != id || topup["email"] != call.email) {
            continue;
        }
        const bool card = topup["provider"] == "card";
        const int last = 2;
        // Each query advances one step and then holds at 2. A card top-up is created at step 0;
        // the first query gives waiting_confirmations, the second gives credited, and later
        // queries stay credited.
        int step = std::min(topup.value("step", 0) + 1, last);
        topup["step"] = step;
        const std::string status = card ? kCardPath[step] : kInvoicePath[step];
        // Comparing with the previous status credits the glyphs only on the query that first
        // reaches credited; further polls at step 2 add nothing.
        if (status == "credited" && topup["status"] != "credited") {
            Json& user = call.user();
            user["glyph_balance"] = user.value("glyph_balance", 0.0) + topup["glyph_amount"].get<double>();
        }
        topup["status"] = status;
        // Final only at step 2. Success also needs credited, so an expired invoice is final but
        // not successful.
        const bool final = step == last;
        return {{"id", id},
                {"status", status},
                {"glyph_amount", topup["glyph_amount"]},
                {"fiat_amount", topup["fiat_amount"]},
                {"fiat_currency", topup["fiat_currency"]},
                {"provider", topup["provider"]},
                {"is_final", final},
                {"is_success", final && status == "credited"}};
    }
    throw notFound("top-up");
}

Json releaseManifest(Call& call)
{
    call.requireString("current_version");
    call.requireString("platform");
    // A release object stored in the state is returned unchanged; anything else, including a
    // missing entry, answers that no update is available.
    const Json& release = call.state.doc()["release"];
    return release.is_object() ? release : Json{{"update_available", false}};
}

// telegramRecord creates the caller's record on first use, so every Telegram route can index it
// directly.
Json& telegramOf(Call& call)
{
    return telegramRecord(call.state, call.email);
}

Json telegramStatus(Call& call)
{
    Json& telegram = telegramOf(call);
    // A plain status read saves nothing; only the confirmation below marks the state as changed.
    call.changesState = false;
    // There is no bot here: a started link counts as confirmed at the next look.
    if (!telegram["linked"].get<bool>() && !telegram["link_code"].get<std::string>().empty()) {
        telegram["linked"] = true;
        telegram["username"] = "standin_user";
        call.changesState = true;
    }
    return {{"linked", telegram["linked"]}, {"username", telegram["username"]},
            {"active_project_id", telegram["active_project_id"]}};
}

Json telegramStartLink(Call& call)
{
    Json& telegram = telegramOf(call);
    // A six-digit code from 100000 to 999999. Each start replaces the previous code, and
    // telegramStatus then confirms the link.
    const std::string code = std::to_string(100000 + QRandomGenerator::system()->bounded(900000));
    telegram["link_code"] = code;
    return {{"code", code}, {"deep_link", "https://t.me/standin_bot?start=" + code}};
}

Json telegramUnlink(Call& call)
{
    Json& telegram = telegramOf(call);
    // Clears the link and its code but keeps the active project and every task list.
    telegram["linked"] = false;
    telegram["username"] = "";
    telegram["link_code"] = "";
    return {{"success", true}};
}

Json telegramSetProject(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    // call.project must succeed first, so a project that this lookup refuses is never stored as
    // the active one.
    call.project(projectId);
    telegramOf(call)["active_project_id"] = projectId;
    return {{"success", true}, {"active_project_id", projectId}};
}

// What happens on the Telegram road is kept in the project's history as
// "telegram_event" messages, so the desktop's chat shows it (through its
// message poll) and still has it after a restart. Besides the English line,
// the event and its values travel in the raw data, for a client to say it
// in its own language. A project the user no longer belongs to gets nothing.
void recordTelegramEvent(Call& call, const std::string& projectId, Json event)
{
    // A task queued with no project id, at a time when no project was active, carries an empty id
    // and adds no history entry.
    if (projectId.empty()) {
        return;
    }
    try {
        // Used only as an access check; its ApiError is swallowed so that the task route itself
        // still succeeds.
        call.project(projectId);
    } catch (const ApiError&) {
        return;
    }
    event["message_type"] = "telegram_event";
    appendMessage(call, projectId, std::move(event));
}

Json telegramNextTask(Call& call)
{
    Json& telegram = telegramOf(call);
    Json& tasks = telegram["tasks"];
    if (tasks.empty()) {
        call.changesState = false; // polled every few seconds: no save for nothing
        return {{"task_id", nullptr}};
    }
    // Takes the oldest queued task (first in, first out) and moves it to "taken", where
    // complete-task, progress and send-photo look for it.
    Json task = tasks.front();
    tasks.erase(tasks.begin());
    telegram["taken"].push_back(task);
    const std::string tool = textOf(task["function_call"], "name", "task");
    recordTelegramEvent(call, textOf(task, "project_id"),
                        {{"role", "assistant"},
                         {"message", "Telegram task started on the desktop: " + tool},
                         {"message_raw_data", {{"event", "task_started"}, {"tool", tool}}}});
    // The whole stored task goes back: task_id, project_id, and the function call whose arguments
    // enqueueTelegramTask turned into a string.
    return task;
}

// Searches only the taken tasks, so a task still waiting in the queue answers not found, just as
// an unknown id does.
const Json& requireTask(Call& call)
{
    const std::string id = call.requireId("task_id");
    for (const Json& task : telegramOf(call)["taken"]) {
        if (task["task_id"] == id) {
            return task;
        }
    }
    throw notFound("task");
}

std::string requireTaskId(Call& call)
{
    return requireTask(call)["task_id"].get<std::string>();
}

Json telegramComplete(Call& call)
{
    const Json task = requireTask(call);
    const std::string id = task["task_id"].get<std::string>();
    const std::string result = call.requireString("result_message");
    // Results pile up in the record's results list with their time; the task itself stays in
    // taken.
    telegramOf(call)["results"].push_back({{"task_id", id}, {"result_message", result},
                                           {"at", call.state.nowIso()}});
    recordTelegramEvent(call, textOf(task, "project_id"),
                        {{"role", "assistant"},
                         {"message", "Telegram task finished:\n\n" + result},
                         {"message_raw_data", {{"event", "task_finished"}, {"result", result}}}});
    return {{"success", true}};
}

Json telegramProgress(Call& call)
{
    const std::string id = requireTaskId(call);
    telegramOf(call)["progress"].push_back({{"task_id", id}, {"message", call.requireString("message")},
                                            {"at", call.state.nowIso()}});
    return {{"success", true}};
}

Json telegramSendPhoto(Call& call)
{
    const std::string image = call.requireString("image_base64");
    const std::string caption = call.optString("caption");
    // task_id is optional, but when it is sent it must name a taken task; otherwise the call
    // answers not found.
    const std::string taskId = call.has("task_id") ? requireTaskId(call) : std::string();
    // Input that decodes to no bytes, such as an empty string, is refused.
    if (QByteArray::fromBase64(QByteArray::fromStdString(image)).isEmpty()) {
        throw validationError("Field 'image_base64' must hold base64 image bytes");
    }
    // The image itself is not kept: only that it came, and how big it was.
    telegramOf(call)["photos"].push_back({{"task_id", taskId.empty() ? Json() : Json(taskId)},
                                          {"caption", caption},
                                          {"bytes", QByteArray::fromBase64(QByteArray::fromStdString(image)).size()},
                                          {"at", call.state.nowIso()}});
    return {{"success", true}};
}

} // namespace

// Returns the per-e-mail Telegram record, creating it unlinked with empty lists on first use. The
// reference points into the state document, so changes made through it land in the state.
Json& telegramRecord(StandinState& state, const std::string& email)
{
    Json& all = state.doc()["telegram"];
    if (!all.contains(email)) {
        all[email] = {{"linked", false}, {"username", ""}, {"active_project_id", ""},
                      {"link_code", ""}, {"tasks", Json::array()}, {"taken", Json::array()},
                      {"progress", Json::array()}, {"results", Json::array()}, {"photos", Json::array()}};
    }
    return all[email];
}

// Queues a task for the desktop's next-task poll and returns its id in the form "tg-N". Queuing
// also marks the record as linked, since there is no bot to confirm a link.
std::string enqueueTelegramTask(StandinState& state, const std::string& email,
                                const std::string& projectId, Json functionCall)
{
    Json& telegram = telegramRecord(state, email);
    if (!telegram["linked"].get<bool>()) {
        telegram["linked"] = true;
        telegram["username"] = "standin_user";
    }
    // An empty projectId falls back to the record's active project, which may itself be empty.
    const std::string project = projectId.empty() ? textOf(telegram, "active_project_id") : projectId;
    // Arguments that are not already a string become their JSON text: {"x":1} is stored as the
    // string {"x":1}, so the desktop always receives a string.
    if (functionCall.contains("arguments") && !functionCall["arguments"].is_string()) {
        functionCall["arguments"] = functionCall["arguments"].dump();
    }
    const std::string id = "tg-" + std::to_string(state.nextId("telegram_task"));
    telegram["tasks"].push_back({{"task_id", id}, {"project_id", project}, {"function_call", functionCall}});
    return id;
}

void addAccountRoutes(RouteTable& table)
{
    table.add(QStringLiteral("promo/activate/"), activatePromo);
    table.addReadOnly(QStringLiteral("glyph/topup/options/"), topupOptions);
    table.addReadOnly(QStringLiteral("glyph/purchases/"), purchases);
    table.add(QStringLiteral("glyph/topup/create/"), createTopup);
    table.add(QStringLiteral("glyph/topup/status/"), topupStatus);
    // Asked at start-up, before anyone signs in.
    table.addPublic(QStringLiteral("desktop/releases/latest/"), releaseManifest);
    table.add(QStringLiteral("telegram/status/"), telegramStatus);
    table.add(QStringLiteral("telegram/link/start/"), telegramStartLink);
    table.add(QStringLiteral("telegram/unlink/"), telegramUnlink);
    table.add(QStringLiteral("telegram/project/set/"), telegramSetProject);
    table.add(QStringLiteral("telegram/desktop/next-task/"), telegramNextTask);
    table.add(QStringLiteral("telegram/desktop/complete-task/"), telegramComplete);
    table.add(QStringLiteral("telegram/desktop/progress/"), telegramProgress);
    table.add(QStringLiteral("telegram/desktop/send-photo/"), telegramSendPhoto);
}

} // namespace standin
