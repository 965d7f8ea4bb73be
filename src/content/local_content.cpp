#include "content/local_content.hpp"

#include "base/text.hpp"
#include "content/mime_type.hpp"
#include "content/percent_decoding.hpp"
#include "content/served_address.hpp"

namespace nuvro {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A drive ("C:") or share ("\\server\share") prefix at the start of a Windows path.
std::size_t windows_prefix_length(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return 2;
  if (path.size() > 2 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
    // For "\\srv\pub\x" the scan stops at 5 after the server, steps over the separator and ends at
    // 9, so the share name belongs to the prefix.
    std::size_t end = 2;
    for (int part = 0; part < 2 && end < path.size(); ++part) {
      while (end < path.size() && !is_separator(path[end])) ++end;
      if (part == 0 && end < path.size()) ++end;
    }
    return end;
  }
  return 0;
}

}  // namespace

std::string asset_key_for(std::string_view path) {
  std::string key;
  const std::size_t prefix = windows_prefix_length(path);
  if (prefix) key = "/" + std::string(path.substr(0, prefix));
  std::size_t start = prefix;
  // The bound is inclusive: a path that is empty or ends in a separator gives one last empty
  // segment, which is dropped. "a//./b" becomes "/a/b".
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") key += "/" + std::string(segment);
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

Result<FoundAsset> find_asset(const AssetTable& table, std::string_view path) {
  const std::string p(path);
  // "index.html" comes last, so an unknown path such as "users/7" still gets the start page;
  // failure needs that entry to be absent too.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html", std::string("index.html")}) {
    std::string key = asset_key_for(candidate);
    if (auto bytes = lookup_asset(table, key)) return FoundAsset{std::move(key), std::move(*bytes)};
  }
  return Failure{"asset not found: " + p};
}

std::string window_origin_for(const WebAddress& start, bool use_https_scheme) {
  const std::string_view scheme = start.scheme();
  if (scheme == "data") return "null";
  if (scheme == "http" || scheme == "https") return start.origin();
  return served_origin(scheme, use_https_scheme);
}

SchemeResponse LocalContentScheme::respond_to(const SchemeRequest& request) const {
  // The path of an address of the scheme's own form; another host leaves it empty.
  std::string_view raw_path;
  if (request.host == "localhost") raw_path = request.path;

  SchemeResponse response;
  response.headers.set(http::field::access_control_allow_origin, window_origin_);

  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  // Decoding comes before the split into segments, so "%2F" separates segments just as "/" does.
  std::string path = percent_decode_lossy(raw_path);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  auto found = find_asset(table_, path);
  if (!found) {
    response.status = http::status::internal_server_error;
    response.headers.set(http::field::content_type, "text/plain");
    response.set_text_body(found.error());
    return response;
  }
  response.headers.set(http::field::content_type, mime_type_for(found->bytes, path));
  response.body = std::move(found->bytes);
  return response;
}

}  // namespace nuvro
