#pragma once

// Inside this library only: SQLite statements and transactions for the record store. Every
// SQLite failure is thrown as a StoreFailure with the error the sync expects for it (busy is
// "service unavailable", a damaged file an internal error).

#include <functional>
#include <string>

#include <sqlite3.h>

#include "platform/cloud/record_id.h"
#include "store_failure.h"

namespace platform::cloud {

Error sqliteError(sqlite3* db, int code);
[[noreturn]] void fail(sqlite3* db, int code);

class Statement final {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text);
    Statement& bind(int index, long long number);
    Statement& bind(int index, double number);
    Statement& bindZone(int first, const RecordZoneID& zone)
    {
        return bind(first, zone.zoneName).bind(first + 1, zone.ownerName);
    }

    // True while a row is there.
    bool step();
    void run()
    {
        while (step()) {
        }
    }

    std::string text(int column) const;
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    void check(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void execute(sqlite3* db, const char* sql);

// Rolls back unless committed. A write transaction takes the write lock at once, so two
// writers queue on the busy time-out instead of failing on a lock upgrade.
class Transaction final {
public:
    enum class Mode { read, write, begun };

    Transaction(sqlite3* db, Mode mode) : db_(db)
    {
        if (mode != Mode::begun)
            execute(db, mode == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit(const std::function<void()>& beforeCommit = {})
    {
        if (beforeCommit)
            beforeCommit();
        execute(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};


}  // namespace platform::cloud
