/*
 * Describes the machine and run in plain phrases: system and kernel, the browser found, the kind
 * of installation. linux_start_facts reads the sources and passes what it got to three description
 * functions, which work from their arguments alone and touch no files. A source that cannot be
 * read turns into a fallback phrase, not an error.
 */
#include "platform/linux/diagnostics/start_facts.hpp"

#include <sys/utsname.h>

#include <fstream>

#include "platform/linux/browser/runtime_discovery.hpp"

namespace nuvro::linux_platform {
namespace {

std::string read_small_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened reads 0 bytes and gives an empty string; a longer one is cut at
  // 8192 bytes.
  std::string text(8192, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

// The value of `key=` in os-release text, without its quotes.
std::string os_release_value(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The '=' must follow the key directly: for NAME, a line "NAME_X=1" fails at '_'. The size
    // check keeps that index inside the line.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      std::string_view value = line.substr(key.size() + 1);
      // Needs two characters, since a lone quote is its own front and back.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string operating_system_description(std::string_view os_release, std::string_view kernel_release) {
  std::string name = os_release_value(os_release, "PRETTY_NAME");
  if (name.empty()) name = "Linux distribution unknown";
  return name + ", Linux " + (kernel_release.empty() ? std::string("(release unknown)") : std::string(kernel_release));
}

std::string web_view_runtime_description(const std::optional<std::string>& browser) {
  if (!browser) return "none found";
  const std::string name = std::filesystem::path(*browser).filename().string();
  std::string channel = "stable";
  // "google-chrome-beta" gives beta, "-unstable" is reported as dev, and "chromium" matches
  // nothing and stays stable.
  for (std::string_view other : {"beta", "dev", "unstable"})
    if (name.size() > other.size() && name.ends_with(other) && name[name.size() - other.size() - 1] == '-')
      channel = other == "unstable" ? "dev" : std::string(other);
  return *browser + " (" + channel + " channel)";
}

std::string installation_description(const std::filesystem::path& executable, bool package_files_present) {
  return executable == "/usr/bin/nuvro" && package_files_present ? "per machine (Debian package)" : "not installed";
}

StartFacts linux_start_facts() {
  utsname system{};
  const std::string kernel = uname(&system) == 0 ? system.release : "";
  std::string os_release = read_small_file("/etc/os-release");
  if (os_release.empty()) os_release = read_small_file("/usr/lib/os-release");
  std::error_code error;
  // With `error` passed, a failed read does not throw but gives an empty path, which is then
  // described as "not installed".
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return StartFacts{operating_system_description(os_release, kernel),
                    web_view_runtime_description(find_web_view_runtime(read_environment)),
                    installation_description(executable, std::filesystem::exists("/usr/share/doc/nuvro/copyright", error)),
                    {}};
}

}  // namespace nuvro::linux_platform
