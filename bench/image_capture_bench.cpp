// What an image copy costs before it reaches the history: encoding a 3840×2160 image as PNG,
// once with the toolkit's writer at its default level (how captures were encoded before) and
// once with the program's fast writer (on one thread and on all it takes), for a photo-like
// and a screenshot-like image; decoding what the copying program offered; the whole capture,
// decoding and encoding one after the other or as the capture does it, on pieces as they come;
// and the pictures of the captured image. The counters give the size of the PNG written.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "logic/clipboard_monitor.h"
#include "logic/thumbnail_cache.h"
#include "platform/image.h"
#include "platform/qt/image_codec.h"

namespace {

using platform::Bytes;
using platform::Image;

constexpr int width = 3840;
constexpr int height = 2160;

// Smooth light and shade with sensor noise: next to no run repeats, like a camera picture.
Image photoLike()
{
    Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* pixel = &image.rgba[(std::size_t(y) * width + x) * 4];
            const float base = 120 + 70 * std::sin(x * 0.004f) * std::cos(y * 0.006f) + 30 * std::sin((x + y) * 0.02f);
            for (int c = 0; c < 3; ++c)
                pixel[c] = std::uint8_t(std::clamp(base + c * 20 + noise(random), 0.f, 255.f));
            pixel[3] = 255;
        }
    }
    return image;
}

// Windows of flat colour with lines of small glyph-like marks: a desktop screenshot.
Image screenshotLike()
{
    Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* pixel = &image.rgba[(std::size_t(y) * width + x) * 4];
            const int window = (x / 640 + y / 540) % 3;
            const std::uint8_t background = window == 0 ? 245 : window == 1 ? 30 : 200;
            const bool glyph = (y % 24) < 14 && (x % 640) > 40 && (x % 640) < 600 && (x * 7 + y * 3) % 11 < 4
                && (y / 24) % 5 != 4;
            const std::uint8_t value = glyph ? (background > 128 ? 20 : 230) : background;
            pixel[0] = value;
            pixel[1] = value;
            pixel[2] = std::uint8_t(value + (window == 2 ? 30 : 0));
            pixel[3] = 255;
        }
    }
    return image;
}

const Image& sample(int kind)
{
    static const Image photo = photoLike();
    static const Image screenshot = screenshotLike();
    return kind == 0 ? photo : screenshot;
}

const char* label(int kind)
{
    return kind == 0 ? "photo" : "screenshot";
}

Bytes toolkitPng(const Image& image)
{
    QImage qimage(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(qimage);
    return Bytes(encoded.begin(), encoded.end());
}

void BM_EncodePng_ToolkitDefault(benchmark::State& state)
{
    const auto& image = sample(int(state.range(0)));
    state.SetLabel(label(int(state.range(0))));
    std::size_t size = 0;
    for (auto _ : state)
        size = toolkitPng(image).size();
    state.counters["png_bytes"] = double(size);
}
BENCHMARK(BM_EncodePng_ToolkitDefault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// The fast writer on one worker thread and on all it takes.
void BM_EncodePng_Fast(benchmark::State& state)
{
    const auto& image = sample(int(state.range(0)));
    const bool allThreads = state.range(1) != 0;
    state.SetLabel(std::string(label(int(state.range(0)))) + (allThreads ? ", all threads" : ", 1 thread"));
    std::size_t size = 0;
    for (auto _ : state) {
        size = allThreads ? platform::ImageCodec::encodePNG(image)->size()
                          : platform::ImageCodec::encodePNGOnThreads(image, 1)->size();
    }
    state.counters["png_bytes"] = double(size);
}
BENCHMARK(BM_EncodePng_Fast)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(5);

// Decoding what the copying program offered (a PNG written by someone else at the default
// level).
void BM_Decode(benchmark::State& state)
{
    const auto offered = toolkitPng(sample(int(state.range(0))));
    state.SetLabel(label(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ImageCodec::decode(offered));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Decoding it and encoding it again, one after the other: the whole of a capture's work when
// the bytes are gathered first.
void BM_Capture_DecodeAndEncode(benchmark::State& state)
{
    const auto offered = toolkitPng(sample(int(state.range(0))));
    state.SetLabel(label(int(state.range(0))));
    for (auto _ : state) {
        auto image = platform::ImageCodec::decode(offered);
        benchmark::DoNotOptimize(platform::ImageCodec::encodePNG(*image));
    }
}
BENCHMARK(BM_Capture_DecodeAndEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same work as the capture does it: fed in the 1 MiB pieces the selection brings, decoded
// as they come and the finished strips encoded meanwhile.
void BM_Capture_StreamingTranscode(benchmark::State& state)
{
    const auto offered = toolkitPng(sample(int(state.range(0))));
    state.SetLabel(label(int(state.range(0))));
    const platform::PieceReader pieces = [&](const platform::PieceSink& sink) {
        constexpr std::size_t piece = 1024 * 1024;
        for (std::size_t at = 0; at < offered.size(); at += piece) {
            if (!sink(std::span(offered).subspan(at, std::min(piece, offered.size() - at))))
                return false;
        }
        return true;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ImageCodec::transcodeToPNG(pieces));
}
BENCHMARK(BM_Capture_StreamingTranscode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The menu's and the panel's pictures of a captured image: made by decoding the written PNG
// again, once for each, or from the capture's decoded image, shrunk once to the preview and
// from there to each picture's size.
void BM_Pictures_FromWrittenFile(benchmark::State& state)
{
    const auto written = platform::ImageCodec::encodePNG(sample(int(state.range(0))));
    state.SetLabel(label(int(state.range(0))));
    for (auto _ : state) {
        for (const int side : {32, 80})
            benchmark::DoNotOptimize(nimbra::shrunk(*platform::ImageCodec::decode(*written), side));
    }
}
BENCHMARK(BM_Pictures_FromWrittenFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Pictures_FromCapture(benchmark::State& state)
{
    const auto& image = sample(int(state.range(0)));
    state.SetLabel(label(int(state.range(0))));
    for (auto _ : state) {
        const auto preview = nimbra::shrunk(image, nimbra::ClipboardMonitor::previewSide);
        for (const int side : {32, 80})
            benchmark::DoNotOptimize(nimbra::shrunk(preview, side));
    }
}
BENCHMARK(BM_Pictures_FromCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
