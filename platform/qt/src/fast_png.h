#pragma once

// PNG reading and writing built for speed. Writing: the fastest deflate level, one row filter and, for rows
// that hardly repeat, run-length matching only, spread over several threads in strips of rows
// that are deflated apart and joined into one stream. Still a standard PNG (8 bits per
// channel, RGB when every pixel is opaque, RGBA otherwise) that every decoder reads. The same
// pixels give the same bytes whatever the thread count. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/bytes.h"
#include "platform/image.h"

namespace platform::FastPng {

// The worker threads an encoding uses when not told: all cores but the caller's, at most 7.
int defaultThreads();

// Nothing when the image is empty or its pixel buffer does not match its size.
std::optional<Bytes> encode(const Image& image, int threads = defaultThreads());

// Decodes PNG bytes straight into RGBA (palette, gray, 16-bit and transparency expanded, no
// gamma applied), without the toolkit's detour through its own pixel formats. Nothing when
// the data is not a PNG, is damaged, or is too large by the size rule (platform/image.h).
std::optional<Image> decode(const Bytes& data);

// A PNG that arrives in pieces, decoded as they come and encoded again at once: the strips of
// rows that are complete go to the encoder's threads while later pieces are still on their
// way. The PNG written is byte for byte what encode gives for the decoded image.
class Transcoder {
public:
    explicit Transcoder(int threads = defaultThreads());
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    // False once the data is not a PNG, is damaged or too large: feed no more.
    bool feed(std::span<const std::uint8_t> piece);

    struct Result {
        Image image;
        Bytes png;
    };
    // After the last piece; nothing when the data ended early or failed.
    std::optional<Result> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::FastPng
