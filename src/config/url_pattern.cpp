#include "config/url_pattern.hpp"

#include <algorithm>
#include <optional>


namespace nuvro {
namespace {

using Part = UrlPattern::Part;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

Result<std::vector<Part>> compile_component(std::string_view text, bool fold_case) {
  std::vector<Part> parts;
  auto literal = [&](char c) {
    if (parts.empty() || parts.back().kind != Part::Kind::literal) parts.push_back({Part::Kind::literal, {}});
    parts.back().text += fold_case ? lower(c) : c;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 == text.size()) return Failure{std::string("URL pattern ends with an escape character")};
      literal(text[++i]);
    } else if (c == '*') {
      parts.push_back({Part::Kind::full_wildcard, {}});
    } else if (c == ':') {
      std::size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      if (end == i + 1) return Failure{std::string("URL pattern has a ':' without a group name")};
      parts.push_back({Part::Kind::segment, std::string(text.substr(i + 1, end - i - 1))});
      i = end - 1;
    } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == '?') {
      return Failure{"URL pattern syntax '" + std::string(1, c) + "' is not supported"};
    } else {
      literal(c);
    }
  }
  return parts;
}

// Whether `parts` match the whole of `value`; a segment group stops at `separator`. Runs over
// the positions of `value` once per part, tracking every position a prefix of the parts can
// reach, so that no pattern makes it backtrack: at most parts x length steps (times the length
// of a literal).
bool match_parts(const std::vector<Part>& parts, std::string_view value, char separator) {
  const std::size_t size = value.size();
  std::vector<char> reached(size + 1, 0);
  std::vector<char> next(size + 1, 0);
  reached[0] = 1;
  for (const Part& part : parts) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (part.kind) {
      case Part::Kind::literal:
        for (std::size_t at = 0; at + part.text.size() <= size; ++at)
          if (reached[at] && value.substr(at, part.text.size()) == part.text) {
            next[at + part.text.size()] = 1;
            any = true;
          }
        break;
      case Part::Kind::full_wildcard: {
        bool open = false;  // some earlier position was reached: every later one is
        for (std::size_t at = 0; at <= size; ++at) {
          open = open || reached[at];
          next[at] = static_cast<char>(open);
        }
        any = open;
        break;
      }
      case Part::Kind::segment: {
        // One or more characters, none of them the separator.
        bool open = false;
        for (std::size_t at = 1; at <= size; ++at) {
          if (separator && value[at - 1] == separator) {
            open = false;
            continue;
          }
          open = open || reached[at - 1];
          next[at] = static_cast<char>(open);
          any = any || open;
        }
        break;
      }
    }
    if (!any) return false;
    reached.swap(next);
  }
  return reached[size] != 0;
}

// Splits "scheme://[user[:pass]@]host[:port]/path?search#hash" into the component texts;
// components the text does not name are nullopt (they match anything).
std::array<std::optional<std::string>, UrlPattern::component_count> split_pattern(std::string_view text, bool& ok) {
  std::array<std::optional<std::string>, UrlPattern::component_count> out;
  ok = false;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return out;
  out[UrlPattern::protocol] = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);

  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    const std::size_t colon = user.find(':');
    out[UrlPattern::username] = std::string(user.substr(0, colon));
    if (colon != std::string_view::npos) out[UrlPattern::password] = std::string(user.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  // The port follows the last ':' unless that ':' starts a named group of the host name
  // (":sub.example.com") or sits inside an IPv6 literal.
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && colon != 0 && authority.find(']', colon) == std::string_view::npos &&
      authority.find('.', colon) == std::string_view::npos) {
    out[UrlPattern::hostname] = std::string(authority.substr(0, colon));
    out[UrlPattern::port] = std::string(authority.substr(colon + 1));
  } else {
    out[UrlPattern::hostname] = std::string(authority);
    out[UrlPattern::port] = std::string();  // a written host without a port means the default port
  }

  const std::size_t hash_at = rest.find('#');
  if (hash_at != std::string_view::npos) {
    out[UrlPattern::hash] = std::string(rest.substr(hash_at + 1));
    rest = rest.substr(0, hash_at);
  }
  const std::size_t search_at = rest.find('?');
  if (search_at != std::string_view::npos) {
    out[UrlPattern::search] = std::string(rest.substr(search_at + 1));
    rest = rest.substr(0, search_at);
  }
  out[UrlPattern::pathname] = std::string(rest);
  ok = true;
  return out;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  bool ok = false;
  auto texts = split_pattern(pattern, ok);
  if (!ok) return Failure{"URL pattern '" + std::string(pattern) + "' is not an absolute address pattern"};

  std::string& scheme = *texts[protocol];
  scheme = lowered(scheme);
  if (texts[port] && *texts[port] == default_port(scheme)) texts[port]->clear();
  if (is_special(scheme) && texts[pathname]->empty()) *texts[pathname] = "/";

  UrlPattern compiled;
  compiled.text_ = std::string(pattern);
  for (int c = 0; c < component_count; ++c) {
    if (!texts[c]) {
      compiled.parts_[c] = {Part{Part::Kind::full_wildcard, {}}};
      continue;
    }
    auto parts = compile_component(*texts[c], c == protocol || c == hostname);
    if (!parts) return Failure{parts.error()};
    compiled.parts_[c] = std::move(*parts);
  }
  return compiled;
}

bool UrlPattern::matches(std::string_view url) const {
  const auto parsed = WebAddress::parse(url);
  return parsed && matches(*parsed);
}

bool UrlPattern::matches(const WebAddress& url) const {
  // The address is read as browsers read it: scheme and host in lower case, default ports left out.
  const std::array<std::string_view, component_count> values = {
      url.scheme(), url.username(), url.password(), url.host(), url.port(), url.path(), url.query(), url.fragment()};
  const char separators[component_count] = {0, 0, 0, '.', 0, '/', 0, 0};
  for (int c = 0; c < component_count; ++c)
    if (!match_parts(parts_[c], values[c], separators[c])) return false;
  return true;
}

}  // namespace nuvro
