#pragma once

// The user's private cloud database of a container. The program reaches it only through a
// SyncEngine; what it offers itself are the hooks tests use to watch and disturb the store.
// The store behind it (an SQLite file, or a PostgreSQL server) opens on first use; a folder
// it cannot use or a damaged file makes each fetch and send fail with internalError, an
// unreachable server with networkUnavailable, a lost connection with networkFailure and a
// refused login with notAuthenticated, never more. The store is used away from the main
// thread, by one fetch or send at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::cloud {

class RecordStore;

class Database final {
public:
    struct Impl;  // the store and its settings, for the sync engine inside this library

    explicit Database(std::unique_ptr<Impl> impl);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Impl& impl() const { return *impl_; }

    // Puts a store of the test's between the engines and the real one: the store opened
    // from now on (a store open already is opened again) is handed to wrap, and the engines
    // use what it returns. It runs where the store's work runs, away from the main thread.
    using StoreWrapper = std::function<std::unique_ptr<RecordStore>(std::unique_ptr<RecordStore>)>;
    void wrapStoreForTesting(StoreWrapper wrap);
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
