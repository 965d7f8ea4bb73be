/*
 * Sorts the browser's error names and HTTP statuses into the few failures the shell can show. Both
 * name lookups scan a small constant table for an exact match, and an empty result means the name
 * has no failure of its own here. The functions share no state and can be called in any order.
 */
#include "platform/linux/web_view/network_failures.hpp"

#include <array>
#include <utility>

namespace nuvro::linux_platform {

std::optional<NetworkFailure> failure_of_error_reason(std::string_view reason) {
  // The array's size must equal its rows: a spare entry would have an empty name, which an empty
  // reason would match.
  static constexpr std::array<std::pair<std::string_view, NetworkFailure>, 9> reasons{{
      {"InternetDisconnected", NetworkFailure::offline},
      {"NameNotResolved", NetworkFailure::name_not_found},
      {"ConnectionRefused", NetworkFailure::connection_refused},
      {"TimedOut", NetworkFailure::timed_out},
      {"AddressUnreachable", NetworkFailure::unreachable},
      {"ConnectionClosed", NetworkFailure::unreachable},
      {"ConnectionReset", NetworkFailure::unreachable},
      {"ConnectionAborted", NetworkFailure::unreachable},
      {"ConnectionFailed", NetworkFailure::unreachable},
  }};
  for (const auto& [name, failure] : reasons)
    if (name == reason) return failure;
  return std::nullopt;
}

std::optional<NetworkFailure> failure_of_net_error(std::string_view name) {
  if (!name.starts_with("net::ERR_")) return std::nullopt;
  // Drops the nine characters of the prefix, so "net::ERR_TIMED_OUT" is compared as "TIMED_OUT".
  // The date check below has to come before the "CERT_" test, which would otherwise take
  // CERT_DATE_INVALID as a plain certificate failure.
  name.remove_prefix(9);
  // A certificate out of its dates: expired, or the computer's clock is wrong.
  if (name == "CERT_DATE_INVALID") return NetworkFailure::certificate_expired;
  // Every other certificate error, and a client certificate the server would not take.
  if (name.starts_with("CERT_") || name == "SSL_PINNED_KEY_NOT_IN_CERT_CHAIN" || name == "BAD_SSL_CLIENT_AUTH_CERT")
    return NetworkFailure::certificate;
  static constexpr std::array<std::pair<std::string_view, NetworkFailure>, 20> errors{{
      {"INTERNET_DISCONNECTED", NetworkFailure::offline},
      {"NETWORK_CHANGED", NetworkFailure::offline},
      {"NAME_NOT_RESOLVED", NetworkFailure::name_not_found},
      {"NAME_RESOLUTION_FAILED", NetworkFailure::name_not_found},
      {"CONNECTION_REFUSED", NetworkFailure::connection_refused},
      {"TIMED_OUT", NetworkFailure::timed_out},
      {"CONNECTION_TIMED_OUT", NetworkFailure::timed_out},
      {"ADDRESS_UNREACHABLE", NetworkFailure::unreachable},
      {"CONNECTION_CLOSED", NetworkFailure::unreachable},
      {"CONNECTION_RESET", NetworkFailure::unreachable},
      {"CONNECTION_ABORTED", NetworkFailure::unreachable},
      {"CONNECTION_FAILED", NetworkFailure::unreachable},
      {"EMPTY_RESPONSE", NetworkFailure::unreachable},
      {"INVALID_RESPONSE", NetworkFailure::unreachable},
      {"INVALID_HTTP_RESPONSE", NetworkFailure::unreachable},
      {"SSL_PROTOCOL_ERROR", NetworkFailure::unreachable},
      {"SSL_VERSION_OR_CIPHER_MISMATCH", NetworkFailure::unreachable},
      {"PROXY_CONNECTION_FAILED", NetworkFailure::unreachable},
      {"TUNNEL_CONNECTION_FAILED", NetworkFailure::unreachable},
      {"TOO_MANY_REDIRECTS", NetworkFailure::unreachable},
  }};
  for (const auto& [error, failure] : errors)
    if (error == name) return failure;
  // A name with the prefix but no row, such as "net::ERR_ABORTED", ends here.
  return std::nullopt;
}

bool asks_for_sign_in(std::int64_t status, bool has_challenge) {
  // A 407 counts even without a challenge, while a 401 without one does not, so (407, false) is
  // true and (401, false) is false.
  return status == 407 || (status == 401 && has_challenge);
}

}  // namespace nuvro::linux_platform
