#include "platform/cloud/container.h"

#include "database_impl.h"

namespace platform::cloud {

std::shared_ptr<Container> Container::withIdentifier(std::string identifier, Scheduler& scheduler,
                                                     CloudConfiguration configuration)
{
    auto database =
        std::make_shared<Database>(std::make_unique<Database::Impl>(identifier, scheduler, std::move(configuration)));
    return std::shared_ptr<Container>(new Container(std::move(identifier), std::move(database)));
}

Container::Container(std::string identifier, std::shared_ptr<Database> database)
    : identifier_(std::move(identifier)), privateDatabase_(std::move(database))
{
}

Container::~Container() = default;

void Container::setConfigurationForTesting(CloudConfiguration configuration)
{
    privateDatabase_->impl().setConfiguration(std::move(configuration));
}

}  // namespace platform::cloud
