/*
 * Runs one browser window as a web view: commands go out over the browser's DevTools pipe, and its
 * events become calls to the engine and the observer. open() finds or creates a target, attaches a
 * session, prepares it, places the window and then lets the engine prepare. Afterwards
 * on_session_event receives the events of the top session and of its child sessions. session_ and
 * target_id_ together identify the top document, and page_closed_ and gone_ mark the two stages of
 * the end. Many replies hold only a weak pointer, so a shared_ptr must own the view before open().
 */
#include "platform/linux/web_view/chromium_web_view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <malloc.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "bridge/page_scripts.hpp"
#include "platform/linux/browser/devtools_json.hpp"
#include "platform/linux/web_view/fetch_interception.hpp"
#include "platform/linux/web_view/layer_events.hpp"
#include "platform/linux/web_view/layer_scripts.hpp"
#include "platform/linux/web_view/network_failures.hpp"

namespace nuvro::linux_platform {
namespace json = boost::json;
using namespace devtools;

namespace {

// The page's own messages come through the first binding and the layer's window events, as JSON,
// through the second; on_binding_called tells them apart by name.
constexpr std::string_view page_binding = "__NUVRO_PAGE_BINDING__";
constexpr std::string_view layer_binding = "__NUVRO_LAYER_BINDING__";

ShellError creation_failed(const std::string& error) { return ShellError::creation_failed(error); }

}  // namespace

ChromiumWebView::ChromiumWebView(ChromiumBrowser& browser, WindowEntry entry, std::shared_ptr<WebViewEngine> engine,
                                 std::string download_folder, WebViewObserver observer)
    : browser_(browser),
      entry_(std::move(entry)),
      engine_(std::move(engine)),
      download_folder_(std::move(download_folder)),
      observer_(std::move(observer)),
      frames_(DocumentEvents{
          [this](const std::string& session, const std::string& frame_id) {
            // Both parts are needed to know the top document: a frame in the same process shares
            // the session but has another frame id, and a frame in another process has its own
            // session.
            return engine_->document_started(session == session_ && frame_id == target_id_);
          },
          [this](DocumentId document) {
            // What a gone document had set aside can be many megabytes in blocks freed on several
            // threads' heaps, which glibc keeps for reuse: they go back to the system here.
            if (engine_->document_ended(document) > 0) malloc_trim(0);
          }}) {
  const bool drag_and_drop = engine_->settings().drag_and_drop;
  const bool zoom_hotkeys = engine_->settings().zoom_hotkeys;
  // Filled once from the settings as they are now; session_steps gives the same text to every
  // session it prepares.
  layer_script_ = fill_script(scripts::host_page_js, {{"__TEMPLATE_drag_and_drop__", json_text(drag_and_drop)},
                                                      {"__TEMPLATE_zoom_hotkeys__", json_text(zoom_hotkeys)}});
  // The engine gets a reference to this object here, with the members already set up. The engine
  // is shared and may outlive the view, so the destructor has to detach it again.
  engine_->attach(*this);
}

ChromiumWebView::~ChromiumWebView() {
  engine_->detach();
  browser_.disown(this);
}

// Sends nothing yet: it builds a step that sends the command when it is run and calls `next` once
// the reply is in. The step holds the browser instead of the view, so the browser must outlive it.
// A failure gets the method's name in front, which tells which step of a long list went wrong.
ChromiumWebView::Step ChromiumWebView::command(std::string method, json::object params, std::string session) {
  return [browser = &browser_, method = std::move(method), params = std::move(params),
          session = std::move(session)](const std::function<void(Status<>)>& next) {
    browser->pipe().send(method, params, session, [method, next](const Result<json::object>& reply) {
      if (!reply) return next(Failure{method + ": " + reply.error()});
      next(Done{});
    });
  };
}

// Sends a single command to the top session at once, and turns the plain text of a failure into
// the ShellError that the engine's completions take.
void ChromiumWebView::send_step(std::string method, json::object params, Completion done) {
  command(std::move(method), std::move(params), session_)([done = std::move(done)](const Status<>& sent) {
    if (!sent) return done(Failure{creation_failed(sent.error())});
    done(Done{});
  });
}

void ChromiumWebView::run_steps(std::vector<Step> steps, std::function<void(Status<>)> done) {
  run_in_order(std::move(steps), std::move(done));
}

// What every session of the web view is prepared with, its own frames and those of the frames
// that run in other processes: the layer's script and bindings first, then the engine's scripts
// and request filters as far as the engine has given them.
std::vector<ChromiumWebView::Step> ChromiumWebView::session_steps(const std::string& session) {
  std::vector<Step> steps = {
      command("Page.enable", {}, session),
      // Frames that committed before this session existed are known only from the frame tree.
      [this, session](const std::function<void(Status<>)>& next) {
        // A failed reply still reports Done: without the tree some earlier frames stay unknown,
        // but the session can be prepared all the same.
        browser_.pipe().send("Page.getFrameTree", {}, session,
                             [weak = weak_from_this(), session, next](Result<json::object> tree) {
                               if (auto self = weak.lock(); self && tree)
                                 self->frames_.record_tree(session, object_of(*tree, "frameTree"));
                               next(Done{});
                             });
      },
      command("Runtime.enable", {}, session),
      command("Runtime.addBinding", {{"name", page_binding}}, session),
      command("Runtime.addBinding", {{"name", layer_binding}}, session),
      command("Page.addScriptToEvaluateOnNewDocument", {{"source", layer_script_}}, session),
  };
  // Scripts are registered per session, so a frame in another process would run without those the
  // engine added earlier unless they were repeated here.
  for (const std::string& script : scripts_)
    steps.push_back(command("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session));
  if (!request_patterns_.empty())
    steps.push_back(command("Fetch.enable", {{"patterns", fetch_patterns(session)}}, session));
  // New child targets are held at their start until on_child_attached has prepared and resumed
  // them. `flatten` sends their messages over this same pipe, each marked with its own session id.
  steps.push_back(command("Target.setAutoAttach",
                          {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session));
  // These overrides too belong to one session, so child frames need them as much as the page does.
  const WebViewSettings& settings = engine_->settings();
  if (settings.user_agent)
    steps.push_back(command("Emulation.setUserAgentOverride", {{"userAgent", *settings.user_agent}}, session));
  if (settings.scripts_disabled)
    steps.push_back(command("Emulation.setScriptExecutionDisabled", {{"value", true}}, session));
  return steps;
}

void ChromiumWebView::attach(const std::string& target_id, const std::function<void(Status<>)>& done) {
  // Stored before anything is sent, since the checks for the top document compare frame ids with
  // it.
  target_id_ = target_id;
  browser_.own_target(target_id_, this);
  browser_.pipe().send("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, {},
                       [weak = weak_from_this(), done](Result<json::object> reply) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (!reply) return done(Failure{"Target.attachToTarget: " + reply.error()});
                         // The session is stored and routed before `done` runs, because the steps
                         // that follow are addressed to session_ and their events must find this
                         // view.
                         self->session_ = text_of(*reply, "sessionId");
                         self->browser_.route(self->session_, self.get());
                         done(Done{});
                       });
}

// Both branches below end in with_target with a target id or an error, so that attaching and
// preparing are written once. Failures on the way reach `done` as creation_failed. If the view is
// destroyed meanwhile, the replies find no owner and `done` is not called by them.
void ChromiumWebView::open(bool first_window, const std::function<void(Status<ShellError>)>& done) {
  auto fail = [done](const std::string& error) { done(Failure{creation_failed(error)}); };
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  // The layer's own preparation, then the engine's: scripts, served schemes, the first navigation.
  auto after_attach = [weak, fail, done](const Status<>& attached) {
    auto self = weak.lock();
    if (!self) return;
    if (!attached) return fail(attached.error());
    std::vector<Step> steps = self->session_steps(self->session_);
    // Has an empty session because it is addressed to the browser itself, not to the page.
    steps.push_back(
        self->command("Browser.setDownloadBehavior",
                      {{"behavior", "allow"}, {"downloadPath", self->download_folder_}, {"eventsEnabled", true}}, {}));
    // Comes before the engine prepares, so the window's bounds are sent ahead of the first
    // navigation. The step holds a strong pointer, which keeps the view alive as long as the step
    // exists.
    steps.emplace_back([self](const std::function<void(Status<>)>& next) { self->place_window(next); });
    self->run_steps(std::move(steps), [weak, fail, done](const Status<>& prepared) {
      auto self = weak.lock();
      if (!self) return;
      if (!prepared) return fail(prepared.error());
      self->engine_->prepare(done);
    });
  };

  auto with_target = [weak, fail, after_attach](Result<std::string> target) {
    auto self = weak.lock();
    if (!self) return;
    if (!target) return fail(target.error());
    self->attach(*target, after_attach);
  };
  if (first_window) {
    // A freshly started browser already has a window, so its first target of type "page" is taken
    // over and other types are skipped. A missing or malformed list ends in the same failure as an
    // empty one.
    browser_.pipe().send("Target.getTargets", {}, {}, [with_target](Result<json::object> reply) {
      if (!reply) return with_target(Failure{"Target.getTargets: " + reply.error()});
      const json::value* infos = reply->if_contains("targetInfos");
      if (infos && infos->is_array())
        for (const json::value& info : infos->as_array())
          if (info.is_object() && text_of(info.as_object(), "type") == "page")
            return with_target(text_of(info.as_object(), "targetId"));
      with_target(Failure{std::string("the browser opened no window")});
    });
  } else {
    // Starts blank because the scripts registered during preparation run only in documents created
    // afterwards; a real address here would load without them.
    browser_.pipe().send("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {},
                         [with_target](Result<json::object> reply) {
                           if (!reply) return with_target(Failure{"Target.createTarget: " + reply.error()});
                           with_target(text_of(*reply, "targetId"));
                         });
  }
}

// Works in three stages, each in the reply to the one before: measure the screen from inside the
// page, ask for the window's id, then send the bounds. It needs the attached session_, and leaves
// placement_ and window_id_ for apply_bounds and bring_forward.
void ChromiumWebView::place_window(const std::function<void(Status<>)>& done) {
  browser_.pipe().send(
      "Runtime.evaluate", {{"expression", screen_metrics_expression}, {"returnByValue", true}}, session_,
      [weak = weak_from_this(), done](Result<json::object> reply) {
        auto self = weak.lock();
        if (!self) return;
        // A failed command, a missing value and metrics of the wrong shape all end in the one
        // failure below.
        const json::value* metrics = reply ? object_of(*reply, "result").if_contains("value") : nullptr;
        auto placement = metrics ? placement_from_metrics(self->entry_, *metrics) : std::nullopt;
        if (!placement) return done(Failure{std::string("could not read the screen's size")});
        self->placement_ = std::move(*placement);
        self->browser_.pipe().send(
            "Browser.getWindowForTarget", {{"targetId", self->target_id_}}, {},
            [weak = self->weak_from_this(), done](Result<json::object> window) {
              auto self = weak.lock();
              if (!self) return;
              if (!window) return done(Failure{"Browser.getWindowForTarget: " + window.error()});
              const std::int64_t window_id = integer_of(*window, "windowId");
              // The id is narrowed to an int, so a value outside that range is refused before the
              // cast.
              if (window_id < 0 || window_id > INT32_MAX)
                return done(Failure{std::string("no window for the web view")});
              self->window_id_ = static_cast<int>(window_id);
              // The plain bounds go first and the state in a command of its own, because the
              // protocol does not let a maximized or fullscreen state be combined with a size or
              // position. An entry that asks for both states gets fullscreen.
              self->apply_bounds(self->entry_.width, self->entry_.height, true);
              if (self->entry_.maximized || self->entry_.fullscreen)
                self->browser_.pipe().send(
                    "Browser.setWindowBounds",
                    {{"windowId", *self->window_id_},
                     {"bounds", {{"windowState", self->entry_.fullscreen ? "fullscreen" : "maximized"}}}});
              // Does not wait for the replies to the bounds commands, so a browser that refuses
              // them does not make opening the window fail.
              done(Done{});
            });
      });
}

void ChromiumWebView::bring_forward() {
  // The id is unknown until place_window has its reply; before that there is no window to raise.
  if (!window_id_) return;
  const int window = *window_id_;
  browser_.pipe().send("Browser.getWindowBounds", {{"windowId", window}}, {},
                       [weak = weak_from_this(), window](Result<json::object> found) {
                         auto self = weak.lock();
                         if (!self) return;
                         const json::value* bounds = found ? found->if_contains("bounds") : nullptr;
                         const json::value* state =
                             bounds && bounds->is_object() ? bounds->as_object().if_contains("windowState") : nullptr;
                         // Only a minimized window is set to "normal": doing the same to a
                         // maximized one would shrink it. When the state cannot be read, the page
                         // is still brought to the front.
                         if (state && state->is_string() && state->as_string() == "minimized")
                           self->browser_.pipe().send("Browser.setWindowBounds",
                                                      {{"windowId", window}, {"bounds", {{"windowState", "normal"}}}});
                         self->browser_.pipe().send("Page.bringToFront", {}, self->session_);
                       });
}

void ChromiumWebView::apply_bounds(double inner_width, double inner_height, bool with_position) {
  if (!window_id_) return;
  // A copy, so that leaving out the position for this call does not lose it from placement_.
  // Without it a resize keeps the window where the user has moved it.
  BrowserWindowPlacement placement = placement_;
  if (!with_position) placement.position.reset();
  browser_.pipe().send("Browser.setWindowBounds",
                       {{"windowId", *window_id_}, {"bounds", window_bounds(inner_width, inner_height, placement)}});
}

void ChromiumWebView::add_script(const std::string& script, Completion done) {
  // Kept for child sessions attached later, which get it from session_steps; the command below
  // reaches only the top session.
  scripts_.push_back(script);
  send_step("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, std::move(done));
}

void ChromiumWebView::add_request_filters(const std::vector<std::string>& patterns, Completion done) {
  for (const std::string& pattern : patterns)
    request_patterns_.push_back(json::object{{"urlPattern", pattern}, {"requestStage", "Request"}});
  // Sends the whole list gathered so far, not just the new patterns, together with the top
  // session's own pattern for documents.
  send_step("Fetch.enable", {{"patterns", fetch_patterns(session_)}}, std::move(done));
}

// The served schemes' requests, and in the top session every document once its answer, or its
// failure, is known: a top-level navigation that fails for a network reason goes to the offline
// page before the browser's error page commits.
json::array ChromiumWebView::fetch_patterns(const std::string& session) const {
  // With two filters added, the top session gets three patterns and a child session two.
  json::array patterns = request_patterns_;
  if (session == session_)
    patterns.push_back(json::object{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}});
  return patterns;
}

void ChromiumWebView::navigate(const std::string& address, Completion done) {
  // Success means only that the browser replied to the command. A page that then fails to load for
  // a network reason shows up in on_document_answered.
  send_step("Page.navigate", {{"url", address}}, std::move(done));
}

void ChromiumWebView::reload() {
  if (!page_closed_ && !gone_) browser_.pipe().send("Page.reload", {}, session_);
}

void ChromiumWebView::run_script(DocumentId document, const std::string& script) {
  // The document may have ended since the call was made; it then has no context and the script is
  // dropped. A live one may belong to a child session, so the command goes to the session found
  // here and not always to session_.
  const auto where = frames_.where(document);
  if (page_closed_ || gone_ || !where) return;
  const std::string& session = where->first;
  json::object params{{"expression", script}};
  std::int64_t id = 0;
  const std::string& unique = where->second.unique_id;
  // A context is known either by its unique id or by "#" and a number: "#12" is sent as contextId
  // 12, anything else as uniqueContextId. The two parameters exclude each other, so just one is
  // set.
  if (unique.starts_with('#') && std::from_chars(unique.data() + 1, unique.data() + unique.size(), id).ec == std::errc())
    params["contextId"] = id;
  else
    params["uniqueContextId"] = unique;
  browser_.pipe().send("Runtime.evaluate", std::move(params), session);
}

void ChromiumWebView::fail_request(const std::string& session, const std::string& request_id) {
  browser_.pipe().send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}}, session);
}

