/*
 * Finds local content by binary search in a sorted table and unpacks its Brotli stream in chunks.
 * A missing key and a stream that is damaged, cut short or followed by extra bytes all give the
 * caller the same empty result.
 */
#include "content/asset_table.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace nuvro {
namespace {

constexpr std::size_t chunk_size = 4096;

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  // The deleter frees the decoder on each of the return paths below.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> output;
  output.reserve(std::max(compressed.size(), chunk_size));
  std::uint8_t chunk[chunk_size];
  std::size_t offset = 0;
  while (true) {
    const std::size_t input_size = std::min(chunk_size, compressed.size() - offset);
    const std::uint8_t* next_in = compressed.data() + offset;
    std::size_t available_in = input_size;
    BrotliDecoderResult result;
    // One piece of input can expand to many chunks, so the output buffer is emptied and offered
    // again until the decoder stops asking for room.
    do {
      std::uint8_t* next_out = chunk;
      std::size_t available_out = chunk_size;
      result =
          BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      output.insert(output.end(), chunk, next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Advances by what the decoder consumed, not by what was offered; on success the difference
    // reveals trailing bytes.
    offset += input_size - available_in;

    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (offset != compressed.size()) return std::nullopt;  // bytes after the end of the stream
      return output;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Needs more input: a stream that ends before its last block is an error.
    if (offset == compressed.size()) return std::nullopt;
  }
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
  // lower_bound yields the first entry not below the key, which may be a different one or the end,
  // hence the equality test. An unsorted table would make existing keys unfindable.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

// Returns the keys in table order as views, without copying their text.
std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> keys;
  for (const AssetEntry& entry : entries_) keys.push_back(entry.key);
  return keys;
}

std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = table.find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->compressed);
}

}  // namespace nuvro
