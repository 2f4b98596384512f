// "sync-records.plist": a binary property list of record names to archived system fields.
// What we write reads back; anything that is not exactly that flat shape, however it was
// made, reads as no cache and never reaches the parser's recursion.

#include "ravix/system_fields_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

using namespace ravix;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

void appendBigEndian(Bytes& out, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = size; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A binary property list assembled from raw objects, so a test can make any shape, sound
// or broken. Trailer fields can be overridden.
struct Plist {
    std::vector<Bytes> objects;
    std::uint64_t top = 0;
    std::size_t refSize = 4;
    std::size_t offsetSize = 4;
    std::optional<std::uint64_t> objectCount;
    std::optional<std::uint64_t> tableOffset;
    std::string magic = "bplist00";

    Bytes ref(std::uint64_t index) const
    {
        Bytes out;
        appendBigEndian(out, index, refSize);
        return out;
    }

    Bytes build() const
    {
        Bytes file = bytesOf(magic);
        std::vector<std::uint64_t> offsets;
        for (const Bytes& object : objects) {
            offsets.push_back(file.size());
            file.insert(file.end(), object.begin(), object.end());
        }
        const std::uint64_t table = file.size();
        for (std::uint64_t offset : offsets)
            appendBigEndian(file, offset, offsetSize);
        file.insert(file.end(), 6, 0);
        file.push_back(static_cast<std::uint8_t>(offsetSize));
        file.push_back(static_cast<std::uint8_t>(refSize));
        appendBigEndian(file, objectCount.value_or(objects.size()), 8);
        appendBigEndian(file, top, 8);
        appendBigEndian(file, tableOffset.value_or(table), 8);
        return file;
    }
};

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// {"k": <data "xy">}, objects: dict, key, value.
Plist oneEntry()
{
    Plist plist;
    plist.objects = {concat({{0xD1}, plist.ref(1), plist.ref(2)}), concat({{0x51}, bytesOf("k")}),
                     concat({{0x42}, bytesOf("xy")})};
    return plist;
}

TEST(SystemFieldsFile, WhatWeWriteReadsBack)
{
    SystemFieldsCache many;
    for (int i = 0; i < 300; ++i)
        many["RECORD-" + std::to_string(i)] = Bytes(static_cast<std::size_t>(i % 40), static_cast<std::uint8_t>(i));
    const std::vector<SystemFieldsCache> caches = {
        {},
        {{"6F9619FF-8B86-D011-B42D-00C04FC964FF", bytesOf("{\"changeTag\":\"1\"}")}},
        {{"名前", bytesOf("fields")}, {"empty", {}}},
        many,
    };
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "sync-records.plist";
    for (const auto& cache : caches) {
        ASSERT_TRUE(SystemFieldsFile::write(file, cache).ok());
        EXPECT_EQ(readFile(file).substr(0, 8), "bplist00");
        EXPECT_EQ(SystemFieldsFile::read(file), cache);
    }
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SystemFieldsFile, NamesThatCannotBeKeysAreLeftOut)
{
    const SystemFieldsCache cache = {{"kept", bytesOf("a")}, {std::string("nul\0name", 8), bytesOf("b")},
                                     {"bad \xff utf8", bytesOf("c")}};
    auto bytes = SystemFieldsFile::encode(cache);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(SystemFieldsFile::decode(*bytes), (SystemFieldsCache{{"kept", bytesOf("a")}}));
}

TEST(SystemFieldsFile, HandMadeFlatDictionariesRead)
{
    EXPECT_EQ(SystemFieldsFile::decode(oneEntry().build()), (SystemFieldsCache{{"k", bytesOf("xy")}}));

    // A UTF-16 key and data whose length follows the marker; one-byte references.
    Plist plist;
    plist.refSize = 1;
    plist.offsetSize = 1;
    const Bytes twenty(20, 0xAB);
    plist.objects = {Bytes{0xD1, 1, 2}, Bytes{0x61, 0x00, 0xE9}, concat({{0x4F, 0x10, 20}, twenty})};
    EXPECT_EQ(SystemFieldsFile::decode(plist.build()), (SystemFieldsCache{{"é", twenty}}));
}

TEST(SystemFieldsFile, AnyOtherShapeOrDamageReadsAsNoCache)
{
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header only", bytesOf("bplist00")});
    cases.push_back({"XML", bytesOf("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>"
                                    "<data>eHk=</data></dict></plist>")});
    {
        Plist p = oneEntry();
        p.magic = "bplist01";
        cases.push_back({"other version", p.build()});
    }
    {
        Bytes truncated = oneEntry().build();
        truncated.pop_back();
        cases.push_back({"truncated", truncated});
    }
    {
        Plist p = oneEntry();
        p.objects[0] = concat({{0xA1}, p.ref(2)});
        cases.push_back({"array at the top", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[2] = concat({{0x52}, bytesOf("xy")});
        cases.push_back({"string value", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[1] = Bytes{0x10, 0x05};
        cases.push_back({"integer key", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[2] = concat({{0xD1}, p.ref(1), p.ref(1)});
        cases.push_back({"dictionary value", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[0] = concat({{0xD1}, p.ref(7), p.ref(2)});
        cases.push_back({"reference past the objects", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[0] = concat({{0xD1}, p.ref(0), p.ref(2)});
        cases.push_back({"dictionary as its own key", p.build()});
    }
    {
        Plist p = oneEntry();
        p.top = 3;
        cases.push_back({"top object past the objects", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objectCount = 1000;
        cases.push_back({"offset table past the trailer", p.build()});
    }
    {
        Plist p = oneEntry();
        p.tableOffset = 4;
        cases.push_back({"offset table inside the header", p.build()});
    }
    {
        Plist p = oneEntry();
        p.refSize = 3;
        p.objects = {concat({{0xD1}, p.ref(1), p.ref(2)}), concat({{0x51}, bytesOf("k")}), Bytes{0x40}};
        cases.push_back({"three-byte references", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[0] = Bytes{0xDF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        cases.push_back({"huge entry count", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[2] = concat({{0x4F, 0x11, 0x10, 0x00}, bytesOf("xy")});
        cases.push_back({"data running past the objects", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[1] = Bytes{0x61, 0xD8, 0x00};
        cases.push_back({"unpaired surrogate in a key", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[1] = Bytes{0x62, 0x00, 0x6B, 0x00, 0x00};
        cases.push_back({"U+0000 in a UTF-16 key", p.build()});
    }
    {
        Plist p = oneEntry();
        p.objects[1] = Bytes{0x51, 0xE9};
        cases.push_back({"non-ASCII byte in an ASCII key", p.build()});
    }
    {
        // One offset points into the offset table itself.
        Bytes file = oneEntry().build();
        const std::size_t table = file.size() - 32 - 3 * 4;
        file[table + 2 * 4 + 3] = static_cast<std::uint8_t>(table + 1);
        cases.push_back({"object inside the offset table", file});
    }

    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "sync-records.plist";
    for (const auto& c : cases) {
        EXPECT_EQ(SystemFieldsFile::decode(c.file), std::nullopt) << c.what;
        writeFile(file, std::string(c.file.begin(), c.file.end()));
        EXPECT_TRUE(SystemFieldsFile::read(file).empty()) << c.what;
    }
    EXPECT_TRUE(SystemFieldsFile::read(folder.path() / "missing.plist").empty());
    EXPECT_TRUE(SystemFieldsFile::read(folder.path()).empty());
}

// A file made to exhaust a recursive reader's stack: a hundred thousand nested arrays,
// once at the top and once as a value of the dictionary.
TEST(SystemFieldsFile, DeeplyNestedFileReadsAsNoCache)
{
    constexpr std::uint64_t depth = 100000;
    for (const bool underDictionary : {false, true}) {
        Plist p;
        const std::uint64_t first = underDictionary ? 2 : 0;
        if (underDictionary)
            p.objects = {concat({{0xD1}, p.ref(1), p.ref(2)}), concat({{0x51}, bytesOf("k")})};
        for (std::uint64_t i = 0; i < depth; ++i)
            p.objects.push_back(concat({{0xA1}, p.ref(first + i + 1)}));
        p.objects.push_back(Bytes{0x40});
        const Bytes file = p.build();
        EXPECT_GT(file.size(), 700'000u);

        testsupport::TempFolder folder;
        writeFile(folder.path() / "sync-records.plist", std::string(file.begin(), file.end()));
        EXPECT_TRUE(SystemFieldsFile::read(folder.path() / "sync-records.plist").empty());
    }
}

}  // namespace
