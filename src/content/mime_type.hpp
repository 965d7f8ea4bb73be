#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nuvro {

// One row of the signature table: a content type, the usual file extension, and the test of
// the content's first bytes against the format's published signature.
struct SignatureRow {
  std::string_view content_type;
  std::string_view extension;
  bool (*matches)(std::span<const std::uint8_t> content);
};

// The rows, in the order they are tried.
std::span<const SignatureRow> signature_table();

// The HTML rule of the WHATWG MIME Sniffing standard.
bool sniffs_as_html(std::span<const std::uint8_t> content);

// The content type for a response: by signature first (unless the path ends in ".svg"), then by
// the path's extension, "text/html" when neither decides.
std::string_view mime_type_for(std::span<const std::uint8_t> content, std::string_view path);

}  // namespace nuvro
