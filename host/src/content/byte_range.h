// The Range header of a request, resolved against the size of the body it asks for.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvara::content {

struct ByteRange {
    enum class Kind {
        whole,          // no usable single range: send everything with 200
        part,           // send bytes first..last (inclusive) with 206
        unsatisfiable,  // the range starts past the end: 416
    };
    Kind kind = Kind::whole;
    std::size_t first = 0;
    std::size_t last = 0;
};

// Reads one byte range ("bytes=0-99", "bytes=100-", "bytes=-500"), clamping an end past the
// file. A header that does not parse, names another unit, or asks for several ranges gives
// `whole`: a server may always ignore Range, and a multipart answer is nothing the web view needs.
ByteRange resolve_range(std::string_view header, std::size_t size);

}  // namespace kelvara::content
