// The export of EmbeddedBrowserWebView.dll through which a loader hands environment creation to
// the runtime, as a stand-in runtime for tests under Wine: it records what the program hands over
// and completes with the stand-in environment (or with the failure the test's script names).
// Tests only; never shipped.

#include <windows.h>

#include "recorder.hpp"
#include "runtime_objects.hpp"

using namespace nuvro;
using namespace nuvro::webview2;
namespace json = boost::json;

namespace {

// Asks an object for another of its interfaces. The result is null both for a null object and for
// an interface the object does not have, so callers can test it directly in an if. The reference
// that QueryInterface hands out belongs to the returned pointer.
template <class Interface>
windows_platform::ComPtr<Interface> query(IUnknown* object) {
  windows_platform::ComPtr<Interface> result;
  if (object) object->QueryInterface(Interface::iid, reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
  return result;
}

// Turns the text of a getter into JSON and frees it. After a failed getter the pointer is not
// looked at: describe_options reuses one variable, which may still hold the address of a string
// freed a step earlier.
json::value taken_text(HRESULT result, LPWSTR text) {
  if (FAILED(result)) return nullptr;
  json::value value = standin::text_or_null(text);
  CoTaskMemFree(text);
  return value;
}

// Null options give an empty object. The keys from tracking_prevention on appear when the options
// object answers the matching newer interface, so an absent key means "interface not offered" and
// differs from a recorded false or 0.
json::object describe_options(ICoreWebView2EnvironmentOptions* options) {
  json::object described;
  if (!options) return described;
  LPWSTR text = nullptr;
  HRESULT result = options->get_AdditionalBrowserArguments(&text);
  described["additional_browser_arguments"] = taken_text(result, text);
  result = options->get_Language(&text);
  described["language"] = taken_text(result, text);
  result = options->get_TargetCompatibleBrowserVersion(&text);
  described["target_compatible_browser_version"] = taken_text(result, text);
  if (auto options5 = query<ICoreWebView2EnvironmentOptions5>(options)) {
    BOOL value = FALSE;
    options5->get_EnableTrackingPrevention(&value);
    described["tracking_prevention"] = value != FALSE;
  }
  if (auto options6 = query<ICoreWebView2EnvironmentOptions6>(options)) {
    BOOL value = FALSE;
    options6->get_AreBrowserExtensionsEnabled(&value);
    described["browser_extensions"] = value != FALSE;
  }
  if (auto options7 = query<ICoreWebView2EnvironmentOptions7>(options)) {
    COREWEBVIEW2_RELEASE_CHANNELS channels{};
    COREWEBVIEW2_CHANNEL_SEARCH_KIND kind{};
    options7->get_ReleaseChannels(&channels);
    options7->get_ChannelSearchKind(&kind);
    described["release_channels"] = static_cast<int>(channels);
    described["channel_search_kind"] = static_cast<int>(kind);
  }
  if (auto options8 = query<ICoreWebView2EnvironmentOptions8>(options)) {
    COREWEBVIEW2_SCROLLBAR_STYLE style{};
    options8->get_ScrollBarStyle(&style);
    described["scroll_bar_style"] = static_cast<int>(style);
  }
  return described;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Counts the calls since the last script was loaded, for "environment_failures". A newly loaded
  // script also clears the browser-ended mark, so its first web view plays "actions" and not
  // "actions_after_restart".
  static int completions = 0;
  if (standin::load_script()) {
    completions = 0;
    standin::set_browser_ended_under_script(false);
  }
  // The web view's records compare later threads with this one to tell whether a response was
  // completed on it.
  standin::creating_thread() = GetCurrentThreadId();
  json::object call{{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
                    {"runtime", standin::own_path()},
                    {"check_running_instance", check_running_instance},
                    {"runtime_type", runtime_type},
                    {"user_data_folder", standin::text_or_null(user_data_folder)}};
  // The folder is looked up at the moment of the call, so the record tells whether it was there
  // beforehand. Without a folder the key is left out.
  if (user_data_folder) {
    const DWORD attributes = GetFileAttributesW(user_data_folder);
    call["user_data_folder_exists"] = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  call["options"] = describe_options(options);
  // Arguments that were absent or null become an empty string here. The environment keeps the
  // string to compare it with "running_browser_arguments".
  const std::string browser_arguments = json::value_to<std::string>(
      call["options"].as_object().contains("additional_browser_arguments") &&
              call["options"].as_object().at("additional_browser_arguments").is_string()
          ? call["options"].as_object().at("additional_browser_arguments")
          : json::value(""));
  // The runtime reads its extra browser arguments from the process environment itself.
  wchar_t arguments[1024];
  // The result is 0 for an unset or empty variable, the length without the terminator when the
  // text fits, and the needed size when it does not. A text of 1023 characters is recorded; one of
  // 1024 needs 1025 and is recorded as null.
  const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", arguments, 1024);
  call["environment_browser_arguments"] =
      length > 0 && length < 1024 ? json::value(standin::text_or_null(arguments)) : nullptr;
  standin::record(std::move(call));
  // Checked after the record, so a call without a handler still shows up in it.
  if (!handler) return E_POINTER;

  HRESULT result = S_OK;
  // The script writes the code as an unsigned number: 2147942405 becomes 0x80070005, a failing
  // HRESULT. A double holds every 32-bit integer exactly, so nothing is lost on the way.
  if (const json::value* failure = standin::script().if_contains("environment_result"); failure && failure->is_number())
    result = static_cast<HRESULT>(static_cast<std::uint32_t>(failure->to_number<double>()));
  // This overrides "environment_result". With 2, the calls that find completions at 0 and 1 get
  // E_FAIL, and the third keeps the result from above.
  if (const json::value* failures = standin::script().if_contains("environment_failures");
      failures && failures->is_number() && completions < failures->to_number<double>())
    result = E_FAIL;
  ++completions;
  // When the hook says no, the call still reports success but the handler is not invoked from
  // here. The call has been counted by then.
  if (!standin::before_completion("before_environment_completes")) return S_OK;
  auto held = windows_platform::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler);
  standin::post([held, result, browser_arguments] {
    standin::record(json::object{{"event", "EnvironmentCompleted"}, {"result", static_cast<std::uint32_t>(result)}});
    // A failure makes no environment, so an earlier one stays the current one for browser events.
    if (FAILED(result)) {
      held->Invoke(result, nullptr);
    } else {
      auto environment = standin::make_environment(browser_arguments);
      held->Invoke(S_OK, environment.Get());
    }
  });
  return S_OK;
}