Status<std::string> ChromiumWebView::answer_request(RequestId request, SchemeResponse response) {
  const auto paused = paused_.find(request);
  // An id that is no longer paused, because it was answered already or failed by close_web_view,
  // counts as done and not as an error.
  if (paused == paused_.end()) return Done{};
  // Taken out of the map before the answer is sent, so a second answer for the same id finds
  // nothing and sends nothing.
  auto [session, request_id] = std::move(paused->second);
  paused_.erase(paused);
  // One that still does not fit a command fails the request rather than the connection.
  browser_.pipe().send("Fetch.fulfillRequest", fulfil_parameters(request_id, response), session,
                       [weak = weak_from_this(), session, request_id](const Result<json::object>& fulfilled) {
                         auto self = weak.lock();
                         if (self && !fulfilled && !self->gone_) self->fail_request(session, request_id);
                       });
  return Done{};
}

// Takes events of the top session and of the child sessions alike, so the session is passed on:
// frame contexts and paused requests mean something only together with it. The context and
// navigation events keep frames_ current, on which run_script, the request handling and the page's
// messages rely.
void ChromiumWebView::on_session_event(std::string_view method, const json::object& params,
                                       const std::string& session) {
  if (method == "Fetch.requestPaused") return on_request_paused(params, session);
  if (method == DevToolsPipe::oversized_event) return on_oversized_message(params, session);
  if (method == "Runtime.bindingCalled") return on_binding_called(params, session);
  if (method == "Runtime.executionContextCreated") {
    frames_.context_created(session, object_of(params, "context"));
  } else if (method == "Runtime.executionContextDestroyed") {
    frames_.context_destroyed(session, integer_of(params, "executionContextId"));
  } else if (method == "Runtime.executionContextsCleared") {
    frames_.contexts_cleared(session);
  } else if (method == "Page.frameNavigated") {
    frames_.navigated(session, object_of(params, "frame"));
  } else if (method == "Page.navigatedWithinDocument") {
    frames_.navigated_within_document(session, text_of(params, "frameId"), text_of(params, "url"));
  } else if (method == "Target.attachedToTarget") {
    on_child_attached(params);
  } else if (method == "Target.detachedFromTarget") {
    const std::string child = text_of(params, "sessionId");
    // Acts only on sessions that on_child_attached recorded; the detaching of an unknown one
    // changes nothing.
    if (child_sessions_.erase(child)) {
      browser_.unroute(child);
      frames_.forget(child);
    }
  }
}

