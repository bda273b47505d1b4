// Reading and converting the largest sprites, in-process: load_sprite_file
// followed by write_asm_listing, for 640 x 480 (the generator's largest) and
// 200 x 120 (the preview's largest), and the reader alone.
#include "asm_listing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace {

std::string random_sprite(int width, int height)
{
    // The fixed seed gives each run the same pixels, so timings can be compared.
    std::mt19937 random(20261214);
    std::string text = std::to_string(width) + "\n" + std::to_string(height) + "\n";
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++)
            text += random() & 1 ? '1' : '0';
        text += '\n';
    }
    return text;
}

void put_file(const std::string &path, const std::string &text)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // The order matters: fclose is reached only after a complete write, and its result counts
    // because buffered bytes may reach the disk only then.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        std::abort();
}

void quiet_row(const char *, ...) {}

void convert(benchmark::State &state, bool write)
{
    int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::string text = random_sprite(width, height);
    // The process id keeps benchmarks running at the same time off each other's files.
    std::string dir = "/tmp/listing-bench-" + std::to_string(getpid());
    std::string data = dir + ".txt", out = dir + ".asm";
    // One image serves all iterations, but each load allocates its row table anew, so that cost is
    // in the timing.
    SpriteImage image;
    for (auto _ : state) {
        // The clock stops here so that creating the input is not measured.
        state.PauseTiming();
        put_file(data, text);  // the reader deletes it
        state.ResumeTiming();
        if (load_sprite_file(data.c_str(), generator_limits, quiet_row, image) != 0)
            state.SkipWithError("read failed");
        if (write && write_asm_listing(image, out.c_str()) != 0)
            state.SkipWithError("write failed");
    }
    // Throughput counts input bytes, not listing bytes: a 640 x 480 text has 4 + 4 + 480 * 641 =
    // 307688.
    state.SetBytesProcessed(static_cast<long>(state.iterations()) * static_cast<long>(text.size()));
    std::remove(out.c_str());
}

void BM_ReadAndWrite(benchmark::State &state)
{
    convert(state, true);
}

void BM_ReadOnly(benchmark::State &state)
{
    convert(state, false);
}

}  // namespace

// Each Args pair arrives in convert as range(0), the width, and range(1), the height.
BENCHMARK(BM_ReadAndWrite)->Args({640, 480})->Args({200, 120});
BENCHMARK(BM_ReadOnly)->Args({640, 480})->Args({200, 120});
BENCHMARK_MAIN();
