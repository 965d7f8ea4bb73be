/*
 * Fetches an address with a WinHTTP GET and hands the body to a sink in pieces, refusing anything
 * over a byte limit. One session handle lives in `session_` from the constructor until `cancel` or
 * the destructor takes it, and `get` opens a fresh connection and request from it for each address
 * it visits. A redirect goes round the loop again with the new address, after the same check the
 * first one had. `get_text` is the same fetch with a sink that gathers the pieces into a string.
 * Failures come back as text naming the address and the reason.
 */
#include "platform/windows/update_http.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "base/web_address.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/update_feed.hpp"

namespace nuvro::windows_platform {
namespace {

constexpr int redirects_followed = 5;
// Each step of a request (name resolution, connecting, sending, each wait for data) gives up after
// this long.
constexpr int step_timeout_ms = 30'000;

// HINTERNET is a plain pointer, so a `unique_ptr<void>` can own it. The deleter is not run for
// null, so a failed open closes nothing.
struct InternetHandle {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, InternetHandle>;

std::string failure(std::string_view address, std::string_view what) {
  return concat({"fetching ", quoted_for_log(address), " failed: ", what});
}

// Call this straight after the WinHTTP call that failed, because a later system call can replace
// the thread's last error. In a return statement the text is built before the scope's handles are
// closed, so closing them cannot change the code.
std::string last_failure(std::string_view address) { return failure(address, describe_winhttp_error(GetLastError())); }

std::optional<std::wstring> header_text(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  // The first query passes no buffer and is meant to fail, leaving the needed size in `bytes`.
  // Another error, such as the header being absent, gives nothing.
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  // The size asked for counts the terminating null, the size written does not. For the value
  // "1234" the first query says 10 bytes, so 5 characters are reserved; the second says 8, which
  // trims the text to 4.
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

DWORD status_code(HINTERNET request) {
  // The status stays 0 when the query fails, and `get` then reports it like an answer that is not
  // 200.
  DWORD status = 0, bytes = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &bytes, WINHTTP_NO_HEADER_INDEX);
  return status;
}

// A proxy that asks for credentials gets the user's own (Negotiate or NTLM), once.
bool answer_proxy_challenge(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
  // Negotiate is preferred when both are offered. A proxy offering neither gives 0, so nothing is
  // set and the 407 stands as the answer.
  const DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                       : (supported & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                                   : 0;
  // This only stores the credentials on the request handle; the caller has to send that same
  // handle again for them to be used.
  return scheme && WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
}

}  // namespace

std::string describe_winhttp_error(DWORD error) {
  const char* what = nullptr;
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: what = "a timeout"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: what = "the server's name is not known"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: what = "no connection to the server"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: what = "the connection broke"; break;
    case ERROR_WINHTTP_SECURE_FAILURE: what = "the server's certificate is not trusted"; break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: what = "an answer that is not HTTP"; break;
    case ERROR_WINHTTP_OPERATION_CANCELLED: what = "cancelled"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: what = "an address WinHTTP does not read"; break;
    default: what = "WinHTTP error"; break;
  }
  // The number is kept beside the words, so codes that share the default text can still be told
  // apart. A timeout reads "a timeout (12002)".
  return concat({what, " (", std::to_string(error), ")"});
}

UpdateHttp::UpdateHttp(std::wstring_view user_agent) {
  // A string view need not end in a null, which WinHttpOpen requires, hence the copy.
  const std::wstring agent(user_agent);
  // The automatic proxy (Windows 8.1 on) follows the system's settings, a configuration script
  // included; the default proxy setting stands in where it is refused.
  HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session)
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (session) WinHttpSetTimeouts(session, step_timeout_ms, step_timeout_ms, step_timeout_ms, step_timeout_ms);
  session_ = session;
}

UpdateHttp::~UpdateHttp() { cancel(); }

void UpdateHttp::cancel() {
  // The exchange hands the handle to one caller only, so a repeated `cancel`, or the destructor
  // after it, finds null and does not close it twice.
  if (HINTERNET session = session_.exchange(nullptr)) WinHttpCloseHandle(session);
}

Status<std::string> UpdateHttp::get(std::string_view first_address, std::uint64_t limit, const BodySink& sink) {
  HINTERNET session = session_;
  if (!session) return Failure{failure(first_address, describe_winhttp_error(ERROR_WINHTTP_OPERATION_CANCELLED))};
  auto address = WebAddress::parse(first_address);
  for (int hop = 0;; ++hop) {
    if (auto allowed = check_update_address(address ? address->href() : first_address); !allowed)
      return Failure{failure(first_address, allowed.error())};
    const std::wstring href = to_wide(address->href());
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer makes WinHttpCrackUrl point into `href` instead of
    // copying. The parts are therefore not null-terminated and must be read with their lengths
    // while `href` lives.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(href.c_str(), 0, 0, &parts)) return Failure{last_failure(address->href())};
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The query comes back apart from the path, so the two are joined: "/a/b" and "?x=1" make the
    // target "/a/b?x=1".
    const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    Handle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) return Failure{last_failure(address->href())};
    Handle request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return Failure{last_failure(address->href())};
    // Redirects are followed here, so that each hop is checked like the first address.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD low = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &low, sizeof low);

    DWORD status = 0;
    // Sends at most twice. A first 407 sets credentials and sends the same request again; a second
    // 407 finds `challenged` true, leaves the loop and is reported as the server's answer.
    for (bool challenged = false;;) {
      if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
          !WinHttpReceiveResponse(request.get(), nullptr))
        return Failure{last_failure(address->href())};
      status = status_code(request.get());
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || challenged || !answer_proxy_challenge(request.get())) break;
      challenged = true;
    }

    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const auto location = header_text(request.get(), WINHTTP_QUERY_LOCATION);
      // Hop 0 is the first address, so hops 0 to 4 may each redirect and the answer at hop 5 must
      // be final: six requests to different hops at most.
      if (hop == redirects_followed) return Failure{failure(first_address, "more than five redirects")};
      const std::optional<std::string> location_text = location ? to_utf8(*location) : std::nullopt;
      // The location may be relative, so it is read against the address that sent it.
      auto next = location_text ? WebAddress::parse(*location_text, *address) : std::nullopt;
      if (!next) return Failure{failure(address->href(), "a redirect without a readable address")};
      // The loop's head checks this address again; checking here first lets the message name the
      // page that redirected.
      if (auto allowed = check_update_address(next->href()); !allowed)
        return Failure{failure(address->href(), "a redirect to " + allowed.error())};
      address = std::move(next);
      continue;
    }
    if (status != HTTP_STATUS_OK)
      return Failure{failure(address->href(), "the server answered " + std::to_string(status))};

    const auto too_long = [&] {
      return failure(address->href(), "the answer is longer than " + std::to_string(limit) + " bytes");
    };
    // A declared length over the limit is refused before any body is read. A missing or
    // non-numeric one is passed over, since the loop below counts what arrives.
    if (const auto length = header_text(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
      const auto declared = to_utf8(*length);
      // The order matters: 19 digits always fit in 64 bits, so `stoull` cannot overflow, and
      // anything longer is refused unparsed.
      if (declared && declared->find_first_not_of("0123456789") == std::string::npos && declared->size() > 0 &&
          (declared->size() > 19 || std::stoull(*declared) > limit))
        return Failure{too_long()};
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t received = 0;
    while (true) {
      DWORD read = 0;
      if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read))
        return Failure{last_failure(address->href())};
      // A successful read of zero bytes is WinHTTP's end of the body.
      if (read == 0) return Done{};
      received += read;
      // Counted before the sink is called, so the sink never gets a piece that crosses the limit,
      // though it may already hold earlier ones. With a limit of 100000 and two full pieces of
      // 65536, the first is delivered and the second fails at 131072. Exactly the limit is
      // accepted.
      if (received > limit) return Failure{too_long()};
      if (auto taken = sink({buffer.data(), read}); !taken) return taken;
    }
  }
}

Result<std::string> UpdateHttp::get_text(std::string_view address, std::uint64_t limit) {
  std::string text;
  auto fetched = get(address, limit, [&](std::span<const std::uint8_t> piece) -> Status<std::string> {
    text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return Done{};
  });
  // Text gathered before a failure is discarded, so a caller never sees a partial body.
  if (!fetched) return Failure{fetched.error()};
  return text;
}

}  // namespace nuvro::windows_platform
