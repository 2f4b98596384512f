#include "platform/files/file_user_defaults_suites.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/files/xdg_dirs.h"
#include "platform/files/xdg_group_containers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using platform::UserDefaults;
using platform::files::FileUserDefaultsSuites;
using platform::files::PlistUserDefaults;
using platform::files::XdgGroupContainers;
using ::testing::HasSubstr;

namespace {

class TempDir final {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "nimbra-defaults-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeRaw(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::string readRaw(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string plistDocument(const std::string& dictionaryBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictionaryBody +
           "</dict>\n</plist>\n";
}

std::string nestedArrays(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<array>";
    for (int i = 0; i < depth; ++i)
        text += "</array>";
    return text;
}

std::string repeated(std::string_view text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

UserDefaults::Data bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

fs::perms permissionsOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::all;
}

class PlistUserDefaultsTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file = dir.path() / "nimbra" / "app.nimbra.Nimbra.plist";
};

TEST_F(PlistUserDefaultsTest, KeepsEachTypeAcrossAReload)
{
    const auto json = bytes(R"({"keyCode":9,"modifiers":768,"display":"Ctrl+Shift+V"})");
    const std::vector<std::string> ids{"com.bitwarden.desktop", "日本語 <&> \"q\"", ""};
    {
        PlistUserDefaults defaults(file);
        defaults.setBool("on", true);
        defaults.setBool("off", false);
        defaults.setData("historyShortcut", json);
        defaults.setData("binary", UserDefaults::Data{0x00, 0xFF, 0x7B, 0x00});
        defaults.setData("emptyData", {});
        defaults.setStringArray("excludedBundleIDs", ids);
        defaults.setStringArray("emptyList", {});
        defaults.setString("name", "  ⏎ text\twith\nbreaks ");
        defaults.setString("replaced", "first");
        defaults.setBool("replaced", true);
    }
    PlistUserDefaults reloaded(file);
    EXPECT_EQ(reloaded.boolForKey("on"), true);
    EXPECT_EQ(reloaded.boolForKey("off"), false);
    EXPECT_EQ(reloaded.dataForKey("historyShortcut"), json);
    EXPECT_EQ(reloaded.dataForKey("binary"), (UserDefaults::Data{0x00, 0xFF, 0x7B, 0x00}));
    EXPECT_EQ(reloaded.dataForKey("emptyData"), UserDefaults::Data{});
    EXPECT_EQ(reloaded.stringArrayForKey("excludedBundleIDs"), ids);
    EXPECT_EQ(reloaded.stringArrayForKey("emptyList"), std::vector<std::string>{});
    EXPECT_EQ(reloaded.stringForKey("name"), "  ⏎ text\twith\nbreaks ");
    EXPECT_EQ(reloaded.boolForKey("replaced"), true);
    EXPECT_EQ(reloaded.stringForKey("replaced"), std::nullopt);
}

