#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_feed.hpp"

namespace nuvro {

// What the updater keeps between runs in its folder ("update.json"): the installer it downloaded
// and verified, whether that installer was started (and how often), and the versions whose
// installation failed.
struct UpdateRecord {
  enum class Stage { none, staged, installing };
  Stage stage = Stage::none;
  std::string version;
  std::uint64_t size = 0;
  Sha256Digest sha256{};
  int attempts = 0;  // how often the installer of `version` was started
  std::vector<std::string> failed_versions;

  // The staged installer's path in the updates folder, in a folder of its version's own
  // ("1.1.0/Nuvro-1.1.0-setup.exe"); empty when nothing is staged.
  std::filesystem::path installer() const;
};

// What the installer writes into the updates folder ("installer-result") when it ends in update
// mode: "installed 1.1.0 2" or "failed 1.1.0 2", with the attempt it was started for (installers
// before 1.1 write no attempt). An installer that leaves nothing was interrupted.
struct InstallerResult {
  bool installed = false;
  std::string version;
  std::optional<int> attempt;
};
inline constexpr char installer_result_name[] = "installer-result";
std::optional<InstallerResult> read_installer_result(std::string_view text);

// A record that cannot be read is an empty one: the updater then starts afresh.
UpdateRecord read_update_record(std::string_view text);
std::string write_update_record(const UpdateRecord& record);

// The name a staged installer of `version` gets: "Nuvro-<version>-setup.exe".
std::string staged_installer_name(std::string_view version);

}  // namespace nuvro
