// Media types: recognising content by its signature, and the extension table.
#pragma once

#include <optional>
#include <string_view>

namespace kelvara::content {

// The type the content announces by its own first bytes: "image/png", "video/mp4" or
// "text/html"; nothing when it shows none of them.
std::optional<std::string_view> sniff(std::string_view content);

// The type for the part of `path` after its final "."; "text/html" when that part is not in
// the table or the path has no ".".
std::string_view type_for_extension(std::string_view path);

// The type sent for a file: `.svg` paths by their extension (an SVG document can look like any
// XML), otherwise the content's signature, otherwise the extension.
std::string_view media_type(std::string_view requested_path, std::string_view content);

}  // namespace kelvara::content
