// Table lookup: finds an entry by key and turns its Brotli stream back into the file.
#include "content/content_table.h"

#include "releaser.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace kelvara::content {
namespace {

// Nothing when the stream is truncated, corrupt, followed by stray bytes, or decodes to another
// length than the one recorded for it.
std::optional<std::string> decode(std::string_view stored, std::size_t size) {
    const std::unique_ptr<BrotliDecoderState, Releaser<BrotliDecoderDestroyInstance>> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    const bool size_known = size != Entry::unknown_size;
    std::string out;
    // One byte of slack lets a stream that runs longer than recorded show itself.
    out.resize(size_known ? size + 1 : std::max<std::size_t>(stored.size() * 4, 4096));

    std::size_t avail_in = stored.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    std::size_t produced = 0;
    while (true) {
        std::size_t avail_out = out.size() - produced;
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        produced = out.size() - avail_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || size_known) return std::nullopt;
        out.resize(out.size() * 2);
    }
    if (avail_in != 0) return std::nullopt;
    if (size_known && produced != size) return std::nullopt;
    out.resize(produced);
    return out;
}

}  // namespace

std::optional<std::string> lookup(Table table, std::string_view key) {
    for (const Entry& entry : table)
        if (entry.key == key) return decode(entry.stored, entry.size);
    return std::nullopt;
}

}  // namespace kelvara::content
