#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/web_address.hpp"
#include "config/url_pattern.hpp"

namespace nuvro {

// Where a call comes from, as routing classifies the calling page.
struct LocalOrigin {};
struct RemoteOrigin {
  // The page's full address, seen for as long as the call is checked; none for a document with
  // an opaque origin (a sandboxed frame), which no address pattern matches.
  const WebAddress* url = nullptr;
};
using CallOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// Which page origins a grant entry applies to. A remote rule's compiled pattern is shared
// between copies of the entry.
struct LocalOriginRule {};
struct RemoteOriginRule {
  std::shared_ptr<const UrlPattern> pattern;
};
using OriginRule = std::variant<LocalOriginRule, RemoteOriginRule>;

struct GrantEntry {
  OriginRule origin;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::int64_t> scope_key;
};

// The grants that routing consults, keyed by the full command text a page sends.
struct GrantSet {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  bool app_manifest_present = false;
};

bool origin_rule_matches(const OriginRule& rule, const CallOrigin& origin);

// The entries that allow the call, in list order, or nullopt for a refusal. A matching deny
// entry refuses whatever the labels; an allow entry is kept when a web view pattern matches the
// web view label or, failing that, a window pattern matches the window label.
std::optional<std::vector<GrantEntry>> check_grant(const GrantSet& grants, std::string_view command,
                                                   std::string_view window_label, std::string_view webview_label,
                                                   const CallOrigin& origin);

}  // namespace nuvro
