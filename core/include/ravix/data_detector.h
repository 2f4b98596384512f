#pragma once

// Finds dates and times, postal addresses and links in free text, Japanese and English, and
// reports the first one with its type and its range in UTF-16 code units (the unit in which the
// kind detector compares a match with the whole text). It prefers missing a find to a wrong one:
// every candidate is checked (a real calendar date, a known top-level domain, an address with
// enough of its parts), so versions, prices, number runs and file names stay unrecognised.
//
// One process-wide instance is made on first use and shared; it holds no mutable state, so any
// thread may use it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace ravix {

enum class DetectedDataType { date, address, link };

struct DetectedData {
    DetectedDataType type = DetectedDataType::date;
    std::size_t utf16Location = 0;
    std::size_t utf16Length = 0;

    friend bool operator==(const DetectedData&, const DetectedData&) = default;
};

class DataDetector final {
public:
    // The process-wide detector, made once (safe against concurrent first use) and kept for the
    // life of the process. Null when it could not be made; it is not tried again.
    static const DataDetector* shared();

    // A detector of one's own; null when the Unicode data it relies on cannot be loaded.
    static std::unique_ptr<DataDetector> make();

    ~DataDetector();
    DataDetector(const DataDetector&) = delete;
    DataDetector& operator=(const DataDetector&) = delete;

    // The first find in the UTF-8 text: the one that starts first and, of those that start
    // there, the longest. Invalid UTF-8 is read as U+FFFD.
    std::optional<DetectedData> firstMatch(std::string_view text) const;

private:
    struct Impl;
    explicit DataDetector(std::unique_ptr<const Impl> impl);
    std::unique_ptr<const Impl> impl_;
};

}  // namespace ravix
