#pragma once

// A real PostgreSQL server for the cloud tests, from the system's packages: a fresh cluster
// in a temporary folder, run by an unprivileged user, listening on a unix socket in that
// folder and, only when asked, on the loopback address (with passwords there). One server per test program, started on first use and stopped when
// the program ends. Without the packages there is no server, and the tests that need one are
// skipped with the reason.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "support/temp_folder.h"

struct pg_conn;

namespace cloudtest {

class PostgresServer final {
public:
    // The running server, or why there is none. Tests run it without flushing to disk; a
    // benchmark asks for a durable one (the first call decides).
    enum class Durability { relaxed, durable };
    // The socket alone, or also TCP on 127.0.0.1 (the first call decides).
    enum class Listening { socket, socketAndLoopback };
    static PostgresServer* shared(std::string* whyNot = nullptr, Durability durability = Durability::relaxed,
                                  Listening listening = Listening::socket);

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // A connection string for the role to the database (roles: "alice", "bob", "refused",
    // which is always turned away, "bypass", which has BYPASSRLS, and "admin", the superuser).
    std::string connectionString(const std::string& role, const std::string& database) const;
    // The same over TCP on 127.0.0.1, with the role's password from a private password file;
    // nothing unless the server listens there.
    std::optional<std::string> loopbackConnectionString(const std::string& role, const std::string& database) const;
    // A new database, set up for the program as its README says (the installed set-up file,
    // run once by the administrator).
    std::string createDatabase();
    // A new database with nothing in it.
    std::string createEmptyDatabase();
    // Runs the program's set-up file in the database as the administrator.
    void runSetUp(const std::string& database) const;
    // Runs statements as the server's administrator, in the database.
    void administer(const std::string& database, const std::string& sql) const;
    // Runs statements as the role, in the database; the server's error, if any.
    std::optional<std::string> runAs(const std::string& role, const std::string& database,
                                     const std::string& sql) const;

    // Ends the server process of every connection of the role at once (SIGKILL): the link
    // drops without a word, and the server recovers as after a crash.
    void killSessionsOf(const std::string& role) const;
    // A smart shutdown while a session of the administrator stays open: the server is there
    // and turns every new connection away until endShutdown lets it stop (started again with
    // start()).
    void beginShutdown();
    void endShutdown();
    // Waits until the server takes connections again (after a crash or a start); false when it
    // does not within a generous deadline.
    bool waitUntilAccepting() const;

    // Stops the server at once, as a crash would, and starts it again.
    void kill();
    void start();
    // Stops every process of the server (SIGSTOP) and lets them go on: a server that is
    // there and answers nothing.
    void pause();
    void resume();

private:
    PostgresServer() = default;
    bool run(const std::string& command) const;

    testsupport::TempFolder folder_;
    std::filesystem::path binaries_;
    std::string asUser_;  // how commands drop to the unprivileged user
    int databases_ = 0;
    std::optional<int> loopbackPort_;
    std::optional<pid_t> paused_;
    ::pg_conn* heldOpen_ = nullptr;
    bool running_ = false;
};

}  // namespace cloudtest
