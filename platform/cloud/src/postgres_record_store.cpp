#include "postgres_record_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>

#include <poll.h>

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include "asset_files.h"
#include "field_codec.h"
#include "platform/base/uuid_text.h"
#include "platform/files/private_files.h"
#include "platform/log.h"
#include "store_failure.h"

namespace platform::cloud {

namespace {

using nlohmann::json;

constexpr int schemaVersion = 1;

// What the administrator's set-up (server-setup.sql, installed with the program) makes.
constexpr const char* ownRowTables = "{accounts,zones,zone_changes,records,record_changes,assets}";
constexpr const char* otherObjects = "{schema_version,changes}";

// The error the sync expects for what the server said.
Error serverError(PGconn* connection, const PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // Every error the server sends has a code; one without is libpq's own: the link is gone.
    if (PQstatus(connection) != CONNECTION_OK || !state)
        return Error(ErrorCode::networkFailure, "The connection to the cloud database server was lost.");
    const std::string code = state ? state : "";
    const std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    auto is = [&](std::string_view prefix) { return code.starts_with(prefix); };
    if (is("08") || is("57P") || code == "57014")
        return Error(ErrorCode::networkFailure, "The connection to the cloud database server failed.");
    if (is("40") || is("53") || code == "55P03")
        return Error(ErrorCode::serviceUnavailable);
    if (is("28") || code == "42501")
        return Error(ErrorCode::notAuthenticated, "The cloud database server refused this user.");
    return Error(ErrorCode::internalError, "The cloud database server failed: " + message);
}

// Why a connection could not be made: the server is not there, is starting or stopping, or
// is there and refused us.
Error connectionError(PGconn* connection, const char* const* keywords, const char* const* values)
{
    if (connection && PQconnectionNeedsPassword(connection))
        return Error(ErrorCode::notAuthenticated, "The cloud database server asks for a password it was not given.");
    switch (PQpingParams(keywords, values, 1)) {
    case PQPING_OK:
        return Error(ErrorCode::notAuthenticated, "The cloud database server refused this user.");
    case PQPING_REJECT:
        return Error(ErrorCode::serviceUnavailable);
    case PQPING_NO_RESPONSE:
        return Error(ErrorCode::networkUnavailable, "The cloud database server cannot be reached.");
    case PQPING_NO_ATTEMPT:
        break;
    }
    return Error(ErrorCode::internalError, "The cloud database server connection cannot be used.");
}

Result<PGconn*, Error> connect(const std::string& connectionString)
{
    // Defaults first: the connection string overrides them. The time-outs bound how long a
    // dead server or a dropped link can hold an operation before it fails as a network error.
    const char* keywords[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                              "tcp_user_timeout", "options", "application_name", "client_encoding", "dbname",
                              nullptr};
    const char* values[] = {"5", "10", "5", "2", "15000", "-c statement_timeout=15000", "nimbra", "UTF8",
                            connectionString.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (connection && PQstatus(connection) == CONNECTION_OK) {
        // Never blocks on a full socket: every wait has a time-out of ours.
        PQsetnonblocking(connection, 1);
        // The server's notices go to our trace, not to the terminal.
        PQsetNoticeProcessor(
            connection, [](void*, const char* message) { log("nimbra.cloud", std::string("server: ") + message); },
            nullptr);
        return connection;
    }
    Error error = connectionError(connection, keywords, values);
    log("nimbra.cloud", std::string("cannot connect to the cloud database server: ") +
                            (connection ? PQerrorMessage(connection) : "out of memory"));
    PQfinish(connection);
    return error;
}

class QueryResult final {
public:
    explicit QueryResult(PGresult* result) : result_(result) {}
    ~QueryResult() { PQclear(result_); }
    QueryResult(QueryResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    QueryResult& operator=(QueryResult&& other) noexcept
    {
        if (this != &other) {
            PQclear(result_);
            result_ = std::exchange(other.result_, nullptr);
        }
        return *this;
    }
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;

    PGresult* handle() const { return result_; }
    int rows() const { return PQntuples(result_); }
    bool isNull(int row, int column) const { return PQgetisnull(result_, row, column); }
    std::string text(int row, int column) const
    {
        return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
    }
    long long integer(int row, int column) const { return std::stoll(text(row, column)); }
    double real(int row, int column) const { return std::stod(text(row, column)); }
    bool boolean(int row, int column) const { return text(row, column) == "t"; }
    std::vector<std::uint8_t> bytes(int row, int column) const
    {
        std::size_t length = 0;
        auto* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &length);
        if (!raw)
            throw StoreFailure{Error(ErrorCode::internalError, "An asset cannot be read from the server.")};
        std::vector<std::uint8_t> data(raw, raw + length);
        PQfreemem(raw);
        return data;
    }

private:
    PGresult* result_;
};

// A parameter: text, or bytes sent as binary.
struct Param {
    Param(std::string text) : value(std::move(text)) {}
    Param(const char* text) : value(text) {}
    Param(long long number) : value(std::to_string(number)) {}
    Param(double number) : value(json(number).dump()) {}
    static Param binary(std::string bytes)
    {
        Param param(std::move(bytes));
        param.isBinary = true;
        return param;
    }

    std::string value;
    bool isBinary = false;
};

// How long the server may stay silent while a statement waits on it before the link counts
// as lost, unless told otherwise: longer than the server's own statement time-out, so a slow
// server that is still there ends the statement itself. A stopped server or a link that
// swallows packets answers nothing, and neither the server's time-out nor the socket's
// ever fires then.
constexpr double defaultReplyTimeout = 20;

class Session final {
public:
    // lost is set when the connection fails, so the store takes up a new one.
    Session(PGconn* connection, bool& lost, std::optional<double> replyTimeout)
        : connection_(connection), lost_(lost), replyTimeout_(replyTimeout.value_or(defaultReplyTimeout))
    {
    }

    QueryResult run(const char* sql, const std::vector<Param>& params = {})
    {
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const auto& param : params) {
            values.push_back(param.value.data());
            lengths.push_back(static_cast<int>(param.value.size()));
            formats.push_back(param.isBinary ? 1 : 0);
        }
        refuseWhenLost();
        const int sent = PQsendQueryParams(connection_, sql, static_cast<int>(params.size()), nullptr, values.data(),
                                           lengths.data(), formats.data(), 0);
        return check(sent ? awaitResult() : QueryResult(nullptr));
    }

private:
    void refuseWhenLost()
    {
        if (lost_)
            throw StoreFailure{Error(ErrorCode::networkFailure, "The connection to the cloud database server was lost.")};
    }

    // Waits for the socket to be ready; false when it stayed silent for the reply time-out.
    // Each sign of life starts the time-out again, so a large asset on a slow link may take
    // as long as it needs.
    bool waitFor(short events)
    {
        const int socket = PQsocket(connection_);
        if (socket < 0)
            return true;  // libpq reports the broken link itself
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(replyTimeout_));
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd entry{socket, events, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return true;
        }
    }

