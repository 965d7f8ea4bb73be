/*
 * Keeps answer bodies until a page fetches them, in a map from origin to data id to entry. put
 * adds a body, and take, drop_document and clear remove bodies; each of them holds the mutex
 * throughout and keeps bytes_ equal to the summed size of the stored bodies. That total is what
 * put checks against the capacity.
 */
#include "bridge/channel_data.hpp"

#include <array>
#include <iterator>
#include <type_traits>

namespace nuvro {

std::size_t size_of(const ChannelBody& body) {
  return std::visit(
      [](const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, JsonText>)
          return value.text.size();
        else
          return value.size();
      },
      body);
}

std::string channel_data_full(std::size_t size, std::size_t capacity) {
  return "answer of " + std::to_string(size) + " bytes does not fit the web view's pending channel data (at most " +
         std::to_string(capacity) + " bytes wait to be fetched)";
}

// Joins the first four of the sixteen drawn bytes, lowest first: 1, 2, 0, 0 gives 513. It takes no
// lock itself, since put calls it with the mutex held.
std::uint32_t ChannelDataStore::random_id() {
  std::array<std::uint8_t, 16> bytes{};
  random_(bytes);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

Result<std::uint32_t> ChannelDataStore::put(DocumentId document, std::string_view origin, ChannelBody body) {
  // Measured before the body is moved into its entry.
  const std::size_t size = size_of(body);
  std::lock_guard lock(mutex_);
  // bytes_ never exceeds capacity_, so this subtraction cannot wrap, whereas bytes_ + size could.
  // With a capacity of 100 and 90 bytes held, a body of 10 fits and one of 11 fails.
  if (size > capacity_ - bytes_) return Failure{channel_data_full(size, capacity_)};
  auto pending = origins_.find(origin);
  if (pending == origins_.end()) pending = origins_.emplace(std::string(origin), std::map<std::uint32_t, Entry>{}).first;
  std::uint32_t id = random_id();
  while (pending->second.contains(id)) id = random_id();  // 2^32 pending entries cannot fit in memory
  pending->second.emplace(id, Entry{document, std::move(body)});
  bytes_ += size;
  return id;
}

std::optional<ChannelBody> ChannelDataStore::take(std::string_view origin, std::uint32_t data_id) {
  std::lock_guard lock(mutex_);
  const auto pending = origins_.find(origin);
  if (pending == origins_.end()) return std::nullopt;
  const auto entry = pending->second.find(data_id);
  if (entry == pending->second.end()) return std::nullopt;
  ChannelBody body = std::move(entry->second.body);
  pending->second.erase(entry);
  // An origin with nothing pending is removed, so the outer map does not grow with every origin
  // ever seen. The body was moved out beforehand and is what the next line measures.
  if (pending->second.empty()) origins_.erase(pending);
  bytes_ -= size_of(body);
  return body;
}

std::size_t ChannelDataStore::drop_document(DocumentId document) {
  std::lock_guard lock(mutex_);
  const std::size_t before = bytes_;
  for (auto pending = origins_.begin(); pending != origins_.end();) {
    std::erase_if(pending->second, [&](const auto& entry) {
      if (entry.second.document != document) return false;
      // The size has to be subtracted here, while the entry still exists; erase_if destroys it
      // after the predicate returns true.
      bytes_ -= size_of(entry.second.body);
      return true;
    });
    // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
    pending = pending->second.empty() ? origins_.erase(pending) : std::next(pending);
  }
  return before - bytes_;
}

void ChannelDataStore::clear() {
  std::lock_guard lock(mutex_);
  origins_.clear();
  bytes_ = 0;
}

std::size_t ChannelDataStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace nuvro
