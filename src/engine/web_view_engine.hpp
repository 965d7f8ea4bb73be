#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/invoke_key.hpp"
#include "base/one_shot.hpp"
#include "base/result.hpp"
#include "base/shell_error.hpp"
#include "base/task.hpp"
#include "bridge/bridge_scripts.hpp"
#include "bridge/channel_data.hpp"
#include "bridge/message_channel.hpp"
#include "config/window_entry.hpp"
#include "content/scheme_exchange.hpp"
#include "engine/failure_window.hpp"
#include "engine/offline_page.hpp"
#include "engine/web_view_backend.hpp"
#include "engine/web_view_context.hpp"
#include "engine/web_view_environment.hpp"
#include "engine/web_view_settings.hpp"

namespace nuvro {

class AssetTable;
class CommandGroupRegistry;
class Router;
class WebViewHandle;
struct ShellConfig;

// What making a web view takes from the shell, fixed for the run.
struct WebViewServices {
  const ShellConfig& config;
  const AssetTable& assets;
  const Router& router;
  const std::string& invoke_script;
  const CommandGroupRegistry& groups;  // their page scripts go into every document
  WebViewContextRegistry& contexts;
  RandomSource random;  // draws channel data ids
  Diagnostics& diagnostics;
};

// Work handed to a thread: the window's (from any thread; work for a web view that is gone by
// then finds it gone), or a background thread of the run loop's task pool.
using PostWork = std::function<void(Task)>;
struct EngineThreads {
  PostWork window_thread;
  PostWork background;
};

// What a web view does that both platform layers would otherwise each do: it serves the custom
// schemes (a request is taken apart once, served off the window's thread, and answered once back
// on it; a failure is answered too, never passed on), knows the documents calls come from (an
// answer for a document that is gone runs nowhere, and channel data set aside for it is dropped),
// reloads a crashed page once, and holds everything a web view is created from. A platform layer
// implements WebViewBackend and reports to the engine what its runtime tells it. Lives on the
// window's thread.
class WebViewEngine : public std::enable_shared_from_this<WebViewEngine> {
 public:
  // The custom schemes every web view serves, under "<name>.localhost": the one list of them.
  static const std::vector<std::string>& scheme_names();

  // Makes the engine of the web view of `entry`: its settings, browser arguments, context, scripts
  // and served schemes; the data folder is made here. Fails like creation does ("Invalid proxy
  // url", the data folder's error). `fatal` ends the run with a message (a page that keeps
  // crashing).
  static Result<std::shared_ptr<WebViewEngine>, ShellError> create(const WebViewServices& services,
                                                                  const WindowEntry& entry,
                                                                  const WebViewEnvironment& environment,
                                                                  EngineThreads threads,
                                                                  std::function<void(const std::string&)> fatal);
  ~WebViewEngine();
  WebViewEngine(const WebViewEngine&) = delete;
  WebViewEngine& operator=(const WebViewEngine&) = delete;

  const std::string& label() const { return settings_.label; }
  const WebViewSettings& settings() const { return settings_; }
  const WebViewContext& context() const { return context_; }
  const std::string& browser_arguments() const { return browser_arguments_; }
  // The first script, which defines window.ipc, and the rest, in registration order.
  const BridgeScripts& scripts() const { return scripts_; }
  // Where to navigate first; empty for "about:blank".
  const std::string& first_address() const { return first_address_; }
  // A web view made again while the user was elsewhere goes back to where its page was: a web
  // address the web view does not serve itself (not its start page or offline page, which lead
  // on to the start address anyway). Anything else leaves the start address.
  void resume_at(std::string_view address);

  // The backend that runs this web view from now on.
  void attach(WebViewBackend& backend);
  // The backend is gone (the page closed the web view, the runtime failed, the window went): every
  // document ends, and requests in flight are not answered.
  void detach();

  // The part of creation every platform does alike, once the runtime's web view exists: the
  // window.ipc script, the served schemes' request filters and each further script, asked for at
  // once in that order, then, once all are answered, the first navigation. `done` hears once how
  // it went: the first failure, or success.
  void prepare(std::function<void(Status<ShellError>)> done);

