#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/web_address.hpp"

namespace nuvro {

// A URL pattern in the constructor-string form of the WHATWG URL Pattern standard
// ("https://*.example.com/app/:section/*"), limited to literal text, the full wildcard "*" and
// named groups ":name" (one path segment, one host label, or one or more characters of the other
// components). Regular-expression groups, "{...}" groups and the "?", "+", "*" modifiers are
// refused when the pattern is compiled.
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view pattern);

  // Whether the absolute address `url` matches every component.
  bool matches(const WebAddress& url) const;
  bool matches(std::string_view url) const;

  const std::string& text() const { return text_; }

  enum Component { protocol, username, password, hostname, port, pathname, search, hash, component_count };
  struct Part {
    enum class Kind { literal, full_wildcard, segment };
    Kind kind;
    std::string text;  // the literal, or the group name
  };

 private:
  std::string text_;
  std::array<std::vector<Part>, component_count> parts_;
};

}  // namespace nuvro
