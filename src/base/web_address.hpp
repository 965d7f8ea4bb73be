#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ada {
struct url_aggregator;
}

namespace nuvro {

// An address read the way browsers read it (the URL Standard, as Chromium and WebView2 do), taken
// apart once. Characters browsers leave as they are ("[", "]", "|", "^" in a path or query) are
// kept; a path is kept as the browser encodes it. The parts are views into the address's own
// text, which is its serialization ("HTTP://App.Nuvro.com:443/a b" reads as
// "http://app.nuvro.com/a%20b").
class WebAddress {
 public:
  // Nothing when the text is not an absolute address ("null", "/path", "http://").
  static std::optional<WebAddress> parse(std::string_view text);
  // `text` read against `base`, as a link or a "Location" header is ("/b", "../c", "//host/d").
  static std::optional<WebAddress> parse(std::string_view text, const WebAddress& base);

  const std::string& href() const { return href_; }
  std::string_view scheme() const { return part(scheme_); }  // "https", without the ":"
  std::string_view username() const { return part(username_); }
  std::string_view password() const { return part(password_); }
  std::string_view host() const { return part(host_); }      // "app.nuvro.com", "[::1]", or empty
  bool host_is_domain() const { return domain_; }             // a name, not an IP address or nothing
  std::string_view port() const { return part(port_); }      // empty for none or the scheme's default
  std::string_view path() const { return part(path_); }      // "/plugin%3Awindow%7Cx"; "blank" for about:blank
  std::string_view query() const { return part(query_); }    // without the "?"
  std::string_view fragment() const { return part(fragment_); }  // without the "#"
  // The origin as an "Origin" header carries it: "https://app.nuvro.com", "http://localhost:8080";
  // "null" for addresses that have none (data:, about:, file:, custom schemes). A blob: address has
  // the origin of the address it wraps.
  std::string origin() const;
  // The same address with no user name or password in it.
  WebAddress without_credentials() const;

 private:
  static std::optional<WebAddress> read(const ada::url_aggregator& parsed);

  struct Span {
    std::uint32_t at = 0, size = 0;
  };
  std::string_view part(Span span) const { return std::string_view(href_).substr(span.at, span.size); }

  std::string href_;
  Span scheme_, username_, password_, host_, port_, path_, query_, fragment_;
  bool domain_ = false;
};

// The origin of the document at `address` ("null" when it does not parse or has none).
std::string origin_of(std::string_view address);

}  // namespace nuvro
