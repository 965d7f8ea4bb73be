#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nuvro {

// One file of the local content: its key ("/" and the path below the content folder) and its
// bytes as one Brotli stream.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// The local content compiled into the program: read-only, shared by every thread without a lock.
class AssetTable {
 public:
  // `entries` are sorted by key, byte-wise (the build-time generator writes them so).
  explicit constexpr AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // Exact, case-sensitive key match.
  const AssetEntry* find(std::string_view key) const;
  std::vector<std::string_view> keys() const;

 private:
  std::span<const AssetEntry> entries_;
};

// The decompressed content of the entry under `key`; nothing when there is none or when its
// stream does not decode to the end. Decompresses anew on every call into a buffer the caller owns.
std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view key);

// The table generated from dist/ when the program is built.
const AssetTable& embedded_asset_table();

}  // namespace nuvro
