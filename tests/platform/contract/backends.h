#pragma once

// The backends every contract suite runs against, and the fixture they share. A backend
// joins by adding its traits here; a backend that cannot run on this machine (no display,
// no accessibility bus) answers false from isAvailable() and its tests are skipped.

#include <memory>

#include <gtest/gtest.h>

#include "linux_backend.h"
#include "sim_backend.h"

namespace contract {

using Backends = ::testing::Types<SimBackend, LinuxBackend>;

struct BackendNames {
    template <class Backend>
    static std::string GetName(int) { return Backend::name; }
};

template <class Backend>
class ContractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Backend::isAvailable())
            GTEST_SKIP() << Backend::name << " backend is not available here";
        backend_ = std::make_unique<Backend>();
    }

    Backend& backend() { return *backend_; }

private:
    std::unique_ptr<Backend> backend_;
};

}  // namespace contract
