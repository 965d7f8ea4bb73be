/*
 * Decides whether a command may be called from a given page, window and web view. Deny entries are
 * consulted first, then the allow entries are filtered by origin and label, and a command without
 * entries is refused.
 */
#include "config/grant_set.hpp"

#include <algorithm>

#include "config/label_pattern.hpp"

namespace nuvro {
namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return label_pattern_matches(pattern, label); });
}

}  // namespace

bool origin_rule_matches(const OriginRule& rule, const CallOrigin& origin) {
  if (std::holds_alternative<LocalOriginRule>(rule)) return std::holds_alternative<LocalOrigin>(origin);
  const auto* remote = std::get_if<RemoteOrigin>(&origin);
  const auto& pattern = std::get<RemoteOriginRule>(rule).pattern;
  // A missing page address or pattern counts as no match, for deny entries as well as allow
  // entries.
  return remote && remote->url && pattern && pattern->matches(*remote->url);
}

std::optional<std::vector<GrantEntry>> check_grant(const GrantSet& grants, std::string_view command,
                                                   std::string_view window_label, std::string_view webview_label,
                                                   const CallOrigin& origin) {
  if (auto denied = grants.denied.find(command); denied != grants.denied.end()) {
    for (const GrantEntry& entry : denied->second)
      if (origin_rule_matches(entry.origin, origin)) return std::nullopt;
  }
  const auto allowed = grants.allowed.find(command);
  if (allowed == grants.allowed.end()) return std::nullopt;

  std::vector<GrantEntry> kept;
  for (const GrantEntry& entry : allowed->second) {
    if (!origin_rule_matches(entry.origin, origin)) continue;
    // An entry whose two pattern lists are both empty is never kept.
    if (any_matches(entry.webview_patterns, webview_label) || any_matches(entry.window_patterns, window_label))
      kept.push_back(entry);
  }
  // Turns an empty list into a refusal, so a returned list has at least one entry.
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace nuvro
