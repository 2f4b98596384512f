// The updater on the Linux desktop, with the feed's bytes handed in instead of fetched: a
// feed item signed with the configured Ed25519 key tells the user of a newer version; what
// is unsigned, signed by another key, older, not https or not a feed tells the user nothing
// in the background check and leaves a line in the updater's log.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/contract/linux_backend.h"
#include "platform/linux/linux_desktop.h"
#include "support/run_loop.h"
#include "support/temp_folder.h"

using platform::linux_desktop::LinuxDesktop;

namespace {

// An Ed25519 key pair that signs feed items the way a release does.
class SigningKey {
public:
    SigningKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key_);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string publicKeyBase64() const
    {
        QByteArray raw(32, '\0');
        std::size_t size = 32;
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return raw.toBase64().toStdString();
    }

    std::string signatureBase64(const std::string& version, const std::string& url) const
    {
        const std::string message = "nimbra-update\n" + version + "\n" + url;
        QByteArray signature(64, '\0');
        std::size_t size = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        return signature.toBase64().toStdString();
    }

private:
    EVP_PKEY* key_ = nullptr;
};

std::string item(const std::string& version, const std::string& url, const std::string& signature)
{
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "signature": ")" + signature + R"("})";
}

// The updater's log lines while it lives; the category is silent otherwise.
class UpdaterLog {
public:
    UpdaterLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("nimbra.updater.info=true"));
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (context.category && std::string(context.category) == "nimbra.updater")
                lines().push_back(text.toStdString());
        });
    }
    ~UpdaterLog()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }

    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> collected;
        return collected;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

// The texts of the update messages on screen.
std::vector<std::string> shownMessages()
{
    std::vector<std::string> texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            texts.push_back(box->text().toStdString());
    }
    return texts;
}

class SignedUpdates : public ::testing::Test {
protected:
    static constexpr const char* feedAddress = "https://updates.example.org/nimbra.json";

    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
    }

    void TearDown() override
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(window))
                delete window;
        }
    }

    // The desktop at version 1.4.0 whose updater reads the given feed; started, it checks at once.
    std::unique_ptr<LinuxDesktop> desktopReading(std::string feed, std::string feedURL = feedAddress)
    {
        testsupport::writeFile(folder.path() / "info.plist",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>UpdateFeedURL</key><string>" + feedURL + "</string>"
                               "<key>UpdatePublicKey</key><string>" + key.publicKeyBase64() + "</string>"
                               "</dict></plist>\n");
        auto made = LinuxDesktop::make({
            .informationFile = folder.path() / "info.plist",
            .settingsFolder = folder.path() / "settings",
            .autostartFolder = folder.path() / "autostart",
            .version = "1.4.0",
            .updateNewerVersion = "新しいバージョン %1 があります：%2",
            .fetchUpdateFeedForTesting =
                [this, feed](const std::string& address, auto done) {
                    fetched.push_back(address);
                    done(feed);
                },
            .firstUpdateCheckDelay = std::chrono::milliseconds(0),
        });
        return std::move(std::get<std::unique_ptr<LinuxDesktop>>(made));
    }

    // Starts the updater and runs the loop until its first check has fetched the feed.
    void runFirstCheck(LinuxDesktop& desktop)
    {
        ASSERT_NE(desktop.updater(), nullptr);
        desktop.updater()->startUpdater();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !fetched.empty(); }));
        QCoreApplication::processEvents();
    }

    testsupport::TempFolder folder;
    SigningKey key;
    std::vector<std::string> fetched;
};

TEST_F(SignedUpdates, ASignedNewerVersionIsToldToTheUser)
{
    const std::string url = "https://updates.example.org/nimbra-1.5.0.tar.xz";
    auto desktop = desktopReading(item("1.5.0", url, key.signatureBase64("1.5.0", url)));
    runFirstCheck(*desktop);
    EXPECT_EQ(fetched, std::vector<std::string>{feedAddress});
    EXPECT_EQ(shownMessages(), std::vector<std::string>{"新しいバージョン 1.5.0 があります：" + url});
}

TEST_F(SignedUpdates, AnythingElseTellsNothingAndLeavesALogLine)
{
    const std::string url = "https://updates.example.org/nimbra-1.5.0.tar.xz";
    const std::string plainURL = "http://updates.example.org/nimbra-1.5.0.tar.xz";
    const SigningKey stranger;
    struct Case {
        const char* what;
        std::string feed;
    };
    const Case cases[] = {
        {"signed by another key", item("1.5.0", url, stranger.signatureBase64("1.5.0", url))},
        {"signed for another version", item("1.6.0", url, key.signatureBase64("1.5.0", url))},
        {"without a signature", R"({"version": "1.5.0", "url": ")" + url + R"("})"},
        {"an older version", item("1.3.9", url, key.signatureBase64("1.3.9", url))},
        {"the same version", item("1.4.0", url, key.signatureBase64("1.4.0", url))},
        {"an address without https", item("1.5.0", plainURL, key.signatureBase64("1.5.0", plainURL))},
        {"not JSON", "<rss><channel><item>1.5.0</item></channel></rss>"},
        {"a JSON list", "[1, 5, 0]"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fetched.clear();
        UpdaterLog log;
        auto desktop = desktopReading(c.feed);
        runFirstCheck(*desktop);
        EXPECT_TRUE(shownMessages().empty());
        EXPECT_FALSE(UpdaterLog::lines().empty());
    }
}

TEST_F(SignedUpdates, AFetchThatFailsTellsNothingUnlessTheUserAsked)
{
    testsupport::writeFile(folder.path() / "info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>UpdateFeedURL</key><string>https://updates.example.org/nimbra.json</string>"
                           "<key>UpdatePublicKey</key><string>" + key.publicKeyBase64() + "</string>"
                           "</dict></plist>\n");
    int fetches = 0;
    auto made = LinuxDesktop::make({
        .informationFile = folder.path() / "info.plist",
        .settingsFolder = folder.path() / "settings",
        .autostartFolder = folder.path() / "autostart",
        .updateFailed = "確認できませんでした",
        .fetchUpdateFeedForTesting = [&](const std::string&, auto done) { ++fetches, done(std::nullopt); },
        .firstUpdateCheckDelay = std::chrono::milliseconds(0),
    });
    auto desktop = std::move(std::get<std::unique_ptr<LinuxDesktop>>(made));
    desktop->updater()->startUpdater();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return fetches == 1; }));
    EXPECT_TRUE(shownMessages().empty());

    desktop->updater()->checkForUpdates();
    EXPECT_EQ(fetches, 2);
    EXPECT_TRUE(testsupport::runLoopUntil([] { return shownMessages() == std::vector<std::string>{"確認できませんでした"}; }));
}

}  // namespace
