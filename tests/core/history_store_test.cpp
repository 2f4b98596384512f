#include "ravix/history_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/support/clips.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "platform/sim/sim_scheduler.h"

using namespace ravix;
using testsupport::Bytes;
using testsupport::imageClip;
using testsupport::png;
using testsupport::readFile;
using testsupport::textClip;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

std::string fileNameFor(const Bytes& bytes)
{
    return HistoryStore::imageHash(bytes)->substr(0, 16) + ".png";
}

unsigned mode(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    // A folder that does not exist yet, so the store has to create it.
    fs::path base() const { return folder.path() / "Ravix"; }
    fs::path historyFile() const { return base() / "history.json"; }
    fs::path imageFile(const std::string& name) const { return base() / "images" / name; }

    std::unique_ptr<HistoryStore> open()
    {
        auto store = std::make_unique<HistoryStore>(base(), [this] { return scheduler.now(); });
        HistoryStore* s = store.get();
        // Every callback must see the list already on disk.
        auto checkSaved = [this, s] {
            if (readFile(s->fileURL()) != ClipJson::encodeList(s->items()))
                savedBeforeEveryCallback = false;
        };
        s->onLocalUpsert = [this, checkSaved](const ClipItem& clip) {
            checkSaved();
            upserts.push_back(clip);
            events.push_back("upsert " + clip.text);
        };
        s->onLocalDelete = [this, checkSaved](const std::vector<ClipItem>& clips) {
            checkSaved();
            std::string event = "delete";
            for (const ClipItem& clip : clips)
                event += " " + clip.text;
            events.push_back(event);
        };
        s->onChange = [this, checkSaved] {
            checkSaved();
            events.push_back("change");
        };
        return store;
    }

    void writeHistory(const std::vector<ClipItem>& clips) { writeHistory(ClipJson::encodeList(clips)); }
    void writeHistory(std::string_view document)
    {
        fs::create_directories(base());
        writeFile(historyFile(), document);
    }

    // Adds "t0", "t1", ... one second apart.
    void addTexts(HistoryStore& store, int count)
    {
        for (int i = 0; i < count; ++i) {
            scheduler.advance(1);
            store.add("t" + std::to_string(i));
        }
    }

    static std::vector<std::string> texts(const HistoryStore& store) { return testsupport::texts(store.items()); }

    testsupport::TempFolder folder;
    platform::sim::SimScheduler scheduler;
    std::vector<std::string> events;
    std::vector<ClipItem> upserts;
    bool savedBeforeEveryCallback = true;
};

// --- local adds -----------------------------------------------------------------------------

TEST_F(HistoryStoreTest, AddingAHeldTextMovesItAndKeepsItsIdentity)
{
    // The stored kind is not what the detector would say, so a re-classification would show.
    ClipItem held = textClip("hello", 100, ClipKind::number);
    held.sourceAppName = "Mail";
    held.sourceBundleID = "com.example.mail";
    held.deviceName = "desk";
    const ClipItem newer = textClip("newer", 200);
    writeHistory({newer, held});
    auto store = open();

    store->add("hello", {"Notes", "com.example.notes", "laptop"});

    ASSERT_EQ(texts(*store), (std::vector<std::string>{"hello", "newer"}));
    ClipItem expected = held;
    expected.date = scheduler.now();
    EXPECT_EQ(store->items()[0], expected);
    EXPECT_EQ(events, (std::vector<std::string>{"upsert hello", "change"}));
    ASSERT_EQ(upserts.size(), 1u);
    EXPECT_EQ(upserts[0].id, held.id);

    // Adding the newest text again keeps the order but still dates, saves and reports it.
    events.clear();
    scheduler.advance(5);
    store->add("hello");
    EXPECT_EQ(texts(*store), (std::vector<std::string>{"hello", "newer"}));
    EXPECT_EQ(store->items()[0].date, scheduler.now());
    EXPECT_EQ(events, (std::vector<std::string>{"upsert hello", "change"}));
    EXPECT_TRUE(savedBeforeEveryCallback);
}

