#pragma once

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace nuvro::windows_platform {

// Takes each piece of an answer's body as it arrives; an error stops the transfer with it.
using BodySink = std::function<Status<std::string>(std::span<const std::uint8_t>)>;

// Fetches updates with Windows' own HTTP stack: the system's proxy settings, an automatic
// configuration script included, and the user's default credentials when a proxy asks for them;
// timeouts on every step; only addresses `check_update_address` allows, redirects included (each
// hop is checked, at most five); the body cut off at a limit.
class UpdateHttp {
 public:
  explicit UpdateHttp(std::wstring_view user_agent);
  ~UpdateHttp();
  UpdateHttp(const UpdateHttp&) = delete;
  UpdateHttp& operator=(const UpdateHttp&) = delete;

  // The body of `address` into `sink`, refused (with what was found) when the answer is not 200
  // or the body is longer than `limit` bytes.
  Status<std::string> get(std::string_view address, std::uint64_t limit, const BodySink& sink);
  // Ends what is under way from another thread: pending calls fail at once, later ones too.
  void cancel();

 private:
  HANDLE cancel_;
  HINTERNET session_ = nullptr;
};

// "a timeout (12002)": a WinHTTP failure as the log tells it.
std::string describe_winhttp_error(DWORD error);

}  // namespace nuvro::windows_platform
