#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/asset_table.hpp"
#include "base/result.hpp"
#include "base/web_address.hpp"
#include "content/scheme_exchange.hpp"

namespace nuvro {

inline constexpr std::string_view local_scheme_name = "bexil";

// The request path as a key of the asset table: "/" and "\" both separate segments, empty and
// "." segments are dropped, ".." segments are kept as they are.
std::string asset_key_for(std::string_view path);

struct FoundAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

// Tries the path, the path with ".html", the path with "/index.html", then "index.html".
// Fails with "asset not found: " and the path.
Result<FoundAsset> find_asset(const AssetTable& table, std::string_view path);

// The value of "Access-Control-Allow-Origin" for a web view that starts at `start`: "null" for
// data addresses, the origin of http and https addresses, and the served form of a custom scheme
// ("http://bexil.localhost") for anything else.
std::string window_origin_for(const WebAddress& start, bool use_https_scheme);

// The handler of the "bexil" scheme for one web view: every method is served alike, and a host
// other than "localhost" leaves the path empty.
class LocalContentScheme {
 public:
  LocalContentScheme(const AssetTable& table, std::string window_origin)
      : table_(table), window_origin_(std::move(window_origin)) {}

  SchemeResponse respond_to(const SchemeRequest& request) const;

 private:
  const AssetTable& table_;
  std::string window_origin_;
};

}  // namespace nuvro
