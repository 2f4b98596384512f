#include "support/postgres_server.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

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

}  // namespace

PostgresServer* PostgresServer::shared(std::string* whyNot, Durability durability)
{
    static std::string failure;
    static std::unique_ptr<PostgresServer> server = [durability] {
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
            std::ofstream conf(data / "postgresql.conf", std::ios::app);
            conf << "listen_addresses = ''\nunix_socket_directories = '" << root.string() << "'\n"
                 << "max_connections = 60\n"
                 << (durability == Durability::relaxed ? "fsync = off\n" : "");
            std::ofstream hba(data / "pg_hba.conf", std::ios::trunc);
            hba << "local all refused reject\nlocal all all trust\n";
        }
        made->start();
        if (!made->running_) {
            failure = "the server did not start; see " + (root / "server.log").string();
            return std::unique_ptr<PostgresServer>();
        }
        made->administer("postgres",
                         "CREATE ROLE alice LOGIN; CREATE ROLE bob LOGIN; CREATE ROLE refused LOGIN;");
        return made;
    }();
    if (!server && whyNot)
        *whyNot = failure;
    return server.get();
}

PostgresServer::~PostgresServer()
{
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
    return "host=" + folder_.path().string() + " user=" + role + " dbname=" + database;
}

std::string PostgresServer::createDatabase()
{
    const std::string name = "cloud" + std::to_string(++databases_);
    administer("postgres", "CREATE DATABASE " + name);
    administer("postgres", "GRANT CREATE ON DATABASE " + name + " TO alice");
    return name;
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

}  // namespace cloudtest