void ChromiumWebView::on_child_attached(const json::object& params) {
  const std::string child = text_of(params, "sessionId");
  const std::string type = text_of(object_of(params, "targetInfo"), "type");
  // Recorded and routed before any command is sent, so that events the child raises during its
  // preparation already come here.
  child_sessions_.insert(child);
  browser_.route(child, this);
  std::vector<Step> steps;
  if (type == "iframe") steps = session_steps(child);
  // Has to be the last step: the child is held at its start, and resuming it earlier would let its
  // first document run without the scripts and filters. Types other than "iframe", such as
  // workers, get no preparation but are held as well, so they too must be resumed.
  steps.push_back(command("Runtime.runIfWaitingForDebugger", {}, child));
  // The outcome is ignored, so a child that goes away during its preparation does not disturb the
  // window.
  run_steps(std::move(steps), [](const Status<>&) {});
}

void ChromiumWebView::on_request_paused(const json::object& params, const std::string& session) {
  const std::string request_id = text_of(params, "requestId");
  // These fields appear only at the response stage, which fetch_patterns asks for in the top
  // session alone. A request without them is still waiting to be sent and goes to the engine.
  if (params.contains("responseErrorReason") || params.contains("responseStatusCode"))
    return on_document_answered(params, session);
  // The engine is detached by now, so nobody would answer; failing the request keeps it from
  // staying paused.
  if (page_closed_) return fail_request(session, request_id);
  PausedRequest paused = paused_request(object_of(params, "request"));
  // The document that made the request, where scripts for the call run.
  std::optional<DocumentId> document;
  // Stays empty when the frame is unknown or its context has no document yet; the engine gets the
  // request either way.
  if (auto context = frames_.frame_document(session, text_of(params, "frameId")); context && context->document)
    document = context->document;
  const RequestId id = next_request_++;
  // Stored before the engine is told, since it may answer within that very call, and
  // answer_request would then find nothing. The session is kept beside the browser's id because
  // the answer has to go back to the session that reported the request.
  paused_.emplace(id, std::pair{session, request_id});
  engine_->request_received(id, paused.address, std::move(paused.request), document);
}

