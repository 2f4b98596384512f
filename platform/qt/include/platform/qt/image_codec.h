#pragma once

// Encoding and decoding images for the platform layer: PNG (built for speed) and TIFF out,
// any type the toolkit's image readers understand in (PNG, TIFF, JPEG, GIF, BMP, …). Damaged
// data, or an image too large to decode safely, gives nothing rather than a crash. Safe from
// any thread.

#include <cstddef>
#include <optional>

#include "platform/bytes.h"
#include "platform/image.h"
#include "platform/image_coder.h"

namespace platform::ImageCodec {

std::optional<Image> decode(const Bytes& data);

// Nothing when the image is empty or its pixel buffer does not match its size.
std::optional<Bytes> encodePNG(const Image& image);
std::optional<Bytes> encodeTIFF(const Image& image);

// How far the transcode reads ahead of the decoding: what a stopped transfer leaves unused.
inline constexpr std::size_t defaultReadAhead = std::size_t{2} << 20;

// An image that comes over in pieces: the pieces are read on a thread of their own, a PNG is
// decoded as they come and its finished rows encoded at once on several threads, and a damaged
// or oversized one stops the transfer (what was read ahead, at most defaultReadAhead, goes
// unused); other types are gathered and then decoded. The PNG is what encodePNG gives for the
// image.
std::optional<ImageCoder::Transcoded> transcodeToPNG(const PieceReader& pieces);

// The same on a given number of worker threads, which gives the same bytes whatever the
// number; the transcode reads at most `readAhead` bytes ahead. The plain forms above use the
// machine's share of threads.
std::optional<Bytes> encodePNGOnThreads(const Image& image, int threads);
std::optional<ImageCoder::Transcoded> transcodeToPNGOnThreads(const PieceReader& pieces, int threads,
                                                              std::size_t readAhead = defaultReadAhead);

}  // namespace platform::ImageCodec
