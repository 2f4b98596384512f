#include "ravix/system_fields_file.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

#include <plist/plist.h>

#include "binary_plist_shape.h"
#include "platform/base/utf8.h"
#include "platform/files/private_files.h"
#include "platform/log.h"
#include "ravix/text.h"

namespace PrivateFiles = platform::files::PrivateFiles;

namespace ravix::SystemFieldsFile {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

}  // namespace

std::optional<SystemFieldsCache> decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() || !BinaryPlistShape::isFlatDataDictionary(bytes))
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &parsed);
    const PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    SystemFieldsCache cache;
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(root.get(), &rawIterator);
    const std::unique_ptr<void, MallocFree> iterator(rawIterator);
    for (std::uint32_t i = 0, n = plist_dict_get_size(root.get()); i < n; ++i) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), rawIterator, &rawKey, &value);
        const std::unique_ptr<char, MallocFree> key(rawKey);
        if (!key || !value || plist_get_node_type(value) != PLIST_DATA || !platform::Utf8::isValid(key.get()))
            return std::nullopt;
        char* rawData = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(value, &rawData, &length);
        const std::unique_ptr<char, MallocFree> data(rawData);
        if (!data && length > 0)
            return std::nullopt;
        const auto* first = reinterpret_cast<const std::uint8_t*>(data.get());
        cache.emplace(key.get(), std::vector<std::uint8_t>(first, first + length));
    }
    return cache;
}

std::optional<std::vector<std::uint8_t>> encode(const SystemFieldsCache& cache)
{
    static const char noBytes = 0;
    const PlistPtr root(plist_new_dict());
    if (!root)
        return std::nullopt;
    for (const auto& [name, fields] : cache) {
        // libplist keys are C strings, converted to UTF-16 when not ASCII.
        if (name.find('\0') != std::string::npos || !platform::Utf8::isValid(name))
            continue;
        const char* data = fields.empty() ? &noBytes : reinterpret_cast<const char*>(fields.data());
        plist_dict_set_item(root.get(), name.c_str(), plist_new_data(data, fields.size()));
    }
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    if (!raw)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw),
                                    reinterpret_cast<const std::uint8_t*>(raw) + length);
    plist_to_bin_free(raw);
    return bytes;
}

SystemFieldsCache read(const std::filesystem::path& path)
{
    // The system fields of ten records; a larger file is damaged.
    constexpr std::size_t maxFileSize = std::size_t{16} << 20;
    auto bytes = PrivateFiles::readBytes(path, maxFileSize);
    if (!bytes) {
        if (!PrivateFiles::isMissing(path))
            platform::log("nimbra.sync", path.string() + " cannot be read; the server is taken to know no clip");
        return {};
    }
    auto cache = decode(*bytes);
    if (!cache)
        platform::log("nimbra.sync", path.string() + " is damaged; the server is taken to know no clip");
    return cache.value_or(SystemFieldsCache{});
}

platform::Result<void, std::error_code> write(const std::filesystem::path& path, const SystemFieldsCache& cache)
{
    auto bytes = encode(cache);
    if (!bytes)
        return std::make_error_code(std::errc::invalid_argument);
    return PrivateFiles::writeAtomically(path, *bytes);
}

}  // namespace ravix::SystemFieldsFile
