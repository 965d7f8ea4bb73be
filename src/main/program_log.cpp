/*
 * Opens a run's log below the local app data folder and fills its beginning. Whichever step fails,
 * the folder lookup or the opening, the reason is written through the diagnostics and the caller
 * carries on.
 */
#include "main/program_log.hpp"

#include <filesystem>

#include "base/utf8_path.hpp"

namespace nuvro {

std::string start_line(std::string_view product, std::string_view version, const StartFacts& facts) {
  std::string line;
  line.append(product).append(" ").append(version).append(" started; system: ").append(facts.operating_system);
  line.append("; web view runtime: ").append(facts.web_view_runtime);
  line.append("; installed: ").append(facts.installation);
  // The note is added only when there is a data folder and something to tell of it; otherwise the
  // line ends after the installation.
  if (facts.data_folder)
    if (auto note = data_folder_note(*facts.data_folder)) line.append("; ").append(*note);
  return line;
}

void open_program_log(ProgramRecords& platform, std::string_view product, std::string_view version,
                      std::string_view identifier) {
  ProgramDiagnostics& diagnostics = platform.diagnostics();
  auto app_data = platform.local_app_data();
  if (!app_data) {
    diagnostics.open_log(nullptr, {});
    diagnostics.write_line("nuvro: no log is kept: " + app_data.error());
    return;
  }
  const std::filesystem::path data_folder = path_of_utf8(*app_data) / path_of_utf8(identifier);
  auto log = LogFile::open(LogFile::folder_of(data_folder), platform.log_files());
  if (!log) {
    diagnostics.open_log(nullptr, {});
    diagnostics.write_line("nuvro: no log is kept: " + log.error());
    return;
  }
  // The start facts are gathered only once the file is open. The crash dump lines come after this
  // call so that they follow the start line.
  diagnostics.open_log(std::move(*log), start_line(product, version, platform.start_facts(identifier)));
  for (const auto& line : platform.keep_crash_dumps(data_folder)) diagnostics.log_line(line);
}

}  // namespace nuvro
