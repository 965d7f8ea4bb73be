/*
 * Makes compressed assets and sorted asset tables for tests, and the start page text they compare
 * against.
 */
#include "support/test_assets.hpp"

#include <algorithm>
#include <stdexcept>

#include <brotli/encode.h>

#include "config/shell_config.hpp"

namespace nuvro::testing {

std::vector<std::uint8_t> brotli_compress(std::string_view data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  // Holds the buffer's capacity going in and the compressed length coming out; the resize then
  // cuts off the unused end.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()))
    throw std::runtime_error("compression failed");
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void TestAssetTable::add_raw(std::string key, std::vector<std::uint8_t> compressed) {
  storage_.emplace_back(std::move(key), std::move(compressed));
  table_.reset();
}

// Rebuilt from storage at each call, with entries sorted by key whatever order they were added in.
// The returned reference ends with the next add or table() call, since both destroy the held
// table.
const AssetTable& TestAssetTable::table() {
  entries_.clear();
  for (const auto& [key, bytes] : storage_) entries_.push_back({key, bytes});
  std::sort(entries_.begin(), entries_.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
  table_.emplace(entries_);
  return *table_;
}

std::string expected_start_page() {
  return "<!doctype html><meta charset=\"utf-8\"><title>Nuvro</title>"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         std::string(web_application_address) + "\">\r\n";
}

}  // namespace nuvro::testing
