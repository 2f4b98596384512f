#include "sqlite_statement.h"

namespace platform::cloud {

Error sqliteError(sqlite3* db, int code)
{
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return Error(ErrorCode::serviceUnavailable);
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        return Error(ErrorCode::internalError, "The cloud database file is damaged.");
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return Error(ErrorCode::internalError, "The cloud database failed: " + message + ".");
}

[[noreturn]] void fail(sqlite3* db, int code)
{
    throw StoreFailure{sqliteError(db, code)};
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db)
{
    if (int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); rc != SQLITE_OK)
        fail(db, rc);
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const std::string& text)
{
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, long long number)
{
    check(sqlite3_bind_int64(stmt_, index, number));
    return *this;
}

Statement& Statement::bind(int index, double number)
{
    check(sqlite3_bind_double(stmt_, index, number));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, rc);
}

std::string Statement::text(int column) const
{
    const auto* bytes = sqlite3_column_text(stmt_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
}

void Statement::check(int rc)
{
    if (rc != SQLITE_OK)
        fail(db_, rc);
}

void execute(sqlite3* db, const char* sql)
{
    if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        fail(db, rc);
}

}  // namespace platform::cloud
