#include "fast_png.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <png.h>
#include <sys/mman.h>
#include <zlib.h>

namespace platform::FastPng {

namespace {

// Rows are deflated in strips of about this many bytes: enough for the matcher to find its
// repeats, small enough that the last strip of a transfer is quickly done. From the width
// alone, so that the bytes never depend on the threads or on how the data came.
constexpr std::size_t stripBytes = 512 * 1024;

int rowsPerStrip(int width)
{
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    return static_cast<int>(std::max<std::size_t>(1, (stripBytes + rowBytes - 1) / rowBytes));
}

// Rows of RGBA pixels that stay where they are while the encoder reads them.
struct Pixels {
    const std::uint8_t* data;
    int width;
    int height;

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * 4; }
    const std::uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * rowBytes(); }
};

bool opaqueRows(const Pixels& pixels, int first, int last)
{
    const auto* end = pixels.row(last);
    for (const auto* alpha = pixels.row(first) + 3; alpha < end; alpha += 4) {
        if (*alpha != 0xff)
            return false;
    }
    return true;
}

// Screenshots are mostly long runs of one colour, which the full matcher packs tightly and
// fast; photos hardly repeat, and there run-length matching alone is several times quicker
// for about the same size. Each strip's rows tell the two apart (sampling a few of them
// misjudges strips of text lines).
bool looksFlat(const Pixels& pixels, int first, int last)
{
    const auto rowBytes = pixels.rowBytes();
    std::size_t repeats = 0;
    std::size_t seen = 0;
    for (int y = first; y < last; ++y) {
        const auto* row = pixels.row(y);
        for (std::size_t x = 4; x < rowBytes; x += 4, ++seen) {
            if (std::memcmp(row + x, row + x - 4, 4) == 0)
                ++repeats;
        }
    }
    return seen > 0 && repeats * 2 >= seen;
}

// Room for a large buffer, asked to be backed by 2 MiB pages where the kernel offers them: on
// a virtual machine a fault for each 4 KiB page costs more than decoding the bytes filling it.
void reserveLarge(Bytes& bytes, std::size_t size)
{
    bytes.reserve(size);
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto begin = (start + hugePage - 1) & ~(hugePage - 1);
    const auto end = (start + size) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only a hint
}

void putBigEndian(Bytes& out, std::uint32_t value)
{
    out.insert(out.end(), {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)});
}

