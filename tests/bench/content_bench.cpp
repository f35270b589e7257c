// What answering a request costs beyond decoding the file: each file is measured twice, once
// through answer() and once as a bare Brotli decode of the same entry into a fresh buffer.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "content/content_server.h"

namespace {

using kelvara::content::Entry;

constexpr std::string_view origin = "http://kelvara.localhost";

const Entry* entry_for(std::string_view key) {
    for (const Entry& e : kelvara::content::packed_table())
        if (e.key == key) return &e;
    return nullptr;
}

void bare_decode(benchmark::State& state, const Entry* entry) {
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the unused loop variable is how the library counts runs
    for (auto _ : state) {
        std::string out(entry->size, '\0');
        std::size_t size = out.size();
        const auto result =
            BrotliDecoderDecompress(entry->stored.size(), reinterpret_cast<const std::uint8_t*>(entry->stored.data()),
                                    &size, reinterpret_cast<std::uint8_t*>(out.data()));
        if (result != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry->size));
}

void answer_request(benchmark::State& state, const Entry* entry) {
    const std::string url = std::string(origin) + std::string(entry->key);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the unused loop variable is how the library counts runs
    for (auto _ : state) {
        auto response = kelvara::content::answer(kelvara::content::packed_table(), origin, url);
        if (response.status != 200 || response.body.size() != entry->size) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry->size));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const Entry*> entries;
    if (const Entry* page = entry_for("/index.html")) entries.push_back(page);
    if (const Entry* clip = entry_for("/game-play.mp4")) {
        entries.push_back(clip);
    } else if (!kelvara::content::packed_table().empty()) {
        // Until the clip is drawn, the largest packed file stands in for it.
        const auto table = kelvara::content::packed_table();
        const Entry* largest = &*std::max_element(table.begin(), table.end(),
                                                  [](const Entry& a, const Entry& b) { return a.size < b.size; });
        std::cerr << "no /game-play.mp4 packed; measuring the largest file, " << largest->key << "\n";
        if (largest->key != "/index.html") entries.push_back(largest);
    }
    for (const Entry* e : entries) {
        const std::string name(e->key.substr(1));
        // Debian 12's Google Benchmark takes the name as a C string only; Debian 13's also takes a std::string.
        // NOLINTNEXTLINE(readability-redundant-string-cstr)
        benchmark::RegisterBenchmark(("bare_decode/" + name).c_str(), bare_decode, e)->Unit(benchmark::kMicrosecond);
        // NOLINTNEXTLINE(readability-redundant-string-cstr)
        benchmark::RegisterBenchmark(("answer/" + name).c_str(), answer_request, e)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
