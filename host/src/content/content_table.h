// The content table: the page folder's files packed at build time, each one Brotli stream, and their lookup
// by key. The packer checks every entry it writes with this same lookup, so the build checks what the program
// will read. Plain C++: no platform headers.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvara::content {

// One packed file: its key ("/exist.mp4") and its bytes as one Brotli stream.
struct Entry {
    static constexpr std::size_t unknown_size = static_cast<std::size_t>(-1);

    std::string_view key;
    std::string_view stored;
    // The file's own size when the packer recorded it: the decode buffer is then allocated once,
    // and a stream that decodes to any other length counts as damaged.
    std::size_t size = unknown_size;
};

using Table = std::span<const Entry>;

// The table packed into this executable at build time (library kelvara_packed).
Table packed_table();

// Decompressed file for a key, or nothing when the key is absent or its stream is damaged.
std::optional<std::string> lookup(Table table, std::string_view key);

}  // namespace kelvara::content
