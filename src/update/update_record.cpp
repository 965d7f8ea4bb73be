/*
 * Converts the updater's saved record and the installer's closing word between text and checked
 * values. Reading is forgiving: whatever does not hold up yields an empty record, a record with
 * only its failed versions, or no result, and never an error. The updater reads the record at
 * start, at quitting and around a download, and writes it back after each change of stage; it does
 * the file access and the locking, while the functions here work on text alone.
 */
#include "update/update_record.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "base/text.hpp"

namespace nuvro {
namespace json = boost::json;

namespace {

constexpr std::size_t record_limit = std::size_t{64} * 1024;

}  // namespace

// The version goes into the file name as it is, so it must already have passed
// parse_program_version.
std::string staged_installer_name(std::string_view version) {
  return "Nuvro-" + std::string(version) + "-setup.exe";
}

// The installer's path follows from the version, so a record cannot point anywhere else (a version
// is dotted digits only).
std::filesystem::path UpdateRecord::installer() const {
  // Once the stage is none there is no path, which is why forget_staged asks for it before
  // resetting the stage.
  if (stage == Stage::none) return {};
  return std::filesystem::path(version) / staged_installer_name(version);
}

std::optional<InstallerResult> read_installer_result(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  InstallerResult result;
  if (text.starts_with("installed ")) {
    result.installed = true;
    text.remove_prefix(10);
  } else if (text.starts_with("failed ")) {
    text.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // For "installed 1.1.0 2" the rest is "1.1.0 2": the space at 5 ends the version and "2" is the
  // attempt. Without a space the whole rest is the version and the attempt stays empty.
  const std::size_t space = text.find(' ');
  std::string_view version = text.substr(0, space);
  if (!parse_program_version(version)) return std::nullopt;
  result.version = std::string(version);
  if (space != std::string_view::npos) {
    const auto attempt = parse_decimal_u32(text.substr(space + 1));
    // Attempts count from 1. A bad number voids the whole result, because judge_installation would
    // take a result without an attempt as belonging to the current one.
    if (!attempt || *attempt == 0 || *attempt > 1000) return std::nullopt;
    result.attempt = static_cast<int>(*attempt);
  }
  return result;
}

UpdateRecord read_update_record(std::string_view text) {
  UpdateRecord record;
  if (text.size() > record_limit) return record;
  boost::system::error_code error;
  const json::value value = json::parse(text, error);
  const json::object* object = error ? nullptr : value.if_object();
  if (!object) return record;

  // Read before the staged part, so that the early returns below still keep the failed versions.
  // Entries that are no version are skipped one by one.
  if (const json::value* failed = object->if_contains("failed"); failed && failed->is_array())
    for (const json::value& version : failed->as_array())
      if (version.is_string() && parse_program_version(version.as_string()))
        record.failed_versions.emplace_back(version.as_string());

  const json::value* stage = object->if_contains("stage");
  const json::value* version = object->if_contains("version");
  const json::value* size = object->if_contains("size");
  const json::value* sha256 = object->if_contains("sha256");
  const json::value* attempts = object->if_contains("attempts");
  if (!stage || !stage->is_string() || !version || !version->is_string() || !size || !size->is_int64() ||
      !sha256 || !sha256->is_string())
    return record;
  // Filled in a copy, so that a field failing later leaves no half-read installer in what is
  // returned.
  UpdateRecord staged = record;
  staged.version = std::string(version->as_string());
  staged.size = static_cast<std::uint64_t>(size->as_int64());
  // The sign is tested on the original number, as the cast has already turned a negative one into
  // a huge size.
  if (!parse_program_version(staged.version) || size->as_int64() <= 0 ||
      staged.size > update_installer_limit || !from_hex(sha256->as_string(), staged.sha256))
    return record;
  // An absent or out-of-range count leaves 0 and does not cost the staged installer.
  if (attempts && attempts->is_int64() && attempts->as_int64() >= 0 && attempts->as_int64() <= 100)
    staged.attempts = static_cast<int>(attempts->as_int64());
  if (stage->as_string() == "staged")
    staged.stage = UpdateRecord::Stage::staged;
  else if (stage->as_string() == "installing")
    staged.stage = UpdateRecord::Stage::installing;
  else
    return record;
  return staged;
}

std::string write_update_record(const UpdateRecord& record) {
  json::object object;
  json::array failed;
  for (const std::string& version : record.failed_versions) failed.emplace_back(version);
  object["failed"] = std::move(failed);
  // With stage none only the failed versions are written; size and digest may still hold the
  // values of a dropped installer.
  if (record.stage != UpdateRecord::Stage::none) {
    object["stage"] = record.stage == UpdateRecord::Stage::staged ? "staged" : "installing";
    object["version"] = record.version;
    // Written as a signed integer, the kind read_update_record asks for; sizes up to the installer
    // limit fit easily.
    object["size"] = static_cast<std::int64_t>(record.size);
    object["sha256"] = to_hex(record.sha256);
    object["attempts"] = record.attempts;
  }
  return json::serialize(object) + "\n";
}

}  // namespace nuvro
