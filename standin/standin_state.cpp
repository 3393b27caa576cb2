#include "standin/standin_state.h"

#include <QFile>
#include <QSaveFile>

namespace standin {

namespace {

Json agreementDocuments()
{
    Json documents = Json::object();
    documents["en"] = Json::array({
        {{"locale", "en-US"}, {"is_fallback", false}, {"title", "User Agreement"},
         {"content", "This is the stand-in server's user agreement.\n"
                     "It exists so that the sign-in flow can be tried locally.\n"
                     "Nothing you send leaves this machine."}},
        {{"locale", "en-US"}, {"is_fallback", false}, {"title", "Privacy Policy"},
         {"content", "The stand-in keeps its data in memory, or in the state file "
                     "named on its command line."}},
    });
    documents["ru"] = Json::array({
        {{"locale", "ru-RU"}, {"is_fallback", false}, {"title", "Пользовательское соглашение"},
         {"content", "Это пользовательское соглашение локального тестового сервера.\n"
                     "Оно нужно, чтобы вход можно было проверить на своей машине.\n"
                     "Ваши данные не покидают этот компьютер."}},
        {{"locale", "ru-RU"}, {"is_fallback", false}, {"title", "Политика конфиденциальности"},
         {"content", "Тестовый сервер хранит данные в памяти или в файле состояния, "
                     "указанном в командной строке."}},
    });
    return documents;
}

} // namespace

StandinState::StandinState()
    : m_doc(initialDocument())
{
}

// Each top-level member here is also the type template that load checks against. Keyed maps such
// as users and sessions start as objects, and lists such as projects start as arrays.
Json StandinState::initialDocument()
{
    Json doc = Json::object();
    doc["settings"] = {{"otp_digits", 4}};
    doc["counters"] = Json::object();
    doc["users"] = Json::object();
    doc["sessions"] = Json::object();
    doc["otps"] = Json::object();
    doc["agreement"] = {
        {"version", "2026-01"},
        {"effective_date", "2026-01-01"},
        {"documents", agreementDocuments()},
    };
    doc["features"] = {
        {"focus", true},
        {"statistics", true},
        {"integrations", true},
        {"telegram", true},
        {"glyph_topup", true},
        {"git_repositories", true},
        {"server_code_tools", true},
    };
    doc["projects"] = Json::array();
    doc["messages"] = Json::object();
    doc["focus"] = Json::array();
    doc["telegram"] = Json::object();
    doc["connections"] = Json::array();
    doc["project_integrations"] = Json::array();
    doc["scenarios"] = Json::array();
    doc["topups"] = Json::array();
    return doc;
}

bool StandinState::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    const QByteArray bytes = file.readAll();
    // With allow_exceptions false, malformed text yields a discarded value instead of a throw.
    // That value fails the is_object check below like any non-object.
    Json loaded = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!loaded.is_object()) {
        if (error) {
            *error = QStringLiteral("%1 does not hold a JSON object").arg(path);
        }
        return false;
    }
    // A file written by an older stand-in may lack newer members: start from
    // the defaults and let the file win where it has a member.
    Json doc = initialDocument();
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        // Only top-level types are compared. A file whose users is an array is refused and the
        // current state stays unchanged. Members the defaults lack are copied in as they are.
        if (doc.contains(it.key()) && doc[it.key()].type() != it.value().type()) {
            if (error) {
                *error = QStringLiteral("%1: member '%2' must be %3, not %4")
                             .arg(path, QString::fromStdString(it.key()),
                                  QString::fromLatin1(doc[it.key()].type_name()),
                                  QString::fromLatin1(it.value().type_name()));
            }
            return false;
        }
        // The default member is replaced whole, not merged. A saved settings object without
        // otp_digits therefore drops that default.
        doc[it.key()] = it.value();
    }
    // The document is installed only after every member passed, so a failed load leaves the
    // previous state untouched.
    m_doc = std::move(doc);
    return true;
}

bool StandinState::save(const QString& path, QString* error) const
{
    // QSaveFile replaces the target only on commit, so a failed write keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    // Two-space indent. ensure_ascii false keeps the Russian texts as UTF-8, and invalid UTF-8 is
    // replaced rather than thrown.
    const std::string text = m_doc.dump(2, ' ', false, Json::error_handler_t::replace);
    file.write(text.data(), qint64(text.size()));
    if (!file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

qint64 StandinState::nextId(const std::string& kind)
{
    Json& counter = m_doc["counters"][kind];
    // A missing or non-integer counter restarts at 1. The first nextId("project") returns 1, the
    // next one 2, and operator[] creates the entry on first use.
    const qint64 next = counter.is_number_integer() ? counter.get<qint64>() + 1 : 1;
    counter = next;
    return next;
}

void StandinState::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime StandinState::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

std::string StandinState::nowIso() const
{
    return iso(now());
}

std::string StandinState::iso(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    // Qt formats only milliseconds, so three zeros pad the fraction to six digits: 08:00:00.123
    // becomes 08:00:00.123000Z.
    return (utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000Z"))
        .toStdString();
}

Json& StandinState::user(const std::string& email)
{
    Json& users = m_doc["users"];
    // A record is made only for an unknown address. Later calls return the same record, so a
    // repeated sign-in keeps its balance, history and id.
    if (!users.contains(email)) {
        users[email] = {
            {"id", nextId("user")},
            {"email", email},
            {"avatar", nullptr},
            // Pro, so that every mode of the composer can be tried.
            {"plan", {{"name", "Pro"}, {"llm_mode", "full"}}},
            {"glyph_balance", 1000},
            {"free_glyph_usage", {{"limit", 200}, {"remaining", 200}}},
            {"agreement_version", nullptr},
            {"agreement_accepted_at", nullptr},
            {"agreement_history", Json::array()},
            {"promo_codes", Json::array()},
        };
    }
    // This reference points into the ordered document. Adding any user moves it, so callers use it
    // before creating another record.
    return users[email];
}

} // namespace standin
