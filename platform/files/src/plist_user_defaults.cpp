#include "platform/files/plist_user_defaults.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <plist/plist.h>

#include "platform/base/utf8.h"
#include "platform/files/private_files.h"
#include "platform/log.h"

namespace platform::files {

namespace {

constexpr std::string_view logCategory = "nimbra.settings";

// libplist writes and frees trees recursively: a crafted file nested a hundred thousand
// levels deep would overflow the stack. Settings never nest more than a few levels, so a
// deeper file counts as damaged.
constexpr std::size_t maxNesting = 256;

bool isContainer(plist_t node)
{
    plist_type type = plist_get_node_type(node);
    return type == PLIST_ARRAY || type == PLIST_DICT;
}

std::size_t childCount(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: return plist_array_get_size(node);
    case PLIST_DICT: return plist_dict_get_size(node);
    default: return 0;
    }
}

template <typename Visit>
void forEachChild(plist_t node, Visit visit)
{
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
            visit(plist_array_get_item(node, i));
        return;
    }
    if (plist_get_node_type(node) != PLIST_DICT)
        return;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        std::free(key);
        if (value == nullptr)
            break;
        visit(value);
    }
    std::free(iterator);
}

bool nestsDeeperThan(plist_t root, std::size_t limit)
{
    std::vector<std::pair<plist_t, std::size_t>> pending{{root, 1}};
    while (!pending.empty()) {
        // Not a structured binding: clang 14 cannot capture one in the lambda below.
        const plist_t node = pending.back().first;
        const std::size_t depth = pending.back().second;
        pending.pop_back();
        if (depth > limit)
            return true;
        forEachChild(node, [&](plist_t child) {
            if (isContainer(child))
                pending.emplace_back(child, depth + 1);
        });
    }
    return false;
}

// libplist frees a half-read tree recursively when the document breaks off, so an unclosed
// run of containers overflows the stack inside plist_from_xml before any check of ours on the
// tree. Counts the containers the text opens first; comments and CDATA hold no elements.
bool xmlNestsWithin(std::string_view xml, std::size_t limit)
{
    auto opens = [&](std::size_t at, std::string_view name) {
        if (xml.compare(at, name.size(), name) != 0)
            return false;
        const std::size_t after = at + name.size();
        return after < xml.size() && (xml[after] == '>' || xml[after] == '/' || xml[after] == ' ' ||
                                      xml[after] == '\t' || xml[after] == '\n' || xml[after] == '\r');
    };
    auto skipPast = [&](std::size_t at, std::string_view end) {
        const std::size_t found = xml.find(end, at);
        return found == std::string_view::npos ? xml.size() : found + end.size();
    };
    std::size_t depth = 0;
    std::size_t at = xml.find('<');
    while (at != std::string_view::npos) {
        const std::size_t name = at + 1;
        if (xml.compare(name, 3, "!--") == 0) {
            at = xml.find('<', skipPast(name, "-->"));
            continue;
        }
        if (xml.compare(name, 8, "![CDATA[") == 0) {
            at = xml.find('<', skipPast(name, "]]>"));
            continue;
        }
        const std::size_t end = skipPast(name, ">");
        const bool selfClosing = end >= 2 && xml[end - 2] == '/' && xml[end - 1] == '>';
        if ((opens(name, "array") || opens(name, "dict")) && !selfClosing) {
            if (++depth > limit)
                return false;
        } else if ((opens(name, "/array") || opens(name, "/dict")) && depth > 0) {
            --depth;
        }
        at = xml.find('<', end);
    }
    return true;
}

// Frees a tree of any depth without recursing: leaves and emptied containers are removed
// one at a time, so libplist only ever frees a node without children.
void freeDeepTree(plist_t root)
{
    std::vector<plist_t> path{root};
    while (!path.empty()) {
        plist_t node = path.back();
        if (plist_get_node_type(node) == PLIST_ARRAY && plist_array_get_size(node) > 0) {
            std::uint32_t last = plist_array_get_size(node) - 1;
            plist_t child = plist_array_get_item(node, last);
            if (isContainer(child) && childCount(child) > 0)
                path.push_back(child);
            else
                plist_array_remove_item(node, last);
            continue;
        }
        if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) > 0) {
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iterator, &key, &child);
            std::free(iterator);
            if (child == nullptr || key == nullptr) {
                // A dictionary that counts entries it cannot hand out: let libplist have it.
                std::free(key);
                plist_free(root);
                return;
            }
            if (isContainer(child) && childCount(child) > 0)
                path.push_back(child);
            else
                plist_dict_remove_item(node, key);
            std::free(key);
            continue;
        }
        path.pop_back();
        if (path.empty())
            plist_free(node);
    }
}

// The dictionary the file holds, or nullopt when it is missing or damaged: not an XML
// property list, a root that is no dictionary, nesting past maxNesting or a file larger than
// settings ever grow. Binary property lists are not read: libplist's binary reader recurses
// without a limit.
std::optional<plist_t> readDictionary(const std::filesystem::path& file)
{
    constexpr std::size_t maxFileSize = std::size_t{16} << 20;
    auto content = PrivateFiles::readAll(file, maxFileSize);
    if (!content) {
        if (!PrivateFiles::isMissing(file))
            log(logCategory, file.string() + " cannot be read; the settings start from their defaults");
        return std::nullopt;
    }
    auto damaged = [&] {
        log(logCategory, file.string() + " is damaged; the settings start from their defaults");
        return std::nullopt;
    };
    if (content->empty() || !xmlNestsWithin(*content, maxNesting))
        return damaged();
    plist_t root = nullptr;
    plist_from_xml(content->data(), static_cast<std::uint32_t>(content->size()), &root);
    if (root == nullptr)
        return damaged();
    if (plist_get_node_type(root) != PLIST_DICT || nestsDeeperThan(root, maxNesting)) {
        freeDeepTree(root);
        return damaged();
    }
    return root;
}

