/*
 * Prepares addresses for the Boost.URL parser, which accepts only RFC 3986 characters, and reads
 * results from it. One entry point escapes stray characters and returns an owned URL; the other
 * reduces an address to its origin, with "null" where there is none. A failed parse is an ordinary
 * result in both.
 */
#include "content/request_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/rfc/gen_delim_chars.hpp>
#include <boost/url/rfc/sub_delim_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace nuvro {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What RFC 3986 lets stand in an address as it is.
bool is_uri_char(char c) {
  return boost::urls::unreserved_chars(c) || boost::urls::gen_delim_chars(c) || boost::urls::sub_delim_chars(c);
}

}  // namespace

std::optional<boost::urls::url> parse_request_url(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A valid escape is kept, so "%20" is not encoded twice, while a lone "%" becomes "%25".
    const bool escape = c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]);
    if (escape || is_uri_char(c)) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 15];
    }
  }
  auto parsed = boost::urls::parse_uri(encoded);
  if (!parsed) return std::nullopt;
  // The parse result is a view into encoded, so it is copied into an owning url before encoded
  // goes away.
  return boost::urls::url(*parsed);
}

std::string origin_of(std::string_view address) {
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed) return "null";
  std::string scheme(parsed->scheme());
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // A blob address carries another full address as its path, so the origin is taken from there.
  if (scheme == "blob") return origin_of(parsed->encoded_path());
  std::string_view default_port;
  if (scheme == "http" || scheme == "ws")
    default_port = "80";
  else if (scheme == "https" || scheme == "wss")
    default_port = "443";
  else if (scheme == "ftp")
    default_port = "21";
  else
    return "null";
  if (!parsed->has_authority() || parsed->encoded_host().empty()) return "null";
  std::string origin = scheme + "://";
  for (char c : parsed->encoded_host()) origin += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Port 443 is left out for https, but 8443 is kept.
  if (parsed->has_port() && !parsed->port().empty() && parsed->port() != default_port)
    origin += ":" + std::string(parsed->port());
  return origin;
}

}  // namespace nuvro
