#include <gmock/gmock.h>

#include <span>
#include <thread>

#include "backends.h"
#include "platform/qt/image_codec.h"

using namespace platform;
using ::testing::ElementsAre;

namespace contract {
namespace {

template <class Backend>
class PasteboardContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(PasteboardContract, Backends, BackendNames);

Image redDot()
{
    return Image{1, 1, {255, 0, 0, 255}};
}

TYPED_TEST(PasteboardContract, EveryWriteRaisesTheCountAndReadsBack)
{
    Pasteboard& pasteboard = this->backend().pasteboard();
    auto count = pasteboard.changeCount();
    EXPECT_GT(pasteboard.clearContents(), count);
    count = pasteboard.changeCount();
    EXPECT_TRUE(pasteboard.setString("二行の\nテキスト"));
    EXPECT_GT(pasteboard.changeCount(), count);
    EXPECT_EQ(pasteboard.string(), "二行の\nテキスト");
    EXPECT_THAT(pasteboard.types(), ElementsAre(std::string(PasteboardType::string)));

    count = pasteboard.changeCount();
    EXPECT_GT(pasteboard.declareTypes({std::string(PasteboardType::png), std::string(PasteboardType::tiff)}), count);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    const Bytes png = *ImageCodec::encodePNG(redDot());
    count = pasteboard.changeCount();
    EXPECT_TRUE(pasteboard.setData(png, PasteboardType::png));
    EXPECT_GT(pasteboard.changeCount(), count);
    EXPECT_THAT(pasteboard.types(), ElementsAre(std::string(PasteboardType::png), std::string(PasteboardType::tiff)));
    EXPECT_EQ(pasteboard.data(PasteboardType::png), png);
    EXPECT_EQ(pasteboard.readImage(), redDot());

    // Read in pieces, on a thread of its own, the same bytes come over; an absent type gives
    // nothing.
    Bytes gathered;
    const auto gather = [&](std::span<const std::uint8_t> piece) {
        gathered.insert(gathered.end(), piece.begin(), piece.end());
        return true;
    };
    const auto pieces = pasteboard.dataPieces(PasteboardType::png);
    bool whole = false;
    std::thread([&] { whole = pieces(gather); }).join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(gathered, png);
    gathered.clear();
    EXPECT_FALSE(pasteboard.dataPieces(PasteboardType::jpeg)(gather));
    EXPECT_TRUE(gathered.empty());
}

TYPED_TEST(PasteboardContract, ImagesOfAnySupportedTypeDecodeAndBadOnesGiveNothing)
{
    Pasteboard& pasteboard = this->backend().pasteboard();
    pasteboard.clearContents();
    pasteboard.setData({'n', 'o', 'p', 'e'}, PasteboardType::png);
    EXPECT_EQ(pasteboard.readImage(), std::nullopt);
    // A damaged first representation does not hide a good one after it.
    pasteboard.setData(*ImageCodec::encodeTIFF(redDot()), PasteboardType::tiff);
    EXPECT_EQ(pasteboard.readImage(), redDot());

    pasteboard.clearContents();
    pasteboard.setString("just text");
    EXPECT_EQ(pasteboard.readImage(), std::nullopt);
}

TYPED_TEST(PasteboardContract, TextFromOthersArrivesAsValidUtf8)
{
    auto& backend = this->backend();
    const auto pid = backend.launchPeer("com.example.Peer", {{.value = "from the peer"}});
    backend.clickPeerField(pid, 0);
    const auto count = backend.pasteboard().changeCount();
    backend.pressKey(KeyCodes::a, EventFlags::command);
    backend.pressKey(KeyCodes::c, EventFlags::command);
    EXPECT_GT(backend.pasteboard().changeCount(), count);
    EXPECT_EQ(backend.pasteboard().string(), "from the peer");

    backend.pasteboard().clearContents();
    backend.pasteboard().setData({'o', 'k', 0xFF, 0xFE}, PasteboardType::string);
    EXPECT_EQ(backend.pasteboard().string(), "ok\uFFFD\uFFFD");
}

// Where the pasteboard tells of changes, it tells of every one that raises the count: another
// program's copy and this program's own write; once cancelled, of none. Where it cannot tell,
// the count is polled and nothing here applies.
TYPED_TEST(PasteboardContract, ChangesAreToldWhereThePasteboardTellsOfThem)
{
    auto& backend = this->backend();
    Pasteboard& pasteboard = backend.pasteboard();
    int told = 0;
    auto changes = pasteboard.observeChanges([&] { ++told; });
    if (!changes)
        GTEST_SKIP() << "this pasteboard tells of no changes";
    const auto pid = backend.launchPeer("com.example.Peer", {{.value = "copied by the peer"}});
    backend.clickPeerField(pid, 0);
    backend.settle();
    told = 0;
    auto count = pasteboard.changeCount();
    backend.pressKey(KeyCodes::a, EventFlags::command);
    backend.pressKey(KeyCodes::c, EventFlags::command);
    backend.settle();
    EXPECT_GT(told, 0);
    EXPECT_GT(pasteboard.changeCount(), count);

    told = 0;
    count = pasteboard.changeCount();
    pasteboard.clearContents();
    pasteboard.setString("written here");
    EXPECT_EQ(told, 0) << "told on the main loop, after the write";
    EXPECT_TRUE(backend.waitUntil([&] { return told > 0; }));
    EXPECT_GT(pasteboard.changeCount(), count);

    changes->cancel();
    told = 0;
    pasteboard.clearContents();
    pasteboard.setString("written again");
    backend.settle();
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace contract
