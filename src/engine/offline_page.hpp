#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvro {

// Why a top-level navigation did not reach its address, as the shell tells the user: the platform
// layers read it from what their runtime says (a navigation cancelled by the user or the page, and
// an answer the server gave, whatever its status, are not failures of this kind). A sign-in that
// was asked for and not given (cancelled, or refused by the server or a proxy) leaves the user
// with nothing to read, and so does a failure the runtime does not name: both are shown too.
enum class NetworkFailure {
  offline,
  name_not_found,
  connection_refused,
  timed_out,
  certificate,
  certificate_expired,  // or the computer's date is wrong
  unreachable,
  sign_in_required,
  something_went_wrong,
};

// What the offline page reads in its address ("connection-refused"), and what the log says
// ("connection refused").
std::string_view failure_code(NetworkFailure failure);
std::string_view failure_words(NetworkFailure failure);

// The key of the offline page in the asset table.
inline constexpr std::string_view offline_page_key = "/offline.html";

// The address of the offline page, served under the local scheme at `local_origin`
// ("http://bexil.localhost"), saying that `address` could not be reached and why:
// "<local_origin>/offline.html?reason=<code>&address=<address, percent-encoded>". The page shows
// the reason, tries the address again by itself (when the system says the network is back, and
// with a growing pause between tries) and goes there once it answers.
// An empty `address` leaves it out: the page then shows why, and tries nothing again.
std::string offline_page_address(std::string_view local_origin, std::string_view address, NetworkFailure failure);

// The longest address the browser navigates to (Chromium's limit, which WebView2 shares): an
// offline page's address longer than this would not show.
inline constexpr std::size_t longest_navigable_address = 2 * 1024 * 1024;

}  // namespace nuvro
