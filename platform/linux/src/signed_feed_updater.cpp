#include "signed_feed_updater.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>
#include <openssl/evp.h>

#include "linux_log.h"

namespace platform::linux_desktop {
namespace {

constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;
constexpr int firstCheckDelayMs = 60 * 1000;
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
    QString feed;
    QByteArray publicKey;
    QVersionNumber current;
    UpdaterTexts texts;
    QNetworkAccessManager network;
    QTimer timer;
    QPointer<QNetworkReply> pending;

    Verdict judge(const QByteArray& document) const
    {
        QJsonParseError error{};
        const QJsonObject item = QJsonDocument::fromJson(document, &error).object();
        const QString version = item.value(QStringLiteral("version")).toString();
        const QString url = item.value(QStringLiteral("url")).toString();
        const QByteArray signature = QByteArray::fromBase64(item.value(QStringLiteral("signature")).toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (error.error != QJsonParseError::NoError || version.isEmpty() || !isHttps(url.toStdString()))
            return {Outcome::failed, {}, {}};
        const QByteArray message = "nimbra-update\n" + version.toUtf8() + "\n" + url.toUtf8();
        if (!verify(publicKey, message, signature)) {
            qCInfo(lcUpdater) << "the update feed's signature does not verify";
            return {Outcome::failed, {}, {}};
        }
        const QVersionNumber offered = QVersionNumber::fromString(version);
        if (offered.isNull())
            return {Outcome::failed, {}, {}};
        if (QVersionNumber::compare(offered, current) <= 0)
            return {Outcome::upToDate, version.toStdString(), url.toStdString()};
        return {Outcome::newerVersion, version.toStdString(), url.toStdString()};
    }

    void check(bool userAsked)
    {
        if (pending)
            return;
        QNetworkRequest request{QUrl(feed)};
        request.setTransferTimeout(transferTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        pending = network.get(request);
        QObject::connect(pending, &QNetworkReply::downloadProgress, pending, [reply = pending](qint64 received, qint64) {
            if (received > largestFeed)
                reply->abort();
        });
        QObject::connect(pending, &QNetworkReply::finished, &network, [this, reply = pending, userAsked] {
            reply->deleteLater();
            Verdict verdict{Outcome::failed, {}, {}};
            if (reply->error() == QNetworkReply::NoError)
                verdict = judge(reply->read(largestFeed));
            else
                qCInfo(lcUpdater) << "the update feed cannot be fetched:" << reply->errorString();
            report(verdict, userAsked);
        });
    }

    void report(const Verdict& verdict, bool userAsked)
    {
        const QString title = QString::fromStdString(texts.title);
        switch (verdict.outcome) {
        case Outcome::newerVersion:
            QMessageBox::information(nullptr, title,
                                     QString::fromStdString(texts.newerVersion)
                                         .arg(QString::fromStdString(verdict.version), QString::fromStdString(verdict.url)));
            break;
        case Outcome::upToDate:
            if (userAsked)
                QMessageBox::information(nullptr, title, QString::fromStdString(texts.upToDate));
            break;
        case Outcome::failed:
            if (userAsked)
                QMessageBox::warning(nullptr, title, QString::fromStdString(texts.failed));
            break;
        }
    }
};

std::unique_ptr<SignedFeedUpdater> SignedFeedUpdater::makeIfConfigured(const BundleInfo& info,
                                                                       std::string currentVersion, UpdaterTexts texts)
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
    impl_->timer.start(firstCheckDelayMs);
}

void SignedFeedUpdater::checkForUpdates()
{
    impl_->check(true);
}

SignedFeedUpdater::Verdict SignedFeedUpdater::judgeForTesting(const std::string& document) const
{
    return impl_->judge(QByteArray::fromStdString(document));
}

}  // namespace platform::linux_desktop
