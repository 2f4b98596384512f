// The record decoder: a fetched "Clip" record whose name and values another device chose.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_input.h"
#include "ravix/clip_record.h"
#include "ravix/cloud_sync.h"

namespace cloud = platform::cloud;

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    cloud::Record record(input.ConsumeBool() ? "Clip" : input.ConsumeRandomLengthString(16),
                         cloud::RecordID{input.ConsumeRandomLengthString(64), ravix::CloudSync::zoneID()});
    for (const char* key : {"text", "kind", "date", "sourceAppName", "sourceBundleID", "deviceName", "imageHash",
                            "image"}) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: break;
        case 1: record.setValue(key, input.ConsumeRandomLengthString(256)); break;
        case 2: record.setValue(key, cloud::Date{input.ConsumeFloatingPoint<double>()}); break;
        case 3: record.setValue(key, cloud::Asset(fuzz::scratchFolder() / input.ConsumeRandomLengthString(16))); break;
        }
    }
    (void)ravix::ClipRecord::decode(record);
    if (auto archived = cloud::Record::fromSystemFields({data, size}))
        (void)ravix::ClipRecord::decode(*archived);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
