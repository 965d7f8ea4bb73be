/*
 * Acts as the browser runtime towards the program under test, driven by a JSON script, and records
 * calls and events for the test to check. An environment makes controllers, each controller makes
 * one web view, and the handlers the program registers are kept and invoked, largely from posted
 * tasks. The first navigation that is not cancelled starts the script; its actions then follow one
 * another until the list ends or the page is closed, and the top-level window is asked to close.
 * Web views reach the environment through one global pointer, and a process environment variable
 * tells later web views that the browser has ended.
 */
#include "runtime_objects.hpp"

// The stand-in runtime's web view, controller and environment: the web view plays the test's
// script of events; the others make it. Tests only; never shipped.

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "event_args.hpp"
#include "frames.hpp"
#include "recorder.hpp"
#include "requests.hpp"
#include "runtime_installer.hpp"
#include "settings_and_profile.hpp"
#include "standin_objects.hpp"

namespace nuvro::standin {

using namespace webview2;
namespace json = boost::json;

namespace {

// The environment of the web view now, which tells when the browser process ends and when a
// newer runtime is installed.
void raise_browser_exited(int kind);
// These two are defined after Environment, because they call its methods and WebView needs them
// before that class is complete.
void raise_new_browser_version();

// ---- The web view ---------------------------------------------------------------------------

class WebView final : public Object<ICoreWebView2_22, ICoreWebView2, ICoreWebView2_4, ICoreWebView2_13, ICoreWebView2_14,
                                    ICoreWebView2_19> {
 public:
  // The mark is read once, at construction: a browser end that comes later changes the action list
  // of web views made afterwards, not of this one.
  explicit WebView(HWND host) : host_(host), after_restart_(browser_ended_under_script()) {}

  // "memory_target": false stands for a runtime before 114, without ICoreWebView2_19.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // Just a literal false hides the interface; a missing or differently typed value leaves it
    // available. The out pointer is cleared because COM requires that of a failed query.
    const json::value* memory = script().if_contains("memory_target");
    if (memory && memory->is_bool() && !memory->as_bool() && IsEqualIID(iid, ICoreWebView2_19::iid)) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return Object<ICoreWebView2_22, ICoreWebView2, ICoreWebView2_4, ICoreWebView2_13, ICoreWebView2_14,
                  ICoreWebView2_19>::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
    record_value("put_MemoryUsageTargetLevel", static_cast<int>(level));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token) override {
    return add("add_ServerCertificateErrorDetected", certificate_error_, handler, token);
  }
  // Each call makes a new object, whose reference goes to the caller.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings;
    return S_OK;
  }
  // Between Navigate and its posted task this still gives the old address. A redirect moves it on,
  // and a download puts it back to the document on screen.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_text(source_);
    return S_OK;
  }
  // The address is noted for "wait_for_navigate" at once, but the address change and the
  // navigation events come in a posted task, so the program is back from this call before its
  // handlers run. A null address is treated as empty text.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record_value("Navigate", text_or_null(uri));
    asked_since_wait_.push_back(to_utf8_lossy(uri ? uri : L""));
    ComPtr<WebView> self = ComPtr<WebView>(this);
    post([self, uri = std::wstring(uri ? uri : L"")] {
      self->source_ = uri;
      self->navigate();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_NavigationStarting", navigation_starting_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return add("add_ContentLoading", content_loading_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return add("add_NavigationCompleted", navigation_completed_, handler, token);
  }
  // Takes the invoke key out of the script if it is there, and answers the handler after the
  // configured delay. It is also the place where the browser can be made to end while additions
  // are pending.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record_value("AddScriptToExecuteOnDocumentCreated", text_or_null(script));
    const std::string text = script ? to_utf8_lossy(script) : "";
    // The key is the text between the marker and the next quote: a script with JSON.parse('"abc"')
    // after "const invokeKey = " yields abc. A later script with the marker replaces the key.
    if (const auto at = text.find(key_marker); at != std::string::npos) {
      const auto start = at + key_marker.size();
      invoke_key_ = text.substr(start, text.find('"', start) - start);
    }
    auto held = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler);
    const std::wstring id = L"script-" + std::to_wstring(++scripts_);
    ComPtr<WebView> self = ComPtr<WebView>(this);
    post_after(answer_delay_ms(), [self, held, id] {
      // A web view whose browser process has ended is closed: its calls fail with
      // HRESULT_FROM_WIN32(ERROR_INVALID_STATE) (WebView2Feedback #511; #826: "On browser process
      // crash, the webview moves to its closed state and the call will fail"), or, where the
      // runtime drops them, are never answered.
      if (self->browser_gone_ && self->ended_under_scripts_ == "unanswered") return;
      // Whether the browser is gone is looked up when the answer is due, not when the script was
      // added, so an addition made before the browser's end can fail as well.
      const HRESULT result = self->browser_gone_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
      record(json::object{{"event", "ScriptAdded"}, {"id", to_utf8_lossy(id)}, {"result", static_cast<int>(result)}});
      if (held) held->Invoke(result, id.c_str());
    });
    // "browser_ends_while_scripts_are_added": the first web view's browser process ends once its
    // controller exists and its scripts are being added, before the first navigation; the
    // additions still pending then "fail" or stay "unanswered".
    if (const std::string end = text_of_script("browser_ends_while_scripts_are_added");
        !end.empty() && !after_restart_ && scripts_ == 2 && !browser_gone_) {
      // The second addition triggers this, so its own answer and a delayed one of the first are
      // both affected. Any text but "unanswered" makes them fail. A web view made after a restart
      // is exempt, or it would end the same way again.
      ended_under_scripts_ = end;
      browser_gone_ = true;
      set_browser_ended_under_script(true);
      record(json::object{{"event", "BrowserEndedUnderScripts"}, {"answers", end}});
      // The web view reports the failure first, and the environment reports the exit in a further
      // task, so the program can handle the two one after the other.
      post([self] {
        json::object browser{{"kind", 0}};
        if (self->process_failed_) self->process_failed_->Invoke(self.Get(), make<ProcessFailedArgs>(browser).Get());
        record(json::object{{"event", "ProcessFailedRaised"}});
        post([] { raise_browser_exited(1); });
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return add("add_ProcessFailed", process_failed_, handler, token);
  }
  // Runs the navigation for the present address again. It adds nothing to the addresses asked for,
  // so a reload does not satisfy a "wait_for_navigate".
  HRESULT STDMETHODCALLTYPE Reload() override {
    record(call("Reload"));
    ComPtr<WebView> self = ComPtr<WebView>(this);
    post([self] { self->navigate(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return add("add_FrameCreated", frame_created_, handler, token);
  }
  // The script text is recorded but not run; the handler gets success with the JSON text null,
  // whatever was asked.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record_value("ExecuteScript", text_or_null(script));
    auto held = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>(handler);
    post([held] {
      if (held) held->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_WebMessageReceived", web_message_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_NewWindowRequested", new_window_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add("add_WebResourceRequested", web_resource_, handler, token);
  }
  // Filters are recorded and have no effect on events: a "web_resource_request" action reaches the
  // handler whether or not a filter matches its address.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record(
        json::object{{"call", "AddWebResourceRequestedFilter"}, {"uri", text_or_null(uri)}, {"context", int(context)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add("add_WindowCloseRequested", close_requested_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return add("add_DownloadStarting", download_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override {
    *profile = new Profile;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    record(json::object{{"call", "AddWebResourceRequestedFilterWithRequestSourceKinds"},
                        {"uri", text_or_null(uri)},
                        {"context", int(context)},
                        {"kinds", static_cast<std::uint32_t>(kinds)}});
    return S_OK;
  }

  // Told by the controller's Close. The next step of the script then finishes it and leaves the
  // remaining actions unplayed.
  void closed() { closed_ = true; }

 private:
  // Must match the program's script text character for character. Otherwise invoke_key_ stays
  // empty and "$INVOKE_KEY" in messages is replaced by nothing.
  static constexpr std::string_view key_marker = "const invokeKey = JSON.parse('\"";

  // Each event has one slot, so a second registration replaces the first, and the token is 1 every
  // time. The call is recorded before the arguments are checked, which keeps rejected calls
  // visible.
  template <class Handler>
  static HRESULT add(std::string_view name, ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    record(call(name));
    if (!handler || !token) return E_POINTER;
    slot = ComPtr<Handler>(handler);
    token->value = 1;
    return S_OK;
  }

  // The navigation's events, then the script's actions one after another. What the script says of
  // the address (first the one asked for, then where a redirect took it) decides how it ends:
  // - "redirects": {address: another}: the same navigation goes on there, NavigationStarting raised
  //   again with the same id and IsRedirected (CoreWebView2.NavigationStarting's reference);
  // - "navigation_failures": {address: web error status}: it fails with that status and no
  //   document of its own (as without the runtime's error page);
  // - "downloads": [address, ...]: it becomes a download: NavigationCompleted not successful with
  //   CONNECTION_ABORTED, and only then DownloadStarting (WebView2Feedback #2163, #5172; the order
  //   in #2180's log); the page stays where it was;
  // - "retried": [address, ...]: it fails with CONNECTION_ABORTED, and the runtime's own retry
  //   completes the same navigation again about a second later, successfully (#3292).
  void navigate() {
    // The id is used up even if the navigation is cancelled. The address to fall back to comes
    // from shown_, because source_ already holds the new one when this runs.
    const UINT64 id = ++navigations_;
    const std::wstring before = shown_;
    // A cancelled navigation ends here without a completion event. It does not start the script
    // either, so the first action waits for a navigation that gets through.
    if (!start_navigation(id, false)) return;
    // One step of redirection is followed: with {"a": "b", "b": "c"}, a navigation to a ends at b.
    // The program can cancel the second start as well.
    if (const std::string to = script_text("redirects", to_utf8_lossy(source_)); !to.empty()) {
      source_ = to_wide(to);
      if (!start_navigation(id, true)) return;
    }
    // Taken after the redirect, so the tables below are searched for the address the navigation
    // ended at.
    const std::string address = to_utf8_lossy(source_);
    const bool download = script_lists("downloads", address);
    const bool retried = script_lists("retried", address);
    // Minus one stands for success, and any value from 0 up is a failure status. A download or a
    // retried address overrides what "navigation_failures" says.
    int failure = -1;
    if (const json::value* failures = script().if_contains("navigation_failures"); failures && failures->is_object())
      if (const json::value* status = failures->as_object().if_contains(address); status && status->is_int64())
        failure = static_cast<int>(status->as_int64());
    if (download || retried) failure = connection_aborted;
    if (failure < 0) load_document(id);
    if (failure >= 0) record(json::object{{"event", "NavigationFailed"}, {"uri", address}, {"status", failure}});
    if (navigation_completed_) navigation_completed_->Invoke(this, make<NavigationCompletedArgs>(id, failure).Get());
    // The program hears of the failed navigation first and of the certificate afterwards. Statuses
    // outside 1 to 5 raise no certificate event.
    if (failure >= 1 && failure <= 5) certificate_refused(address, failure);
    if (download) {
      // No document was loaded, so the address returns to the one on screen before the program is
      // told of the download.
      source_ = before;
      auto args = make<DownloadArgs>(L"C:\\users\\nuvro\\Downloads\\" + source_name(address));
      if (download_) download_->Invoke(this, args.Get());
      // Recorded after the handler has run, so the path and the handled flag are the ones the
      // program left in the arguments.
      record(json::object{{"event", "DownloadStarting"},
                          {"uri", address},
                          {"path", to_utf8_lossy(args->path_)},
                          {"handled", args->handled_ != FALSE}});
      // The end comes in a later task, which gives the program time to subscribe to the operation
      // it has just been handed.
      post([operation = args->operation()] { operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED); });
    }
    if (retried) {
      ComPtr<WebView> self = ComPtr<WebView>(this);
      // The retry reuses the navigation id, so the program sees two completions of one navigation:
      // the failed one above, and this successful one 1000 ms later.
      post_after(1000, [self, id, address] {
        self->load_document(id);
        record(json::object{{"event", "NavigationRetried"}, {"uri", address}});
        if (self->navigation_completed_)
          self->navigation_completed_->Invoke(self.Get(), make<NavigationCompletedArgs>(id, -1).Get());
      });
    }
    navigated();
    // The script starts once. A "navigate" action and later calls of Navigate also come through
    // here, and without the flag each would start a second chain of actions alongside the first.
    if (!started_) {
      started_ = true;
      ComPtr<WebView> self = ComPtr<WebView>(this);
      post([self] { self->next_action(); });
    }
  }

  // A certificate failure is said again with the certificate, as "certificates" describes it.
  void certificate_refused(const std::string& address, int status) {
    // Without a handler nothing is raised or recorded.
    if (!certificate_error_) return;
    static const json::object none;
    // An address that "certificates" does not describe gets an empty description, so the event is
    // raised all the same.
    const json::value* certificates = script().if_contains("certificates");
    const json::value* described =
        certificates && certificates->is_object() ? certificates->as_object().if_contains(address) : nullptr;
    auto args = make<ServerCertificateErrorArgs>(
        to_wide(address), status, make<Certificate>(described && described->is_object() ? described->as_object() : none));
    certificate_error_->Invoke(this, args.Get());
    record(json::object{{"event", "ServerCertificateErrorDetected"}, {"uri", address}, {"action", args->action_}});
  }

  // NavigationStarting for the address now; false when the program cancelled it.
  bool start_navigation(UINT64 id, bool redirected) {
    // With no handler registered nobody can cancel, so the navigation goes on, and no event is
    // recorded.
    if (!navigation_starting_) return true;
    auto args = make<NavigationStartingArgs>(source_, id, redirected);
    navigation_starting_->Invoke(this, args.Get());
    // The record follows the handler because it contains the program's decision.
    record(json::object{{"event", "NavigationStarting"},
                        {"uri", to_utf8_lossy(source_)},
                        {"redirected", redirected},
                        {"cancel", args->cancel_ != FALSE}});
    return !args->cancel_;
  }

  void load_document(UINT64) {
    // This is the one place where shown_ changes, so after a failed navigation it still names the
    // last document that loaded.
    shown_ = source_;
    if (content_loading_) content_loading_->Invoke(this, make<ContentLoadingArgs>().Get());
  }

  // A missing key and a value that is not a string both read as empty text, which callers take as
  // "not asked for".
  static std::string text_of_script(std::string_view key) {
    const json::value* value = script().if_contains(key);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
  }
  // Looks up an address in a table of the script. The match is exact, query and fragment included.
  std::string script_text(std::string_view key, const std::string& address) const {
    const json::value* table = script().if_contains(key);
    const json::value* value = table && table->is_object() ? table->as_object().if_contains(address) : nullptr;
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
  }
  bool script_lists(std::string_view key, const std::string& address) const {
    const json::value* list = script().if_contains(key);
    if (!list || !list->is_array()) return false;
    for (const json::value& entry : list->as_array())
      if (entry.is_string() && entry.as_string() == address) return true;
    return false;
  }
  // Gives the file name at the end of an address. The query and fragment are cut off first, so a
  // slash inside them does not count: "/files/a.zip?from=/b" gives a.zip. An address that ends in
  // a slash gives an empty name, and one without a slash is taken whole.
  static std::wstring source_name(const std::string& address) {
    const std::string path = address.substr(0, address.find_first_of("?#"));
    return to_wide(path.substr(path.find_last_of('/') + 1));
  }

  // A "wait_for_navigate" action holds the script until the program has navigated to an address
  // that begins with its "uri", since the wait before (a minute at most, or its "timeout_ms", then
  // the script goes on with a record that it did not).
  bool awaited_navigation() {
    for (const std::string& address : asked_since_wait_) {
      if (!address.starts_with(waiting_for_)) continue;
      // Recorded before the clearing below, because address refers to an element of that list. The
      // match uses up the whole list, also the addresses asked for after it; without a match the
      // list is kept for the next look.
      record(json::object{{"event", "NavigationAwaited"}, {"uri", address}});
      waiting_for_.clear();
      asked_since_wait_.clear();
      return true;
    }
    return false;
  }
  // Runs at the end of a navigation, so a waiting script goes on after that navigation's events
  // have been raised.
  void navigated() {
    if (waiting_for_.empty() || !awaited_navigation()) return;
    ComPtr<WebView> self = ComPtr<WebView>(this);
    post([self] { self->next_action(); });
  }

  // Puts the program's key in place of each "$INVOKE_KEY", which is 11 characters long. With the
  // key abc, "k=$INVOKE_KEY" is found at 2, becomes "k=abc", and the search goes on at 5; skipping
  // the inserted text keeps a key from being expanded again.
  std::wstring with_key(std::string_view text) const {
    std::string result(text);
    for (size_t at = 0; (at = result.find("$INVOKE_KEY", at)) != std::string::npos; at += invoke_key_.size())
      result.replace(at, 11, invoke_key_);
    return to_wide(result);
  }

  // Plays one action. The branches post the next step instead of calling it, so the program's own
  // messages can run between two actions and the stack does not grow with the script.
  void next_action() {
    // With its browser gone this web view plays nothing more and does not close the window; a web
    // view made afterwards carries on with "actions_after_restart".
    if (browser_gone_) return;
    const json::value* actions = script().if_contains(after_restart_ ? "actions_after_restart" : "actions");
    if (closed_) return finish();  // the page closed itself: nothing more reaches it
    if (!actions || !actions->is_array() || action_ >= actions->as_array().size()) return finish();
    // The position moves on before the action runs, so whatever calls this method next gets the
    // following action. Each entry has to be an object with a text under "do".
    const json::object& action = actions->as_array()[action_++].as_object();
    const std::string kind(action.at("do").as_string());
    ComPtr<WebView> self = ComPtr<WebView>(this);
    // Reads an optional text of the action; one that is missing or not a string comes back empty.
    const auto text = [&](std::string_view key) {
      const json::value* value = action.if_contains(key);
      return value && value->is_string() ? std::string(value->as_string()) : std::string();
    };
    if (kind == "web_resource_request") {
      // The key is filled into header values and the body, not into header names.
      std::vector<std::pair<std::wstring, std::wstring>> headers;
      if (const json::value* fields = action.if_contains("headers"))
        for (const auto& field : fields->as_object())
          headers.emplace_back(to_wide(field.key()), with_key(field.value().as_string()));
      auto request = make<Request>(to_wide(text("uri")), to_wide(text("method").empty() ? "GET" : text("method")),
                                   std::move(headers), to_utf8_lossy(with_key(text("body"))));
      // Runs once the response is complete, possibly much later if the program took a deferral.
      // The next action is posted from here and not from the branch itself, so the script waits
      // for the response.
      auto args = make<WebResourceRequestedArgs>(request, [self, uri = text("uri")](WebResourceRequestedArgs& done) {
        record(json::object{{"event", "WebResourceResponse"},
                            {"uri", uri},
                            {"response", done.response()},
                            {"response_on_window_thread", done.response_on_window_thread()},
                            {"completed_on_window_thread", GetCurrentThreadId() == creating_thread()}});
        post([self] { self->next_action(); });
      });
      if (web_resource_) web_resource_->Invoke(this, args.Get());
      // Without a deferral the request is over when the handler returns. This also covers a web
      // view without a handler, where the script would otherwise stop.
      if (!args->deferred()) args->complete_now();
    } else if (kind == "web_message") {
      if (web_message_)
        web_message_->Invoke(this, make<WebMessageArgs>(to_wide(text("source")), with_key(text("message"))).Get());
      // The page may go on to a new document before the shell's answer is run.
      if (text("then") == "navigate" && content_loading_)
        content_loading_->Invoke(this, make<ContentLoadingArgs>().Get());
      record(json::object{{"event", "WebMessageDelivered"}});
      post([self] { self->next_action(); });
    } else if (kind == "frame_created") {
      // "parent": a frame of that frame's document; "nested": false stands for a runtime without
      // nested frame events.
      const json::value* nested = script().if_contains("nested_frames");
      auto frame = make<Frame>(text("frame"), !nested || !nested->is_bool() || nested->as_bool());
      // Frames are kept by name, so that later actions can address them. A frame created under a
      // used name takes the earlier one's place.
      frames_[text("frame")] = frame;
      const auto args = make<FrameCreatedArgs>(frame);
      const auto parent = frames_.find(text("parent"));
      // A frame without a parent is announced by the web view, a nested one by its parent frame.
      // An unknown parent, or one that does not pass the news on, is recorded instead, so the test
      // can tell the program never heard of the frame.
      if (text("parent").empty()) {
        if (frame_created_) frame_created_->Invoke(this, args.Get());
      } else if (parent == frames_.end() || !parent->second->child_created(args.Get())) {
        record(json::object{{"event", "FrameNotTold"}, {"frame", text("frame")}});
      }
      // Comes after the announcement, because the program gets the frame from that event and
      // cannot have subscribed to it earlier.
      frame->new_document();
      post([self] { self->next_action(); });
    } else if (kind == "frame_message" || kind == "frame_navigated" || kind == "frame_destroyed") {
      const auto frame = frames_.find(text("frame"));
      // An action for an unknown frame does nothing, and the script goes on.
      if (frame != frames_.end()) {
        // The message goes first and the new document second, so "then": "navigate" has the frame
        // move on while the answer to its message is still outstanding.
        if (kind == "frame_message") frame->second->message(to_wide(text("source")), with_key(text("message")));
        if (kind == "frame_navigated" || text("then") == "navigate") frame->second->new_document();
        if (kind == "frame_destroyed") {
          frame->second->destroy();
          frames_.erase(frame);
        }
      }
      post([self] { self->next_action(); });
    } else if (kind == "process_failed") {
      const json::value* failed = action.if_contains("kind");
      // A missing kind counts as 0, the browser process. Any other kind leaves the web view
      // usable, and the script goes on in it.
      const bool browser = !failed || (failed->is_int64() && failed->as_int64() == 0);
      // The browser's end: the environment says so too, before the web view does, after it
      // ("exit": "before", "after", the default), or not at all ("never").
      const std::string exit = text("exit").empty() ? "after" : text("exit");
      if (browser && exit == "before") raise_browser_exited(1);
      if (process_failed_) process_failed_->Invoke(this, make<ProcessFailedArgs>(action).Get());
      record(json::object{{"event", "ProcessFailedRaised"}});
      // Set after the handler has run, yet in time for a web view the handler asks for, since
      // controllers are made in a posted task. The step posted below then returns at once, and the
      // rest of this list is not played.
      browser_gone_ = browser;
      if (browser_gone_) set_browser_ended_under_script(true);
      if (browser && exit == "after") post([] { raise_browser_exited(1); });
      post([self] { self->next_action(); });
    } else if (kind == "new_window") {
      auto args = make<NewWindowArgs>();
      if (new_window_) new_window_->Invoke(this, args.Get());
      record(json::object{{"event", "NewWindowRequested"}, {"handled", args->handled_ != FALSE}});
      post([self] { self->next_action(); });
    } else if (kind == "download") {
      // It completes at once, or "finishes_after_ms" later.
      auto args = make<DownloadArgs>(to_wide(text("path")));
      if (download_) download_->Invoke(this, args.Get());
      record(json::object{
          {"event", "DownloadStarting"}, {"path", to_utf8_lossy(args->path_)}, {"handled", args->handled_ != FALSE}});
      const json::value* after = action.if_contains("finishes_after_ms");
      // The script does not wait for the download's end: with 500, the next action is posted right
      // away and the operation ends half a second later, so actions can fall within a running
      // download.
      post_after(after && after->is_int64() ? static_cast<unsigned>(after->as_int64()) : 0,
                 [operation = args->operation()] { operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED); });
      post([self] { self->next_action(); });
    } else if (kind == "navigate") {
      // Stands for the page navigating by itself: the address is not added to those the program
      // asked for, so it cannot satisfy a wait. The navigation's events are raised before the next
      // action is posted.
      source_ = to_wide(text("uri"));
      navigate();
      post([self] { self->next_action(); });
    } else if (kind == "wait_for_navigate") {
      waiting_for_ = text("uri");
      // The program may have navigated before the script got to this action, so the addresses
      // collected so far are searched first.
      if (awaited_navigation()) return post([self] { self->next_action(); });
      // "timeout_ms": how long at most; where the test expects no such navigation, that long
      // without one is its outcome.
      const json::value* timeout = action.if_contains("timeout_ms");
      // Each wait has its own number, because its timer cannot be called back. If wait 1 was
      // satisfied and wait 2 is open when the first timer fires, 1 differs from 2 and the timer
      // does nothing. A satisfied wait with no successor is recognised by its empty address.
      const unsigned awaited = ++awaited_;
      post_after(timeout && timeout->is_int64() ? static_cast<unsigned>(timeout->as_int64()) : 60000, [self, awaited] {
        if (self->awaited_ != awaited || self->waiting_for_.empty()) return;
        record(json::object{{"event", "NavigationNotAwaited"}, {"uri", self->waiting_for_}});
        self->waiting_for_.clear();
        self->next_action();
      });
    } else if (kind == "new_browser_version") {
      // The new version is installed from this same DLL before the event is raised, so a program
      // that looks for it in its handler finds it.
      install_runtime(own_wide_path(), Scope::user, L"stable", to_wide(text("version")));
      raise_new_browser_version();
      post([self] { self->next_action(); });
    } else if (kind == "window_close_requested") {
      if (close_requested_) close_requested_->Invoke(this, nullptr);
      post([self] { self->next_action(); });
    } else {
      // A misspelled action appears in the records and does not stall the script.
      record(json::object{{"event", "UnknownAction"}, {"do", kind}});
      post([self] { self->next_action(); });
    }
  }

  void finish() {
    record(json::object{{"event", "ScriptDone"}, {"host_window_alive", IsWindow(host_) != FALSE}});
    const json::value* close = script().if_contains("close_when_done");
    // Just a literal false keeps the window open; a missing value closes it.
    if (close && close->is_bool() && !close->as_bool()) return;
    HWND top = GetAncestor(host_, GA_ROOT);
    // The host may be gone (a page closed it); its top-level window is the saved one then.
    PostMessageW(top ? top : top_, WM_CLOSE, 0, 0);
  }

 public:
  // Filled in by the controller while the host window still exists, since a destroyed window can
  // no longer be asked for its root.
  HWND top_ = nullptr;

 private:
  HWND host_;
  static constexpr int connection_aborted = 9;  // COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED
  // The address being navigated to, or the current one. It runs ahead of shown_ until the document
  // loads.
  std::wstring source_ = L"about:blank";
  std::wstring shown_ = L"about:blank";  // the address of the document on screen
  std::string waiting_for_;              // the start of an address the script waits to be navigated to
  // Number of the latest wait, which tells an outdated timer from the current one.
  unsigned awaited_ = 0;
  std::vector<std::string> asked_since_wait_;  // what the program navigated to since the last wait
  // Empty until the program adds a script that contains the marker.
  std::string invoke_key_;
  // Numbers the added scripts, starting with "script-1", and decides at which addition the browser
  // may end.
  int scripts_ = 0;
  size_t action_ = 0;
  bool started_ = false;
  bool closed_ = false;
  // Selects the action list for the whole life of the web view.
  bool after_restart_;
  // Once set it is not cleared: the program has to make a new web view.
  bool browser_gone_ = false;
  std::string ended_under_scripts_;  // how script additions are answered once the browser ended under them
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  UINT64 navigations_ = 0;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> web_resource_;
  ComPtr<ICoreWebView2WindowCloseRequestedEventHandler> close_requested_;
  ComPtr<ICoreWebView2DownloadStartingEventHandler> download_;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  ComPtr<ICoreWebView2FrameCreatedEventHandler> frame_created_;
  ComPtr<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_error_;
  std::map<std::string, ComPtr<Frame>> frames_;
};

// ---- Controller -----------------------------------------------------------------------------

class Controller final : public Object<ICoreWebView2Controller4, ICoreWebView2Controller, ICoreWebView2Controller2,
                                       ICoreWebView2Controller3> {
 public:
  // `closed` is told when the program closes it: the environment's browser process ends with its
  // last controller.
  Controller(HWND host, std::function<void()> closed) : web_view_(make<WebView>(host)), closed_(std::move(closed)) {
    // Has to happen at construction, for finish() to have a window to close after the host is
    // destroyed.
    web_view_->top_ = GetAncestor(host, GA_ROOT);
    // The runtime draws into child windows of the host; one stands for them.
    render_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record_value("Controller.put_IsVisible", visible != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record_value("Controller.put_Bounds", json::array{bounds.left, bounds.top, bounds.right, bounds.bottom});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record_value("Controller.MoveFocus", static_cast<int>(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record(call("Controller.NotifyParentWindowPositionChanged"));
    return S_OK;
  }
  // RevokeDragDrop succeeds only on a window with a registered drop target, so the record is true
  // exactly when the program left one there; the call also removes it.
  HRESULT STDMETHODCALLTYPE Close() override {
    // A drop target the program left on the runtime's child window would hold it for ever.
    record_value("Controller.Close", json::object{{"drop_target_left", RevokeDragDrop(render_) == S_OK}});
    web_view_->closed();
    // The callback is taken out before it is called, so closing twice does not lower the
    // environment's count of open controllers twice.
    if (auto closed = std::exchange(closed_, nullptr)) closed();
    return S_OK;
  }
  // The caller gets a reference of its own; without the AddRef, its Release would use up the one
  // the controller holds.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    web_view_->AddRef();
    *web_view = web_view_.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    record_value("Controller2.put_DefaultBackgroundColor", color_json(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    record_value("Controller4.put_AllowExternalDrop", value != FALSE);
    return S_OK;
  }

 private:
  ComPtr<WebView> web_view_;
  HWND render_ = nullptr;
  // The environment's callback holds a reference to it, so an open controller keeps its
  // environment alive until Close.
  std::function<void()> closed_;
};

// Settings are recorded as they are made and not kept. The creation of a controller does not read
// them back, so a test sees them in the records alone.
class ControllerOptions final
    : public Object<ICoreWebView2ControllerOptions3, ICoreWebView2ControllerOptions, ICoreWebView2ControllerOptions2> {
 public:
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
    record_value("ControllerOptions.put_ProfileName", text_or_null(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    record_value("ControllerOptions.put_IsInPrivateModeEnabled", value != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    record_value("ControllerOptions3.put_DefaultBackgroundColor", color_json(value));
    return S_OK;
  }
};

class BrowserProcessExitedArgs final : public Object<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit BrowserProcessExitedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND>(kind_);
    return S_OK;
  }
  // A fixed number that belongs to no process started here.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = 4242;
    return S_OK;
  }

 private:
  int kind_;
};

class Environment;
// The environment made last, without owning it. The destructor clears it, so it does not outlive
// the object it points to.
Environment* current_environment = nullptr;

class Environment final
    : public Object<ICoreWebView2Environment11, ICoreWebView2Environment, ICoreWebView2Environment2,
                    ICoreWebView2Environment3, ICoreWebView2Environment4, ICoreWebView2Environment5,
                    ICoreWebView2Environment6, ICoreWebView2Environment7, ICoreWebView2Environment8,
                    ICoreWebView2Environment9, ICoreWebView2Environment10> {
 public:
  explicit Environment(std::string browser_arguments) : browser_arguments_(std::move(browser_arguments)) {
    current_environment = this;
  }
  ~Environment() override {
    // A newer environment may have taken the place already: if A is made, then B, and A goes
    // first, the pointer has to stay on B.
    if (current_environment == this) current_environment = nullptr;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                          EventRegistrationToken* token) override {
    record(call("add_NewBrowserVersionAvailable"));
    if (!handler || !token) return E_POINTER;
    new_version_ = ComPtr<ICoreWebView2NewBrowserVersionAvailableEventHandler>(handler);
    token->value = 1;
    return S_OK;
  }
  // The version is the name of the folder the runtime is installed in.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    record(call("get_BrowserVersionString"));
    if (!version) return E_POINTER;
    *version = co_text(std::filesystem::path(own_wide_path()).parent_path().parent_path().parent_path().filename().native());
    return S_OK;
  }
  // Goes into the records even without a handler. A handler gets the environment as sender and
  // null arguments.
  void new_browser_version() {
    record(json::object{{"event", "NewBrowserVersionAvailableRaised"}});
    if (new_version_) new_version_->Invoke(this, nullptr);
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    record(call("add_BrowserProcessExited"));
    if (!handler || !token) return E_POINTER;
    exited_ = ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>(handler);
    token->value = 1;
    return S_OK;
  }
  void browser_exited(int kind) {
    // The first report decides the kind: after a failure was reported as 1, closing the last
    // controller adds no second event with 0.
    if (std::exchange(exited_raised_, true)) return;  // a process ends once
    record(json::object{{"event", "BrowserProcessExitedRaised"}, {"kind", kind}});
    if (exited_) exited_->Invoke(this, make<BrowserProcessExitedArgs>(kind).Get());
  }
  HRESULT STDMETHODCALLTYPE get_FailureReportFolderPath(LPWSTR* value) override {
    *value = co_text(failure_report_folder);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    record(json::object{{"call", "CreateWebResourceResponse"}, {"status", status}});
    // The script may have the runtime refuse the first responses it is asked to make.
    static int refused = 0;
    // With 2, the first two requests get E_FAIL and a null response, and the third gets a real
    // one. The count belongs to the process, not to one environment.
    if (const json::value* failures = script().if_contains("response_failures");
        failures && failures->is_int64() && refused < failures->as_int64()) {
      ++refused;
      *response = nullptr;
      return E_FAIL;
    }
    *response = new Response(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
    record(call("CreateCoreWebView2ControllerOptions"));
    *options = new ControllerOptions;
    return S_OK;
  }
  // Decides the outcome in a fixed order: held back by the test, browser ended, failure named by
  // the script or by differing arguments, success. The return value is S_OK in each case; the real
  // outcome reaches the handler from a posted task. The options are ignored, as their values were
  // recorded when they were set.
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerWithOptions(HWND parent, ICoreWebView2ControllerOptions*,
                                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    wchar_t class_name[64] = {};
    GetClassNameW(parent, class_name, 64);
    record(
        json::object{{"call", "CreateCoreWebView2ControllerWithOptions"}, {"parent_class", to_utf8_lossy(class_name)}});
    // When the hook says no, the handler is not called from here, and the creation is not counted
    // among those below.
    if (!before_completion("before_controller_completes")) return S_OK;
    auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler);
    // The script may have the browser process end under the first creations.
    static int ended = 0;
    if (const json::value* ends = script().if_contains("browser_exits_during_creation");
        ends && ends->is_int64() && ended < ends->as_int64()) {
      ++ended;
      ComPtr<Environment> self(this);
      post([held, self] {
        // The exit is reported before the failed creation, so the program already knows the
        // browser is gone when its handler gets the error.
        self->browser_exited(1);
        record(json::object{{"event", "ControllerFailed"}});
        held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
      });
      return S_OK;
    }
    // "controller_result": an HRESULT every controller completion reports. "running_browser_arguments":
    // another copy's browser holds the data folder with these arguments; an environment made with
    // other ones gets the runtime's "invalid state" for its controller (WebView2Feedback #159,
    // #1213; "WebView2s sharing the same user data folder must use the same options").
    const json::value* result = script().if_contains("controller_result");
    const json::value* running = script().if_contains("running_browser_arguments");
    // The texts are compared as they are, so the same arguments in another order count as
    // different.
    const bool other_arguments = running && running->is_string() && running->as_string() != browser_arguments_;
    if ((result && result->is_int64()) || other_arguments) {
      // Differing arguments win over "controller_result", and that value is read just when the
      // arguments agree, where the condition above has made sure it is an integer. Both
      // -2147024891 and 2147942405 give 0x80070005, since the cast keeps the low 32 bits.
      const auto failed = other_arguments ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : static_cast<HRESULT>(result->as_int64());
      post([held, failed] {
        record(json::object{{"event", "ControllerFailed"}, {"result", static_cast<int>(failed)}});
        held->Invoke(failed, nullptr);
      });
      return S_OK;
    }
    ComPtr<Environment> self(this);
    post([held, parent, self] {
      record(json::object{{"event", "ControllerCompleted"}});
      // Counted when the creation succeeds, so failed ones do not keep the browser process
      // running.
      ++self->controllers_;
      // The browser process ends once no web view uses it ("normal shutdown (for example, when all
      // associated WebViews are closed)": CoreWebView2Environment.BrowserProcessExited's reference).
      auto controller = make<Controller>(parent, [self] {
        // With two controllers open, the first Close takes the count from 2 to 1 and returns; the
        // second reaches 0 and ends the browser. If the browser has already failed there is
        // nothing left to end.
        if (--self->controllers_ != 0 || self->exited_raised_) return;
        set_browser_ended_under_script(true);  // a web view made after this one plays "actions_after_restart"
        // Posted, so the program's Close returns before its exit handler is called.
        post([self] { self->browser_exited(0); });
      });
      held->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2BrowserProcessExitedEventHandler> exited_;
  ComPtr<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_version_;
  int controllers_ = 0;  // open ones
  // Keeps the exit event from being raised twice for one environment.
  bool exited_raised_ = false;
  std::string browser_arguments_;
};

// Reaches the environment made last, which need not be the one that made the calling web view.
// Without a living environment nothing happens.
void raise_browser_exited(int kind) {
  if (current_environment) current_environment->browser_exited(kind);
}

void raise_new_browser_version() {
  if (current_environment) current_environment->new_browser_version();
}

}  // namespace

namespace {

// An environment variable belongs to the whole process, so copies of this DLL loaded from
// different version folders share the mark, which a static variable in each of them would not do.
const wchar_t browser_ended_variable[] = L"NUVRO_STANDIN_BROWSER_ENDED";

}  // namespace

// Asked with no buffer, the function returns the size needed including the terminator: 2 for the
// value "1", and 0 when the variable is not set.
bool browser_ended_under_script() { return GetEnvironmentVariableW(browser_ended_variable, nullptr, 0) > 0; }

// A null value deletes the variable, which is what makes the size query above return 0 again.
void set_browser_ended_under_script(bool ended) {
  SetEnvironmentVariableW(browser_ended_variable, ended ? L"1" : nullptr);
}

// The returned pointer takes over the reference the new object starts with. The constructor also
// makes this the environment that browser events go to.
ComPtr<ICoreWebView2Environment> make_environment(std::string browser_arguments) {
  return windows_platform::adopt<ICoreWebView2Environment>(new Environment(std::move(browser_arguments)));
}

}  // namespace nuvro::standin
