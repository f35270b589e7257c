// Small content tables built in the test itself, so each test shows the files it answers from.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "content/content_server.h"

namespace kelvara::content::testing {

// A middling quality keeps the fixtures quick to build; any quality gives a valid stream.
inline std::string brotli(std::string_view file) {
    std::string out(BrotliEncoderMaxCompressedSize(file.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.size(),
                               reinterpret_cast<const std::uint8_t*>(file.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli failed");
    out.resize(size);
    return out;
}

// Owns the keys and stored streams that its entries point into.
class FixtureTable {
public:
    // A file stored the way the packer stores it.
    FixtureTable& add(std::string key, std::string_view file) {
        return add_stored(std::move(key), brotli(file), file.size());
    }
    // Any stored bytes, for damaged entries.
    FixtureTable& add_stored(std::string key, std::string stored, std::size_t size = Entry::unknown_size) {
        const std::string& k = strings_.emplace_back(std::move(key));
        const std::string& s = strings_.emplace_back(std::move(stored));
        entries_.push_back({k, s, size});
        return *this;
    }
    Table table() const { return entries_; }

private:
    std::deque<std::string> strings_;  // stable addresses
    std::vector<Entry> entries_;
};

}  // namespace kelvara::content::testing
