/*
 * Gives the program a binary view of the WebView2 runtime's COM objects: a call through one of
 * these structs lands on the function at the same position in the runtime's table, so the order of
 * virtual methods is the contract and the method names matter to C++ alone. The environment
 * options go in first, the environment comes back through a completion handler, it makes the
 * controller in the same asynchronous way, and the controller gives the web view, from which
 * settings, profile, frames and events are reached. Numbered interfaces mostly extend the one
 * before them and are asked for by IID, so an older runtime can refuse one without harm to the
 * rest. Results come back as HRESULTs with out parameters, and events arrive as Invoke calls on
 * handlers that the program implements.
 */
#pragma once

// The part of the WebView2 COM interface that this program calls, declared from Microsoft's
// public WebView2 Win32 reference. Each interface carries its IID and lists its methods in the
// runtime's vtable order. A method the program never calls keeps its slot as NUVRO_SLOT(name): a
// placeholder of the same name that must never be called through the interface.

#include <windows.h>
#include <objidl.h>

#include <cstdint>

#include "base/text.hpp"

namespace nuvro::webview2 {

// A GUID from its registry text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", at compile time.
constexpr GUID guid(const char (&text)[37]) {
  // Reads `digits` hex digits from position `at`, each step shifting the value up by four bits.
  // For "4e8a" it goes 4, 78, 1256, 20106, which is 0x4e8a. The parameter type fixes the text at
  // 36 characters and a terminator, so a text of another length does not compile; the hyphens are
  // skipped by position and not looked at.
  auto read = [&](int at, int digits) {
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) value = value * 16 + static_cast<unsigned>(nuvro::hex_digit_value(text[at + i]));
    return value;
  };
  // Zeroed first, since constant evaluation cannot read a member that was left without a value.
  GUID result{};
  // The hyphens stand at 8, 13, 18 and 23, so the three integer fields start at 0, 9 and 14. For
  // "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d" they become 0x4e8a3389, 0xc9d8 and 0x4bd2.
  result.Data1 = static_cast<unsigned long>(read(0, 8));
  result.Data2 = static_cast<unsigned short>(read(9, 4));
  result.Data3 = static_cast<unsigned short>(read(14, 4));
  // Where each byte of the last two groups starts: 19 and 21 lie before the hyphen at 23, and 24
  // to 34 are the six bytes after it.
  const int bytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  // Data4 is an array of bytes, so the digits keep their written order; in the example above it
  // holds b6 b5 12 4f ee 6c c1 4d.
  for (int i = 0; i < 8; ++i) result.Data4[i] = static_cast<unsigned char>(read(bytes[i], 2));
  return result;
}

// The placeholder takes no parameters, whatever the real method takes, so a call through it would
// pass the wrong arguments. To call such a method, replace its slot in place with the full
// signature and do not add a second declaration. Do not use one placeholder name twice along an
// inheritance chain: the later one would override the earlier one instead of taking a slot of its
// own, and each slot after it would move up by one.
#define NUVRO_SLOT(name) \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }

// Written by the add_ methods to name one registration. The matching remove_ methods are
// placeholders here, so a handler stays registered for as long as the runtime's object keeps it;
// that is why a handler should hold its web view weakly and check that it is still there, as those
// of the environment do.
struct EventRegistrationToken {
  std::int64_t value;
};

// Passed by value, so both the size of four bytes and the order count: alpha comes first, unlike
// the red-first order of RgbaColor that callers convert from. Alpha 0 is fully transparent.
struct COREWEBVIEW2_COLOR {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Leaves the kind of resource out of a request filter, so that the address pattern alone decides.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
// A bit mask with all 32 bits set, so it covers each kind of requester, those without a name here
// included.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS { COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xFFFFFFFF };
// AUTO follows the system's setting, while the other two fix the scheme whatever the system says.
enum COREWEBVIEW2_PREFERRED_COLOR_SCHEME {
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO = 0,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT = 1,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 2,
};
// The one reason this program gives: focus moved by its own call, both when the host reports focus
// and when creation ends with the focused setting on.
enum COREWEBVIEW2_MOVE_FOCUS_REASON { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };
// Bit flags, so that channels can be combined: stable and beta together are 1 + 2 = 3. C++ gives
// such a sum the type int, so it needs a cast back to the enum before it is passed on.
enum COREWEBVIEW2_RELEASE_CHANNELS {
  COREWEBVIEW2_RELEASE_CHANNELS_NONE = 0,
  COREWEBVIEW2_RELEASE_CHANNELS_STABLE = 1,
  COREWEBVIEW2_RELEASE_CHANNELS_BETA = 2,
  COREWEBVIEW2_RELEASE_CHANNELS_DEV = 4,
  COREWEBVIEW2_RELEASE_CHANNELS_CANARY = 8,
};
// The direction in which the channels are tried, while COREWEBVIEW2_RELEASE_CHANNELS says which of
// them take part.
enum COREWEBVIEW2_CHANNEL_SEARCH_KIND {
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE = 1,
};
// Chosen in start_environment from the window's settings, and so fixed before the environment
// exists.
enum COREWEBVIEW2_SCROLLBAR_STYLE {
  COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT = 0,
  COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY = 1,
};
// Value 2 tells of a process that still runs but does not answer; the other nine name one that has
// ended. Value 0 is the gravest, since the web view cannot outlive its browser process, while a
// lost renderer can be followed by a reload.
enum COREWEBVIEW2_PROCESS_FAILED_KIND {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};
// Available through ICoreWebView2ProcessFailedEventArgs2 and not through the first version of the
// arguments, so code that reports a failure needs a path without a reason.
enum COREWEBVIEW2_PROCESS_FAILED_REASON {
  COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED = 0,
  COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE = 1,
  COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED = 2,
  COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED = 3,
  COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED = 4,
  COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY = 5,
  COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED = 6,
};
// Why a navigation failed, where it did.
enum COREWEBVIEW2_WEB_ERROR_STATUS {
  // Zero, so a status variable that starts zeroed and is not written by a failing getter reads as
  // unknown and not as some definite error.
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  // Values 1 to 5 are about certificates: 3 concerns the client's own, the other four the
  // server's. The same enum also serves the event for server certificate errors.
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};
// window_minimized hides the controller before it asks for LOW, and on restore asks for NORMAL
// before it shows the controller again, so the page is not visible while it is held to little
// memory.
enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL {
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL = 0,
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW = 1,
};
// The exit listener starts from NORMAL and lets the getter overwrite it, so an exit whose kind
// cannot be read is logged as an ordinary one. Recovery does not depend on the kind; it changes
// the log line alone.
enum COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND {
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0,
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1,
};

// The handlers below take pointers to these types before the types are defined, for which a
// declaration is enough.
struct ICoreWebView2;
struct ICoreWebView2BrowserProcessExitedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2Frame;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// ---- Handlers the program implements -------------------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // A static constexpr member is inline, so the header can be included in many sources without a
  // separate definition, and it takes no room in the object, so the table pointer stays at the
  // start where COM expects it.
  static constexpr GUID iid = guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
  // Slot 3, straight after IUnknown's QueryInterface, AddRef and Release. Look at `result` before
  // `environment`, as environment_created does: a failure keeps its own error, and a success with
  // a null pointer is reported as E_POINTER. The pointer is lent for the call, so whoever keeps it
  // must take a reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr GUID iid = guid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
  // May arrive after creation was given up, for example when the window was destroyed in the
  // meantime; controller_created then returns before it touches the pointer.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr GUID iid = guid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
  // `id` is what the removal method would need. That method is a placeholder on ICoreWebView2, so
  // add_script ignores the id and looks at `result` alone.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  static constexpr GUID iid = guid("49511172-cc67-4bca-9923-137112f4c4cc");
  // `result_json` is the script's value written as JSON, so a string result arrives with its
  // quotes and escapes.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR result_json) = 0;
};

