/*
 * Creates a WebView2 environment by finding a runtime, loading its DLL and calling the creation
 * function it exports. create_webview2_environment puts its arguments in a shared
 * EnvironmentRequest, hand_over makes one attempt with it, and on_completed receives the outcome
 * and either calls the program's handler or makes the second attempt. These two call each other,
 * and `repeated` ends the cycle after one repetition. A first attempt that cannot be handed over
 * is reported by the return value, a failed completion through the handler.
 */
#include "platform/windows/loader/webview2_loader.hpp"

#include <memory>

#include "platform/windows/com_object.hpp"
#include "platform/windows/loader/webview2_runtime_search.hpp"
#include "platform/windows/windows_error.hpp"

namespace nuvro::windows_platform {
namespace {

using namespace webview2;

// One environment creation: what the program asked with, kept for the one repetition.
struct EnvironmentRequest {
  // The folder as the program gave it; hand_over applies the override to a copy, afresh on each
  // attempt.
  std::wstring user_data_folder;
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  // Kept here because the completion may arrive after create_webview2_environment has returned.
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> program;
};

// The channels and search order the program's options ask for.
RuntimeSearchRequest search_request_of(ICoreWebView2EnvironmentOptions* options) {
  RuntimeSearchRequest request;
  // An options object without version 7 cannot name channels, and the request then keeps its
  // defaults.
  auto options7 = query<ICoreWebView2EnvironmentOptions7>(options);
  if (options7) {
    options7->get_ReleaseChannels(&request.channels);
    options7->get_ChannelSearchKind(&request.search_kind);
  }
  return request;
}

// Declared ahead because on_completed and hand_over call each other.
HRESULT hand_over(const std::shared_ptr<EnvironmentRequest>& request, bool repeated);

// Stands between the runtime and the program's handler: the program gets the runtime's
// ICoreWebView2Environment, and a first failure is not reported before one repetition.
HRESULT on_completed(const std::shared_ptr<EnvironmentRequest>& request, bool repeated, HRESULT result,
                     ICoreWebView2Environment* created) {
  if (SUCCEEDED(result)) {
    // The interface is asked for by query; an object that does not offer it is reported as
    // E_NOINTERFACE with no environment.
    auto environment = query<ICoreWebView2Environment>(created);
    return request->program->Invoke(environment ? S_OK : E_NOINTERFACE, environment.Get());
  }
  if (!repeated) {
    const HRESULT again = hand_over(request, true);
    // An accepted repetition brings a completion of its own, so the handler is not called here, or
    // it would be called twice. If the repetition is refused, no completion is awaited, and its
    // error replaces the first one.
    if (SUCCEEDED(again)) return S_OK;
    result = again;
  }
  return request->program->Invoke(result, nullptr);
}

// Makes one whole attempt. The search runs again each time, so the repetition can settle on
// another runtime than the first attempt did.
HRESULT hand_over(const std::shared_ptr<EnvironmentRequest>& request, bool repeated) {
  auto runtime = find_webview2_runtime(search_request_of(request->options.Get()));
  if (!runtime) return static_cast<HRESULT>(runtime.error().value());  // an HRESULT
  // The runtime's DLL stays loaded for the life of the process.
  HMODULE dll = LoadLibraryW(runtime->dll_path.c_str());
  // The error is read at once, before another system call can replace it.
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

  std::wstring data_folder = request->user_data_folder;
  if (auto folder = loader_override(L"UserDataFolder", L"WEBVIEW2_USER_DATA_FOLDER"))
    data_folder = folder_from_override(*folder);
  // The lambda holds its own share of the request, which keeps the options and the program's
  // handler alive until the completion is done with.
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [request, repeated](HRESULT result, ICoreWebView2Environment* created) {
        return on_completed(request, repeated, result, created);
      });
  // The result says only whether the runtime took the request; the environment itself arrives
  // through `completed`.
  return create(true, static_cast<int>(runtime->kind), data_folder.c_str(), request->options.Get(), completed.Get());
}

}  // namespace

// Searches with the default request, not with the channels of an options object. The version keeps
// its channel suffix, such as " beta".
Result<std::wstring, std::error_code> available_webview2_version() {
  auto runtime = find_webview2_runtime();
  if (!runtime) return Failure{runtime.error()};
  return std::move(runtime->version);
}

Status<std::error_code> create_webview2_environment(const std::wstring& user_data_folder,
                                                    ICoreWebView2EnvironmentOptions* options,
                                                    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Refused before anything is loaded, since on_completed calls the handler without a check.
  if (!handler) return Failure{web_view_runtime_error(E_POINTER)};
  auto request = std::make_shared<EnvironmentRequest>(
      EnvironmentRequest{user_data_folder, ComPtr<ICoreWebView2EnvironmentOptions>(options),
                         ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler)});
  // Only the first attempt can fail here, and on_completed has then not passed anything to the
  // handler.
  if (const HRESULT handed = hand_over(request, false); FAILED(handed)) return Failure{web_view_runtime_error(handed)};
  return Done{};
}

}  // namespace nuvro::windows_platform
