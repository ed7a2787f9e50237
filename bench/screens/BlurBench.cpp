// The player's backdrop: the Stack Blur of a 640 x 640 cover, at the player's radius (5) and at
// a wide one (40) side by side. The blur's cost depends on the pixel count, not on the radius:
// radius 40 should cost at most 1.3 times radius 5. The anchor copies the pixels into a new
// image, which every blur pays as well.
#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Runtime.h"
#include "screens/common/StackBlur.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr size_t kSide = 640;

// A cover-like picture: colour gradients crossed by stripes, opaque.
rt::Ref<UIImage> cover() {
    std::vector<uint8_t> bytes(kSide * kSide * 4);
    for (size_t y = 0; y < kSide; ++y)
        for (size_t x = 0; x < kSide; ++x) {
            uint8_t* p = &bytes[(y * kSide + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / kSide);
            p[1] = static_cast<uint8_t>(y * 255 / kSide);
            p[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? 220 : 30);
            p[3] = 255;
        }
    rt::Ref<CGColorSpace> rgb = CGColorSpace::createDeviceRGB();
    rt::Ref<CGImage> image = CGImage::create(kSide, kSide, 8, 32, kSide * 4, rgb.get(),
                                             kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst, bytes);
    return UIImage::imageWithCGImage(image.get());
}

void BM_StackBlur(benchmark::State& state) {
    rt::Ref<UIImage> image = cover();
    const int radius = static_cast<int>(state.range(0));
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        rt::Ref<UIImage> blurred = StackBlur::stackBlur(image.get(), radius);
        benchmark::DoNotOptimize(blurred.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSide * kSide));
}
BENCHMARK(BM_StackBlur)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_CopyPixelsAnchor(benchmark::State& state) {
    rt::Ref<UIImage> image = cover();
    ::CGImage* source = image->CGImage();
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        rt::Ref<CGImage> copy = CGImage::create(source->layout(), source->copyData(), source->shouldInterpolate());
        rt::Ref<UIImage> made = UIImage::imageWithCGImage(copy.get());
        benchmark::DoNotOptimize(made.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSide * kSide));
}
BENCHMARK(BM_CopyPixelsAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