// A document's answer, or its failure, before the browser shows it. Only the top document's network
// failures are the engine's to judge; everything else goes on as the browser has it.
void ChromiumWebView::on_document_answered(const json::object& params, const std::string& session) {
  const std::string request_id = text_of(params, "requestId");
  const std::string reason = text_of(params, "responseErrorReason");
  // Frames' documents and a closed page continue unchanged; letting go of them matters, since each
  // stays paused until it is told how to go on.
  if (session != session_ || text_of(params, "frameId") != target_id_ || page_closed_)
    return go_on(session, request_id);
  const std::string address = text_of(object_of(params, "request"), "url");
  // A sign-in asked for (by a proxy, or with the server's challenge) that a browser without a
  // window cannot ask the user for: it is not given, and the page would stay blank. A browser
  // with a window asks the user itself, over the page.
  if (reason.empty() && browser_.headless() &&
      asks_for_sign_in(integer_of(params, "responseStatusCode"), has_response_header(params, "WWW-Authenticate")))
    return document_failed(request_id, address, NetworkFailure::sign_in_required);
  // An answer did arrive. Its status is not judged here, so a 404 or 500 page is shown as the
  // server sent it.
  if (reason.empty()) return go_on(session, request_id);
  if (auto failure = failure_of_error_reason(reason)) return document_failed(request_id, address, *failure);
  if (reason != "Failed") return go_on(session, request_id);  // cancelled or blocked
  // "Failed" stands for many errors, certificate errors among them: asking for the address once
  // more, the browser names its error.
  browser_.pipe().send("Network.loadNetworkResource",
                       {{"frameId", target_id_},
                        {"url", address},
                        {"options", {{"disableCache", true}, {"includeCredentials", false}}}},
                       session_, [weak = weak_from_this(), request_id, address](Result<json::object> loaded) {
                         auto self = weak.lock();
                         if (!self) return;
                         // Stands in for a failed reply, so that the lookups below read empty
                         // text. It is static because `resource` is only a reference.
                         static const json::object nothing;
                         const json::object& resource = loaded ? object_of(*loaded, "resource") : nothing;
                         // A load that succeeded leaves its body open in the browser as a stream;
                         // it is not read here, so it is closed at once.
                         if (const std::string stream = text_of(resource, "stream"); !stream.empty())
                           self->browser_.pipe().send("IO.close", {{"handle", stream}}, self->session_);
                         if (auto failure = failure_of_net_error(text_of(resource, "netErrorName")))
                           return self->document_failed(request_id, address, *failure);
                         // The second try worked or gave an error without a counterpart in
                         // NetworkFailure, so the first request ends as the browser has it.
                         self->go_on(self->session_, request_id);
                       });
}

