#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/update_feed.hpp"

namespace nuvro {

// What the updater keeps between runs in its folder ("update.json"): the installer it downloaded
// and verified, whether that installer was started, and the versions whose installation failed.
struct UpdateRecord {
  enum class Stage { none, staged, installing };
  Stage stage = Stage::none;
  std::string version;
  std::uint64_t size = 0;
  Sha256Digest sha256{};
  std::vector<std::string> failed_versions;

  // The staged installer's file name in the updates folder; empty when nothing is staged.
  std::string installer() const;
};

// A record that cannot be read is an empty one: the updater then starts afresh.
UpdateRecord read_update_record(std::string_view text);
std::string write_update_record(const UpdateRecord& record);

// The name a staged installer of `version` gets: "Nuvro-<version>-setup.exe".
std::string staged_installer_name(std::string_view version);

}  // namespace nuvro
