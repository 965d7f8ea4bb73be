/*
 * Fetches an update address with GET over WinHTTP and hands the body to a sink piece by piece,
 * under a byte limit. For each hop, get opens a connection and an AsyncRequest on the shared
 * session, sends, waits for the headers, and then reads the body, follows a redirect or fails.
 * WinHTTP's callbacks store each step's result and set an event; the calling thread waits for it
 * together with the cancel event. That event is never reset here, so one cancel also ends later
 * fetches.
 */
#include "platform/windows/update/update_http.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "base/web_address.hpp"
#include "platform/windows/wide_text.hpp"
#include "update/update_feed.hpp"

namespace nuvro::windows_platform {
namespace {

constexpr int redirects_followed = 5;
// Each step of a request (name resolution, connecting, sending, each wait for data) gives up after
// this long.
constexpr int step_timeout_ms = 30'000;

struct InternetHandle {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, InternetHandle>;

// One request in WinHTTP's asynchronous mode: each step is started, then waited for together with
// the updater's cancel event. A cancel closes the request handle (which asynchronous mode allows
// from any moment) and waits for WinHTTP's last callback on it, so that nothing is closed under a
// call that still uses it.
class AsyncRequest {
 public:
  // step_ resets itself after each wait, so one event serves send, receive and every read in turn;
  // closed_ stays set. When an event or the request cannot be made, handle_ stays null, and the
  // caller must check it before the first step.
  AsyncRequest(HINTERNET connection, const std::wstring& target, bool secure, HANDLE cancel)
      : cancel_(cancel), step_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        closed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!step_ || !closed_) return;
    handle_ = WinHttpOpenRequest(connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!handle_) return;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
    // Set before the callback is installed, so that closing a request that was never sent still
    // finds this object. With a null context the callback returns early, closed_ is not set and
    // close would wait for ever.
    WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    if (WinHttpSetStatusCallback(handle_, &AsyncRequest::callback,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      WinHttpCloseHandle(handle_);
      handle_ = nullptr;
    }
  }
  ~AsyncRequest() {
    close();
    if (step_) CloseHandle(step_);
    if (closed_) CloseHandle(closed_);
  }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  HINTERNET handle() const { return handle_; }

  // Each step: true when it completed; otherwise GetLastError() says why (cancelled included).
  bool send() {
    return step(WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                   reinterpret_cast<DWORD_PTR>(this)));
  }
  bool receive() { return step(WinHttpReceiveResponse(handle_, nullptr)); }
  // The number of bytes read into `buffer`, 0 at the end.
  std::optional<DWORD> read(std::span<std::uint8_t> buffer) {
    // The count pointer is null because in asynchronous mode the count comes with READ_COMPLETE,
    // which stores it in read_ before the wait ends.
    if (!step(WinHttpReadData(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr))) return std::nullopt;
    return read_;
  }

 private:
  bool step(BOOL started) {
    if (!started) return false;
    const HANDLE waits[] = {step_, cancel_};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // When both events are set the lower index is reported, so a completed step comes before a
    // cancel, which is left to a later wait. Any other result, a failed wait included, closes the
    // request and counts as cancelled.
    if (woke != WAIT_OBJECT_0) {
      close();
      SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
      return false;
    }
    if (error_ != ERROR_SUCCESS) {
      SetLastError(error_);
      return false;
    }
    return true;
  }

  // Does nothing the second time, as when the destructor follows a cancelled step. Until the
  // closing callback has come, WinHTTP may still use the read buffer and this object, so returning
  // earlier could free both under it.
  void close() {
    if (!handle_) return;
    WinHttpCloseHandle(handle_);
    handle_ = nullptr;
    WaitForSingleObject(closed_, INFINITE);  // the last callback for this request
  }

  static void CALLBACK callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    auto* request = reinterpret_cast<AsyncRequest*>(context);
    if (!request) return;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        request->finish(ERROR_SUCCESS);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        request->read_ = length;
        request->finish(ERROR_SUCCESS);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        request->finish(static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError);
        break;
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        SetEvent(request->closed_);
        break;
      default:
        break;
    }
  }

  // The result is stored before the event is set, so the waiting thread reads error_ and read_
  // only when they are complete.
  void finish(DWORD error) {
    error_ = error;
    SetEvent(step_);
  }

  HANDLE cancel_;
  HANDLE step_;
  HANDLE closed_;
  HINTERNET handle_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
  DWORD read_ = 0;
};

std::string failure(std::string_view address, std::string_view what) {
  return concat({"fetching ", quoted_for_log(address), " failed: ", what});
}

std::string last_failure(std::string_view address) { return failure(address, describe_winhttp_error(GetLastError())); }

// The first call has no buffer and only gives the size in bytes, terminator included; the second
// sets the size without it. A value of "1234" needs 10 bytes and then reports 8, so the text is
// cut to four characters.
std::optional<std::wstring> header_text(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

DWORD status_code(HINTERNET request) {
  DWORD status = 0, bytes = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &bytes, WINHTTP_NO_HEADER_INDEX);
  return status;
}

