/*
 * Turns a network failure into the two texts the shell needs and into the address of the offline
 * page. The codes go into that address unescaped, so they must stay free of characters with a
 * meaning in a query. The failed address is arbitrary text and is escaped byte by byte before it
 * joins them.
 */
#include "engine/offline_page.hpp"

#include "base/text.hpp"

namespace nuvro {

// The switch has no default, so compilers that check enum switches can point out a value added
// without a code. `unreachable` leaves the switch for the final return, which also answers for a
// value outside the enum.
std::string_view failure_code(NetworkFailure failure) {
  switch (failure) {
    case NetworkFailure::offline: return "offline";
    case NetworkFailure::name_not_found: return "name-not-found";
    case NetworkFailure::connection_refused: return "connection-refused";
    case NetworkFailure::timed_out: return "timed-out";
    case NetworkFailure::certificate: return "certificate";
    case NetworkFailure::certificate_expired: return "certificate-expired";
    case NetworkFailure::sign_in_required: return "sign-in-required";
    case NetworkFailure::something_went_wrong: return "something-went-wrong";
    case NetworkFailure::unreachable: break;
  }
  return "unreachable";
}

// These are for people to read, and may hold spaces and commas that a code must not.
std::string_view failure_words(NetworkFailure failure) {
  switch (failure) {
    case NetworkFailure::offline: return "offline";
    case NetworkFailure::name_not_found: return "name not found";
    case NetworkFailure::connection_refused: return "connection refused";
    case NetworkFailure::timed_out: return "timed out";
    case NetworkFailure::certificate: return "certificate not trusted";
    case NetworkFailure::certificate_expired: return "certificate expired, or the computer's date is wrong";
    case NetworkFailure::sign_in_required: return "sign-in required";
    case NetworkFailure::something_went_wrong: return "something went wrong";
    case NetworkFailure::unreachable: break;
  }
  return "unreachable";
}

namespace {

// Every byte but the URL Standard's unreserved ones as %XX, so that the address comes back whole
// out of the page's query.
std::string percent_encoded(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative; as unsigned they fall through to
    // the escape.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '.' || byte == '_' || byte == '~') {
      encoded.push_back(c);
    } else {
      const std::uint8_t one[] = {byte};
      encoded.push_back('%');
      // Lower-case hex digits are raised by subtracting 32: "/" is 0x2F, so 'f' (102) becomes 'F'
      // (70) and the result is "%2F".
      for (const char digit : to_hex(one)) encoded.push_back(static_cast<char>(digit >= 'a' ? digit - 32 : digit));
    }
  }
  return encoded;
}

}  // namespace

std::string offline_page_address(std::string_view local_origin, std::string_view address, NetworkFailure failure) {
  if (address.empty()) return concat({local_origin, offline_page_key, "?reason=", failure_code(failure)});
  return concat({local_origin, offline_page_key, "?reason=", failure_code(failure), "&address=",
                 percent_encoded(address)});
}

}  // namespace nuvro