// Argument types of the events below, which are likewise used through pointers before they are
// defined.
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  static constexpr GUID iid = guid("5c19e9e0-092f-486b-affa-ca8231913039");
  // The event carries no data, so its argument stays a plain IUnknown and nothing needs to be
  // asked of it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  static constexpr GUID iid = guid("364471e7-f2be-4910-bdba-d72077d51c4b");
  // Says that a new document has begun to load in the top-level page. Both getters of the
  // arguments are placeholders, so the arrival of the event is all the handler has to go by.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  static constexpr GUID iid = guid("d33a35bf-1c49-4f98-93ab-006e0533fe1c");
  // Comes for failed navigations as well as for successful ones, so a handler has to ask
  // get_IsSuccess before it takes the page as loaded.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr GUID iid = guid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
  // The arguments offer no deferral, so a decision to cancel has to be made before Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr GUID iid = guid("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr GUID iid = guid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
  // The arguments have the same type as those of a frame's message event, which lets
  // on_web_message serve both; which document sent the message is passed to it separately.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  static constexpr GUID iid = guid("efedc989-c396-41ca-83f7-07f845a55724");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr GUID iid = guid("ab00b74c-15f1-4646-80e8-e76341d25d71");
  // Raised for requests that match a filter added to the web view; registering the handler without
  // a filter brings no calls. The answer is set before Invoke returns, or later under a deferral
  // taken during the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  static constexpr GUID iid = guid("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
  // What the first version of the arguments can tell. The event handler is declared with this
  // type, so anything further needs a query for the second version, which can fail.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};
// Why a process failed, what it exited with and what it was (runtimes from 92 on).
struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  // Extends the first version, so get_ProcessFailedKind keeps slot 3 and get_Reason follows at 4.
  static constexpr GUID iid = guid("4dab9422-46fa-4c3e-a5d2-41d2071d3680");
  virtual HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) = 0;
  // Like the other strings the runtime returns through an LPWSTR*, this one is allocated with the
  // COM task allocator and belongs to the caller, who frees it with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) = 0;
  NUVRO_SLOT(get_FrameInfosForFailedProcess)
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  static constexpr GUID iid = guid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Frames (iframes of the top-level document), each with its own messages and documents.
struct ICoreWebView2FrameCreatedEventArgs : IUnknown {
  static constexpr GUID iid = guid("4d6e7b5e-9baa-11eb-a8b3-0242ac130003");
  // Hands out the first frame interface with a reference that the caller must release. Messages,
  // documents and scripts of a frame need ICoreWebView2Frame2, which has to be queried for and is
  // what FrameRecord keeps.
  virtual HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) = 0;
};
struct ICoreWebView2FrameCreatedEventHandler : IUnknown {
  static constexpr GUID iid = guid("38059770-9baa-11eb-a8b3-0242ac130003");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args) = 0;
};
struct ICoreWebView2FrameDestroyedEventHandler : IUnknown {
  static constexpr GUID iid = guid("59dd7b4c-9baa-11eb-a8b3-0242ac130003");
  // The last word about a frame: its scripts and documents are gone, so a record kept for it has
  // no further use.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};
struct ICoreWebView2FrameContentLoadingEventHandler : IUnknown {
  static constexpr GUID iid = guid("0d6156f2-d332-49a7-9e03-7d8f2feeee54");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
struct ICoreWebView2FrameWebMessageReceivedEventHandler : IUnknown {
  static constexpr GUID iid = guid("e371e005-6d1d-4517-934b-a8f1629c62a5");
  // The sender is the frame and not the web view, so a message can be tied to the document shown
  // in that frame.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
// A frame's own iframes (nested frames), where the runtime tells of them.
struct ICoreWebView2FrameChildFrameCreatedEventHandler : IUnknown {
  static constexpr GUID iid = guid("569e40e7-46b7-563d-83ae-1073155664d7");
  // Here the sender is the parent frame, while the new child comes in the arguments, which are of
  // the same type as for a frame of the top-level document.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender, ICoreWebView2FrameCreatedEventArgs* args) = 0;
};

// A newer runtime is installed; the running one stays until its browser process ends.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {
  static constexpr GUID iid = guid("f9a2976e-d34e-44fc-adee-81b6b57ca914");
  // The sender is the running environment, and its version string is therefore the old runtime's;
  // the installed one has to be looked up separately, as listen_for_new_runtime does for its log
  // line.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

// The runtime's browser process has ended, and let go of the data folder.
struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
  static constexpr GUID iid = guid("1f00663f-af8c-4782-9cdd-dd01c52e34cb");
  // The out parameters may be left alone when a getter fails, so the exit handler gives both
  // variables a value before it asks.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
};
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  static constexpr GUID iid = guid("fa504257-a216-4911-a860-fe8825712861");
  // Raised by the environment and not by the web view. release_runtime therefore closes the
  // controller but leaves environment_ in place: without it, nobody would hear that the browser
  // process has ended.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                           ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

// ---- Environment options (implemented by the program, read by the loader) -------------------

struct ICoreWebView2EnvironmentOptions : IUnknown {
  // Here the direction of calls is reversed: the program's object is the one being called. Each
  // method therefore has its full signature, with no placeholders in this group, because any of
  // them may be called from outside.
  static constexpr GUID iid = guid("2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
  // The caller frees the string it gets, so an implementation must return a fresh copy from
  // CoTaskMemAlloc on each call and not a pointer to its own member.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  // start_environment fills this from the language of the user interface.
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) = 0;
};
// Derives from IUnknown and not from the options before it, as do the later numbered options. One
// object that offers several of them inherits from each, and has to return the matching base
// pointer for each IID; a pointer to another base would lead into the wrong table.
struct ICoreWebView2EnvironmentOptions2 : IUnknown {
  static constexpr GUID iid = guid("ff85c98a-1ba7-4a6b-90c8-2b752c89e9e2");
  virtual HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) = 0;
};
struct ICoreWebView2EnvironmentOptions3 : IUnknown {
  static constexpr GUID iid = guid("4a5c436e-a9e3-4a2e-89c3-910d3513f5cc");
  virtual HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) = 0;
};
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  static constexpr GUID iid = guid("ac52d13f-0d38-475a-9dca-876580d6793e");
  // The element type is an interface that is not declared here, hence void; a pointer has the same
  // size either way. The result is an array of `count` pointers, so a program without custom
  // schemes can report a count of 0 and a null array.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, void*** registrations) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count, void** registrations) = 0;
};
struct ICoreWebView2EnvironmentOptions5 : IUnknown {
  static constexpr GUID iid = guid("0ae35d64-c47f-4464-814e-259c345d1501");
  virtual HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) = 0;
};
struct ICoreWebView2EnvironmentOptions6 : IUnknown {
  static constexpr GUID iid = guid("57d29cc3-c84f-42a0-b0e2-effbd5e179de");
  // Carries the browser_extensions setting, which has to be known before the environment is
  // created.
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) = 0;
};
struct ICoreWebView2EnvironmentOptions7 : IUnknown {
  static constexpr GUID iid = guid("c48d539f-e39f-441c-ae68-1f66e570bdc5");
  virtual HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) = 0;
  // The value is a mask of channels that may be used, not a single choice.
  virtual HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) = 0;
};
struct ICoreWebView2EnvironmentOptions8 : IUnknown {
  static constexpr GUID iid = guid("7c7ecf51-e918-5caf-853c-e9a2bcc27775");
  // Carries the value that start_environment derived from ScrollBarStyle.
  virtual HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) = 0;
};

