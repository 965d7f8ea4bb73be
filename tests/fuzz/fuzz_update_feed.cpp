// The update feed, its signature, the updater's record and the installer's result, as a server, whoever sits between it and
// the copy, or a damaged file may hand them over: any bytes give a result or an error, never a fault.
#include "fuzz_input.hpp"
#include "update/update_feed.hpp"
#include "update/update_record.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(update_feed) {
  const std::string_view text = fuzzing::as_text(data, size);
  if (auto feed = read_update_feed(text)) {
    const std::array<std::uint8_t, 16> id{};
    const std::string failed[] = {"1.1.0"};
    (void)judge_update_feed(*feed, UpdateCopy{"stable", "windows-x64", "1.0.0", id, failed},
                            std::chrono::system_clock::now());
  }
  (void)read_installer_result(text);
  (void)read_feed_signature(text);
  (void)read_update_record(text);
  (void)check_update_address(text);
  (void)parse_utc_time(text);
  return 0;
}