    [[noreturn]] void timedOut()
    {
        lost_ = true;
        log("nimbra.cloud", "the cloud database server did not answer in time; dropping the connection");
        throw StoreFailure{Error(ErrorCode::networkFailure, "The cloud database server did not answer in time.")};
    }

    // The statement's last result.
    QueryResult awaitResult()
    {
        for (;;) {
            const int flushed = PQflush(connection_);
            if (flushed <= 0)
                break;  // sent, or a broken link that the results below report
            if (!waitFor(POLLIN | POLLOUT))
                timedOut();
            PQconsumeInput(connection_);
        }
        QueryResult last(nullptr);
        for (;;) {
            while (PQisBusy(connection_)) {
                if (!waitFor(POLLIN))
                    timedOut();
                if (!PQconsumeInput(connection_))
                    break;
            }
            PGresult* next = PQgetResult(connection_);
            if (!next)
                break;
            last = QueryResult(next);
            if (PQstatus(connection_) == CONNECTION_BAD)
                break;
        }
        return last;
    }

    QueryResult check(QueryResult result)
    {
        auto* raw = result.handle();
        const auto status = PQresultStatus(raw);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return result;
        const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
        Error error = serverError(connection_, raw);
        if (error.code == ErrorCode::networkFailure)
            lost_ = true;
        // Data the server cannot hold (a data exception) belongs to the record that carries it.
        if (state && std::string_view(state).starts_with("22") && PQstatus(connection_) == CONNECTION_OK)
            throw RecordFailure{std::move(error)};
        throw StoreFailure{std::move(error)};
    }
    PGconn* connection_;
    bool& lost_;
    double replyTimeout_;
};

// Rolls back unless committed. A write takes the account's row first: the writes of one
// account queue there, so their sequence numbers follow their commits.
class Transaction final {
public:
    enum class Mode { read, write };