// ---- Runtime objects ------------------------------------------------------------------------

struct ICoreWebView2Deferral : IUnknown {
  static constexpr GUID iid = guid("c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
  // Ends the wait that GetDeferral began. A request whose deferral is not completed stays open in
  // the page, so PendingRequest keeps the deferral beside the arguments until the answer is set.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2ControllerOptions : IUnknown {
  static constexpr GUID iid = guid("12aae616-8ccb-44ec-bcb3-eb1831881635");
  // Slots count on from IUnknown's 0 to 2: this getter is 3, put_ProfileName 4, the next getter 5
  // and put_IsInPrivateModeEnabled 6.
  NUVRO_SLOT(get_ProfileName)
  virtual HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) = 0;
  NUVRO_SLOT(get_IsInPrivateModeEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) = 0;
};
struct ICoreWebView2ControllerOptions2 : ICoreWebView2ControllerOptions {
  static constexpr GUID iid = guid("06c991d8-9e7e-11ed-a8fc-0242ac120002");
  // Nothing here is called, but the two placeholders are needed for position: they hold slots 7
  // and 8, so the colour methods of the next version fall on 9 and 10.
  NUVRO_SLOT(get_ScriptLocale)
  NUVRO_SLOT(put_ScriptLocale)
};
struct ICoreWebView2ControllerOptions3 : ICoreWebView2ControllerOptions2 {
  static constexpr GUID iid = guid("b32b191a-8998-57ca-b7cb-e04617e4ce4a");
  // Setting the colour among the options makes it known before the controller exists.
  // start_controller queries for this version and goes on without it when the runtime does not
  // have it.
  NUVRO_SLOT(get_DefaultBackgroundColor)
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

struct ICoreWebView2Environment : IUnknown {
  static constexpr GUID iid = guid("b96d755e-0319-4e92-a296-23436f46a1fc");
  // Not used because start_controller takes the ICoreWebView2Environment10 route, whose options
  // carry private mode and the starting colour.
  NUVRO_SLOT(CreateCoreWebView2Controller)
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  // The version of the runtime behind this environment, as a string for the caller to free. It
  // does not change when a newer runtime is installed beside it.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
  // listen_for_new_runtime does not look at the result: without this event the web view still
  // works, and all that is lost is the notice.
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_NewBrowserVersionAvailable)
};
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  static constexpr GUID iid = guid("41f3632b-5ef4-404f-ad82-2d606c5a9a21");
  // One of several versions in this chain that matter for their place alone: Environment2 holds
  // slot 8, Environment3 holds 9 and 10, Environment4 holds 11.
  NUVRO_SLOT(CreateWebResourceRequest)
};
struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  static constexpr GUID iid = guid("80a22ae3-be7c-4ce2-afe1-5a50056cdeeb");
  NUVRO_SLOT(CreateCoreWebView2CompositionController)
  NUVRO_SLOT(CreateCoreWebView2PointerInfo)
};
struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  static constexpr GUID iid = guid("20944379-6dcf-41d6-a0a0-abc0fc50de0d");
  NUVRO_SLOT(GetAutomationProviderForWindow)
};
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  static constexpr GUID iid = guid("319e423d-e0d7-4b8d-9254-ae9475de9b17");
  // Slot 12, after IUnknown's 0 to 2, the first environment's 3 to 7 and the four placeholders at
  // 8 to 11. Whether this call succeeded is kept in listens_for_exit_, which decides whether a
  // recovery may wait for the exit event.
  virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_BrowserProcessExited)
};
struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
  static constexpr GUID iid = guid("e59ee362-acbd-4857-9a8e-d3644d9459a9");
  // From here to Environment9 there are six placeholders, slots 14 to 19, which put the first
  // method of Environment10 at 20.
  NUVRO_SLOT(CreatePrintSettings)
};
struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
  static constexpr GUID iid = guid("43c22296-3bbd-43a4-9c00-5c0df6dd29a2");
  NUVRO_SLOT(get_UserDataFolder)
};
struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
  static constexpr GUID iid = guid("d6eb91dd-c3d2-45e5-bd29-6dc2bc4de9cf");
  NUVRO_SLOT(add_ProcessInfosChanged)
  NUVRO_SLOT(remove_ProcessInfosChanged)
  NUVRO_SLOT(GetProcessInfos)
};
struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
  static constexpr GUID iid = guid("f06f41bf-4b5a-49d8-b9f6-fa16cd29f274");
  NUVRO_SLOT(CreateContextMenuItem)
};
struct ICoreWebView2Environment10 : ICoreWebView2Environment9 {
  static constexpr GUID iid = guid("ee0eb9df-6f12-46ce-b53f-3f47b9c928e0");
  // Makes an empty set of options to fill in before the controller is asked for. start_controller
  // checks the returned pointer as well as the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) = 0;
  // Success means that creation has begun; the controller itself, or the reason there is none,
  // comes to `handler` later. `parent` is the host child window, which has to exist by now, and so
  // create_host runs before the environment is started.
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerWithOptions(HWND parent, ICoreWebView2ControllerOptions* options,
                                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  NUVRO_SLOT(CreateCoreWebView2CompositionControllerWithOptions)
};
struct ICoreWebView2Environment11 : ICoreWebView2Environment10 {
  static constexpr GUID iid = guid("f0913dc6-a0ec-42ef-9805-91dff3a2966a");
  // The folder is wanted for a log line alone, so environment_created treats a missing interface
  // or a failed call as no reason to stop.
  virtual HRESULT STDMETHODCALLTYPE get_FailureReportFolderPath(LPWSTR* value) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  static constexpr GUID iid = guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
  // Visibility belongs to the controller and not to the web view. A newly made controller may be
  // visible, and finish_creation therefore hides it explicitly when the window is minimised.
  NUVRO_SLOT(get_IsVisible)
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  // The setter after this takes the whole rectangle by value, in the client coordinates of the
  // parent window, so a resize sends a complete rectangle and not a change in size.
  NUVRO_SLOT(get_Bounds)
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  // Five placeholders, slots 7 to 11, between put_Bounds at 6 and MoveFocus at 12.
  NUVRO_SLOT(get_ZoomFactor)
  NUVRO_SLOT(put_ZoomFactor)
  NUVRO_SLOT(add_ZoomFactorChanged)
  NUVRO_SLOT(remove_ZoomFactorChanged)
  NUVRO_SLOT(SetBoundsAndZoomFactor)
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  // Ten placeholders, slots 13 to 22, which keep NotifyParentWindowPositionChanged at 23. That
  // call is needed when the top-level window moves: the web view's bounds within its parent stay
  // the same, yet popups placed on the screen have to follow.
  NUVRO_SLOT(add_MoveFocusRequested)
  NUVRO_SLOT(remove_MoveFocusRequested)
  NUVRO_SLOT(add_GotFocus)
  NUVRO_SLOT(remove_GotFocus)
  NUVRO_SLOT(add_LostFocus)
  NUVRO_SLOT(remove_LostFocus)
  NUVRO_SLOT(add_AcceleratorKeyPressed)
  NUVRO_SLOT(remove_AcceleratorKeyPressed)
  NUVRO_SLOT(get_ParentWindow)
  NUVRO_SLOT(put_ParentWindow)
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down even while references to it remain, so release_runtime calls it before
  // it resets its pointers; afterwards there would be nothing left to call it through.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns a counted reference to the web view, which the controller owns. controller_created
  // checks for null separately, because the later steps use the pointer at once.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr GUID iid = guid("c979903e-d4ca-4228-92eb-47ee3fa96eab");
  // The same pair of names as on the controller options, but in a different table: this one
  // changes the colour of a controller that already exists, at slots 26 and 27.
  NUVRO_SLOT(get_DefaultBackgroundColor)
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  static constexpr GUID iid = guid("f9614724-5d2b-41dc-aef7-73d62b51543b");
  // Eight placeholders, slots 28 to 35, needed so that the drop setting of the next version is
  // reached.
  NUVRO_SLOT(get_RasterizationScale)
  NUVRO_SLOT(put_RasterizationScale)
  NUVRO_SLOT(get_ShouldDetectMonitorScaleChanges)
  NUVRO_SLOT(put_ShouldDetectMonitorScaleChanges)
  NUVRO_SLOT(add_RasterizationScaleChanged)
  NUVRO_SLOT(remove_RasterizationScaleChanged)
  NUVRO_SLOT(get_BoundsMode)
  NUVRO_SLOT(put_BoundsMode)
};
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  static constexpr GUID iid = guid("97d418d5-a426-4e49-a151-e1a10f327d9e");
  // Slot 36, with the setter at 37. Whether the runtime takes files dropped from outside the page
  // is decided there, which matters when the shell puts a drop target of its own on the runtime's
  // windows.
  NUVRO_SLOT(get_AllowExternalDrop)
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;
};