TEST_F(HistoryStoreTest, NewTextsAreClassifiedAndMatchedCanonically)
{
    auto store = open();
    store->add("  a@example.com\n", {"Mail", "com.example.mail", "desk"});
    const ClipItem& clip = store->items()[0];
    EXPECT_EQ(clip.text, "  a@example.com\n");  // kept exactly as copied
    EXPECT_EQ(clip.kind, ClipKind::email);
    EXPECT_EQ(clip.sourceAppName, "Mail");
    EXPECT_EQ(clip.sourceBundleID, "com.example.mail");
    EXPECT_EQ(clip.deviceName, "desk");
    EXPECT_FALSE(clip.imageFile);
    EXPECT_FALSE(clip.imageHash);

    // A decomposed é is the same text as the composed one already held.
    store->add("caf\u00e9");
    store->add("cafe\u0301");
    EXPECT_EQ(texts(*store), (std::vector<std::string>{"caf\u00e9", "  a@example.com\n"}));

    // An image clip never matches a text, even its own.
    store->addImage(png("a"), 2.9, 3.5);
    store->add("画像 2×3");
    ASSERT_EQ(store->items().size(), 4u);
    EXPECT_EQ(store->items()[0].kind, ClipKind::text);
    EXPECT_EQ(store->items()[1].kind, ClipKind::image);
}

TEST_F(HistoryStoreTest, EleventhAddTrimsTheOldestClipAndItsImageFile)
{
    auto store = open();
    const Bytes bytes = png("oldest");
    store->addImage(bytes, 1280, 720, {"Preview", "com.example.preview"});
    const ClipItem image = store->items()[0];
    EXPECT_EQ(image.text, "画像 1280×720");
    EXPECT_EQ(image.kind, ClipKind::image);
    EXPECT_EQ(image.imageHash, HistoryStore::imageHash(bytes));
    EXPECT_EQ(image.imageFile, fileNameFor(bytes));
    EXPECT_FALSE(image.deviceName);
    EXPECT_EQ(store->imageData(image), bytes);

    addTexts(*store, 9);
    ASSERT_EQ(store->items().size(), 10u);
    events.clear();

    scheduler.advance(1);
    store->add("eleventh");

    ASSERT_EQ(store->items().size(), 10u);
    EXPECT_EQ(store->items()[0].text, "eleventh");
    EXPECT_EQ(store->items()[9].text, "t0");
    EXPECT_FALSE(fs::exists(imageFile(*image.imageFile)));
    EXPECT_EQ(events, (std::vector<std::string>{"upsert eleventh", "delete 画像 1280×720", "change"}));
    EXPECT_TRUE(savedBeforeEveryCallback);
}

TEST_F(HistoryStoreTest, SamePngTwiceGivesOneClipAndNoSecondWrite)
{
    auto store = open();
    const Bytes bytes = png("same");
    store->addImage(bytes, 10, 10);
    const ClipItem first = store->items()[0];
    scheduler.advance(1);
    store->add("between");
    // The move must not write the file again, even though it has gone missing.
    fs::remove(imageFile(*first.imageFile));
    events.clear();

    scheduler.advance(1);
    store->addImage(bytes, 20, 20, {"Other", "com.example.other"});

    ASSERT_EQ(store->items().size(), 2u);
    ClipItem expected = first;
    expected.date = scheduler.now();
    EXPECT_EQ(store->items()[0], expected);
    EXPECT_FALSE(fs::exists(imageFile(*first.imageFile)));
    EXPECT_EQ(store->imageData(store->items()[0]), std::nullopt);
    EXPECT_EQ(events, (std::vector<std::string>{"upsert 画像 10×10", "change"}));
}

