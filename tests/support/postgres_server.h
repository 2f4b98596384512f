#pragma once

// A real PostgreSQL server for the cloud tests, from the system's packages: a fresh cluster
// in a temporary folder, run by an unprivileged user, listening only on a unix socket in that
// folder (no TCP at all). One server per test program, started on first use and stopped when
// the program ends. Without the packages there is no server, and the tests that need one are
// skipped with the reason.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace cloudtest {

class PostgresServer final {
public:
    // The running server, or why there is none. Tests run it without flushing to disk; a
    // benchmark asks for a durable one (the first call decides).
    enum class Durability { relaxed, durable };
    static PostgresServer* shared(std::string* whyNot = nullptr, Durability durability = Durability::relaxed);

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // A connection string for the role to the database (roles: "alice", "bob", "refused"; the
    // last is always turned away).
    std::string connectionString(const std::string& role, const std::string& database) const;
    // A new, empty database that alice may set up.
    std::string createDatabase();
    // Runs statements as the server's administrator, in the database.
    void administer(const std::string& database, const std::string& sql) const;

    // Stops the server at once, as a crash would, and starts it again.
    void kill();
    void start();

private:
    PostgresServer() = default;
    bool run(const std::string& command) const;

    testsupport::TempFolder folder_;
    std::filesystem::path binaries_;
    std::string asUser_;  // how commands drop to the unprivileged user
    int databases_ = 0;
    bool running_ = false;
};

}  // namespace cloudtest