struct ICoreWebView2Settings : IUnknown {
  static constexpr GUID iid = guid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
  // Each setting takes two slots, the getter first, and the program uses setters alone. Script is
  // 3 and 4, the status bar 9 and 10, the error page 19 and 20. BOOL is a 32-bit integer here, not
  // the 16-bit VARIANT_BOOL of automation interfaces.
  NUVRO_SLOT(get_IsScriptEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  // Web messages and script dialogs have placeholders for getter and setter alike, so both stay as
  // the runtime has them by default.
  NUVRO_SLOT(get_IsWebMessageEnabled)
  NUVRO_SLOT(put_IsWebMessageEnabled)
  NUVRO_SLOT(get_AreDefaultScriptDialogsEnabled)
  NUVRO_SLOT(put_AreDefaultScriptDialogsEnabled)
  NUVRO_SLOT(get_IsStatusBarEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  NUVRO_SLOT(get_AreDevToolsEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  NUVRO_SLOT(get_AreDefaultContextMenusEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  NUVRO_SLOT(get_AreHostObjectsAllowed)
  NUVRO_SLOT(put_AreHostObjectsAllowed)
  NUVRO_SLOT(get_IsZoomControlEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  NUVRO_SLOT(get_IsBuiltInErrorPageEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  static constexpr GUID iid = guid("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
  // Slots 21 and 22. Each later version of the settings goes on from the last slot of the one
  // before, so a setting can be reached with the pointer of any later version too.
  NUVRO_SLOT(get_UserAgent)
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  static constexpr GUID iid = guid("fdb5ab74-af33-4854-84f0-0a631deb5eba");
  NUVRO_SLOT(get_AreBrowserAcceleratorKeysEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  static constexpr GUID iid = guid("cb56846c-4168-4d53-b04f-03b6d6796ff2");
  // Password saving is left as it is; the two placeholders put general autofill at 27 and 28.
  NUVRO_SLOT(get_IsPasswordAutosaveEnabled)
  NUVRO_SLOT(put_IsPasswordAutosaveEnabled)
  NUVRO_SLOT(get_IsGeneralAutofillEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  static constexpr GUID iid = guid("183e7052-1d03-43a0-ab99-98e043b66b39");
  NUVRO_SLOT(get_IsPinchZoomEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  static constexpr GUID iid = guid("11cb3acd-9bc8-43b8-83bf-f40753714f87");
  NUVRO_SLOT(get_IsSwipeNavigationEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
  static constexpr GUID iid = guid("488dc902-35ef-42d2-bc7d-94b65c4bc49c");
  // With the pair in the next version, four placeholders at slots 33 to 36, there so that the
  // non-client region setting lands on 37 and 38.
  NUVRO_SLOT(get_HiddenPdfToolbarItems)
  NUVRO_SLOT(put_HiddenPdfToolbarItems)
};
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
  static constexpr GUID iid = guid("9e6b0e8f-86ad-4e81-8147-a9b5edb68650");
  NUVRO_SLOT(get_IsReputationCheckingRequired)
  NUVRO_SLOT(put_IsReputationCheckingRequired)
};
struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
  static constexpr GUID iid = guid("0528a73b-e92d-49f4-927a-e547dddaa37d");
  // The setter after this lets parts of a page act as window frame, such as a draggable title bar.
  // It is the newest of the settings, so its query is the likeliest to fail on an older runtime.
  NUVRO_SLOT(get_IsNonClientRegionSupportEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) = 0;
};

struct ICoreWebView2Profile : IUnknown {
  static constexpr GUID iid = guid("79110ad3-cd5d-4373-8bc3-c60658f17a5f");
  // Six placeholders, slots 3 to 8, before the colour scheme setter at 9. The scheme belongs to
  // the profile, so web views that share a profile share it as well.
  NUVRO_SLOT(get_ProfileName)
  NUVRO_SLOT(get_IsInPrivateModeEnabled)
  NUVRO_SLOT(get_ProfilePath)
  NUVRO_SLOT(get_DefaultDownloadFolderPath)
  NUVRO_SLOT(put_DefaultDownloadFolderPath)
  NUVRO_SLOT(get_PreferredColorScheme)
  virtual HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) = 0;
};

struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  static constexpr GUID iid = guid("0702fc30-f43b-47bb-ab52-a42cb552ad9f");
  // Valid while get_HasCurrentHeader says TRUE. It hands over two strings, and both are the
  // caller's to free, even when just one is of interest.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) = 0;
  // Steps forward and reports in one call whether a header is there to read, so a loop can ask
  // get_HasCurrentHeader once at the start and rely on `has_next` after that. A request without
  // headers ends before the first read.
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;
};
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  static constexpr GUID iid = guid("e86cac0e-5523-465c-b536-8fb9fc8c8c60");
  // Lookup by name and the changing methods are placeholders: the headers are read by walking
  // through all of them with the iterator.
  NUVRO_SLOT(GetHeader)
  NUVRO_SLOT(GetHeaders)
  NUVRO_SLOT(Contains)
  NUVRO_SLOT(SetHeader)
  NUVRO_SLOT(RemoveHeader)
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};
struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr GUID iid = guid("97055cd4-512c-4264-8b5f-e3f446cea6a5");
  // The address and the method come back as strings to free. The setters are placeholders, so a
  // request is read and answered but not rewritten.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  NUVRO_SLOT(put_Uri)
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  NUVRO_SLOT(put_Method)
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  // The body is read through the IStream returned by the getter above. A request need not have a
  // body, so a null stream has to be expected beside a successful HRESULT.
  NUVRO_SLOT(put_Content)
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};
struct ICoreWebView2WebResourceResponse : IUnknown {
  static constexpr GUID iid = guid("aafcc94f-fa27-48fd-97df-830ef75aaec9");
  // All of it is placeholders: a response gets its content, status, reason and headers at once in
  // CreateWebResourceResponse and is then passed to put_Response. The full type is still needed so
  // that a smart pointer can release it.
  NUVRO_SLOT(get_Content)
  NUVRO_SLOT(put_Content)
  NUVRO_SLOT(get_Headers)
  NUVRO_SLOT(get_StatusCode)
  NUVRO_SLOT(put_StatusCode)
  NUVRO_SLOT(get_ReasonPhrase)
  NUVRO_SLOT(put_ReasonPhrase)
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  static constexpr GUID iid = guid("0c8a1275-9b6b-4901-87ad-70df25bafa6e");
  NUVRO_SLOT(get_IsErrorPage)
  NUVRO_SLOT(get_NavigationId)
};
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  static constexpr GUID iid = guid("30d68b7d-20d9-4752-a9ca-ec8448fbb5c1");
  // Has to be asked first: get_WebErrorStatus explains a failure and has nothing useful to say
  // about a success.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
  // The id that the navigation had in its starting event, so a completion can be matched to its
  // start even when a second navigation has begun in between.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  static constexpr GUID iid = guid("5b495469-e119-438a-9b18-7604f25f2e49");
  // The address about to be loaded, before any request for it has been sent, which makes this the
  // place to stop a navigation.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  NUVRO_SLOT(get_IsUserInitiated)
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  NUVRO_SLOT(get_RequestHeaders)
  NUVRO_SLOT(get_Cancel)
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // A redirect raises the starting event again under the same id with get_IsRedirected TRUE, so a
  // repeated id means a further hop and not a new navigation.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr GUID iid = guid("34acb11c-fc37-4418-9132-f9c21d1eafb9");
  // In this table the setters come before their getters, unlike in most of the interfaces here:
  // put_NewWindow is 4, get_NewWindow 5, put_Handled 6, get_Handled 7. Putting them in the usual
  // order would make put_Handled call the getter.
  NUVRO_SLOT(get_Uri)
  NUVRO_SLOT(put_NewWindow)
  NUVRO_SLOT(get_NewWindow)
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  NUVRO_SLOT(get_Handled)
  NUVRO_SLOT(get_IsUserInitiated)
  NUVRO_SLOT(GetDeferral)
  NUVRO_SLOT(get_WindowFeatures)
};
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr GUID iid = guid("0f99a40c-e962-4207-9e92-e3d542eff849");
  // The address of the document that posted the message, as the runtime knows it and not as the
  // page states it, which makes it the value to judge a sender by.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // The string getter that follows fails when the page posted something other than a string, so
  // its HRESULT also tells whether the message has the expected form.
  NUVRO_SLOT(get_WebMessageAsJson)
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};
// Both 1 and 2 mean that the download is no longer running; a count of running downloads has to go
// down for either.
enum COREWEBVIEW2_DOWNLOAD_STATE {
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};
// Declared ahead because the handler and the operation refer to each other.
struct ICoreWebView2DownloadOperation;
// A download's state changed: it completed, or was interrupted.
struct ICoreWebView2StateChangedEventHandler : IUnknown {
  static constexpr GUID iid = guid("81336594-7ede-4ba9-bf71-acf0a95b58dd");
  // The arguments are empty: the new state has to be read from `sender` with get_State.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
struct ICoreWebView2DownloadOperation : IUnknown {
  static constexpr GUID iid = guid("3d6b6cf2-afe1-44c7-a995-c65117714336");
  // Four placeholders, slots 3 to 6, before add_StateChanged at 7.
  NUVRO_SLOT(add_BytesReceivedChanged)
  NUVRO_SLOT(remove_BytesReceivedChanged)
  NUVRO_SLOT(add_EstimatedEndTimeChanged)
  NUVRO_SLOT(remove_EstimatedEndTimeChanged)
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;
  // Eight placeholders, slots 8 to 15, before get_State at 16. Progress in bytes is not followed,
  // just the change of state.
  NUVRO_SLOT(remove_StateChanged)
  NUVRO_SLOT(get_Uri)
  NUVRO_SLOT(get_ContentDisposition)
  NUVRO_SLOT(get_MimeType)
  NUVRO_SLOT(get_TotalBytesToReceive)
  NUVRO_SLOT(get_BytesReceived)
  NUVRO_SLOT(get_EstimatedEndTime)
  NUVRO_SLOT(get_ResultFilePath)
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) = 0;
  NUVRO_SLOT(get_InterruptReason)
  NUVRO_SLOT(Cancel)
  NUVRO_SLOT(Pause)
  NUVRO_SLOT(Resume)
  NUVRO_SLOT(get_CanResume)
};
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  static constexpr GUID iid = guid("e99bbe21-43e9-4544-a732-282764eafa60");
  // The operation outlives the event, so a handler that wants to hear how the download ends
  // registers on the operation and not on these arguments.
  virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
  NUVRO_SLOT(get_Cancel)
  NUVRO_SLOT(put_Cancel)
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
  // Replaces the path the runtime proposed. GetDeferral is a placeholder here, so the path has to
  // be settled before the handler returns.
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
  // The setter after this says that the program shows the download itself, which keeps the
  // runtime's own download dialog away; the download goes on all the same.
  NUVRO_SLOT(get_Handled)
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  NUVRO_SLOT(GetDeferral)
};
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr GUID iid = guid("453e667f-12c7-49d4-be6d-ddbe7956f57a");
  // Gives access to the request being made; for an answer that comes later, the arguments have to
  // be kept too, since put_Response is called on them.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  NUVRO_SLOT(get_Response)
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Has to be taken while the handler runs. Once Invoke returns without a deferral, the runtime
  // goes on with whatever response has been set by then.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  NUVRO_SLOT(get_ResourceContext)
};

// Zero is the permissive value, so a variable of this type should be set explicitly and not left
// zeroed.
enum COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION {
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW = 0,
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL = 1,
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT = 2,
};
// A certificate as the runtime describes it; its dates in seconds since 1970.
struct ICoreWebView2Certificate : IUnknown {
  static constexpr GUID iid = guid("c5fb2fce-1cac-4aee-9c79-5ed0362eaae0");
  virtual HRESULT STDMETHODCALLTYPE get_Subject(LPWSTR* subject) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Issuer(LPWSTR* issuer) = 0;
  // A double and not an integer: 86400.0 is the start of 2 January 1970 in UTC. It needs a
  // conversion before it is compared with the system's own time types.
  virtual HRESULT STDMETHODCALLTYPE get_ValidFrom(double* seconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ValidTo(double* seconds) = 0;
  NUVRO_SLOT(get_DerEncodedSerialNumber)
  NUVRO_SLOT(get_DisplayName)
  NUVRO_SLOT(ToPemEncoding)
  NUVRO_SLOT(get_PemEncodedIssuerCertificateChain)
};
struct ICoreWebView2ServerCertificateErrorDetectedEventArgs : IUnknown {
  static constexpr GUID iid = guid("012193ed-7c13-48ff-969d-a84c1f432a14");
  // Uses the same enum as a failed navigation, so the two can be described by the same text.
  virtual HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** certificate) = 0;
  // The setter follows at slot 7. If no action is set, the runtime's default handling stands.
  NUVRO_SLOT(get_Action)
  virtual HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action) = 0;
  NUVRO_SLOT(GetDeferral)
};
struct ICoreWebView2ServerCertificateErrorDetectedEventHandler : IUnknown {
  static constexpr GUID iid = guid("969b3a26-d85e-4795-8199-fef57344da22");
  // The arguments and the certificate in them are lent for the call, so a text meant for a later
  // report has to be put together before it returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) = 0;
};