// The engine says where the window goes instead of the browser's error page. Going there while the
// failed document is still held back ends that navigation (the browser then lets go of it with
// "aborted"), so that the error page never commits.
void ChromiumWebView::document_failed(const std::string& request_id, const std::string& address,
                                      NetworkFailure failure) {
  // Without an address from the engine the browser shows its own error page. The request is let go
  // in both cases, and after the navigation has been sent.
  const auto instead = engine_->navigation_failed(address, failure);
  if (instead && !page_closed_ && !gone_) browser_.pipe().send("Page.navigate", {{"url", *instead}}, session_);
  go_on(session_, request_id);
}

void ChromiumWebView::go_on(const std::string& session, const std::string& request_id) {
  // No reply is looked at: when a new navigation has replaced the document, the browser may no
  // longer know the request, which changes nothing here.
  browser_.pipe().send("Fetch.continueRequest", {{"requestId", request_id}}, session);
}

// A request whose message was too long to take in (a body of about 100 MB or more): it is
// answered at once, so that the page's fetch does not wait for good.
void ChromiumWebView::on_oversized_message(const json::object& params, const std::string& session) {
  const std::string request_id = text_of(params, "requestId");
  // Other oversized messages are ignored, as is one without a request id, since there is nothing
  // that could be answered.
  if (text_of(params, "method") != "Fetch.requestPaused" || request_id.empty()) return;
  // Registered like an ordinary paused request, so the engine's reply takes the usual way through
  // answer_request.
  const RequestId id = next_request_++;
  paused_.emplace(id, std::pair{session, request_id});
  engine_->request_too_large(id, text_of(params, "url"));
}

