// The "sync-state.json" reader, and an engine state resumed from what it accepts.
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/cloud/sync_engine_state.h"

using platform::cloud::SyncEngineState;

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const auto serialization = SyncEngineState::Serialization::decode(fuzz::text(data, size));
    if (serialization) {
        if (!SyncEngineState::Serialization::decode(serialization->encode()))
            std::abort();
        SyncEngineState state(serialization);
        (void)state.pendingRecordZoneChanges();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