struct ICoreWebView2 : IUnknown {
  static constexpr GUID iid = guid("76eceacb-0462-4d94-ac83-423a6793775e");
  // The returned object starts as the first version of the settings; each newer group of settings
  // needs its own query, and a missing one means that the runtime does not know that setting.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  // The address of the top-level document, as a string to free; current_address turns a failure
  // into an empty text.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // The HRESULT says whether the address was accepted, not whether the page loaded. navigate
  // therefore reports done at once, and a load that fails later shows in the completed event.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  NUVRO_SLOT(NavigateToString)
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_NavigationStarting)
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
  // Five placeholders, slots 10 to 14, which put add_NavigationCompleted at 15.
  NUVRO_SLOT(remove_ContentLoading)
  NUVRO_SLOT(add_SourceChanged)
  NUVRO_SLOT(remove_SourceChanged)
  NUVRO_SLOT(add_HistoryChanged)
  NUVRO_SLOT(remove_HistoryChanged)
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
  // Nine placeholders, slots 16 to 24, before add_ProcessFailed at 25.
  NUVRO_SLOT(remove_NavigationCompleted)
  NUVRO_SLOT(add_FrameNavigationStarting)
  NUVRO_SLOT(remove_FrameNavigationStarting)
  NUVRO_SLOT(add_FrameNavigationCompleted)
  NUVRO_SLOT(remove_FrameNavigationCompleted)
  NUVRO_SLOT(add_ScriptDialogOpening)
  NUVRO_SLOT(remove_ScriptDialogOpening)
  NUVRO_SLOT(add_PermissionRequested)
  NUVRO_SLOT(remove_PermissionRequested)
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_ProcessFailed)
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // With removal as a placeholder, a registered script stays for the web view's whole life and
  // runs in each new document. The engine registers the scripts before it navigates, since a
  // script added later misses the document already loading.
  NUVRO_SLOT(RemoveScriptToExecuteOnDocumentCreated)
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  NUVRO_SLOT(CapturePreview)
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // Messages from the program to the page do not go through these two; script run with
  // ExecuteScript is the way in that is declared here.
  NUVRO_SLOT(PostWebMessageAsJson)
  NUVRO_SLOT(PostWebMessageAsString)
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  // Nine placeholders, slots 35 to 43, before add_NewWindowRequested at 44.
  NUVRO_SLOT(remove_WebMessageReceived)
  NUVRO_SLOT(CallDevToolsProtocolMethod)
  NUVRO_SLOT(get_BrowserProcessId)
  NUVRO_SLOT(get_CanGoBack)
  NUVRO_SLOT(get_CanGoForward)
  NUVRO_SLOT(GoBack)
  NUVRO_SLOT(GoForward)
  NUVRO_SLOT(GetDevToolsProtocolEventReceiver)
  NUVRO_SLOT(Stop)
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  // Ten placeholders, slots 45 to 54, before add_WebResourceRequested at 55.
  NUVRO_SLOT(remove_NewWindowRequested)
  NUVRO_SLOT(add_DocumentTitleChanged)
  NUVRO_SLOT(remove_DocumentTitleChanged)
  NUVRO_SLOT(get_DocumentTitle)
  NUVRO_SLOT(AddHostObjectToScript)
  NUVRO_SLOT(RemoveHostObjectFromScript)
  NUVRO_SLOT(OpenDevToolsWindow)
  NUVRO_SLOT(add_ContainsFullScreenElementChanged)
  NUVRO_SLOT(remove_ContainsFullScreenElementChanged)
  NUVRO_SLOT(get_ContainsFullScreenElement)
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_WebResourceRequested)
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  // Filters cannot be taken back through this declaration, so a pattern added once holds for as
  // long as the web view lives.
  NUVRO_SLOT(RemoveWebResourceRequestedFilter)
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  // Slot 60, the last of the first version; each numbered version below goes on counting from 61.
  NUVRO_SLOT(remove_WindowCloseRequested)
};
struct ICoreWebView2_2 : ICoreWebView2 {
  static constexpr GUID iid = guid("9e8f0cf8-e670-4b5e-b2bc-73e061e3184c");
  // Seven placeholders, slots 61 to 67; the next version adds five more, 68 to 72.
  NUVRO_SLOT(add_WebResourceResponseReceived)
  NUVRO_SLOT(remove_WebResourceResponseReceived)
  NUVRO_SLOT(NavigateWithWebResourceRequest)
  NUVRO_SLOT(add_DOMContentLoaded)
  NUVRO_SLOT(remove_DOMContentLoaded)
  NUVRO_SLOT(get_CookieManager)
  NUVRO_SLOT(get_Environment)
};
struct ICoreWebView2_3 : ICoreWebView2_2 {
  static constexpr GUID iid = guid("a0d6df20-3b92-416d-aa0c-437a9c727857");
  NUVRO_SLOT(TrySuspend)
  NUVRO_SLOT(Resume)
  NUVRO_SLOT(get_IsSuspended)
  NUVRO_SLOT(SetVirtualHostNameToFolderMapping)
  NUVRO_SLOT(ClearVirtualHostNameToFolderMapping)
};
struct ICoreWebView2_4 : ICoreWebView2_3 {
  static constexpr GUID iid = guid("20d02d59-6df2-42dc-bd06-f98a694b1302");
  // Slot 73. Reports the iframes directly in the top-level document; those nested deeper are
  // reported by their parent frame through ICoreWebView2Frame7.
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_FrameCreated)
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                         EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_DownloadStarting)
};
struct ICoreWebView2_5 : ICoreWebView2_4 {
  // No IID is given for this version or the others like it, because the program does not query for
  // them: they are links in the inheritance chain. To call a method of one, give it its IID as
  // well as the method's real signature.
  NUVRO_SLOT(add_ClientCertificateRequested)
  NUVRO_SLOT(remove_ClientCertificateRequested)
};
struct ICoreWebView2_6 : ICoreWebView2_5 {
  NUVRO_SLOT(OpenTaskManagerWindow)
};
struct ICoreWebView2_7 : ICoreWebView2_6 {
  NUVRO_SLOT(PrintToPdf)
};
struct ICoreWebView2_8 : ICoreWebView2_7 {
  // From ICoreWebView2_5 to ICoreWebView2_12 there are 28 placeholders, slots 77 to 104. One too
  // few or too many would send get_Profile, and each later call in the chain, to a neighbouring
  // function.
  NUVRO_SLOT(add_IsMutedChanged)
  NUVRO_SLOT(remove_IsMutedChanged)
  NUVRO_SLOT(get_IsMuted)
  NUVRO_SLOT(put_IsMuted)
  NUVRO_SLOT(add_IsDocumentPlayingAudioChanged)
  NUVRO_SLOT(remove_IsDocumentPlayingAudioChanged)
  NUVRO_SLOT(get_IsDocumentPlayingAudio)
};
struct ICoreWebView2_9 : ICoreWebView2_8 {
  NUVRO_SLOT(add_IsDefaultDownloadDialogOpenChanged)
  NUVRO_SLOT(remove_IsDefaultDownloadDialogOpenChanged)
  NUVRO_SLOT(get_IsDefaultDownloadDialogOpen)
  NUVRO_SLOT(OpenDefaultDownloadDialog)
  NUVRO_SLOT(CloseDefaultDownloadDialog)
  NUVRO_SLOT(get_DefaultDownloadDialogCornerAlignment)
  NUVRO_SLOT(put_DefaultDownloadDialogCornerAlignment)
  NUVRO_SLOT(get_DefaultDownloadDialogMargin)
  NUVRO_SLOT(put_DefaultDownloadDialogMargin)
};
struct ICoreWebView2_10 : ICoreWebView2_9 {
  NUVRO_SLOT(add_BasicAuthenticationRequested)
  NUVRO_SLOT(remove_BasicAuthenticationRequested)
};
struct ICoreWebView2_11 : ICoreWebView2_10 {
  NUVRO_SLOT(CallDevToolsProtocolMethodForSession)
  NUVRO_SLOT(add_ContextMenuRequested)
  NUVRO_SLOT(remove_ContextMenuRequested)
};
struct ICoreWebView2_12 : ICoreWebView2_11 {
  NUVRO_SLOT(add_StatusBarTextChanged)
  NUVRO_SLOT(remove_StatusBarTextChanged)
  NUVRO_SLOT(get_StatusBarText)
};
struct ICoreWebView2_13 : ICoreWebView2_12 {
  static constexpr GUID iid = guid("f75f09a8-667e-4983-88d6-c8773f315e84");
  // Slot 105, the way to the profile and so to the preferred colour scheme.
  virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) = 0;
};
// A server certificate the runtime could not verify (runtimes from 1.0.1245.22 on): said after the
// navigation that met it has completed as failed.
struct ICoreWebView2_14 : ICoreWebView2_13 {
  static constexpr GUID iid = guid("6daa4f10-4a90-4753-8898-77c5df534165");
  // Slot 106. Because the event follows the failed navigation, its details can add to a failure
  // already reported but cannot be counted on when the completed event is handled.
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_ServerCertificateErrorDetected)
  NUVRO_SLOT(ClearServerCertificateErrorActions)
};
struct ICoreWebView2_15 : ICoreWebView2_14 {
  // Up to ICoreWebView2_18 ten placeholders, slots 109 to 118, which lead to the memory level at
  // 119 and 120.
  NUVRO_SLOT(add_FaviconChanged)
  NUVRO_SLOT(remove_FaviconChanged)
  NUVRO_SLOT(get_FaviconUri)
  NUVRO_SLOT(GetFavicon)
};
struct ICoreWebView2_16 : ICoreWebView2_15 {
  NUVRO_SLOT(Print)
  NUVRO_SLOT(ShowPrintUI)
  NUVRO_SLOT(PrintToPdfStream)
};
struct ICoreWebView2_17 : ICoreWebView2_16 {
  NUVRO_SLOT(PostSharedBufferToScript)
};
struct ICoreWebView2_18 : ICoreWebView2_17 {
  NUVRO_SLOT(add_LaunchingExternalUriScheme)
  NUVRO_SLOT(remove_LaunchingExternalUriScheme)
};
// How much memory the runtime keeps for the page (runtimes from 114 on): low while the window is
// minimised, the page's scripts and connections going on.
struct ICoreWebView2_19 : ICoreWebView2_18 {
  static constexpr GUID iid = guid("6921f954-79b0-437f-a997-c85811897c68");
  // The setter follows at slot 120. The level is a hint that saves memory, so its callers skip it
  // when the query fails and ignore its result.
  NUVRO_SLOT(get_MemoryUsageTargetLevel)
  virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) = 0;
};
struct ICoreWebView2_20 : ICoreWebView2_19 {
  NUVRO_SLOT(get_FrameId)
};
struct ICoreWebView2_21 : ICoreWebView2_20 {
  NUVRO_SLOT(ExecuteScriptWithResult)
};
struct ICoreWebView2_22 : ICoreWebView2_21 {
  static constexpr GUID iid = guid("db75dfc7-a857-4632-a398-6969dde26c0a");
  // Slot 123. Beyond pattern and context it takes the kinds of requester, so that requests made by
  // workers can be matched as well as those of documents.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) = 0;
  NUVRO_SLOT(RemoveWebResourceRequestedFilterWithRequestSourceKinds)
};