    Transaction(Session& session, Mode mode, const std::string& container) : session_(session)
    {
        if (mode == Mode::read) {
            session.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        } else {
            session.run("BEGIN");
            session.run("SELECT 1 FROM nimbra.accounts WHERE owner = current_user AND container = $1 FOR UPDATE",
                        {container});
        }
        open_ = true;
    }
    ~Transaction()
    {
        if (open_) {
            try {
                session_.run("ROLLBACK");
            } catch (...) {
                // A lost connection has rolled back already.
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit(const std::function<void()>& beforeCommit = {})
    {
        if (beforeCommit)
            beforeCommit();
        open_ = false;
        session_.run("COMMIT");
    }

private:
    Session& session_;
    bool open_ = false;
};

std::optional<Row> loadRow(Session& session, const std::string& container, const RecordID& id)
{
    auto result = session.run(
        "SELECT record_type, fields, assets, change_tag, created, modified FROM nimbra.records "
        "WHERE owner = current_user AND container = $1 AND zone_name = $2 AND owner_name = $3 AND record_name = $4",
        {container, id.zoneID.zoneName, id.zoneID.ownerName, id.recordName});
    if (result.rows() == 0)
        return std::nullopt;
    return Row{result.text(0, 0), parseFields(result.text(0, 1)), parseNames(result.text(0, 2)),
               result.text(0, 3), result.real(0, 4), result.real(0, 5)};
}

bool zoneExists(Session& session, const std::string& container, const RecordZoneID& zone)
{
    return session
               .run("SELECT 1 FROM nimbra.zones WHERE owner = current_user AND container = $1 AND zone_name = $2 "
                    "AND owner_name = $3",
                    {container, zone.zoneName, zone.ownerName})
               .rows() > 0;
}

long long logRecordChange(Session& session, const std::string& container, const RecordID& id,
                          const std::string& recordType, bool deleted, const std::string& device)
{
    auto result = session.run(
        "INSERT INTO nimbra.record_changes(container, zone_name, owner_name, record_name, record_type, deleted, device) "
        "VALUES($1, $2, $3, $4, $5, $6, $7) "
        "ON CONFLICT(owner, container, zone_name, owner_name, record_name) DO UPDATE SET "
        "seq = nextval('nimbra.changes'), record_type = EXCLUDED.record_type, deleted = EXCLUDED.deleted, "
        "device = EXCLUDED.device RETURNING seq",
        {container, id.zoneID.zoneName, id.zoneID.ownerName, id.recordName, recordType, deleted ? "true" : "false",
         device});
    return result.integer(0, 0);
}

// An array parameter of asset names; other names are left out (asset names need no quoting).
std::string nameArray(const std::vector<std::string>& names)
{
    std::string list = "{";
    for (const auto& name : names) {
        if (!isAssetName(name))
            continue;
        if (list.size() > 1)
            list += ',';
        list += name;
    }
    return list + "}";
}

void removeAssets(Session& session, const std::string& container, const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    session.run("DELETE FROM nimbra.assets WHERE owner = current_user AND container = $1 AND name = ANY($2::text[])",
                {container, nameArray(names)});
}

// Removes the cached files of assets the server no longer holds: those of records other
// devices deleted or changed. Run inside a fetch's snapshot, so what the fetch brings stays.
void sweepAssetCache(Session& session, const std::filesystem::path& cacheFolder)
{
    std::vector<std::string> cached;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder, error)) {
        auto name = entry.path().filename().string();
        if (isAssetName(name))
            cached.push_back(std::move(name));
    }
    if (cached.empty())
        return;
    // Any container of this role: the cache may serve several, and asset names are unique.
    auto held = session.run("SELECT name FROM nimbra.assets WHERE owner = current_user AND name = ANY($1::text[])",
                            {nameArray(cached)});
    std::set<std::string> kept;
    for (int row = 0; row < held.rows(); ++row)
        kept.insert(held.text(row, 0));
    std::erase_if(cached, [&](const std::string& name) { return kept.contains(name); });
    removeAssetFiles(cacheFolder, cached);
}

Error refused(DatabaseRefusal refusal, std::string why)
{
    log("nimbra.cloud", why);
    Error error(ErrorCode::badDatabase, std::move(why));
    error.refusal = refusal;
    return error;
}

// Whether this role may sync over the database: the administrator has set it up, and no role
// but the connected one can read or change its rows. The tables must belong to a role that
// nobody logs in as (only administrators may act as it), with row-level security forced; the
// connected role must be none of those who get past it. Nothing when all holds. Run on every
// new connection and at the start of every fetch.
std::optional<Error> refusalOf(Session& session)
{
    // Names resolve to the system's own functions and operators first, whatever the
    // connection's options say and whatever other roles have created.
    session.run("SELECT pg_catalog.set_config('search_path', 'pg_catalog', false)");
    if (session.run("SELECT to_regclass('nimbra.schema_version')").isNull(0, 0))
        return refused(DatabaseRefusal::notSetUp,
                       "The cloud database server's database is not set up for Nimbra: an administrator runs "
                       "server-setup.sql in it once.");
    auto version = session.run("SELECT max(version) FROM nimbra.schema_version");
    if (!version.isNull(0, 0) && version.integer(0, 0) > schemaVersion)
        return Error(ErrorCode::internalError, "The cloud database server has a format this program does not know.");

    auto role = session.run("SELECT current_user, rolsuper OR rolbypassrls FROM pg_roles WHERE rolname = current_user");
    const std::string name = role.rows() > 0 ? role.text(0, 0) : "this role";
    if (role.rows() > 0 && role.boolean(0, 1))
        return refused(DatabaseRefusal::privilegedRole,
                       "Refusing to sync as " + name + ": a superuser or a role that bypasses row-level security "
                       "reads every user's rows.");

    auto objects = session.run(
        "WITH objects AS ("
        " SELECT c.relname::text AS name, c.relowner AS owner, c.relname = ANY($1::text[]) AS holds_rows,"
        " c.relrowsecurity AND c.relforcerowsecurity AS protected"
        " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = 'nimbra' AND (c.relname = ANY($1::text[]) OR c.relname = ANY($2::text[]))"
        " UNION ALL SELECT 'nimbra', nspowner, false, true FROM pg_namespace WHERE nspname = 'nimbra')"
        " SELECT name, holds_rows, protected, pg_has_role(current_user, owner, 'MEMBER'), owner::regrole::text,"
        " EXISTS (SELECT FROM pg_roles m WHERE m.rolcanlogin AND NOT m.rolsuper AND NOT m.rolbypassrls"
        " AND pg_has_role(m.oid, owner, 'MEMBER'))"
        " FROM objects",
        {ownRowTables, otherObjects});
    // The six tables, the version table, the sequence and the schema.
    if (objects.rows() < 9)
        return refused(DatabaseRefusal::notSetUp,
                       "The cloud database server's database is not set up for Nimbra: tables are missing; an "
                       "administrator runs server-setup.sql in it.");
    for (int row = 0; row < objects.rows(); ++row)
        if (objects.boolean(row, 3))
            return refused(DatabaseRefusal::ownsTables,
                           "Refusing to sync as " + name + ": it owns nimbra." + objects.text(row, 0) +
                               " (or may act as its owner), so it could read every user's rows.");
    for (int row = 0; row < objects.rows(); ++row) {
        if (objects.boolean(row, 1) && !objects.boolean(row, 2))
            return refused(DatabaseRefusal::unprotected, "Refusing to sync: row-level security is not forced on nimbra." +
                                                             objects.text(row, 0) + ".");
        if (objects.boolean(row, 5))
            return refused(DatabaseRefusal::unprotected, "Refusing to sync: nimbra." + objects.text(row, 0) +
                                                             " belongs to " + objects.text(row, 4) +
                                                             ", a role that someone logs in as.");
    }
    return std::nullopt;
}

// This role's account for the container, made on its first connection.
std::string accountOf(Session& session, const std::string& container)
{
    session.run("BEGIN");
    session.run("INSERT INTO nimbra.accounts(container, account) VALUES($1, $2) ON CONFLICT DO NOTHING",
                {container, UuidText::randomText()});
    auto account = session.run("SELECT account FROM nimbra.accounts WHERE owner = current_user AND container = $1",
                               {container});
    if (account.rows() == 0)
        throw StoreFailure{Error(ErrorCode::internalError, "The cloud database server keeps no account for this role.")};
    session.run("COMMIT");
    return account.text(0, 0);
}

}  // namespace

PostgresRecordStore::PostgresRecordStore(PGconn* connection, ServerConnection server, std::string container)
    : connection_(connection), server_(std::move(server)), container_(std::move(container))
{
}

PostgresRecordStore::~PostgresRecordStore()
{
    PQfinish(connection_);
}

Result<std::unique_ptr<RecordStore>, Error> PostgresRecordStore::open(const ServerConnection& server,
                                                                      const std::string& identifier,
                                                                      std::optional<double> replyTimeout)
{
    auto connection = connect(server.connectionString);
    if (!connection.ok())
        return std::move(connection).error();
    std::unique_ptr<PostgresRecordStore> store(new PostgresRecordStore(*connection, server, identifier));
    store->replyTimeout = replyTimeout;
    return storeOperation<std::unique_ptr<RecordStore>>([&]() -> std::unique_ptr<RecordStore> {
        makePrivateFolder(server.assetCacheFolder);
        Session session(*connection, store->lost_, replyTimeout);
        if (auto refusal = refusalOf(session))
            throw StoreFailure{std::move(*refusal)};
        store->accountID_ = accountOf(session, identifier);
        return std::move(store);
    });
}

void PostgresRecordStore::reconnect()
{
    // Reads what arrived while idle, so a connection the server closed shows as lost now
    // instead of failing the first statement.
    PQconsumeInput(connection_);
    if (PQstatus(connection_) == CONNECTION_OK && !lost_)
        return;
    auto fresh = connect(server_.connectionString);
    if (!fresh.ok())
        throw StoreFailure{std::move(fresh).error()};
    PQfinish(connection_);
    connection_ = *fresh;
    lost_ = false;
    // The server may have been set up anew meanwhile.
    Session session(connection_, lost_, replyTimeout);
    if (auto refusal = refusalOf(session))
        throw StoreFailure{*refusal};
}

void PostgresRecordStore::cacheAssets(const std::vector<std::string>& names)
{
    std::vector<std::string> missing;
    for (const auto& name : names)
        if (isAssetName(name) && files::PrivateFiles::isMissing(server_.assetCacheFolder / name))
            missing.push_back(name);
    if (missing.empty())
        return;
    Session session(connection_, lost_, replyTimeout);
    auto result = session.run(
        "SELECT name, data FROM nimbra.assets WHERE owner = current_user AND container = $1 AND name = ANY($2::text[])",
        {container_, nameArray(missing)});
    for (int row = 0; row < result.rows(); ++row) {
        const auto name = result.text(row, 0);
        if (!isAssetName(name))
            continue;
        const auto data = result.bytes(row, 1);
        if (auto written = files::PrivateFiles::writeAtomically(server_.assetCacheFolder / name,
                                                                std::span<const std::uint8_t>(data));
            !written.ok())
            failFiles("A fetched asset cannot be written", written.error());
    }
}

Result<RecordStore::Changes, Error> PostgresRecordStore::fetchChanges(std::optional<long long> databaseToken,
                                                                     const ZoneToken& zoneToken,
                                                                     const std::string& device)
{
    return storeOperation<Changes>([&]() -> Changes {
        reconnect();
        Session session(connection_, lost_, replyTimeout);
        // Every sync starts with a fetch: a database made unsafe while the program runs stops
        // it at the next one.
        if (auto refusal = refusalOf(session))
            throw StoreFailure{std::move(*refusal)};
        Transaction transaction(session, Transaction::Mode::read, container_);
        Changes changes;
        auto maxOf = [&](const char* sql) {
            auto result = session.run(sql, {container_});
            return result.isNull(0, 0) ? 0 : result.integer(0, 0);
        };
        changes.databaseToken =
            maxOf("SELECT max(seq) FROM nimbra.zone_changes WHERE owner = current_user AND container = $1");
        changes.recordToken =
            maxOf("SELECT max(seq) FROM nimbra.record_changes WHERE owner = current_user AND container = $1");

        auto zonesChanged = session.run(
            "SELECT zone_name, owner_name FROM nimbra.zone_changes WHERE owner = current_user AND container = $1 "
            "AND seq > $2 AND device != $3 ORDER BY seq",
            {container_, databaseToken.value_or(0), device});
        for (int row = 0; row < zonesChanged.rows(); ++row)
            changes.changedZones.push_back(RecordZoneID{zonesChanged.text(row, 0), zonesChanged.text(row, 1)});

        auto zones = session.run(
            "SELECT zone_name, owner_name FROM nimbra.zones WHERE owner = current_user AND container = $1 "
            "ORDER BY zone_name, owner_name",
            {container_});
        for (int row = 0; row < zones.rows(); ++row)
            changes.zones.push_back(ZoneChanges{RecordZoneID{zones.text(row, 0), zones.text(row, 1)}, {}, {}});

        std::vector<std::string> assets;
        std::vector<std::pair<ZoneChanges*, std::pair<RecordID, Row>>> rows;
        for (auto& zone : changes.zones) {
            auto result = session.run(
                "SELECT c.record_name, c.record_type, c.deleted, r.record_type, r.fields, r.assets, r.change_tag, "
                "r.created, r.modified FROM nimbra.record_changes c LEFT JOIN nimbra.records r "
                "ON r.owner = c.owner AND r.container = c.container AND r.zone_name = c.zone_name "
                "AND r.owner_name = c.owner_name AND r.record_name = c.record_name "
                "WHERE c.owner = current_user AND c.container = $1 AND c.zone_name = $2 AND c.owner_name = $3 "
                "AND c.seq > $4 AND c.device != $5 ORDER BY c.seq",
                {container_, zone.zoneID.zoneName, zone.zoneID.ownerName, zoneToken(zone.zoneID).value_or(0), device});
            for (int row = 0; row < result.rows(); ++row) {
                RecordID id{result.text(row, 0), zone.zoneID};
                if (result.boolean(row, 2)) {
                    zone.deletions.push_back({std::move(id), result.text(row, 1)});
                } else if (!result.isNull(row, 3)) {
                    Row stored{result.text(row, 3), parseFields(result.text(row, 4)), parseNames(result.text(row, 5)),
                               result.text(row, 6), result.real(row, 7), result.real(row, 8)};
                    assets.insert(assets.end(), stored.assets.begin(), stored.assets.end());
                    rows.push_back({&zone, {std::move(id), std::move(stored)}});
                }
            }
        }
        cacheAssets(assets);
        const bool changedElsewhere = std::any_of(changes.zones.begin(), changes.zones.end(), [](const auto& zone) {
            return !zone.deletions.empty();
        }) || !rows.empty();
        if (changedElsewhere)
            sweepAssetCache(session, server_.assetCacheFolder);
        transaction.commit();
        for (auto& [zone, entry] : rows)
            zone->modifications.push_back({makeRecord(entry.first, entry.second, server_.assetCacheFolder)});
        return changes;
    });
}

Result<RecordStore::SaveOutcome, Error> PostgresRecordStore::saveRecord(const Record& record,
                                                                       const std::string& device, double now)
{
    return storeOperation<SaveOutcome>([&]() -> SaveOutcome {
        reconnect();
        Session session(connection_, lost_, replyTimeout);
        Transaction transaction(session, Transaction::Mode::write, container_);
        const RecordID& id = record.recordID();
        if (!zoneExists(session, container_, id.zoneID))
            throw RecordFailure{Error(ErrorCode::zoneNotFound)};

        const auto server = loadRow(session, container_, id);
        checkChangeTag(record, server, [&](const Row& row) {
            cacheAssets(row.assets);
            return makeRecord(id, row, server_.assetCacheFolder);
        });

        const json fields = mergeChangedKeys(record, server ? server->fields : json::object(), [&](const Asset& asset) {
            auto data = asset.fileURL() ? files::PrivateFiles::readAll(*asset.fileURL()) : std::nullopt;
            if (!data)
                throw RecordFailure{Error(ErrorCode::assetFileNotFound)};
            std::string name = UuidText::randomText();
            session.run("INSERT INTO nimbra.assets(container, name, data) VALUES($1, $2, $3)",
                        {container_, name, Param::binary(std::move(*data))});
            return name;
        });
        const auto names = assetNames(fields);
        const auto released = releasedAssets(server, names);
        removeAssets(session, container_, released);

        const long long sequence = logRecordChange(session, container_, id, record.recordType(), false, device);
        const double created = server ? server->created : now;
        session.run(
            "INSERT INTO nimbra.records(container, zone_name, owner_name, record_name, record_type, fields, assets, "
            "change_tag, created, modified) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
            "ON CONFLICT(owner, container, zone_name, owner_name, record_name) DO UPDATE SET "
            "record_type = EXCLUDED.record_type, fields = EXCLUDED.fields, assets = EXCLUDED.assets, "
            "change_tag = EXCLUDED.change_tag, modified = EXCLUDED.modified",
            {container_, id.zoneID.zoneName, id.zoneID.ownerName, id.recordName, record.recordType(),
             dumpJson(fields), dumpJson(json(names)), std::to_string(sequence), created, now});
        // The saved record names the cache's copies, as a fetch would; written before the
        // commit, so a connection lost after it cannot turn a done save into a failed one.
        cacheAssets(names);
        transaction.commit(beforeCommit);
        removeAssetFiles(server_.assetCacheFolder, released);

        Row saved{record.recordType(), fields, names, std::to_string(sequence), created, now};
        return makeRecord(id, saved, server_.assetCacheFolder);
    });
}

Result<RecordStore::DeleteOutcome, Error> PostgresRecordStore::deleteRecord(const RecordID& id,
                                                                           const std::string& device)
{
    return storeOperation<DeleteOutcome>([&]() -> DeleteOutcome {
        reconnect();
        Session session(connection_, lost_, replyTimeout);
        Transaction transaction(session, Transaction::Mode::write, container_);
        if (!zoneExists(session, container_, id.zoneID))
            throw RecordFailure{Error(ErrorCode::zoneNotFound)};
        const auto server = loadRow(session, container_, id);
        if (!server) {
            // Already gone: deleting it again is not a failure.
            transaction.commit();
            return {};
        }
        session.run("DELETE FROM nimbra.records WHERE owner = current_user AND container = $1 AND zone_name = $2 "
                    "AND owner_name = $3 AND record_name = $4",
                    {container_, id.zoneID.zoneName, id.zoneID.ownerName, id.recordName});
        removeAssets(session, container_, server->assets);
        logRecordChange(session, container_, id, server->recordType, true, device);
        transaction.commit(beforeCommit);
        removeAssetFiles(server_.assetCacheFolder, server->assets);
        return {};
    });
}

Result<void, Error> PostgresRecordStore::saveZone(const RecordZone& zone, const std::string& device)
{
    return storeOperation<void>([&]() {
        reconnect();
        Session session(connection_, lost_, replyTimeout);
        Transaction transaction(session, Transaction::Mode::write, container_);
        auto inserted = session.run(
            "INSERT INTO nimbra.zones(container, zone_name, owner_name) VALUES($1, $2, $3) "
            "ON CONFLICT DO NOTHING RETURNING 1",
            {container_, zone.zoneID.zoneName, zone.zoneID.ownerName});
        if (inserted.rows() > 0) {
            session.run(
                "INSERT INTO nimbra.zone_changes(container, zone_name, owner_name, device) VALUES($1, $2, $3, $4) "
                "ON CONFLICT(owner, container, zone_name, owner_name) DO UPDATE SET "
                "seq = nextval('nimbra.changes'), device = EXCLUDED.device",
                {container_, zone.zoneID.zoneName, zone.zoneID.ownerName, device});
            transaction.commit(beforeCommit);
        } else {
            transaction.commit();  // the zone exists: saving it again changes nothing
        }
    });
}

Result<std::optional<Record>, Error> PostgresRecordStore::loadRecord(const RecordID& id)
{
    return storeOperation<std::optional<Record>>([&]() -> std::optional<Record> {
        reconnect();
        Session session(connection_, lost_, replyTimeout);
        Transaction transaction(session, Transaction::Mode::read, container_);
        auto row = loadRow(session, container_, id);
        if (row)
            cacheAssets(row->assets);
        transaction.commit();
        if (!row)
            return std::nullopt;
        return makeRecord(id, *row, server_.assetCacheFolder);
    });
}

std::optional<std::string> PostgresRecordStore::verifyIntegrity()
{
    auto verified = storeOperation<std::optional<std::string>>([&]() -> std::optional<std::string> {
        reconnect();
        Session session(connection_, lost_, replyTimeout);
        Transaction transaction(session, Transaction::Mode::read, container_);
        const std::vector<Param> own{container_};
        // Each rule as a query for the first record that breaks it.
        const struct {
            const char* sql;
            const char* what;
        } rules[] = {
            {"SELECT r.record_name FROM nimbra.records r LEFT JOIN nimbra.record_changes c "
             "ON c.owner = r.owner AND c.container = r.container AND c.zone_name = r.zone_name "
             "AND c.owner_name = r.owner_name AND c.record_name = r.record_name "
             "WHERE r.owner = current_user AND r.container = $1 "
             "AND (c.seq IS NULL OR c.deleted OR c.seq::text != r.change_tag)",
             "record without its change"},
            {"SELECT c.record_name FROM nimbra.record_changes c LEFT JOIN nimbra.records r "
             "ON c.owner = r.owner AND c.container = r.container AND c.zone_name = r.zone_name "
             "AND c.owner_name = r.owner_name AND c.record_name = r.record_name "
             "WHERE c.owner = current_user AND c.container = $1 AND NOT c.deleted AND r.record_name IS NULL",
             "change of a missing record"},
            {"SELECT r.record_name FROM nimbra.records r LEFT JOIN nimbra.zones z "
             "ON z.owner = r.owner AND z.container = r.container AND z.zone_name = r.zone_name "
             "AND z.owner_name = r.owner_name WHERE r.owner = current_user AND r.container = $1 "
             "AND z.zone_name IS NULL",
             "record outside any zone"},
        };
        for (const auto& rule : rules)
            if (auto broken = session.run(rule.sql, own); broken.rows() > 0)
                return std::string(rule.what) + ": " + broken.text(0, 0);
        std::set<std::string> referenced;
        auto records = session.run(
            "SELECT record_name, fields, assets FROM nimbra.records WHERE owner = current_user AND container = $1",
            own);
        for (int row = 0; row < records.rows(); ++row) {
            const auto fields = json::parse(records.text(row, 1), nullptr, false);
            const auto names = parseNames(records.text(row, 2));
            if (!fields.is_object() || assetNames(fields) != names)
                return "damaged fields: " + records.text(row, 0);
            referenced.insert(names.begin(), names.end());
        }
        std::set<std::string> stored;
        auto assets = session.run("SELECT name FROM nimbra.assets WHERE owner = current_user AND container = $1", own);
        for (int row = 0; row < assets.rows(); ++row)
            stored.insert(assets.text(row, 0));
        transaction.commit();
        for (const auto& name : referenced)
            if (!stored.contains(name))
                return "missing asset " + name;
        for (const auto& name : stored)
            if (!referenced.contains(name))
                return "asset that no record names: " + name;
        return std::nullopt;
    });
    return verified.ok() ? *verified : verified.error().localizedDescription;
}

}  // namespace platform::cloud
