#include "platform/qt/image_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "fast_png.h"

namespace platform::ImageCodec {

namespace {

std::optional<QImage> toQImage(const Image& image)
{
    if (image.width <= 0 || image.height <= 0)
        return std::nullopt;
    const auto expected = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
    if (image.rgba.size() != expected)
        return std::nullopt;
    QImage qimage(image.width, image.height, QImage::Format_RGBA8888);
    if (qimage.isNull())
        return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(qimage.scanLine(y), image.rgba.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return qimage;
}

std::optional<Bytes> encode(const Image& image, const char* format)
{
    auto qimage = toQImage(image);
    if (!qimage)
        return std::nullopt;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(*qimage))
        return std::nullopt;
    return Bytes(encoded.begin(), encoded.end());
}

}  // namespace

std::optional<Image> decode(const Bytes& data)
{
    if (data.empty())
        return std::nullopt;
    if (auto png = FastPng::decode(data))
        return png;
    // No copy: the reader only looks at the bytes while this function runs.
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(raw);
    buffer.open(QIODevice::ReadOnly);
    // The reader refuses images whose pixels would exceed its allocation limit.
    QImageReader reader(&buffer);
    QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;
    decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
    if (decoded.isNull())
        return std::nullopt;

    Image image;
    image.width = decoded.width();
    image.height = decoded.height();
    const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
    image.rgba.resize(rowBytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * rowBytes, decoded.constScanLine(y), rowBytes);
    return image;
}

std::optional<Bytes> encodePNG(const Image& image)
{
    return FastPng::encode(image);
}

std::optional<Bytes> encodeTIFF(const Image& image)
{
    return encode(image, "tiff");
}

std::optional<ImageCoder::Transcoded> transcodeToPNG(const PieceReader& pieces)
{
    return transcodeToPNGForTesting(pieces, FastPng::defaultThreads());
}

std::optional<Bytes> encodePNGForTesting(const Image& image, int threads)
{
    return FastPng::encode(image, threads);
}

std::optional<ImageCoder::Transcoded> transcodeToPNGForTesting(const PieceReader& pieces, int threads)
{
    static constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The first bytes are held until they tell a PNG, which is decoded as it comes, from the
    // rest, which is gathered whole.
    Bytes gathered;
    std::optional<FastPng::Transcoder> transcoder;
    const bool whole = pieces([&](std::span<const std::uint8_t> piece) {
        if (transcoder)
            return transcoder->feed(piece);
        if (gathered.size() < signature.size() && gathered.size() + piece.size() >= signature.size()) {
            const auto missing = signature.size() - gathered.size();
            if (std::equal(gathered.begin(), gathered.end(), signature.begin())
                && std::equal(piece.begin(), piece.begin() + std::ptrdiff_t(missing), signature.begin() + std::ptrdiff_t(gathered.size()))) {
                transcoder.emplace(threads);
                const bool ok = transcoder->feed(gathered) && transcoder->feed(piece);
                gathered = {};
                return ok;
            }
        }
        gathered.insert(gathered.end(), piece.begin(), piece.end());
        return true;
    });
    if (!whole)
        return std::nullopt;
    if (transcoder) {
        auto done = transcoder->finish();
        if (!done)
            return std::nullopt;
        return ImageCoder::Transcoded{std::move(done->image), std::move(done->png)};
    }
    auto image = decode(gathered);
    gathered = {};
    if (!image)
        return std::nullopt;
    auto png = FastPng::encode(*image, threads);
    if (!png)
        return std::nullopt;
    return ImageCoder::Transcoded{std::move(*image), std::move(*png)};
}

}  // namespace platform::ImageCodec