// A proxy that asks for credentials gets the user's own (Negotiate or NTLM), once.
bool answer_proxy_challenge(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
  // Negotiate is preferred when both are offered. A proxy that offers neither gives 0, so the
  // function returns false and the 407 stands.
  const DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                       : (supported & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                                   : 0;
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
  return concat({what, " (", std::to_string(error), ")"});
}

UpdateHttp::UpdateHttp(std::wstring_view user_agent) : cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  const std::wstring agent(user_agent);
  // The automatic proxy (Windows 8.1 on) follows the system's settings, a configuration script
  // included; the default proxy setting stands in where it is refused. Asynchronous, so that a
  // request can be cancelled by closing its handle.
  session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!session_)
    session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session_) WinHttpSetTimeouts(session_, step_timeout_ms, step_timeout_ms, step_timeout_ms, step_timeout_ms);
}

// Only when no request is under way: the updater's thread owns the requests, and the session ends
// with the last of them.
UpdateHttp::~UpdateHttp() {
  if (session_) WinHttpCloseHandle(session_);
  if (cancel_) CloseHandle(cancel_);
}

// Only sets an event, so another thread may call it while get waits; get closes the request
// itself.
void UpdateHttp::cancel() {
  if (cancel_) SetEvent(cancel_);
}

// The sink may have taken some pieces before a later one fails, so what it holds is a whole body
// only when this returns Done.
Status<std::string> UpdateHttp::get(std::string_view first_address, std::uint64_t limit, const BodySink& sink) {
  HINTERNET session = session_;
  if (!session || !cancel_ || WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0)
    return Failure{failure(first_address, describe_winhttp_error(ERROR_WINHTTP_OPERATION_CANCELLED))};
  auto address = WebAddress::parse(first_address);
  for (int hop = 0;; ++hop) {
    // The lines below dereference address, so they rely on this check refusing any text that
    // WebAddress::parse cannot read.
    if (auto allowed = check_update_address(address ? address->href() : first_address); !allowed)
      return Failure{failure(first_address, allowed.error())};
    const std::wstring href = to_wide(address->href());
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for pointers into href instead of copies. So href
    // must outlive parts, and each piece is taken with its length because it has no terminator of
    // its own.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(href.c_str(), 0, 0, &parts)) return Failure{last_failure(address->href())};
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    Handle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) return Failure{last_failure(address->href())};
    // Declared after connection, so it is destroyed first: the request is closed and its last
    // callback awaited before the connection goes.
    AsyncRequest request(connection.get(), target, parts.nScheme == INTERNET_SCHEME_HTTPS, cancel_);
    if (!request.handle()) return Failure{last_failure(address->href())};
    // Redirects are followed here, so that each hop is checked like the first address.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.handle(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // The user's own Windows sign-in is never sent to an update server, whichever asks for it; a
    // proxy that asks gets it, explicitly, below.
    DWORD never_sign_in = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(request.handle(), WINHTTP_OPTION_AUTOLOGON_POLICY, &never_sign_in, sizeof never_sign_in);

    DWORD status = 0;
    // Runs at most twice: a first 407 is answered and the request sent again on the same handle,
    // which holds the credentials just set. A second 407 leaves the loop and fails below as a
    // status other than 200.
    for (bool challenged = false;;) {
      if (!request.send() || !request.receive()) return Failure{last_failure(address->href())};
      status = status_code(request.handle());
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || challenged || !answer_proxy_challenge(request.handle())) break;
      challenged = true;
    }

    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const auto location = header_text(request.handle(), WINHTTP_QUERY_LOCATION);
      // The first address is hop 0, so hops 0 to 4 may redirect and a redirect at hop 5 fails.
      if (hop == redirects_followed) return Failure{failure(first_address, "more than five redirects")};
      const std::optional<std::string> location_text = location ? to_utf8(*location) : std::nullopt;
      // The current address is the base, so a relative location such as "/b/feed" is resolved
      // against the hop that sent it.
      auto next = location_text ? WebAddress::parse(*location_text, *address) : std::nullopt;
      if (!next) return Failure{failure(address->href(), "a redirect without a readable address")};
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
    // A declared length only ends the fetch early. One that is missing or not a number is passed
    // over, and the count of received bytes below holds the limit.
    if (const auto length = header_text(request.handle(), WINHTTP_QUERY_CONTENT_LENGTH)) {
      const auto declared = to_utf8(*length);
      // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so std::stoull
      // cannot overflow. Longer texts count as too long without being parsed.
      if (declared && declared->find_first_not_of("0123456789") == std::string::npos && declared->size() > 0 &&
          (declared->size() > 19 || std::stoull(*declared) > limit))
        return Failure{too_long()};
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t received = 0;
    while (true) {
      const auto got = request.read(buffer);
      if (!got) return Failure{last_failure(address->href())};
      const DWORD read = *got;
      if (read == 0) return Done{};
      received += read;
      // Checked before the sink sees the piece, so it never gets more than limit bytes; a body of
      // exactly that length passes.
      if (received > limit) return Failure{too_long()};
      if (auto taken = sink({buffer.data(), read}); !taken) return taken;
    }
  }
}

}  // namespace nuvro::windows_platform