TEST_F(HistoryStoreTest, ImageWrittenAheadIsListedLikeAnyOtherAndWrittenAgainIfItWentMeanwhile)
{
    auto store = open();
    const Bytes bytes = png("ahead");
    const auto hash = HistoryStore::writeImageFile(store->imagesDir(), bytes);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash, HistoryStore::imageHash(bytes));
    EXPECT_TRUE(events.empty());

    store->addWrittenImage(*hash, bytes, 30, 20, {"Viewer", "com.example.viewer"});
    ASSERT_EQ(store->items().size(), 1u);
    const ClipItem clip = store->items()[0];
    EXPECT_EQ(clip.text, "画像 30×20");
    EXPECT_EQ(clip.imageHash, hash);
    EXPECT_EQ(clip.sourceBundleID, "com.example.viewer");
    EXPECT_EQ(store->imageData(clip), bytes);
    EXPECT_EQ(events, (std::vector<std::string>{"upsert 画像 30×20", "change"}));

    // Copied again while the history is cleared: the clear takes the file that was just
    // written, so listing the copy writes it once more.
    ASSERT_TRUE(HistoryStore::writeImageFile(store->imagesDir(), bytes));
    store->clear();
    store->addWrittenImage(*hash, bytes, 30, 20);
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->imageData(store->items()[0]), bytes);

    EXPECT_EQ(HistoryStore::writeImageFile(base() / "no such folder", bytes), std::nullopt);
}

TEST_F(HistoryStoreTest, ImageThatCannotBeWrittenIsNotAdded)
{
    // "images" is a plain file, so no PNG can be written into it.
    fs::create_directories(base());
    writeFile(base() / "images", "not a folder");
    auto store = open();

    store->addImage(png("lost"), 1, 1);

    EXPECT_TRUE(store->items().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(historyFile()));
}

