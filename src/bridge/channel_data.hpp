#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/invoke_key.hpp"
#include "base/result.hpp"

namespace nuvro {

// An answer body set aside for a page to fetch: JSON text or raw bytes.
struct JsonText {
  std::string text;
};
using ChannelBody = std::variant<JsonText, std::vector<std::uint8_t>>;

std::size_t size_of(const ChannelBody& body);

// A document of a web view, as the web view names it: never reused while the run lasts.
using DocumentId = std::uint64_t;

// The channel data of one web view: answers set aside for its documents to fetch, under data ids
// drawn at random and per origin of the document they were set aside for, so that a document can
// take only what was set aside for its own origin and cannot guess the ids of what is pending. What
// was set aside for a document is dropped when that document goes, and the store never holds more
// than its capacity.
class ChannelDataStore {
 public:
  static constexpr std::size_t default_capacity = std::size_t{256} * 1024 * 1024;

  explicit ChannelDataStore(RandomSource random, std::size_t capacity = default_capacity)
      : random_(std::move(random)), capacity_(capacity) {}

  // Stores the body under a fresh data id (one that is not pending) and returns the id; fails,
  // storing nothing, when the store would pass its capacity.
  Result<std::uint32_t> put(DocumentId document, std::string_view origin, ChannelBody body);
  // Removes and returns the body stored under the id for that origin, if any.
  std::optional<ChannelBody> take(std::string_view origin, std::uint32_t data_id);
  // Drops what was set aside for a document that is gone; returns how many bytes that was.
  std::size_t drop_document(DocumentId document);
  void clear();

  std::size_t bytes() const;
  std::size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    DocumentId document;
    ChannelBody body;
  };
  std::uint32_t random_id();

  RandomSource random_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t bytes_ = 0;
  std::map<std::string, std::map<std::uint32_t, Entry>, std::less<>> origins_;  // origin -> data id -> entry
};

// The error of an answer that would pass the store's capacity.
std::string channel_data_full(std::size_t size, std::size_t capacity);

}  // namespace nuvro
