#include "support/postgres_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <libpq-fe.h>

namespace cloudtest {

namespace {

std::optional<std::filesystem::path> findBinaries()
{
    std::error_code error;
    std::optional<std::filesystem::path> newest;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const auto bin = entry.path() / "bin";
        if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl"))
            if (!newest || bin > *newest)
                newest = bin;
    }
    return newest;
}

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";  // our own temporary paths hold no quote
}

// A port on 127.0.0.1 that nothing listens on right now.
std::optional<int> freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::optional<int> port;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

// The process and its children, parents first.
std::vector<pid_t> processTree(pid_t root)
{
    std::vector<pid_t> tree{root};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid ...: the name may hold spaces, so read after its last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == root)
            tree.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return tree;
}

}  // namespace

PostgresServer* PostgresServer::shared(std::string* whyNot, Durability durability, Listening listening)
{
    static std::string failure;
    static std::unique_ptr<PostgresServer> server = [durability, listening] {
        std::unique_ptr<PostgresServer> made(new PostgresServer);
        auto binaries = findBinaries();
        if (!binaries) {
            failure = "PostgreSQL server packages are not installed (postgresql; tools/bootstrap installs them)";
            return std::unique_ptr<PostgresServer>();
        }
        made->binaries_ = *binaries;
        const auto root = made->folder_.path();
        // The server refuses to run as root: run it as nobody, in a folder nobody owns.
        if (geteuid() == 0) {
            made->asUser_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
            if (std::system(("chown nobody:nogroup " + quoted(root)).c_str()) != 0) {
                failure = "cannot hand the server's folder to an unprivileged user";
                return std::unique_ptr<PostgresServer>();
            }
        }
        const auto data = root / "data";
        if (!made->run(quoted(made->binaries_ / "initdb") + " -D " + quoted(data) +
                       " -U admin --auth=trust -E UTF8 --locale=C > " + quoted(root / "initdb.log") + " 2>&1")) {
            failure = "initdb failed; see " + (root / "initdb.log").string();
            return std::unique_ptr<PostgresServer>();
        }
        {
            if (listening == Listening::socketAndLoopback)
                made->loopbackPort_ = freeLoopbackPort();
            std::ofstream conf(data / "postgresql.conf", std::ios::app);
            conf << "listen_addresses = '" << (made->loopbackPort_ ? "127.0.0.1" : "") << "'\n"
                 << "port = " << made->loopbackPort_.value_or(5432) << "\n"
                 << "unix_socket_directories = '" << root.string() << "'\n"
                 << "max_connections = 60\n"
                 << (durability == Durability::relaxed ? "fsync = off\n" : "");
            std::ofstream hba(data / "pg_hba.conf", std::ios::trunc);
            hba << "local all refused reject\nlocal all all trust\n"
                << "host all all 127.0.0.1/32 scram-sha-256\n";
        }
        made->start();
        if (!made->running_) {
            failure = "the server did not start; see " + (root / "server.log").string();
            return std::unique_ptr<PostgresServer>();
        }
        made->administer("postgres",
                         "CREATE ROLE alice LOGIN; CREATE ROLE bob LOGIN; CREATE ROLE refused LOGIN; "
                         "CREATE ROLE bypass LOGIN BYPASSRLS;");
        if (made->loopbackPort_) {
            // Over TCP a role proves itself with a password, which libpq reads from a file.
            std::random_device random;
            const std::string password = "local-" + std::to_string(random()) + "-" + std::to_string(random());
            made->administer("postgres", "ALTER ROLE alice PASSWORD '" + password + "'");
            const auto passfile = made->folder_.path() / "pgpass";
            std::ofstream(passfile) << "127.0.0.1:" << *made->loopbackPort_ << ":*:alice:" << password << "\n";
            std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        return made;
    }();
    if (!server && whyNot)
        *whyNot = failure;
    return server.get();
}

PostgresServer::~PostgresServer()
{
    PQfinish(heldOpen_);
    if (running_)
        run(quoted(binaries_ / "pg_ctl") + " -D " + quoted(folder_.path() / "data") + " -m fast -w stop >/dev/null 2>&1");
}

bool PostgresServer::run(const std::string& command) const
{
    return std::system((asUser_ + command).c_str()) == 0;
}

void PostgresServer::start()
{
    running_ = run(quoted(binaries_ / "pg_ctl") + " -D " + quoted(folder_.path() / "data") + " -l " +
                   quoted(folder_.path() / "server.log") + " -w start >/dev/null 2>&1");
}

void PostgresServer::kill()
{
    run(quoted(binaries_ / "pg_ctl") + " -D " + quoted(folder_.path() / "data") + " -m immediate -w stop >/dev/null 2>&1");
    running_ = false;
}

std::string PostgresServer::connectionString(const std::string& role, const std::string& database) const
{
    return "host=" + folder_.path().string() + " port=" + std::to_string(loopbackPort_.value_or(5432)) +
           " user=" + role + " dbname=" + database;
}

std::optional<std::string> PostgresServer::loopbackConnectionString(const std::string& role,
                                                                   const std::string& database) const
{
    if (!loopbackPort_)
        return std::nullopt;
    return "host=127.0.0.1 port=" + std::to_string(*loopbackPort_) + " user=" + role + " dbname=" + database +
           " passfile=" + (folder_.path() / "pgpass").string();
}

void PostgresServer::pause()
{
    std::ifstream pidFile(folder_.path() / "data" / "postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0)
        throw std::runtime_error("the test server's process is not known");
    for (const pid_t pid : processTree(postmaster))
        ::kill(pid, SIGSTOP);
    paused_ = postmaster;
}

void PostgresServer::resume()
{
    if (!paused_)
        return;
    for (const pid_t pid : processTree(*paused_))
        ::kill(pid, SIGCONT);
    paused_.reset();
}

std::string PostgresServer::createDatabase()
{
    const std::string name = createEmptyDatabase();
    runSetUp(name);
    return name;
}

std::string PostgresServer::createEmptyDatabase()
{
    const std::string name = "cloud" + std::to_string(++databases_);
    administer("postgres", "CREATE DATABASE " + name);
    return name;
}

void PostgresServer::runSetUp(const std::string& database) const
{
    std::ifstream file(NIMBRA_SERVER_SETUP_SQL);
    std::stringstream script;
    script << file.rdbuf();
    if (!file || script.str().empty())
        throw std::runtime_error("cannot read the set-up file " NIMBRA_SERVER_SETUP_SQL);
    administer(database, script.str());
}

void PostgresServer::administer(const std::string& database, const std::string& sql) const
{
    PGconn* connection = PQconnectdb(connectionString("admin", database).c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot reach the test server: " + message);
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    if (!ok)
        throw std::runtime_error("the test server refused " + sql + ": " + message);
}

std::optional<std::string> PostgresServer::runAs(const std::string& role, const std::string& database,
                                                 const std::string& sql) const
{
    PGconn* connection = PQconnectdb(connectionString(role, database).c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot reach the test server as " + role + ": " + message);
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    std::optional<std::string> error;
    if (!ok)
        error = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    return error;
}

void PostgresServer::killSessionsOf(const std::string& role) const
{
    PGconn* connection = PQconnectdb(connectionString("admin", "postgres").c_str());
    PGresult* result =
        PQexecParams(connection, "SELECT pid FROM pg_stat_activity WHERE usename = $1", 1, nullptr,
                     std::vector<const char*>{role.c_str()}.data(), nullptr, nullptr, 0);
    std::vector<pid_t> pids;
    if (PQresultStatus(result) == PGRES_TUPLES_OK)
        for (int row = 0; row < PQntuples(result); ++row)
            pids.push_back(static_cast<pid_t>(std::atol(PQgetvalue(result, row, 0))));
    PQclear(result);
    PQfinish(connection);
    if (pids.empty())
        throw std::runtime_error("no session of " + role + " to end");
    for (const pid_t pid : pids)
        ::kill(pid, SIGKILL);
}

void PostgresServer::beginShutdown()
{
    heldOpen_ = PQconnectdb(connectionString("admin", "postgres").c_str());
    if (PQstatus(heldOpen_) != CONNECTION_OK)
        throw std::runtime_error("cannot hold a session open on the test server");
    run(quoted(binaries_ / "pg_ctl") + " -D " + quoted(folder_.path() / "data") + " -m smart -W stop >/dev/null 2>&1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string conninfo = connectionString("alice", "postgres");
    while (PQping(conninfo.c_str()) != PQPING_REJECT) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the test server does not turn connections away while it shuts down");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PostgresServer::endShutdown()
{
    PQfinish(heldOpen_);
    heldOpen_ = nullptr;
    // The last session gone, the smart shutdown completes; this waits for it.
    run(quoted(binaries_ / "pg_ctl") + " -D " + quoted(folder_.path() / "data") + " -m fast -w stop >/dev/null 2>&1");
    running_ = false;
}

bool PostgresServer::waitUntilAccepting() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string conninfo = connectionString("admin", "postgres");
    while (PQping(conninfo.c_str()) != PQPING_OK) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace cloudtest
