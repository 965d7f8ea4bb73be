#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/asset_table.hpp"

namespace nuvro::testing {

std::vector<std::uint8_t> brotli_compress(std::string_view data);
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(const std::vector<std::uint8_t>& bytes);

// An asset table made in the test from (key, stored bytes) pairs; it owns its storage.
class TestAssetTable {
 public:
  // `compressed` entries are stored as given (to test broken streams); others are compressed.
  void add(std::string key, std::string_view content) { add_raw(std::move(key), brotli_compress(content)); }
  void add_raw(std::string key, std::vector<std::uint8_t> compressed);
  const AssetTable& table();

 private:
  std::deque<std::pair<std::string, std::vector<std::uint8_t>>> storage_;
  std::vector<AssetEntry> entries_;
  std::optional<AssetTable> table_;
};

// The start page as the shell must serve it.
std::string expected_start_page();

}  // namespace nuvro::testing