  // What the backend reports, on the window's thread.
  // A document begins: a new top document ends the one before. Returns its id.
  DocumentId document_started(bool top);
  // A document ends: what was set aside for it goes. Returns how many bytes that freed.
  std::size_t document_ended(DocumentId document);
  // A request under a filtered address, as the runtime gave it, from `document` (nothing: the
  // current top document).
  void request_received(RequestId id, std::string_view address, SchemeRequest request,
                        std::optional<DocumentId> document);
  // A request whose message was too large for the runtime to hand over whole.
  void request_too_large(RequestId id, std::string_view address);
  // A text message a document posted. Its origin is the one the runtime vouches for; where it
  // vouches for none, a frame's is the `Origin` its own requests to the served schemes carried (a
  // browser sets that header, a page cannot), and "null" for a frame that made none; the top
  // document's is its address's.
  void message_received(DocumentId document, PageMessage message);
  // A top-level navigation to `address` failed for a network reason. Returns where the web view
  // goes instead, the offline page, for a web address (http or https) it does not serve itself;
  // nothing otherwise, and the runtime shows what it shows. The backend goes there in place of
  // the runtime's error page. The offline page tries again only an address the engine sent it
  // to: a request for it with any other is sent to the page without one.
  std::optional<std::string> navigation_failed(std::string_view address, NetworkFailure failure);
  // The page's renderer ended: reloaded once; a second time within a minute ends the run.
  void page_crashed(std::string_view reason);
  // The page's renderer does not respond (the runtime says so every few seconds while it lasts):
  // said once a time; when it goes on for `unresponsive_reports` reports with nothing from the
  // page in between, the page is reloaded, and the next time after that the user is asked
  // whether to wait or reload, as a browser asks.
  static constexpr int unresponsive_reports = 6;
  void page_unresponsive();

  // The shell's handle on the web view (scripts run in its current top document), and one on a
  // document; both usable from any thread.
  std::shared_ptr<WebViewHandle> handle();
  std::shared_ptr<WebViewHandle> document_handle(DocumentId document);

  // Runs a script in a document (nothing: the current top document) if it is still there.
  void run_script(std::optional<DocumentId> document, const std::string& script);

 private:
  struct Scheme;
  class Handle;

  WebViewEngine(const WebViewServices& services, EngineThreads threads, std::function<void(const std::string&)> fatal);
  void answer(RequestId id, SchemeResponse response);
  const Scheme* scheme_of(std::string_view host, std::string_view& own_host) const;

  WebViewServices services_;
  EngineThreads threads_;
  std::function<void(const std::string&)> fatal_;
  WebViewSettings settings_;
  WebViewContext context_;
  std::string browser_arguments_;
  BridgeScripts scripts_;
  std::string first_address_;
  std::string window_origin_;
  std::shared_ptr<const std::vector<Scheme>> schemes_;  // shared with the requests being served
  std::shared_ptr<ChannelDataStore> channel_data_;

  WebViewBackend* backend_ = nullptr;
  std::size_t longest_script_ = SIZE_MAX;
  std::size_t largest_response_ = SIZE_MAX;
  DocumentId next_document_ = 1;
  std::optional<DocumentId> top_;
  std::set<DocumentId> documents_;
  std::map<RequestId, const Scheme*> pending_;  // requests in flight, by the scheme that serves them
  std::map<DocumentId, std::shared_ptr<Handle>> handles_;  // of the documents that are there
  std::map<DocumentId, std::string> request_origins_;  // the Origin a document's own requests carried
  std::deque<std::string> offline_addresses_;          // the offline page's addresses sent, latest last
  std::shared_ptr<Handle> web_view_handle_;
  FailureWindow crashes_;
  int unresponsive_ = 0;  // reports since the page last did anything
  bool reloaded_unresponsive_ = false;
  bool asking_ = false;
};

}  // namespace nuvro
