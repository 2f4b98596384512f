#include "platform/qt/image_codec.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "fast_png.h"

namespace platform::ImageCodec {

namespace {

// Pieces read on a thread of their own while the caller decodes them: reading waits on the
// other application and the X server, decoding on the processor, and so each goes at its own
// pace. Beyond one piece, at most `readAhead` bytes wait; their buffers are used again.
class PiecePipe {
public:
    explicit PiecePipe(std::size_t readAhead) : readAhead_(readAhead) {}

    // The reading side; false once the decoding side has given up.
    bool push(std::span<const std::uint8_t> piece)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || waiting_ == 0 || waiting_ + piece.size() <= readAhead_; });
        if (cancelled_)
            return false;
        Bytes buffer;
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
        buffer.assign(piece.begin(), piece.end());
        waiting_ += buffer.size();
        full_.push_back(std::move(buffer));
        changed_.notify_all();
        return true;
    }

    void close(bool whole)
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        whole_ = whole;
        changed_.notify_all();
    }

    // The decoding side: the next piece, or nothing once reading has ended.
    std::optional<Bytes> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || closed_; });
        if (full_.empty())
            return std::nullopt;
        Bytes piece = std::move(full_.front());
        full_.pop_front();
        return piece;
    }

    void recycle(Bytes piece)
    {
        std::lock_guard lock(mutex_);
        waiting_ -= piece.size();
        spare_.push_back(std::move(piece));
        changed_.notify_all();
    }

    void cancel()
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

    bool whole() const
    {
        std::lock_guard lock(mutex_);
        return closed_ && whole_ && !cancelled_;
    }

private:
    const std::size_t readAhead_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bytes> full_;
    std::vector<Bytes> spare_;
    std::size_t waiting_ = 0;
    bool closed_ = false;
    bool whole_ = false;
    bool cancelled_ = false;
};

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
    QImageReader reader(&buffer);
    // The size rule, from the header where the type has one, before anything is decoded.
    const QSize size = reader.size();
    if (size.isValid() && !isDecodableSize(size.width(), size.height()))
        return std::nullopt;
    // The toolkit's own limit (128 MiB by default) would refuse images the rule lets through;
    // it counts the bytes of the form the type decodes into, up to eight a pixel.
    reader.setAllocationLimit(int((maxDecodedBytes * 2) >> 20) + 1);
    QImage decoded = reader.read();
    if (decoded.isNull() || !isDecodableSize(decoded.width(), decoded.height()))
        return std::nullopt;
    decoded.convertTo(QImage::Format_RGBA8888);  // in place where the depth allows
    if (decoded.isNull() || decoded.format() != QImage::Format_RGBA8888)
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
    return transcodeToPNGOnThreads(pieces, FastPng::defaultThreads());
}

std::optional<Bytes> encodePNGOnThreads(const Image& image, int threads)
{
    return FastPng::encode(image, threads);
}

std::optional<ImageCoder::Transcoded> transcodeToPNGOnThreads(const PieceReader& pieces, int threads,
                                                              std::size_t readAhead)
{
    static constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The first bytes are held until they tell a PNG, which is decoded as it comes, from the
    // rest, which is gathered whole.
    Bytes gathered;
    std::optional<FastPng::Transcoder> transcoder;
    const auto take = [&](std::span<const std::uint8_t> piece) {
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
    };
    PiecePipe pipe(readAhead);
    std::thread reading;
    try {
        reading = std::thread([&] { pipe.close(pieces([&](std::span<const std::uint8_t> piece) { return pipe.push(piece); })); });
    } catch (const std::system_error&) {
        pipe.close(pieces(take));  // no thread to be had: read and decode by turns
    }
    if (reading.joinable()) {
        while (auto piece = pipe.pop()) {
            if (!take(*piece)) {
                pipe.cancel();
                break;
            }
            pipe.recycle(std::move(*piece));
        }
        reading.join();
    }
    if (!pipe.whole())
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
