/*
 * Builds the log note on a data folder from two independent findings, a network place and excess
 * length, joined by ", and" when both hold.
 */
#include "shell/data_folder_place.hpp"

#include "base/text.hpp"

namespace nuvro {

std::optional<std::string> data_folder_note(const DataFolderPlace& place) {
  // A path of 116 units still passes; 117 is the first that counts as too long.
  const bool too_long = place.path_units > longest_data_folder_for_caches;
  if (!place.on_network && !too_long) return std::nullopt;
  std::string note = "data folder " + quoted_for_log(place.path, 1024);
  if (place.on_network) note += " is on a network path, where the runtime's data may be slow, lost or locked by another computer";
  if (place.on_network && too_long) note += ", and";
  if (too_long)
    note += " is " + std::to_string(place.path_units) + " characters long, too long for the runtime's caches (" +
            std::to_string(longest_data_folder_for_caches) + " at most)";
  return note;
}

}  // namespace nuvro
