#pragma once

// The two engines behind the cloud database, for the suites that run over both: the SQLite file in a
// temporary folder, and a database of its own on the test PostgreSQL server. Each gives the
// configuration devices of one account share, and another account's.

#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/cloud_configuration.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"

namespace cloudtest {

class CloudBackend {
public:
    enum class Kind { sqlite, postgres };
    static std::unique_ptr<CloudBackend> make(Kind kind);
    static std::string nameOf(Kind kind) { return kind == Kind::sqlite ? "SQLite" : "PostgreSQL"; }

    virtual ~CloudBackend() = default;
    // Why the engine cannot be tested here, if it cannot.
    virtual std::optional<std::string> unavailable() const = 0;
    // What devices of one account share.
    virtual platform::cloud::CloudConfiguration configuration() const = 0;
    virtual platform::cloud::CloudConfiguration otherAccount() const = 0;
};

struct SqliteBackend final : CloudBackend {
    // Nothing: SQLite is always there.
    std::optional<std::string> unavailable() const override { return std::nullopt; }
    platform::cloud::CloudConfiguration configuration() const override { return {folder.path()}; }
    platform::cloud::CloudConfiguration otherAccount() const override { return {other.path()}; }

    testsupport::TempFolder folder;
    testsupport::TempFolder other;
};

struct PostgresBackend final : CloudBackend {
    PostgresBackend() : server(PostgresServer::shared(&whyNot))
    {
        if (server)
            database = server->createDatabase();
    }

    std::optional<std::string> unavailable() const override
    {
        if (server)
            return std::nullopt;
        return "no PostgreSQL server for this test: " + whyNot;
    }
    platform::cloud::CloudConfiguration configuration() const override { return configuration("alice"); }
    platform::cloud::CloudConfiguration configuration(const std::string& role) const
    {
        return {std::nullopt, platform::cloud::ServerConnection{server ? server->connectionString(role, database) : "",
                                                                assets.path()}};
    }
    // Another role on the same server is another account.
    platform::cloud::CloudConfiguration otherAccount() const override { return configuration("bob"); }

    std::string whyNot;
    PostgresServer* server;
    std::string database;
    testsupport::TempFolder assets;
};

inline std::unique_ptr<CloudBackend> CloudBackend::make(Kind kind)
{
    if (kind == Kind::sqlite)
        return std::make_unique<SqliteBackend>();
    return std::make_unique<PostgresBackend>();
}

}  // namespace cloudtest
