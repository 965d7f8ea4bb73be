/*
 * Translates between WebView2's COM objects and the engine's own request and response.
 * `served_request` copies the address, method, headers and body out of the runtime's request, and
 * `runtime_response` builds the runtime's response from a status, a header block and a stream over
 * the body.
 */
#include "platform/windows/web_view/web_resource_exchange.hpp"

#include <shlwapi.h>

#include "platform/windows/web_view/agile_stream.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

namespace {

std::vector<std::uint8_t> read_stream(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (!stream) return bytes;
  std::uint8_t chunk[16384];
  for (;;) {
    ULONG read = 0;
    const HRESULT result = stream->Read(chunk, sizeof chunk, &read);
    // A failed read ends the body with what has arrived so far; the caller is not told of the
    // failure.
    if (FAILED(result) || read == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + read);
    // S_FALSE marks a short read, so the end is known without another call.
    if (result == S_FALSE) break;
  }
  return bytes;
}

}  // namespace

std::optional<ServedRequest> served_request(ICoreWebView2WebResourceRequest* request) {
  LPWSTR uri = nullptr;
  // Only an unreadable address rejects the request. A method, headers or content that cannot be
  // read leave their fields as they were.
  if (!request || FAILED(request->get_Uri(&uri))) return std::nullopt;
  ServedRequest served{to_utf8_lossy(take_co_text(uri)), {}};
  LPWSTR method = nullptr;
  if (SUCCEEDED(request->get_Method(&method))) served.request.method = to_utf8_lossy(take_co_text(method));

  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(request->get_Headers(headers.ReleaseAndGetAddressOf())) && headers && SUCCEEDED(headers->GetIterator(iterator.ReleaseAndGetAddressOf())) &&
      iterator) {
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
        const std::string name_text = to_utf8_lossy(take_co_text(name));
        const std::string value_text = to_utf8_lossy(take_co_text(value));
        // A header whose name is not a token is left out, and the rest are still taken.
        if (is_http_token(name_text)) served.request.add_header(name_text, value_text);
      }
      BOOL has_next = FALSE;
      if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
    }
  }

  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(content.ReleaseAndGetAddressOf()))) served.request.body = read_stream(content.Get());
  return served;
}

std::string header_block(const http::fields& headers) {
  std::string block;
  for (const auto& field : headers) {
    // The separator goes before each line but the first, so the block has no trailing CR LF and no
    // headers give an empty string.
    if (!block.empty()) block += "\r\n";
    block.append(field.name_string().data(), field.name_string().size());
    block += ": ";
    block.append(field.value().data(), field.value().size());
  }
  return block;
}

Result<ComPtr<ICoreWebView2WebResourceResponse>> runtime_response(ICoreWebView2Environment* environment,
                                                                  SchemeResponse response) {
  // Only the body is moved out; the status and headers are still read below.
  auto body = make_agile_stream(std::move(response.body));
  const auto reason = http::obsolete_reason(response.status);
  ComPtr<ICoreWebView2WebResourceResponse> result;
  // The temporary wide strings live until the end of this statement, which covers the whole call.
  const HRESULT created = environment->CreateWebResourceResponse(
      body.Get(), static_cast<int>(response.status), to_wide(std::string_view(reason.data(), reason.size())).c_str(),
      to_wide(header_block(response.headers)).c_str(), result.ReleaseAndGetAddressOf());
  // Success without an object counts as failure too, reported as E_POINTER because the result code
  // holds no error.
  if (FAILED(created) || !result) return Failure{web_view_runtime_error(FAILED(created) ? created : E_POINTER).message()};
  return result;
}

}  // namespace nuvro::windows_platform