TEST_F(HistoryStoreTest, ImageHashIsLowerCaseSha256)
{
    const std::string abc = "abc";
    EXPECT_EQ(HistoryStore::imageHash(Bytes(abc.begin(), abc.end())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// --- fetched clips --------------------------------------------------------------------------

TEST_F(HistoryStoreTest, FetchedClipOlderThanAFullHistoryIsTrimmedAtOnce)
{
    auto store = open();
    addTexts(*store, 10);
    events.clear();
    const Bytes bytes = png("remote");
    const ClipItem fetched = imageClip(bytes, scheduler.now() - 100);

    store->applyRemote(fetched, bytes);

    ASSERT_EQ(store->items().size(), 10u);
    EXPECT_EQ(store->items()[9].text, "t0");
    EXPECT_FALSE(fs::exists(imageFile(fileNameFor(bytes))));
    EXPECT_EQ(events, (std::vector<std::string>{"delete 画像 1×1", "change"}));
    EXPECT_EQ(upserts.size(), 10u);  // only the local adds
    EXPECT_TRUE(savedBeforeEveryCallback);
}

TEST_F(HistoryStoreTest, FetchedClipsAreSortedStablyByDate)
{
    writeHistory({textClip("a", 10), textClip("b", 5)});
    auto store = open();

    store->applyRemote(textClip("same as a", 10), std::nullopt);
    store->applyRemote(textClip("same as b", 5), std::nullopt);
    store->applyRemote(textClip("newest", 20), std::nullopt);

    EXPECT_EQ(texts(*store), (std::vector<std::string>{"newest", "a", "same as a", "b", "same as b"}));
    EXPECT_EQ(events, (std::vector<std::string>{"change", "change", "change"}));
}

TEST_F(HistoryStoreTest, FetchedClipReplacesClipsWithItsIdOrContentSilently)
{
    const Bytes bytes = png("shared");
    const ClipItem a = textClip("a", 30);
    const ClipItem b = textClip("b", 20);
    const ClipItem image = imageClip(bytes, 10);
    const ClipItem imageText = textClip("画像 1×1", 5);
    writeHistory({a, b, image, imageText});
    fs::create_directories(base() / "images");
    writeFile(imageFile(*image.imageFile), "old bytes");
    auto store = open();

    ClipItem sameId = textClip("a, edited elsewhere", 1);
    sameId.id = a.id;
    store->applyRemote(sameId, std::nullopt);
    store->applyRemote(textClip("b", 25), std::nullopt);
    // An image fetched with the local image's hash replaces it and takes over its file.
    ClipItem sameImage = imageClip(bytes, 15);
    store->applyRemote(sameImage, bytes);

    ASSERT_EQ(store->items().size(), 4u);
    EXPECT_EQ(texts(*store), (std::vector<std::string>{"b", "画像 1×1", "画像 1×1", "a, edited elsewhere"}));
    EXPECT_NE(store->items()[0].id, b.id);
    EXPECT_EQ(store->items()[1].id, sameImage.id);
    EXPECT_EQ(store->items()[2].id, imageText.id);  // a text is never the same content as an image
    EXPECT_EQ(store->imageData(store->items()[1]), bytes);
    EXPECT_EQ(events, (std::vector<std::string>{"change", "change", "change"}));
}

TEST_F(HistoryStoreTest, FetchedImageFileIsNamedAfterAUsableHashOrElseTheBytes)
{
    const Bytes bytes = png("fetched");
    struct Case {
        std::optional<std::string> carriedHash;
        std::string fileName;
    } cases[] = {
        {"ABCDEF0123456789abcdef", "ABCDEF0123456789.png"},
        {"not-a-hash-0123456789", fileNameFor(bytes)},
        {std::nullopt, fileNameFor(bytes)},
        {"", fileNameFor(bytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carriedHash.value_or("(none)"));
        testsupport::TempFolder own;
        HistoryStore store(own.path(), [this] { return scheduler.now(); });
        ClipItem fetched = textClip("画像 1×1", 1, ClipKind::image);
        fetched.imageHash = c.carriedHash;

        store.applyRemote(fetched, bytes);

        ASSERT_EQ(store.items().size(), 1u);
        EXPECT_EQ(store.items()[0].imageFile, c.fileName);
        EXPECT_EQ(store.items()[0].imageHash, c.carriedHash);
        EXPECT_EQ(store.imageData(store.items()[0]), bytes);
    }

    // Without bytes the clip keeps whatever file name it came with.
    testsupport::TempFolder own;
    HistoryStore store(own.path(), [this] { return scheduler.now(); });
    store.applyRemote(textClip("画像 1×1", 1, ClipKind::image), std::nullopt);
    EXPECT_FALSE(store.items()[0].imageFile);
}

TEST_F(HistoryStoreTest, ImageFileStaysWhileAnotherClipNamesIt)
{
    // A fetched image whose carried hash is unusable is named after its bytes, which is the
    // file of the local clip with those bytes. Trimming the fetched clip must not take the
    // local clip's image with it.
    auto store = open();
    const Bytes bytes = png("twice");
    store->addImage(bytes, 4, 4);
    const ClipItem local = store->items()[0];
    addTexts(*store, 9);
    ClipItem fetched = textClip("画像 4×4", scheduler.now() - 1000, ClipKind::image);
    fetched.imageHash = "damaged";

    store->applyRemote(fetched, bytes);

    ASSERT_EQ(store->items().size(), 10u);
    EXPECT_EQ(store->items()[9].id, local.id);
    EXPECT_EQ(store->imageData(local), bytes);

    store->deleteClip(local.id);
    EXPECT_FALSE(fs::exists(imageFile(*local.imageFile)));
}

// --- removing -------------------------------------------------------------------------------

TEST_F(HistoryStoreTest, DeletingReportsOnlyLocalDeletions)
{
    struct Case {
        bool local;
        std::vector<std::string> events;
    } cases[] = {
        {true, {"delete 画像 1×1", "change"}},
        {false, {"change"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local ? "delete" : "applyRemoteDelete");
        events.clear();
        fs::remove_all(base());
        auto store = open();
        const Bytes bytes = png("gone");
        store->addImage(bytes, 1, 1);
        store->add("stays");
        const ClipItem image = store->items()[1];
        events.clear();

        c.local ? store->deleteClip(image.id) : store->applyRemoteDelete(image.id);

        EXPECT_EQ(texts(*store), std::vector<std::string>{"stays"});
        EXPECT_FALSE(fs::exists(imageFile(*image.imageFile)));
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(savedBeforeEveryCallback);
    }
}

TEST_F(HistoryStoreTest, DeletingAnUnknownIdChangesNothing)
{
    // Spaced out, so any save (which writes compact JSON) would show.
    const ClipItem clip = textClip("kept", 1);
    const std::string spaced = ClipJson::toJson(clip).dump(2);
    writeHistory("[" + spaced + "]");
    auto store = open();

    store->deleteClip(Uuid::random());
    store->applyRemoteDelete(Uuid::random());

    EXPECT_EQ(store->items(), std::vector<ClipItem>{clip});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(readFile(historyFile()), "[" + spaced + "]");
}

TEST_F(HistoryStoreTest, ClearDeletesNamedFilesAndAlwaysReports)
{
    auto store = open();
    store->clear();
    EXPECT_EQ(readFile(historyFile()), "[]");
    EXPECT_EQ(events, (std::vector<std::string>{"delete", "change"}));

    const Bytes bytes = png("cleared");
    store->addImage(bytes, 1, 1);
    store->add("text");
    writeFile(imageFile("stray.png"), "no clip names this");
    events.clear();

    store->clear();

    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(readFile(historyFile()), "[]");
    EXPECT_FALSE(fs::exists(imageFile(fileNameFor(bytes))));
    EXPECT_TRUE(fs::exists(imageFile("stray.png")));
    EXPECT_EQ(events, (std::vector<std::string>{"delete text 画像 1×1", "change"}));
}

TEST_F(HistoryStoreTest, ImageFileNamesCannotLeaveTheImageFolder)
{
    ClipItem escaping = textClip("画像 1×1", 1, ClipKind::image);
    escaping.imageFile = "../history-victim.txt";
    ClipItem noFile = textClip("plain", 2);
    writeHistory({noFile, escaping});
    writeFile(base() / "history-victim.txt", "must survive");
    auto store = open();

    EXPECT_EQ(store->imageURL(noFile), std::nullopt);
    EXPECT_EQ(store->imageURL(escaping), std::nullopt);
    EXPECT_EQ(store->imageData(escaping), std::nullopt);
    ClipItem named = noFile;
    named.imageFile = "0123456789abcdef.png";
    EXPECT_EQ(store->imageURL(named), base() / "images" / "0123456789abcdef.png");

    store->deleteClip(escaping.id);
    EXPECT_EQ(readFile(base() / "history-victim.txt"), "must survive");
}

// --- the file -------------------------------------------------------------------------------

TEST_F(HistoryStoreTest, LoadingCutsToTenAndRemovesTheOtherImageFiles)
{
    // Dates rise through the file: loading must not sort.
    std::vector<ClipItem> clips;
    for (int i = 0; i < 9; ++i)
        clips.push_back(textClip("t" + std::to_string(i), i));
    const Bytes tenth = png("10"), eleventh = png("11"), twelfth = png("12");
    clips.push_back(imageClip(tenth, 9));
    clips.push_back(imageClip(eleventh, 10));
    clips.push_back(imageClip(twelfth, 11));
    writeHistory(clips);
    fs::create_directories(base() / "images");
    for (const Bytes* bytes : {&tenth, &eleventh, &twelfth})
        writeFile(imageFile(fileNameFor(*bytes)), "image");

    auto store = open();

    EXPECT_EQ(store->items(), std::vector<ClipItem>(clips.begin(), clips.begin() + 10));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(fs::exists(imageFile(fileNameFor(tenth))));
    EXPECT_FALSE(fs::exists(imageFile(fileNameFor(eleventh))));
    EXPECT_FALSE(fs::exists(imageFile(fileNameFor(twelfth))));
}

// What a crash leaves between writing an image and listing its clip, or between saving a
// list and removing the files it dropped, goes at the next start; nothing else does.
TEST_F(HistoryStoreTest, StartRemovesOnlyImageFilesThatNoClipNamesAndThatAreOlderThanIt)
{
    const Bytes listed = png("listed");
    testsupport::TempFolder elsewhere;
    writeFile(elsewhere.path() / "target.png", "not ours");
    auto lay = [&](const std::string& history) {
        fs::remove_all(base());
        writeHistory(history);
        fs::create_directories(base() / "images" / "a folder");
        writeFile(imageFile(fileNameFor(listed)), "listed");
        writeFile(imageFile("0123456789abcdef.png"), "left by a crash");
        writeFile(imageFile("notes.txt"), "left by anyone");
        writeFile(imageFile("being-written.png"), "a capture under way");
        fs::last_write_time(imageFile("being-written.png"), fs::file_time_type::clock::now() + std::chrono::hours(1));
        fs::create_symlink(elsewhere.path() / "target.png", imageFile("link.png"));
    };
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(base() / "images"))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };

    lay(ClipJson::encodeList({textClip("text", 1), imageClip(listed, 2)}));
    open();
    EXPECT_EQ(names(), (std::vector<std::string>{fileNameFor(listed), "a folder", "being-written.png"}));
    EXPECT_EQ(readFile(elsewhere.path() / "target.png"), "not ours");

    // A history that cannot be read may name any of them: all stay.
    lay("[damaged");
    open();
    EXPECT_EQ(names().size(), 6u);
}

TEST_F(HistoryStoreTest, FileThatFailsToLoadIsSetAsideBeforeTheFirstWrite)
{
    const std::string good = ClipJson::encodeList({textClip("a", 1), textClip("b", 2)});
    nlohmann::json badKind = nlohmann::json::parse(good);
    badKind[1]["kind"] = "Email";  // a newer version's kind
    const std::string cases[] = {
        badKind.dump(),
        good.substr(0, good.size() / 2),                       // cut off while being written
        "",                                                    // empty
        "[{\"id\":\"not a uuid\",\"text\":\"a\",\"kind\":\"text\",\"date\":1}]",
        std::string("[\"\xff\xfe\"]"),                         // not UTF-8
        "{\"clips\":[]}",                                      // not an array
        std::string("\0\0\0\0", 4),
        std::string(100000, '['),                              // opened and never closed
        "[" + std::string(20, '{') + std::string(20, '}') + "]",  // deeper than any clip list
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content.substr(0, 80));
        events.clear();
        fs::remove_all(base());
        writeHistory(content);

        auto store = open();
        EXPECT_TRUE(store->items().empty());
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(readFile(historyFile()), content) << "loading alone must not touch the file";

        store->add("x");
        EXPECT_EQ(ClipJson::decodeList(readFile(historyFile())), store->items());
        EXPECT_EQ(readFile(base() / "history.json.damaged"), content);
        EXPECT_EQ(mode(base() / "history.json.damaged"), 0600u);
    }
}

TEST_F(HistoryStoreTest, SetAsideFilesNeverReplaceEachOther)
{
    writeHistory("first damage");
    open()->add("x");
    writeHistory("second damage");
    open()->add("y");
    EXPECT_EQ(readFile(base() / "history.json.damaged"), "first damage");
    EXPECT_EQ(readFile(base() / "history.json.damaged-2"), "second damage");

    // What fails to load on reload() is kept too, and a later good read clears the mark.
    auto store = open();
    writeHistory("third damage");
    store->reload();
    store->add("z");
    EXPECT_EQ(readFile(base() / "history.json.damaged-3"), "third damage");
    store->add("w");
    EXPECT_FALSE(fs::exists(base() / "history.json.damaged-4"));
}

TEST_F(HistoryStoreTest, SomethingElseInTheFilesPlaceIsSetAside)
{
    // A folder: nothing can be read from it or renamed over it.
    fs::create_directories(historyFile() / "inside");
    auto store = open();
    store->add("kept");
    EXPECT_TRUE(fs::is_directory(base() / "history.json.damaged" / "inside"));
    EXPECT_EQ(mode(base() / "history.json.damaged"), 0700u);
    EXPECT_EQ(ClipJson::decodeList(readFile(historyFile())), store->items());

    // A link to a file elsewhere: the link goes aside, its target is never written.
    testsupport::TempFolder elsewhere;
    const fs::path target = elsewhere.path() / "outside.json";
    writeFile(target, "not ours");
    fs::remove(historyFile());
    fs::create_symlink(target, historyFile());
    open()->add("again");
    EXPECT_EQ(readFile(target), "not ours");
    EXPECT_TRUE(fs::is_symlink(base() / "history.json.damaged-2"));
    EXPECT_FALSE(fs::is_symlink(historyFile()));
}

TEST_F(HistoryStoreTest, FileClaimingATerabyteIsDamagedNotAllocated)
{
    writeHistory(ClipJson::encodeList({textClip("a", 1)}));
    fs::resize_file(historyFile(), std::uintmax_t{1} << 40);  // sparse: takes no room
    auto store = open();
    EXPECT_TRUE(store->items().empty());
    store->add("x");
    EXPECT_EQ(fs::file_size(base() / "history.json.damaged"), std::uintmax_t{1} << 40);
}

TEST_F(HistoryStoreTest, WritesSurviveIntoAnotherStore)
{
    auto store = open();
    store->add("first", {"App", "com.example.app", "desk"});
    scheduler.advance(1);
    store->addImage(png("kept"), 3, 4);
    scheduler.advance(1);
    store->add("a\xff" "b");  // ill-formed UTF-8 is repaired on the way in, not only on disk
    ClipItem fetched = textClip("fetched", scheduler.now() - 0.5);
    fetched.deviceName = "phone";
    store->applyRemote(fetched, std::nullopt);
    store->add("gone");
    store->deleteClip(store->items()[0].id);

    auto second = std::make_unique<HistoryStore>(base());
    EXPECT_EQ(second->items(), store->items());
    EXPECT_EQ(store->items()[0].text, "a\uFFFDb");
    EXPECT_EQ(readFile(historyFile()), ClipJson::encodeList(store->items()));

    // reload() takes up what another store wrote, and keeps the list when it cannot read.
    second->add("from the second store");
    events.clear();
    store->reload();
    EXPECT_EQ(store->items(), second->items());
    writeFile(historyFile(), "[");
    store->reload();
    EXPECT_EQ(store->items(), second->items());
    EXPECT_EQ(events, (std::vector<std::string>{"change", "change"}));
}

TEST_F(HistoryStoreTest, FilesArePrivate)
{
    auto store = open();
    store->addImage(png("private"), 1, 1);
    EXPECT_EQ(mode(base()), 0700u);
    EXPECT_EQ(mode(base() / "images"), 0700u);
    EXPECT_EQ(mode(historyFile()), 0600u);
    EXPECT_EQ(mode(imageFile(*store->items()[0].imageFile)), 0600u);
}

TEST_F(HistoryStoreTest, DefaultStoreLivesInRavixUnderTheDataHome)
{
    const fs::path dataHome = folder.path() / "share";  // missing, parents included
    {
        auto store = HistoryStore::makeDefault(dataHome);
        EXPECT_EQ(store->baseURL(), dataHome / "Ravix");
        store->add("kept");
    }
    EXPECT_EQ(mode(dataHome / "Ravix"), 0700u);
    EXPECT_EQ(texts(*HistoryStore::makeDefault(dataHome)), std::vector<std::string>{"kept"});
}

TEST_F(HistoryStoreTest, FailedSaveKeepsTheListAndStillReports)
{
    // A folder that cannot be set aside (every name for it is taken) and cannot be renamed
    // over: the save fails.
    fs::create_directories(historyFile() / "inside");
    for (int n = 1; n <= 100; ++n)
        fs::create_directories(base() / (n == 1 ? std::string("history.json.damaged")
                                                : "history.json.damaged-" + std::to_string(n)));
    auto store = open();

    store->add("kept in memory");

    EXPECT_EQ(texts(*store), std::vector<std::string>{"kept in memory"});
    EXPECT_EQ(events, (std::vector<std::string>{"upsert kept in memory", "change"}));
    EXPECT_TRUE(fs::is_directory(historyFile() / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(base()), fs::directory_iterator()), 102);  // no leftovers
}

TEST_F(HistoryStoreTest, AbsorbedFailuresLeaveATraceWithoutClipText)
{
    testsupport::LogCapture log;
    {
        // A fresh folder is a first start, not a failure.
        auto store = open();
        EXPECT_TRUE(log.lines().empty());
    }
    writeHistory("[damaged");
    fs::create_directories(base() / "images" / fileNameFor(png("blocked")));  // a folder in the image's place
    auto store = open();
    store->addImage(png("blocked"), 1, 1);
    fs::remove(historyFile());
    fs::create_directories(historyFile());
    store->add("secret text");  // the folder that failed to load is set aside
    fs::remove(historyFile());
    fs::create_directories(historyFile());
    store->add("more secret text");

    const auto lines = log.in("nimbra.store");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("history.json is damaged"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(fileNameFor(png("blocked")) + " cannot be written"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("history.json failed to load and is set aside"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("history.json cannot be written"), std::string::npos) << lines[3];
    // A copy that is lost, and a history that from now on lives in memory only, are warnings.
    EXPECT_EQ(log.warningsIn("nimbra.store"), (std::vector<std::string>{lines[1], lines[3]}));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
}

}  // namespace
