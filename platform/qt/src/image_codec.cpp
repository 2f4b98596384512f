#include "platform/qt/image_codec.h"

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

}  // namespace platform::ImageCodec