// One chunk: its length, type, data and CRC.
void putChunk(Bytes& out, const char (&type)[5], std::span<const std::uint8_t> data = {})
{
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const auto* typeBytes = reinterpret_cast<const std::uint8_t*>(type);
    out.insert(out.end(), typeBytes, typeBytes + 4);
    uLong crc = crc32(crc32(0, nullptr, 0), typeBytes, 4);
    if (!data.empty()) {  // a null buffer would restart the CRC
        out.insert(out.end(), data.begin(), data.end());
        crc = crc32_z(crc, data.data(), data.size());
    }
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

// A worker's deflaters, one per strategy, reset for each strip rather than made anew.
class Deflaters {
public:
    Deflaters()
    {
        ok_ = deflateInit2(&rle_, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
        ok_ = deflateInit2(&full_, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK && ok_;
    }
    ~Deflaters()
    {
        deflateEnd(&rle_);
        deflateEnd(&full_);
    }
    Deflaters(const Deflaters&) = delete;
    Deflaters& operator=(const Deflaters&) = delete;

    // Raw deflate of `in`, ended by a sync flush (the stream goes on in the next strip) or,
    // for the last strip, by the final block, made a whole image data chunk in `chunk`.
    // False if zlib fails.
    bool deflateChunk(std::span<const std::uint8_t> in, bool flat, bool last, Bytes& chunk)
    {
        if (!ok_)
            return false;
        z_stream& stream = flat ? full_ : rle_;
        if (deflateReset(&stream) != Z_OK)
            return false;
        // Into a buffer kept for the next strip, then copied at its size: most strips of a
        // screenshot shrink to a few kilobytes.
        scratch_.resize(std::max<std::size_t>(scratch_.size(), deflateBound(&stream, in.size()) + 64));
        stream.next_in = const_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            stream.next_out = scratch_.data() + stream.total_out;
            stream.avail_out = static_cast<uInt>(scratch_.size() - stream.total_out);
            const int result = ::deflate(&stream, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            const bool done = last ? result == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0;
            if (done)
                break;
            scratch_.resize(scratch_.size() * 2);
        }
        chunk.clear();
        putChunk(chunk, "IDAT", std::span(scratch_).first(stream.total_out));
        return true;
    }

private:
    Bytes scratch_;
    bool ok_ = false;
    z_stream rle_{};
    z_stream full_{};
};

// The signature, the header and a first image data chunk holding the zlib header: written at
// the end, when the colour type is sure, into room of this size left at the start.
constexpr std::size_t prefixBytes = 8 + 25 + 14;

// Encodes an image whose rows become final in order, strip by strip on worker threads. Each
// worker makes its strip a whole image data chunk, and the chunks done are appended in order
// as they come, so that little is left at the end. The channels (3 for RGB, 4 for RGBA) are
// given when known; otherwise rows are written as RGB until a translucent one shows, and the
// strips done by then are written again as RGBA.
class StripEncoder {
public:
    StripEncoder(Pixels pixels, std::optional<int> channels, int threads)
        : pixels_(pixels)
        , rowsPerStrip_(rowsPerStrip(pixels.width))
        , strips_((pixels.height + rowsPerStrip_ - 1) / rowsPerStrip_)
        , checkAlpha_(!channels)
        , channels_(channels.value_or(3))
        , results_(static_cast<std::size_t>(strips_))
        , checksums_(static_cast<std::size_t>(strips_))
    {
        // Room for the worst case, taken up only as far as it is written.
        const std::size_t rawBytes = (1 + pixels.rowBytes()) * static_cast<std::size_t>(pixels.height);
        reserveLarge(png_, prefixBytes + rawBytes + rawBytes / 64 + 64 * static_cast<std::size_t>(strips_) + 64);
        png_.resize(prefixBytes);
        maxWorkers_ = std::clamp(threads, 1, strips_);
    }

    ~StripEncoder()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_)
            thread.join();
    }

    StripEncoder(const StripEncoder&) = delete;
    StripEncoder& operator=(const StripEncoder&) = delete;

    // Rows [0, rows) are final: their complete strips go to the workers.
    void rowsReady(int rows)
    {
        while (submitted_ < strips_ && std::min(pixels_.height, (submitted_ + 1) * rowsPerStrip_) <= rows) {
            const int strip = submitted_++;
            const int first = strip * rowsPerStrip_;
            const int last = std::min(pixels_.height, first + rowsPerStrip_);
            const bool turnsTranslucent = checkAlpha_ && !opaqueRows(pixels_, first, last);
            std::lock_guard lock(mutex_);
            if (turnsTranslucent) {
                checkAlpha_ = false;
                channels_ = 4;
                ++generation_;
                jobs_.clear();
                std::fill(results_.begin(), results_.end(), std::nullopt);
                nextAppend_ = 0;
                if (!appending_)
                    png_.resize(prefixBytes);  // else the one appending drops what it wrote
                for (int earlier = 0; earlier < strip; ++earlier)
                    jobs_.push_back({earlier, channels_});
            }
            jobs_.push_back({strip, channels_});
            // A worker more only when none is free: while rows come no faster than one or two
            // workers encode them, the others would only take memory and processor.
            if (idle_ < jobs_.size() && threads_.size() < std::size_t(maxWorkers_)) {
                try {
                    threads_.emplace_back([this] { work(); });
                } catch (const std::system_error&) {
                    failed_ = threads_.empty();  // with none at all, nothing would be encoded
                    done_.notify_all();
                }
            }
            wake_.notify_all();
        }
    }

    // Once every row is ready: the whole PNG.
    std::optional<Bytes> finish()
    {
        rowsReady(pixels_.height);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return failed_ || (nextAppend_ == strips_ && !appending_); });
        if (failed_)
            return std::nullopt;

        Bytes prefix{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
        Bytes header;
        putBigEndian(header, static_cast<std::uint32_t>(pixels_.width));
        putBigEndian(header, static_cast<std::uint32_t>(pixels_.height));
        // 8 bits, RGB or RGBA, deflate, adaptive filters, not interlaced.
        header.insert(header.end(), {8, std::uint8_t(channels_ == 3 ? 2 : 6), 0, 0, 0});
        putChunk(prefix, "IHDR", header);
        // One zlib stream of the fastest level around the strips, their checksums combined.
        static constexpr std::array<std::uint8_t, 2> zlibHeader{0x78, 0x01};
        putChunk(prefix, "IDAT", zlibHeader);
        std::copy(prefix.begin(), prefix.end(), png_.begin());
        uLong adler = adler32(0, nullptr, 0);
        for (const auto& [stripAdler, rawLength] : checksums_)
            adler = adler32_combine(adler, stripAdler, static_cast<z_off_t>(rawLength));
        Bytes trailer;
        putBigEndian(trailer, static_cast<std::uint32_t>(adler));
        putChunk(png_, "IDAT", trailer);
        putChunk(png_, "IEND");
        return std::move(png_);
    }

private:
    struct Job {
        int strip;
        int channels;
    };
    struct Strip {
        Bytes chunk;  // a whole image data chunk
        uLong adler;
        std::size_t rawLength;
    };

    void work()
    {
        Deflaters deflaters;
        Bytes filtered;
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (stopping_)
                return;
            const Job job = jobs_.front();
            jobs_.pop_front();
            Bytes chunk;
            if (!spareChunks_.empty()) {
                chunk = std::move(spareChunks_.back());
                spareChunks_.pop_back();
            }
            lock.unlock();
            auto strip = encodeStrip(job, deflaters, filtered, std::move(chunk));
            lock.lock();
            if (job.channels != channels_)
                continue;  // written again with alpha
            if (!strip) {
                failed_ = true;
                done_.notify_all();
                continue;
            }
            results_[static_cast<std::size_t>(job.strip)] = std::move(strip);
            appendInOrder(lock);
        }
    }

    // One worker at a time appends the chunks that are next in line, outside the lock.
    void appendInOrder(std::unique_lock<std::mutex>& lock)
    {
        if (appending_)
            return;  // the one appending will take this chunk too
        appending_ = true;
        while (nextAppend_ < strips_ && results_[static_cast<std::size_t>(nextAppend_)]) {
            auto& next = results_[static_cast<std::size_t>(nextAppend_)];
            Bytes chunk = std::move(next->chunk);
            checksums_[static_cast<std::size_t>(nextAppend_)] = {next->adler, next->rawLength};
            next.reset();
            ++nextAppend_;
            const auto generation = generation_;
            lock.unlock();
            png_.insert(png_.end(), chunk.begin(), chunk.end());
            lock.lock();
            spareChunks_.push_back(std::move(chunk));  // its room serves a later strip
            if (generation != generation_)
                png_.resize(prefixBytes);  // turned translucent meanwhile: start again
        }
        appending_ = false;
        if (nextAppend_ == strips_)
            done_.notify_all();
    }

    // Each row filtered with Up (the byte above subtracted), which is cheap and does well on
    // photos and screenshots alike; the row above a strip's first is final already.
    std::optional<Strip> encodeStrip(Job job, Deflaters& deflaters, Bytes& filtered, Bytes chunk) const
    {
        const int first = job.strip * rowsPerStrip_;
        const int last = std::min(pixels_.height, first + rowsPerStrip_);
        const auto width = static_cast<std::size_t>(pixels_.width);
        const std::size_t rowBytes = pixels_.rowBytes();
        const std::size_t lineBytes = 1 + width * static_cast<std::size_t>(job.channels);
        filtered.resize(lineBytes * static_cast<std::size_t>(last - first));
        for (int y = first; y < last; ++y) {
            std::uint8_t* out = filtered.data() + static_cast<std::size_t>(y - first) * lineBytes;
            const std::uint8_t* row = pixels_.row(y);
            const std::uint8_t* above = y > 0 ? row - rowBytes : nullptr;
            *out++ = 2;  // Up
            if (job.channels == 4) {
                if (above) {
                    for (std::size_t i = 0; i < rowBytes; ++i)
                        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
                } else {
                    std::memcpy(out, row, rowBytes);
                }
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    for (std::size_t c = 0; c < 3; ++c)
                        out[x * 3 + c] = static_cast<std::uint8_t>(row[x * 4 + c] - (above ? above[x * 4 + c] : 0));
                }
            }
        }
        if (!deflaters.deflateChunk(filtered, looksFlat(pixels_, first, last), job.strip == strips_ - 1, chunk))
            return std::nullopt;
        return Strip{std::move(chunk), adler32_z(adler32(0, nullptr, 0), filtered.data(), filtered.size()),
                     filtered.size()};
    }

    const Pixels pixels_;
    const int rowsPerStrip_;
    const int strips_;
    int submitted_ = 0;  // strips handed to the workers, in order; the caller's thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool checkAlpha_;
    int channels_;
    int generation_ = 0;  // raised when the channels change
    std::deque<Job> jobs_;
    std::vector<std::optional<Strip>> results_;  // done, waiting for their turn to be appended
    std::vector<std::pair<uLong, std::size_t>> checksums_;  // of the strips appended
    std::vector<Bytes> spareChunks_;  // appended already, kept for their room
    int maxWorkers_ = 1;
    std::size_t idle_ = 0;  // workers waiting for a strip
    int nextAppend_ = 0;
    bool appending_ = false;  // a worker is appending to png_ outside the lock
    Bytes png_;
    bool failed_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// libpng's progressive reader: rows into 8-bit RGBA as the bytes come. libpng reports errors