struct ICoreWebView2Frame : IUnknown {
  static constexpr GUID iid = guid("f1131a5e-9ba9-11eb-a8b3-0242ac130003");
  // Five placeholders, slots 3 to 7, before add_Destroyed at 8.
  NUVRO_SLOT(get_Name)
  NUVRO_SLOT(add_NameChanged)
  NUVRO_SLOT(remove_NameChanged)
  NUVRO_SLOT(AddHostObjectToScriptWithOrigins)
  NUVRO_SLOT(RemoveHostObjectFromScript)
  virtual HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_Destroyed)
  NUVRO_SLOT(IsDestroyed)
};
struct ICoreWebView2Frame2 : ICoreWebView2Frame {
  static constexpr GUID iid = guid("7a6a5834-d185-4dbf-b63f-4a9bc43107d4");
  // Two placeholders at 11 and 12, so a frame's document is noticed when its content starts to
  // load, at 13, and not when its navigation starts.
  NUVRO_SLOT(add_NavigationStarting)
  NUVRO_SLOT(remove_NavigationStarting)
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
  // Five placeholders, slots 14 to 18. The ExecuteScript after them, at 19, runs in this frame's
  // document, while the one on ICoreWebView2 runs in the top-level document.
  NUVRO_SLOT(remove_ContentLoading)
  NUVRO_SLOT(add_NavigationCompleted)
  NUVRO_SLOT(remove_NavigationCompleted)
  NUVRO_SLOT(add_DOMContentLoaded)
  NUVRO_SLOT(remove_DOMContentLoaded)
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  NUVRO_SLOT(PostWebMessageAsJson)
  NUVRO_SLOT(PostWebMessageAsString)
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_WebMessageReceived)
};
struct ICoreWebView2Frame3 : ICoreWebView2Frame2 {
  // Frame3 to Frame6 hold six placeholders between them, slots 24 to 29, and like the other links
  // in a chain have no IID.
  NUVRO_SLOT(add_PermissionRequested)
  NUVRO_SLOT(remove_PermissionRequested)
};
struct ICoreWebView2Frame4 : ICoreWebView2Frame3 {
  NUVRO_SLOT(PostSharedBufferToScript)
};
struct ICoreWebView2Frame5 : ICoreWebView2Frame4 {
  NUVRO_SLOT(get_FrameId)
};
struct ICoreWebView2Frame6 : ICoreWebView2Frame5 {
  NUVRO_SLOT(add_ScreenCaptureStarting)
  NUVRO_SLOT(remove_ScreenCaptureStarting)
};
struct ICoreWebView2Frame7 : ICoreWebView2Frame6 {
  static constexpr GUID iid = guid("3598cfa2-d85d-5a9f-9228-4dde1f59ec64");
  // Slot 30. Takes a handler type of its own, since the sender is a frame here. Registering it on
  // each new frame in turn reaches iframes at any depth, and on a runtime without this version the
  // nested ones are not reported.
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameChildFrameCreatedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;
  NUVRO_SLOT(remove_FrameCreated)
};

#undef NUVRO_SLOT

// ---- The runtime's hand-over -----------------------------------------------------------------

// EmbeddedBrowserWebView.dll's export, through which a loader hands environment creation over to
// the runtime it found. `runtime_type` is 0 for an installed runtime, 1 for a fixed folder.
using CreateWebViewEnvironmentWithOptionsInternal = HRESULT(STDAPICALLTYPE*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace nuvro::webview2
