// Throughput of LZSS decoding from a buffered stream and of whole-file loads.
#include "assets/data_archive.h"
#include "support/lzss_pack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> MixedData(size_t count) {
    // Text-like: words from a small vocabulary with random bytes between.
    std::mt19937 random(7);
    const char* words[] = {"orvale ", "turntable ", "voxel ", "mesh ", "frame ", "surface "};
    std::vector<uint8_t> data;
    while (data.size() < count) {
        const char* w = words[random() % 6];
        for (const char* c = w; *c; ++c) data.push_back(static_cast<uint8_t>(*c));
        if (random() % 4 == 0) data.push_back(static_cast<uint8_t>(random()));
    }
    data.resize(count);
    return data;
}

void BM_Decode(benchmark::State& state) {
    std::vector<uint8_t> data = MixedData(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> packed = test_support::LzssPack(data);
    FILE* f = tmpfile();
    fwrite(packed.data(), 1, packed.size(), f);
    std::vector<uint8_t> out(data.size());
    DataArchive archive;
    archive.AttachStream(f);
    for (auto _ : state) {
        rewind(f);
        archive.Decode(static_cast<int>(packed.size()), out.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    archive.AttachStream(nullptr);
    fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Decode)->Arg(1 << 15);

void BM_LoadFile(benchmark::State& state) {
    std::string path = "orvale-loadfile-bench.bin";
    std::vector<uint8_t> data = MixedData(static_cast<size_t>(state.range(0)));
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    DataArchive archive;
    for (auto _ : state) {
        GlobalBuffer* holder = nullptr;
        benchmark::DoNotOptimize(archive.LoadFile(path.c_str(), &holder));
        delete holder;
    }
    remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LoadFile)->Arg(1 << 20);

}  // namespace