// by longjmp; the callbacks and process() hold nothing with a destructor where it can jump.
class Reader {
public:
    Reader()
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
        if (!info_) {
            failed_ = true;
            return;
        }
        png_set_progressive_read_fn(png_, this, onInfo, onRow, onEnd);
    }
    ~Reader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Feeds one piece; false once the data has failed.
    bool feed(const std::uint8_t* data, std::size_t size)
    {
        if (failed_)
            return false;
        if (ended_)
            return true;  // whatever follows the end is not ours to judge
        if (!process(data, size))
            failed_ = true;
        return !failed_;
    }

    bool failed() const { return failed_; }
    bool ended() const
    {
        return ended_ && !failed_
               && image_.rgba.size() == std::size_t(image_.width) * std::size_t(image_.height) * 4;
    }
    bool headerSeen() const { return headerSeen_; }
    // Rows final so far, in order (an interlaced image's only at its end).
    int rowsDone() const { return rowsDone_; }
    // Whether the source can hold translucent pixels at all.
    bool mayBeTranslucent() const { return mayBeTranslucent_; }
    Image& image() { return image_; }
    // Where the rows go, from the header on; they stay there.
    Pixels pixels() const { return {image_.rgba.data(), image_.width, image_.height}; }

private:
    bool process(const std::uint8_t* data, std::size_t size)
    {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_process_data(png_, info_, const_cast<png_bytep>(data), size);
        return true;
    }

    // Bad data is an outcome here, not something to print.
    [[noreturn]] static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void onWarning(png_structp, png_const_charp) {}

    static Reader& of(png_structp png) { return *static_cast<Reader*>(png_get_progressive_ptr(png)); }

    static void onInfo(png_structp png, png_infop info)
    {
        Reader& self = of(png);
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int colour = 0;
        int interlace = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
        if (!isDecodableSize(width, height))
            png_error(png, "image too large");
        png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        self.mayBeTranslucent_ = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (!self.mayBeTranslucent_)
            png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        self.interlaced_ = interlace != PNG_INTERLACE_NONE;
        if (self.interlaced_)
            png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
            png_error(png, "unexpected row layout");
        if (!self.allocate(int(width), int(height)))
            png_error(png, "out of memory");
        self.headerSeen_ = true;
    }

    bool allocate(int width, int height)
    {
        try {
            image_.width = width;
            image_.height = height;
            const auto size = std::size_t(width) * std::size_t(height) * 4;
            // Rows in order are appended as they come, spreading the cost of fresh memory
            // over the transfer; the passes of an interlaced image fill the whole at once.
            reserveLarge(image_.rgba, size);
            if (interlaced_)
                image_.rgba.resize(size);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    static void onRow(png_structp png, png_bytep row, png_uint_32 number, int)
    {
        Reader& self = of(png);
        if (!row || number >= png_uint_32(self.image_.height))
            return;
        const auto rowBytes = std::size_t(self.image_.width) * 4;
        if (self.interlaced_) {
            png_progressive_combine_row(png, self.image_.rgba.data() + std::size_t(number) * rowBytes, row);
        } else if (number == png_uint_32(self.rowsDone_)) {
            self.image_.rgba.insert(self.image_.rgba.end(), row, row + rowBytes);  // within the room reserved
            self.rowsDone_ = int(number) + 1;
        }
    }

    static void onEnd(png_structp png, png_infop)
    {
        Reader& self = of(png);
        self.ended_ = true;
        self.rowsDone_ = self.image_.height;
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    Image image_;
    bool failed_ = false;
    bool ended_ = false;
    bool headerSeen_ = false;
    bool interlaced_ = false;
    bool mayBeTranslucent_ = true;
    int rowsDone_ = 0;
};

// Large pieces are handed to libpng a bit at a time, so that finished strips reach the
// encoder while the rest of the piece is decoded.
constexpr std::size_t feedStep = 256 * 1024;

bool validImage(const Image& image)
{
    return image.width > 0 && image.height > 0
           && image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

}  // namespace

int defaultThreads()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(std::min(cores, 8) - 1, 1, 7);
}

std::optional<Bytes> encode(const Image& image, int threads)
{
    if (!validImage(image))
        return std::nullopt;
    const Pixels pixels{image.rgba.data(), image.width, image.height};
    StripEncoder encoder(pixels, opaqueRows(pixels, 0, image.height) ? 3 : 4, threads);
    return encoder.finish();
}

std::optional<Image> decode(const Bytes& data)
{
    Reader reader;
    if (!reader.feed(data.data(), data.size()) || !reader.ended())
        return std::nullopt;
    return std::move(reader.image());
}

struct Transcoder::State {
    explicit State(int threads) : threads(threads) {}
    int threads;
    Reader reader;
    std::unique_ptr<StripEncoder> encoder;  // once the header is known; stopped before the reader goes
    ~State() { encoder.reset(); }
};

Transcoder::Transcoder(int threads) : state_(std::make_unique<State>(threads)) {}

Transcoder::~Transcoder() = default;

bool Transcoder::feed(std::span<const std::uint8_t> piece)
{
    auto& reader = state_->reader;
    do {
        const auto step = std::min(piece.size(), feedStep);
        if (!reader.feed(piece.data(), step))
            return false;
        piece = piece.subspan(step);
        if (!state_->encoder && reader.headerSeen()) {
            state_->encoder = std::make_unique<StripEncoder>(
                reader.pixels(), reader.mayBeTranslucent() ? std::nullopt : std::optional<int>(3), state_->threads);
        }
        if (state_->encoder)
            state_->encoder->rowsReady(reader.rowsDone());
    } while (!piece.empty() && !reader.ended());
    return true;
}

std::optional<Transcoder::Result> Transcoder::finish()
{
    auto& reader = state_->reader;
    if (!reader.ended() || !state_->encoder)
        return std::nullopt;
    auto png = state_->encoder->finish();
    state_->encoder.reset();
    if (!png)
        return std::nullopt;
    return Result{std::move(reader.image()), std::move(*png)};
}

}  // namespace platform::FastPng
