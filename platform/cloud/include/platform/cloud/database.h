#pragma once

// The user's private cloud database of a container. The program reaches it only through a
// SyncEngine; what it offers itself are the hooks tests use to make the database fail.
// The store behind it (an SQLite file, or a PostgreSQL server) opens on first use; a folder
// it cannot use or a damaged file makes each fetch and send fail with internalError, an
// unreachable server with networkUnavailable, a lost connection with networkFailure and a
// refused login with notAuthenticated, never more. The store is used away from the main
// thread, by one fetch or send at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/record_id.h"

namespace platform::cloud {

class Database final {
public:
    struct Impl;  // the store and its settings, for the sync engine inside this library

    explicit Database(std::unique_ptr<Impl> impl);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Impl& impl() const { return *impl_; }

    // The next save of that record (by any engine over this object) fails with the code;
    // each call adds one failure. serverRecordChanged carries the server's record, if any.
    void failNextSaveForTesting(const RecordID& recordID, ErrorCode code);
    // The next fetch, or the next send, fails as a whole with the code.
    void failNextFetchForTesting(ErrorCode code);
    void failNextSendForTesting(ErrorCode code);
    // While unreachable, every fetch and send fails with networkUnavailable.
    void setUnreachableForTesting(bool unreachable);
    // Runs inside every write transaction, after its writes and before its commit: a crash
    // test ends the process there.
    // It runs where the store's work runs, away from the main thread.
    void setBeforeCommitForTesting(std::function<void()> hook);
    // How long a server may stay silent on a statement before the link counts as lost.
    void setServerReplyTimeoutForTesting(double seconds);
    // Checks the file and the store's own rules (every record logged with its change tag,
    // every asset file present); nothing when all hold, else what is wrong. Only while no
    // fetch or send is under way: it uses the store right here.
    std::optional<std::string> verifyIntegrityForTesting();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::cloud
