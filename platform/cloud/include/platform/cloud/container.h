#pragma once

// A cloud container, found by its identifier: the owner of the user's private database.
// Each container keeps one database file, "<identifier>.sqlite", with its asset folder
// "<identifier>.assets", in the database folder of the platform configuration. Any number
// of containers, in one process or several, may use the same file: each is a device.

#include <memory>
#include <string>

#include "platform/cloud/cloud_configuration.h"
#include "platform/scheduler.h"

namespace platform::cloud {

class Database;

class Container final {
public:
    // The program's start-up passes the platform configuration (CloudConfiguration::load()).
    static std::shared_ptr<Container> withIdentifier(std::string identifier, Scheduler& scheduler,
                                                     CloudConfiguration configuration);

    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    const std::string& containerIdentifier() const { return identifier_; }
    std::shared_ptr<Database> privateDatabase() const { return privateDatabase_; }

    // Signs in to another folder or signs out while running; engines notice at their next
    // fetch or send.
    void setConfigurationForTesting(CloudConfiguration configuration);

private:
    Container(std::string identifier, std::shared_ptr<Database> database);

    std::string identifier_;
    std::shared_ptr<Database> privateDatabase_;
};

}  // namespace platform::cloud
