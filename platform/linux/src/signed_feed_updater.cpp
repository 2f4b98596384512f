#include "signed_feed_updater.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QVersionNumber>
#include <openssl/evp.h>

#include "linux_log.h"

namespace platform::linux_desktop {
namespace {

constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;
constexpr qint64 largestFeed = 64 * 1024;
constexpr int transferTimeoutMs = 30 * 1000;

bool isHttps(const std::string& address)
{
    return address.rfind("https://", 0) == 0 && address.size() > 8;
}

bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                                static_cast<size_t>(publicKey.size()));
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
                       && EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                           static_cast<size_t>(signature.size()),
                                           reinterpret_cast<const unsigned char*>(message.constData()),
                                           static_cast<size_t>(message.size()))
                              == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

}  // namespace

struct SignedFeedUpdater::Impl {
    enum class Outcome { newerVersion, upToDate, failed };
    struct Verdict {
        Outcome outcome;
        QString version;
        QString url;
    };

    QString feed;
    QByteArray publicKey;
    QVersionNumber current;
    UpdaterTexts texts;
    UpdateFeedFetch fetch;
    std::chrono::milliseconds firstCheckDelay{};
    QNetworkAccessManager network;
    QTimer timer;
    bool checking = false;

    static Verdict failed(const char* why)
    {
        qCInfo(lcUpdater) << "the update feed is not used:" << why;
        return {Outcome::failed, {}, {}};
    }

    Verdict judge(const QByteArray& document) const
    {
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
        if (error.error != QJsonParseError::NoError || !parsed.isObject())
            return failed("it is not a JSON object");
        const QJsonObject item = parsed.object();
        const QString version = item.value(QStringLiteral("version")).toString();
        const QString url = item.value(QStringLiteral("url")).toString();
        if (version.isEmpty())
            return failed("it names no version");
        if (!isHttps(url.toStdString()))
            return failed("its address is not https");
        const QByteArray signature = QByteArray::fromBase64(item.value(QStringLiteral("signature")).toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray message = "nimbra-update\n" + version.toUtf8() + "\n" + url.toUtf8();
        if (signature.isEmpty() || !verify(publicKey, message, signature))
            return failed("its signature does not verify with the configured key");
        const QVersionNumber offered = QVersionNumber::fromString(version);
        if (offered.isNull())
            return failed("its version is not a version number");
        if (QVersionNumber::compare(offered, current) <= 0) {
            qCInfo(lcUpdater) << "the update feed offers" << version << "- no newer version than" << current.toString();
            return {Outcome::upToDate, version, url};
        }
        return {Outcome::newerVersion, version, url};
    }

    void check(bool userAsked)
    {
        if (checking)
            return;
        checking = true;
        auto done = [this, userAsked](std::optional<QByteArray> body) {
            checking = false;
            report(body ? judge(*body) : Verdict{Outcome::failed, {}, {}}, userAsked);
        };
        if (fetch) {
            fetch(feed.toStdString(), [done](std::optional<std::string> body) {
                if (!body)
                    qCInfo(lcUpdater) << "the update feed cannot be fetched";
                done(body ? std::optional(QByteArray::fromStdString(*body)) : std::nullopt);
            });
            return;
        }
        QNetworkRequest request{QUrl(feed)};
        request.setTransferTimeout(transferTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > largestFeed)
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &network, [reply, done] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                qCInfo(lcUpdater) << "the update feed cannot be fetched:" << reply->errorString();
                done(std::nullopt);
                return;
            }
            done(reply->read(largestFeed));
        });
    }

    // A message box of its own that does not hold up the loop: the program lives in the tray.
    void tell(QMessageBox::Icon icon, const QString& text) const
    {
        auto* box = new QMessageBox(icon, QString::fromStdString(texts.title), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }

    void report(const Verdict& verdict, bool userAsked) const
    {
        switch (verdict.outcome) {
        case Outcome::newerVersion:
            tell(QMessageBox::Information, QString::fromStdString(texts.newerVersion).arg(verdict.version, verdict.url));
            break;
        case Outcome::upToDate:
            if (userAsked)
                tell(QMessageBox::Information, QString::fromStdString(texts.upToDate));
            break;
        case Outcome::failed:
            if (userAsked)
                tell(QMessageBox::Warning, QString::fromStdString(texts.failed));
            break;
        }
    }
};

std::unique_ptr<SignedFeedUpdater> SignedFeedUpdater::makeIfConfigured(const BundleInfo& info,
                                                                       std::string currentVersion, UpdaterTexts texts,
                                                                       UpdateFeedFetch fetch,
                                                                       std::chrono::milliseconds firstCheckDelay)
{
    const auto feed = info.string(feedURLKey);
    const auto key = info.string(publicKeyKey);
    if (!feed || !key)
        return nullptr;
    if (!isHttps(*feed) || key->empty() || key->rfind("__", 0) == 0) {
        qCInfo(lcUpdater) << "the information file's update configuration is not valid; no updates";
        return nullptr;
    }
    const QByteArray publicKey =
        QByteArray::fromBase64(QByteArray::fromStdString(*key), QByteArray::AbortOnBase64DecodingErrors);
    if (publicKey.size() != 32) {
        qCInfo(lcUpdater) << "the update public key is not an Ed25519 key; no updates";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->feed = QString::fromStdString(*feed);
    impl->publicKey = publicKey;
    impl->current = QVersionNumber::fromString(QString::fromStdString(currentVersion));
    impl->texts = std::move(texts);
    impl->fetch = std::move(fetch);
    impl->firstCheckDelay = firstCheckDelay;
    return std::unique_ptr<SignedFeedUpdater>(new SignedFeedUpdater(std::move(impl)));
}

SignedFeedUpdater::SignedFeedUpdater(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SignedFeedUpdater::~SignedFeedUpdater() = default;

void SignedFeedUpdater::startUpdater()
{
    if (impl_->timer.isActive())
        return;
    QObject::connect(&impl_->timer, &QTimer::timeout, &impl_->network, [this] {
        impl_->timer.setInterval(checkIntervalMs);
        impl_->check(false);
    });
    impl_->timer.start(impl_->firstCheckDelay);
}

void SignedFeedUpdater::checkForUpdates()
{
    impl_->check(true);
}

}  // namespace platform::linux_desktop