void ChromiumWebView::on_binding_called(const json::object& params, const std::string& session) {
  const std::string name = text_of(params, "name");
  const std::string payload = text_of(params, "payload");
  if (name == layer_binding) {
    boost::system::error_code error;
    // Text that is not a JSON object is dropped. The overload with an error code is used because
    // the other one throws on bad input.
    json::value event = json::parse(payload, error);
    if (!error && event.is_object()) on_layer_event(event.as_object(), session);
    return;
  }
  // A page message starts with "s", which is cut off below: "shello" reaches the engine as
  // "hello". The test for an empty payload must stay ahead of front(), which needs at least one
  // character.
  if (name != page_binding || page_closed_ || payload.empty() || payload.front() != 's') return;
  // Only messages from a known document; the answer goes back to that document.
  const std::int64_t context_id = integer_of(params, "executionContextId");
  const auto document = frames_.context(session, context_id);
  const auto url = frames_.document_url(session, context_id);
  // The context may have ended before its message was handled; without a known document and
  // address the message is dropped.
  if (!document || !document->document || !url) return;
  engine_->message_received(document->document, PageMessage{payload.substr(1), *url, document->origin});
}

void ChromiumWebView::on_layer_event(const json::object& event, const std::string& session) {
  if (session != session_) return;  // only the top document speaks for the window
  const std::string type = text_of(event, "type");
  if (type == "close") return close_web_view();
  if (type == "drop") return report_drop(event);
  // Does not return, because a resize is both reported to the observer and checked against the
  // entry's limits below.
  if (auto raised = window_event_for(event); raised && observer_.raise && !page_closed_)
    observer_.raise(*raised, entry_.label);
  if (type == "resize") {
    // Chromium has no minimum or maximum window size: the window is put back within them.
    const json::value* width = event.if_contains("width");
    const json::value* height = event.if_contains("height");
    if (!width || !height) return;
    // With a minimum width of 800, a page resized to 640 by 600 is set back to 800 by 600. The
    // resize this causes lies within the limits and yields nothing, so the correction ends there.
    if (auto wanted = size_within_limits(entry_, number_of(*width), number_of(*height)))
      apply_bounds(wanted->first, wanted->second, false);
  }
}