TEST_F(PlistUserDefaultsTest, ReadsAValueOnlyAsItsOwnType)
{
    {
        PlistUserDefaults defaults(file);
        defaults.setString("suggestionsEnabled", "true");
        defaults.setString("excludedBundleIDs", "com.apple.Passwords");
        defaults.setBool("flag", true);
        defaults.setData("data", bytes("true"));
        defaults.setStringArray("list", {"true"});
    }
    PlistUserDefaults reloaded(file);
    EXPECT_EQ(reloaded.boolForKey("suggestionsEnabled"), std::nullopt);
    EXPECT_EQ(reloaded.stringArrayForKey("excludedBundleIDs"), std::nullopt);
    for (const char* key : {"suggestionsEnabled", "excludedBundleIDs", "flag", "data", "list"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(reloaded.hasObject(key));
        int typedReads = reloaded.boolForKey(key).has_value() + reloaded.dataForKey(key).has_value() +
                         reloaded.stringForKey(key).has_value() + reloaded.stringArrayForKey(key).has_value();
        EXPECT_EQ(typedReads, 1);
    }
    EXPECT_FALSE(reloaded.hasObject("missing"));
    EXPECT_EQ(reloaded.boolForKey("missing"), std::nullopt);
    EXPECT_EQ(reloaded.dataForKey("missing"), std::nullopt);
}

TEST_F(PlistUserDefaultsTest, ReadsForeignValuesOnlyWhenTheyFitTheType)
{
    writeRaw(file, plistDocument("<key>number</key><integer>1</integer>\n"
                                 "<key>mixed</key><array><string>com.a</string><integer>2</integer></array>\n"
                                 "<key>nested</key><array><array><string>x</string></array></array>\n"
                                 "<key>broken</key><string>caf\xC3</string>\n"
                                 "<key>brokenList</key><array><string>ok</string><string>\xFF</string></array>\n"));
    PlistUserDefaults defaults(file);
    EXPECT_EQ(defaults.boolForKey("number"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("number"), std::nullopt);
    EXPECT_EQ(defaults.stringArrayForKey("mixed"), std::nullopt);
    EXPECT_EQ(defaults.stringArrayForKey("nested"), std::nullopt);
    // Text from the file is handed on as valid UTF-8.
    EXPECT_EQ(defaults.stringForKey("broken"), "caf\uFFFD");
    EXPECT_EQ(defaults.stringArrayForKey("brokenList"), (std::vector<std::string>{"ok", "\uFFFD"}));
}

TEST_F(PlistUserDefaultsTest, KeepsUnknownValuesWhenTheFileIsRewritten)
{
    writeRaw(file, plistDocument("<key>count</key><integer>42</integer>\n"
                                 "<key>ratio</key><real>1.5</real>\n"
                                 "<key>when</key><date>2024-05-06T07:08:09Z</date>\n"
                                 "<key>window</key><dict><key>x</key><integer>3</integer>"
                                 "<key>tags</key><array><string>a</string><true/></array></dict>\n"
                                 "<key>name</key><string>kept</string>\n"));
    {
        PlistUserDefaults defaults(file);
        defaults.setBool("suggestionsEnabled", false);
        defaults.removeObject("name");
    }
    const std::string rewritten = readRaw(file);
    EXPECT_THAT(rewritten, HasSubstr("<integer>42</integer>"));
    EXPECT_THAT(rewritten, HasSubstr("<real>1.5"));
    EXPECT_THAT(rewritten, HasSubstr("<date>2024-05-06T07:08:09Z</date>"));
    EXPECT_THAT(rewritten, HasSubstr("<key>tags</key>"));
    EXPECT_THAT(rewritten, HasSubstr("<integer>3</integer>"));

    PlistUserDefaults reloaded(file);
    EXPECT_TRUE(reloaded.hasObject("window"));
    EXPECT_FALSE(reloaded.hasObject("name"));
    EXPECT_EQ(reloaded.boolForKey("suggestionsEnabled"), false);
}

TEST_F(PlistUserDefaultsTest, DamagedFileReadsAsEmptyAndIsSetAsideAtTheNextWrite)
{
    // A binary property list: { suggestionsEnabled = true }. Not read: see plist_user_defaults.cpp.
    const std::string binary = std::string("bplist00\xD1\x01\x02\x5F\x10\x12suggestionsEnabled\x09\x08\x0B\x20", 36) +
                               std::string(6, '\0') + std::string("\x01\x01", 2) + std::string(7, '\0') + "\x03" +
                               std::string(8, '\0') + std::string(7, '\0') + "\x21";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"not a property list", "suggestionsEnabled = YES"},
        {"cut short", plistDocument("<key>suggestionsEnabled</key><true/>").substr(0, 70)},
        {"root is no dictionary", "<plist version=\"1.0\"><array><true/></array></plist>"},
        {"binary", binary},
        {"nested past any settings", plistDocument("<key>suggestionsEnabled</key><true/><key>deep</key>" + nestedArrays(300))},
        {"nested to exhaust the stack", plistDocument("<key>suggestionsEnabled</key><true/><key>deep</key>" + nestedArrays(100000))},
        {"opened and never closed", plistDocument("<key>suggestionsEnabled</key><true/><key>deep</key>") +
                                        std::string(20, '\n') + repeated("<array>", 200000)},
        {"dictionaries never closed", repeated("<dict>", 200000)},
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        fs::remove_all(file.parent_path());
        writeRaw(file, damaged.content);
        {
            PlistUserDefaults defaults(file);
            EXPECT_FALSE(defaults.hasObject("suggestionsEnabled"));
            EXPECT_EQ(readRaw(file), damaged.content) << "reading alone must not touch the file";
            defaults.setStringArray("excludedBundleIDs", {"com.a"});
        }
        PlistUserDefaults reloaded(file);
        EXPECT_EQ(reloaded.stringArrayForKey("excludedBundleIDs"), std::vector<std::string>{"com.a"});
        EXPECT_FALSE(reloaded.hasObject("suggestionsEnabled"));
        const fs::path setAside = fs::path(file) += ".damaged";
        EXPECT_EQ(readRaw(setAside), damaged.content) << "nothing that was in the file is lost";
        EXPECT_EQ(permissionsOf(setAside), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(PlistUserDefaultsTest, FileClaimingATerabyteIsDamagedNotAllocated)
{
    writeRaw(file, plistDocument("<key>on</key><true/>"));
    fs::resize_file(file, std::uintmax_t{1} << 40);  // sparse: takes no room
    PlistUserDefaults defaults(file);
    EXPECT_FALSE(defaults.hasObject("on"));
    defaults.setBool("on", false);
    EXPECT_EQ(fs::file_size(fs::path(file) += ".damaged"), std::uintmax_t{1} << 40);
}

TEST_F(PlistUserDefaultsTest, StringHoldingANulByteReadsAsNoString)
{
    const std::string nul(1, '\0');
    writeRaw(file, plistDocument("<key>name</key><string>a" + nul + "b</string>" +
                                 "<key>list</key><array><string>ok</string><string>x" + nul + "</string></array>" +
                                 "<key>fine</key><string>fine</string>"));
    PlistUserDefaults defaults(file);
    EXPECT_TRUE(defaults.hasObject("name"));
    EXPECT_EQ(defaults.stringForKey("name"), std::nullopt);
    EXPECT_EQ(defaults.stringArrayForKey("list"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("fine"), "fine");
    defaults.setBool("on", true);  // the tree with the odd string is written out whole
    PlistUserDefaults reloaded(file);
    EXPECT_EQ(reloaded.boolForKey("on"), true);
    EXPECT_EQ(reloaded.stringForKey("fine"), "fine");
}

TEST_F(PlistUserDefaultsTest, NestingThatSettingsCanHaveIsRead)
{
    writeRaw(file, plistDocument("<key>deep</key>" + nestedArrays(200) + "<key>on</key><true/>"));
    PlistUserDefaults defaults(file);
    EXPECT_TRUE(defaults.hasObject("deep"));
    EXPECT_EQ(defaults.boolForKey("on"), true);
}

TEST_F(PlistUserDefaultsTest, EveryCutOfAFileReadsWithoutHarm)
{
    {
        PlistUserDefaults defaults(file);
        defaults.setBool("suggestionsEnabled", true);
        defaults.setData("historyShortcut", bytes(R"({"keyCode":9})"));
        defaults.setStringArray("excludedBundleIDs", {"com.a", "com.b"});
    }
    const std::string whole = readRaw(file);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        writeRaw(file, whole.substr(0, length));
        PlistUserDefaults defaults(file);
        if (defaults.hasObject("suggestionsEnabled")) {
            EXPECT_EQ(defaults.boolForKey("suggestionsEnabled"), true) << length;
        }
    }
}

TEST_F(PlistUserDefaultsTest, WritesAtomicallyIntoAPrivateFolder)
{
    const fs::path nested = dir.path() / "config" / "nimbra" / "app.nimbra.Nimbra.plist";
    PlistUserDefaults defaults(nested);
    EXPECT_FALSE(fs::exists(nested.parent_path())) << "nothing is written until a value changes";

    defaults.setBool("suggestionsEnabled", true);
    EXPECT_EQ(permissionsOf(dir.path() / "config"), fs::perms::owner_all);
    EXPECT_EQ(permissionsOf(nested.parent_path()), fs::perms::owner_all);
    EXPECT_EQ(permissionsOf(nested), fs::perms::owner_read | fs::perms::owner_write);

    defaults.setBool("suggestionsEnabled", false);
    std::vector<fs::path> entries{fs::directory_iterator(nested.parent_path()), fs::directory_iterator()};
    EXPECT_EQ(entries, std::vector<fs::path>{nested}) << "no temporary file stays behind";
}

TEST_F(PlistUserDefaultsTest, FailedWriteKeepsTheValuesInMemory)
{
    writeRaw(dir.path() / "occupied", "a file where the folder should be");
    const fs::path blocked = dir.path() / "occupied" / "app.nimbra.Nimbra.plist";
    PlistUserDefaults defaults(blocked);
    defaults.setBool("suggestionsEnabled", false);
    defaults.setStringArray("excludedBundleIDs", {"com.a"});
    EXPECT_EQ(defaults.boolForKey("suggestionsEnabled"), false);
    EXPECT_EQ(defaults.stringArrayForKey("excludedBundleIDs"), std::vector<std::string>{"com.a"});

    PlistUserDefaults memoryOnly(std::nullopt);
    memoryOnly.setData("historyShortcut", bytes("{}"));
    EXPECT_EQ(memoryOnly.dataForKey("historyShortcut"), bytes("{}"));
}

class FileUserDefaultsSuitesTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path folder = dir.path() / "nimbra";
    FileUserDefaultsSuites suites{folder, "app.nimbra.Nimbra"};
};

TEST_F(FileUserDefaultsSuitesTest, StandardAndGroupDefaultsAreTwoFiles)
{
    auto standard = suites.standard();
    EXPECT_EQ(suites.standard(), standard);
    auto group = suites.suite("group.app.nimbra.Nimbra");
    ASSERT_TRUE(group.has_value());
    ASSERT_NE(*group, nullptr);

    standard->setBool("suggestionsEnabled", false);
    (*group)->setStringArray("shared", {"x"});
    EXPECT_FALSE((*group)->hasObject("suggestionsEnabled"));
    EXPECT_FALSE(standard->hasObject("shared"));

    EXPECT_EQ(PlistUserDefaults(folder / "app.nimbra.Nimbra.plist").boolForKey("suggestionsEnabled"), false);
    EXPECT_EQ(PlistUserDefaults(folder / "group.app.nimbra.Nimbra.plist").stringArrayForKey("shared"),
              std::vector<std::string>{"x"});
}

TEST_F(FileUserDefaultsSuitesTest, HoldersOfOneSuiteSeeEachOthersChanges)
{
    auto first = *suites.suite("group.app.nimbra.Nimbra");
    auto second = *suites.suite("group.app.nimbra.Nimbra");
    first->setBool("a", true);
    second->setBool("b", true);
    EXPECT_EQ(first->boolForKey("b"), true);

    first.reset();
    second.reset();
    auto later = *suites.suite("group.app.nimbra.Nimbra");
    EXPECT_EQ(later->boolForKey("a"), true);
    EXPECT_EQ(later->boolForKey("b"), true);
}

TEST_F(FileUserDefaultsSuitesTest, SuiteThatCannotBeMade)
{
    for (std::string name : {std::string("app.nimbra.Nimbra"), std::string(""), std::string("."), std::string(".."),
                             std::string("a/b"), std::string("../escape"), std::string("nul\0name", 8),
                             std::string(300, 'g')}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(suites.suite(name).has_value());
    }
    EXPECT_FALSE(fs::exists(dir.path() / "escape.plist"));

    FileUserDefaultsSuites homeless(std::nullopt, "app.nimbra.Nimbra");
    EXPECT_FALSE(homeless.suite("group.app.nimbra.Nimbra").has_value());
    homeless.standard()->setBool("suggestionsEnabled", false);
    EXPECT_EQ(homeless.standard()->boolForKey("suggestionsEnabled"), false);
}

TEST(XdgGroupContainers, MakesTheGroupsFolderUnderTheDataHome)
{
    TempDir dir;
    XdgGroupContainers containers(dir.path() / "share");
    const fs::path expected = dir.path() / "share" / "group.app.nimbra.Nimbra";
    EXPECT_EQ(containers.containerURL("group.app.nimbra.Nimbra"), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(permissionsOf(expected), fs::perms::owner_all);
    EXPECT_EQ(containers.containerURL("group.app.nimbra.Nimbra"), expected);
}

TEST(XdgGroupContainers, GivesNoContainerWhereNoneCanBeHad)
{
    TempDir dir;
    EXPECT_EQ(XdgGroupContainers(std::nullopt).containerURL("group.app.nimbra.Nimbra"), std::nullopt);

    writeRaw(dir.path() / "group.app.nimbra.Nimbra", "a file, not a folder");
    XdgGroupContainers containers(dir.path());
    for (const char* identifier : {"group.app.nimbra.Nimbra", "", "..", "../outside", "a/b"}) {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(containers.containerURL(identifier), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside"));
}

// Sets the three variables for one case and puts them back afterwards.
class XdgDirsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : names)
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
    }
    void TearDown() override
    {
        for (const char* name : names)
            ::unsetenv(name);
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    static void set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    static constexpr const char* names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(XdgDirsTest, FollowsTheBaseDirectoryRules)
{
    using platform::files::XdgDirs::configHome;
    using platform::files::XdgDirs::dataHome;
    const struct {
        const char* config;
        const char* data;
        const char* home;
        std::optional<fs::path> expectedConfig;
        std::optional<fs::path> expectedData;
    } cases[] = {
        {"/x/config", "/x/data", "/home/u", fs::path("/x/config"), fs::path("/x/data")},
        {nullptr, nullptr, "/home/u", fs::path("/home/u/.config"), fs::path("/home/u/.local/share")},
        {"", "relative/data", "/home/u", fs::path("/home/u/.config"), fs::path("/home/u/.local/share")},
        {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
        {nullptr, nullptr, "relative", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        set("XDG_CONFIG_HOME", c.config);
        set("XDG_DATA_HOME", c.data);
        set("HOME", c.home);
        SCOPED_TRACE(c.home ? c.home : "(no HOME)");
        EXPECT_EQ(configHome(), c.expectedConfig);
        EXPECT_EQ(dataHome(), c.expectedData);
    }
    set("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(FileUserDefaultsSuites::userFolder(), fs::path("/x/config/nimbra"));
}

}  // namespace
