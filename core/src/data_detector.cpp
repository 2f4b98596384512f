#include "ravix/data_detector.h"

#include <string>

#include "address_recognizer.h"
#include "date_recognizer.h"
#include "link_recognizer.h"
#include "platform/base/utf8.h"
#include "ravix/text.h"
#include "text_scanner.h"

namespace ravix {

struct DataDetector::Impl {
    std::unique_ptr<const TextScanner::Classes> classes;
};

DataDetector::DataDetector(std::unique_ptr<const Impl> impl) : impl_(std::move(impl)) {}
DataDetector::~DataDetector() = default;

std::unique_ptr<DataDetector> DataDetector::make()
{
    auto classes = TextScanner::Classes::make();
    if (!classes)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->classes = std::move(classes);
    return std::unique_ptr<DataDetector>(new DataDetector(std::move(impl)));
}

const DataDetector* DataDetector::shared()
{
    // A function-local static is initialised exactly once, even when threads race to it.
    static const std::unique_ptr<DataDetector> detector = make();
    return detector.get();
}

namespace {

std::size_t utf16Units(std::u32string_view codePoints)
{
    std::size_t units = 0;
    for (char32_t c : codePoints)
        units += c >= 0x10000 ? 2 : 1;
    return units;
}

}  // namespace

std::optional<DetectedData> DataDetector::firstMatch(std::string_view text) const
{
    const std::u32string codePoints = platform::Utf8::decode(text);
    const TextScanner scanner(codePoints, *impl_->classes);
    for (std::size_t pos = 0; pos < codePoints.size(); ++pos) {
        std::optional<DetectedDataType> type;
        std::size_t end = pos;
        auto consider = [&](DetectedDataType candidate, std::optional<std::size_t> candidateEnd) {
            if (candidateEnd && *candidateEnd > end) {
                type = candidate;
                end = *candidateEnd;
            }
        };
        consider(DetectedDataType::date, DateRecognizer::matchAt(scanner, pos));
        consider(DetectedDataType::address, AddressRecognizer::matchAt(scanner, pos));
        consider(DetectedDataType::link, LinkRecognizer::matchAt(scanner, pos));
        if (type) {
            const std::u32string_view all(codePoints);
            const std::size_t location = utf16Units(all.substr(0, pos));
            return DetectedData{*type, location, utf16Units(all.substr(pos, end - pos))};
        }
    }
    return std::nullopt;
}

}  // namespace ravix