// Reads the dropped files' paths from the page's File objects, then raises the drop.
void ChromiumWebView::report_drop(const json::object& event) {
  // The page layer counts the dropped files; no drop carries more than a few thousand.
  constexpr std::int64_t most_files = 4096;
  // The count comes from the page, so it is held between 0 and 4096: -1 becomes 0 and 10000
  // becomes 4096. This bounds the number of steps built below.
  const std::int64_t count = std::clamp<std::int64_t>(integer_of(event, "count"), 0, most_files);
  // Shared, because the replies that fill it arrive after this function has returned.
  auto paths = std::make_shared<std::vector<std::string>>();
  const auto coordinate = [&](std::string_view key) {
    const json::value* value = event.if_contains(key);
    return value ? number_of(*value) : 0.0;
  };
  const PixelPoint position{coordinate("x"), coordinate("y")};
  std::vector<Step> steps;
  for (std::int64_t i = 0; i < count; ++i) {
    // The files are looked up one after another, so the paths keep the order of the drop.
    steps.emplace_back([this, i, paths](const std::function<void(Status<>)>& next) {
      browser_.pipe().send(
          "Runtime.evaluate",
          {{"expression", fill_script(scripts::dropped_file_js, {{"__RAW_index__", std::to_string(i)}})}}, session_,
          [this, paths, next](Result<json::object> file) {
            // The result is left as a remote object, whose id DOM.getFileInfo needs. A file
            // without an id or path is skipped and not treated as a failure: of three files with
            // one unreadable, two are reported.
            const std::string object_id = file ? text_of(object_of(*file, "result"), "objectId") : std::string();
            if (object_id.empty()) return next(Done{});
            browser_.pipe().send("DOM.getFileInfo", {{"objectId", object_id}}, session_,
                                 [paths, next](Result<json::object> info) {
                                   if (info && !text_of(*info, "path").empty())
                                     paths->push_back(text_of(*info, "path"));
                                   next(Done{});
                                 });
          });
    });
  }
  // The drop is raised once after the last lookup, even when no path was found, and with the
  // position copied from the event.
  run_steps(std::move(steps), [weak = weak_from_this(), paths, position](const Status<>&) {
    auto self = weak.lock();
    if (!self || !self->observer_.raise) return;
    self->observer_.raise(window_events::dropped(*paths, position), self->entry_.label);
  });
}