// A string holding a NUL byte is no settings value; libplist's plist_get_string_val asserts
// on one, so the string is read by its length.
std::optional<std::string> stringValue(plist_t node)
{
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (value == nullptr || std::string_view(value, length).find('\0') != std::string_view::npos)
        return std::nullopt;
    // Text from a file is handed on as valid UTF-8.
    return Utf8::repair(value);
}

}  // namespace

struct PlistUserDefaults::Impl {
    std::optional<std::filesystem::path> file;
    plist_t root = nullptr;
    // The file failed to load (damaged, unreadable now): it is set aside before the first
    // write, so no setting in it is lost.
    bool setAsideBeforeWriting = false;

    plist_t item(std::string_view key) const { return plist_dict_get_item(root, std::string(key).c_str()); }

    void put(std::string_view key, plist_t value)
    {
        plist_dict_set_item(root, std::string(key).c_str(), value);
        writeThrough();
    }

    // Failures are absorbed: the values in memory stay authoritative and the next change
    // tries again with all of them.
    void writeThrough()
    {
        if (!file)
            return;
        if (setAsideBeforeWriting) {
            if (!PrivateFiles::setAside(*file).ok() && !PrivateFiles::isMissing(*file))
                return;
            setAsideBeforeWriting = false;
        }
        char* xml = nullptr;
        std::uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        if (xml == nullptr) {
            log(logCategory, file->string() + " was not written: the settings cannot be encoded");
            return;
        }
        const std::filesystem::path folder = file->parent_path().empty() ? "." : file->parent_path();
        if (auto made = PrivateFiles::createFolder(folder); !made.ok())
            log(logCategory, folder.string() + " cannot be created: " + made.error().message());
        else if (auto written = PrivateFiles::writeAtomically(*file, std::string_view(xml, length)); !written.ok())
            log(logCategory, file->string() + " cannot be written: " + written.error().message());
        plist_to_xml_free(xml);
    }
};

PlistUserDefaults::PlistUserDefaults(std::optional<std::filesystem::path> file) : impl_(std::make_unique<Impl>())
{
    impl_->file = std::move(file);
    if (impl_->file) {
        if (auto root = readDictionary(*impl_->file))
            impl_->root = *root;
        else
            impl_->setAsideBeforeWriting = !PrivateFiles::isMissing(*impl_->file);
    }
    if (impl_->root == nullptr)
        impl_->root = plist_new_dict();
}

PlistUserDefaults::~PlistUserDefaults()
{
    plist_free(impl_->root);
}

const std::optional<std::filesystem::path>& PlistUserDefaults::file() const
{
    return impl_->file;
}

bool PlistUserDefaults::hasObject(std::string_view key) const
{
    return impl_->item(key) != nullptr;
}

std::optional<bool> PlistUserDefaults::boolForKey(std::string_view key) const
{
    plist_t node = impl_->item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN)
        return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<UserDefaults::Data> PlistUserDefaults::dataForKey(std::string_view key) const
{
    plist_t node = impl_->item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATA)
        return std::nullopt;
    char* bytes = nullptr;
    std::uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    Data data;
    if (bytes != nullptr)
        data.assign(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
    std::free(bytes);
    return data;
}

std::optional<std::string> PlistUserDefaults::stringForKey(std::string_view key) const
{
    return stringValue(impl_->item(key));
}

std::optional<std::vector<std::string>> PlistUserDefaults::stringArrayForKey(std::string_view key) const
{
    plist_t node = impl_->item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY)
        return std::nullopt;
    std::vector<std::string> strings;
    for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
        auto text = stringValue(plist_array_get_item(node, i));
        if (!text)
            return std::nullopt;
        strings.push_back(std::move(*text));
    }
    return strings;
}

void PlistUserDefaults::setBool(std::string_view key, bool value)
{
    impl_->put(key, plist_new_bool(value ? 1 : 0));
}

void PlistUserDefaults::setData(std::string_view key, const Data& value)
{
    static const char empty = 0;
    const char* bytes = value.empty() ? &empty : reinterpret_cast<const char*>(value.data());
    impl_->put(key, plist_new_data(bytes, value.size()));
}

void PlistUserDefaults::setString(std::string_view key, std::string_view value)
{
    impl_->put(key, plist_new_string(std::string(value).c_str()));
}

void PlistUserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& value)
{
    plist_t array = plist_new_array();
    for (const auto& text : value)
        plist_array_append_item(array, plist_new_string(text.c_str()));
    impl_->put(key, array);
}

void PlistUserDefaults::removeObject(std::string_view key)
{
    if (impl_->item(key) != nullptr)
        plist_dict_remove_item(impl_->root, std::string(key).c_str());
    impl_->writeThrough();
}

}  // namespace platform::files
