#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/offline_page.hpp"

// Chromium's words for a document that did not load, as the shell tells the user.
namespace nuvro::linux_platform {

// The Fetch domain's error reason of a request paused at the response stage ("ConnectionRefused").
// Nothing for a request that was cancelled or blocked, and for "Failed", which stands for every
// other network error: `failure_of_net_error` tells those apart.
std::optional<NetworkFailure> failure_of_error_reason(std::string_view reason);
// A network error's name ("net::ERR_CERT_AUTHORITY_INVALID"). Nothing for errors that are no
// failure to reach the address (cancelled, blocked, an unsafe port, a download).
std::optional<NetworkFailure> failure_of_net_error(std::string_view name);
// Whether a document's answer asks for a sign-in: a proxy's 407, or a 401 with its challenge.
bool asks_for_sign_in(std::int64_t status, bool has_challenge);

}  // namespace nuvro::linux_platform