// Ends the page while its target still exists; on_target_gone reports the end of the window
// itself. The flag is set first, so a second close does nothing and events from here on are turned
// away by the checks on it.
void ChromiumWebView::close_web_view() {
  if (page_closed_) return;
  page_closed_ = true;
  engine_->detach();
  // The detached engine will not answer these any more. Each fails in the session it came from,
  // child sessions included, and before interception is switched off.
  for (const auto& [id, paused] : paused_) fail_request(paused.first, paused.second);
  paused_.clear();
  browser_.pipe().send("Fetch.disable", {}, session_);
  browser_.pipe().send("Page.navigate", {{"url", "about:blank"}}, session_);
  if (observer_.web_view_closed) observer_.web_view_closed(label());
}

// The page's renderer ended: the engine decides (it reloads the page once).
void ChromiumWebView::on_target_crashed(const std::string&, const std::string& status) {
  // A renderer that ends after the page was closed or the target has gone leaves nothing to
  // reload.
  if (page_closed_ || gone_) return;
  engine_->page_crashed(status);
}

// Final stage, whether or not close_web_view ran before. gone_ makes it happen once and stops
// later reloads, scripts and retries from being sent to a session that no longer exists.
void ChromiumWebView::on_target_gone(const std::string&) {
  if (gone_) return;
  gone_ = true;
  engine_->detach();
  browser_.disown(this);
  // Comes last, after the engine has been detached and the browser told to disown the view, so the
  // observer hears of the window's end with that work done.
  if (observer_.window_closed) observer_.window_closed(label());
}

}  // namespace nuvro::linux_platform
