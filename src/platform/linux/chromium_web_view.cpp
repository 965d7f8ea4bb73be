/*
 * Runs one window's page over DevTools commands. Opening finds or creates a target, attaches to
 * it, then runs a chain of steps that prepares the session, places the window and loads the first
 * address last. From then on session events drive everything: page loads, intercepted scheme
 * requests, messages through the two bindings, and frames that attach as sessions of their own.
 * `page_closed_` marks a page that was closed while its window may remain, `gone_` a target that
 * no longer exists. Replies can outlive the web view, so most hold a weak reference and check it
 * first.
 */
#include "platform/linux/chromium_web_view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

#include "bridge/page_scripts.hpp"
#include "platform/linux/chromium_handles.hpp"
#include "platform/linux/devtools_json.hpp"
#include "platform/linux/fetch_interception.hpp"
#include "platform/linux/layer_events.hpp"
#include "platform/linux/layer_scripts.hpp"
#include "shell/event_names.hpp"

namespace nuvro::linux_platform {
namespace json = boost::json;
namespace asio = boost::asio;
using namespace devtools;

namespace {

// Both bindings arrive as the same event and are told apart by name: this one carries the page's
// messages, the other the layer's own events.
constexpr std::string_view page_binding = "__NUVRO_PAGE_BINDING__";
constexpr std::string_view layer_binding = "__NUVRO_LAYER_BINDING__";

}  // namespace

ChromiumWebView::ChromiumWebView(asio::io_context& io, asio::thread_pool& pool, ChromiumBrowser& browser,
                                 WindowEntry entry, WebViewSetup setup, std::string download_folder,
                                 WebViewObserver observer, std::ostream& diagnostics)
    : io_(io),
      pool_(pool),
      browser_(browser),
      entry_(std::move(entry)),
      setup_(std::move(setup)),
      download_folder_(std::move(download_folder)),
      observer_(std::move(observer)),
      diagnostics_(diagnostics) {
  // Reads the member, because the `setup` parameter has been moved from by now.
  for (const auto& [name, handler] : setup_.schemes) scheme_names_.push_back(name);
  layer_script_ =
      fill_placeholder(scripts::host_page_js, "__TEMPLATE_drag_and_drop__", json_text(setup_.settings.drag_and_drop));
  layer_script_ = fill_placeholder(layer_script_, "__TEMPLATE_zoom_hotkeys__", json_text(setup_.settings.zoom_hotkeys));
}

// The browser keeps bare pointers to its owners and would go on routing events to a destroyed
// object.
ChromiumWebView::~ChromiumWebView() { browser_.disown(this); }

// Nothing is sent yet: the step holds its own copies of the command and sends it when the chain
// reaches it. A failure is prefixed with the method, as in `Page.enable: ...`, so the final error
// names the step that failed.
ChromiumWebView::Step ChromiumWebView::command(std::string method, json::object params, std::string session) {
  return [browser = &browser_, method = std::move(method), params = std::move(params),
          session = std::move(session)](const std::function<void(Status<>)>& next) {
    browser->pipe().send(method, params, session, [method, next](const Result<json::object>& reply) {
      if (!reply) return next(Failure{method + ": " + reply.error()});
      next(Done{});
    });
  };
}

namespace {

// Steps that run one after another; the first failure ends the chain.
struct StepChain {
  std::vector<std::function<void(std::function<void(Status<>)>)>> steps;
  std::size_t next = 0;
  std::function<void(Status<>)> done;
};

// Three steps take four calls: the first three each start a step, and the fourth finds `next`
// equal to the size and reports success. A failed result ends the chain early through the same
// `done`.
void advance(const std::shared_ptr<StepChain>& chain, Status<> previous) {
  if (!previous || chain->next == chain->steps.size()) return chain->done(std::move(previous));
  // The index moves on before the step runs, since a step may call its continuation at once and
  // re-enter here.
  auto& step = chain->steps[chain->next++];
  // The continuation is what keeps the chain alive. A step that drops it, as when the web view is
  // gone, ends the chain without `done` being called.
  step([chain](Status<> result) { advance(chain, std::move(result)); });
}

}  // namespace

// Begins with a success, so an empty list goes straight to `done`.
void ChromiumWebView::run_steps(std::vector<Step> steps, std::function<void(Status<>)> done) {
  advance(std::make_shared<StepChain>(StepChain{std::move(steps), 0, std::move(done)}), Done{});
}

// Prepares the top session as well as the session of each iframe that attaches. The caller lets
// the document load or run only after these steps, so that its first script already finds the
// bindings and its requests are already intercepted.
std::vector<ChromiumWebView::Step> ChromiumWebView::session_steps(const std::string& session) {
  std::vector<Step> steps = {
      command("Page.enable", {}, session),
      // Frames that committed before this session existed are known only from the frame tree.
      [this, session](const std::function<void(Status<>)>& next) {
        std::weak_ptr<ChromiumWebView> weak = weak_from_this();
        browser_.pipe().send("Page.getFrameTree", {}, session, [weak, session, next](Result<json::object> tree) {
          // A failed frame tree does not stop the chain; the frames are then learned from later
          // navigation events alone.
          if (auto self = weak.lock(); self && tree) self->frames_.record_tree(session, object_of(*tree, "frameTree"));
          next(Done{});
        });
      },
      command("Runtime.enable", {}, session),
      command("Runtime.addBinding", {{"name", page_binding}}, session),
      command("Runtime.addBinding", {{"name", layer_binding}}, session),
      command("Page.addScriptToEvaluateOnNewDocument", {{"source", layer_script_}}, session),
  };
  for (const ScriptEntry& script : setup_.scripts)
    steps.push_back(command("Page.addScriptToEvaluateOnNewDocument", {{"source", script.text}}, session));
  // For a scheme named `app` the pattern ends in `://app.*`: the dot is literal and the star
  // matches whatever follows.
  json::array patterns;
  for (const std::string& name : scheme_names_)
    patterns.push_back(
        json::object{{"urlPattern", std::string(served_scheme(setup_.settings.https_scheme)) + "://" + name + ".*"},
                     {"requestStage", "Request"}});
  steps.push_back(command("Fetch.enable", {{"patterns", std::move(patterns)}}, session));
  // Child targets start paused and stay so until `on_child_attached` resumes them. `flatten` puts
  // their messages on this same connection, marked with their session id.
  steps.push_back(command("Target.setAutoAttach",
                          {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session));
  if (setup_.settings.user_agent)
    steps.push_back(command("Emulation.setUserAgentOverride", {{"userAgent", *setup_.settings.user_agent}}, session));
  if (setup_.settings.scripts_disabled)
    steps.push_back(command("Emulation.setScriptExecutionDisabled", {{"value", true}}, session));
  return steps;
}

void ChromiumWebView::attach(const std::string& target_id, const std::function<void(Status<>)>& done) {
  target_id_ = target_id;
  // Registered before attaching, so that a target that vanishes meanwhile is still reported to
  // this object.
  browser_.own_target(target_id_, this);
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  browser_.pipe().send("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, {},
                       [weak, done](Result<json::object> reply) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (!reply) return done(Failure{"Target.attachToTarget: " + reply.error()});
                         self->session_ = text_of(*reply, "sessionId");
                         // Routed before `done` runs, because the steps it starts enable events
                         // that must already find their owner.
                         self->browser_.route(self->session_, self.get());
                         done(Done{});
                       });
}

// The two ways of getting a target meet in `with_target`, and everything after that is common. The
// outcome is reported through `done`, except when the web view is destroyed on the way: then
// nothing is called.
void ChromiumWebView::open(bool first_window, const std::function<void(Status<ShellError>)>& done) {
  auto fail = [done](const std::string& error) {
    done(Failure{ShellError::runtime("failed to create webview: " + error)});
  };
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  auto after_attach = [weak, fail, done](const Status<>& attached) {
    auto self = weak.lock();
    if (!self) return;
    if (!attached) return fail(attached.error());
    std::vector<Step> steps = self->session_steps(self->session_);
    // Sent without a session, as it is a command to the browser itself rather than to the page.
    steps.push_back(
        self->command("Browser.setDownloadBehavior",
                      {{"behavior", "allow"}, {"downloadPath", self->download_folder_}, {"eventsEnabled", true}}, {}));
    // This step holds a strong reference, which keeps the web view alive until the chain is
    // finished.
    steps.emplace_back([self](const std::function<void(Status<>)>& next) { self->place_window(next); });
    // Navigation comes last, when scripts, bindings, interception and window size are in place. An
    // empty address leaves the page that is already there.
    if (!self->setup_.first_address.empty())
      steps.push_back(self->command("Page.navigate", {{"url", self->setup_.first_address}}, self->session_));
    self->run_steps(std::move(steps), [fail, done](const Status<>& prepared) {
      if (!prepared) return fail(prepared.error());
      done(Done{});
    });
  };

  auto with_target = [weak, fail, after_attach](Result<std::string> target) {
    auto self = weak.lock();
    if (!self) return;
    if (!target) return fail(target.error());
    self->attach(*target, after_attach);
  };
  // The browser opens one window by itself at launch, and the first web view takes over its page
  // instead of adding a second window.
  if (first_window) {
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
    // Starts on a blank page, so nothing of the real address loads before the session is prepared.
    browser_.pipe().send("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {},
                         [with_target](Result<json::object> reply) {
                           if (!reply) return with_target(Failure{"Target.createTarget: " + reply.error()});
                           with_target(text_of(*reply, "targetId"));
                         });
  }
}

// Needs two answers in turn: the screen's metrics, measured by a script in the page, and then the
// id of the window that holds the target.
void ChromiumWebView::place_window(const std::function<void(Status<>)>& done) {
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  browser_.pipe().send(
      "Runtime.evaluate", {{"expression", screen_metrics_expression}, {"returnByValue", true}}, session_,
      [weak, done](Result<json::object> reply) {
        auto self = weak.lock();
        if (!self) return;
        // The value sits two levels down, as in `{"result":{"value":{...}}}`. A failed command
        // gives null here and ends in the same error as unusable metrics.
        const json::value* metrics = reply ? object_of(*reply, "result").if_contains("value") : nullptr;
        auto placement = metrics ? placement_from_metrics(self->entry_, *metrics) : std::nullopt;
        if (!placement) return done(Failure{std::string("could not read the screen's size")});
        self->placement_ = std::move(*placement);
        self->browser_.pipe().send(
            "Browser.getWindowForTarget", {{"targetId", self->target_id_}}, {},
            [weak, done](Result<json::object> window) {
              auto self = weak.lock();
              if (!self) return;
              if (!window) return done(Failure{"Browser.getWindowForTarget: " + window.error()});
              const std::int64_t window_id = integer_of(*window, "windowId");
              // A missing id reads as -1; the upper bound keeps the narrowing to `int` below
              // exact.
              if (window_id < 0 || window_id > INT32_MAX)
                return done(Failure{std::string("no window for the web view")});
              // Must be set before `apply_bounds`, which does nothing without a window id.
              self->window_id_ = static_cast<int>(window_id);
              self->apply_bounds(self->entry_.width, self->entry_.height, true);
              // Goes in a second command because the protocol does not let a window state be
              // combined with a position or size. Fullscreen wins when both are asked for.
              if (self->entry_.maximized || self->entry_.fullscreen)
                self->browser_.pipe().send(
                    "Browser.setWindowBounds",
                    {{"windowId", *self->window_id_},
                     {"bounds", {{"windowState", self->entry_.fullscreen ? "fullscreen" : "maximized"}}}});
              done(Done{});
            });
      });
}

void ChromiumWebView::apply_bounds(double inner_width, double inner_height, bool with_position) {
  if (!window_id_) return;
  // Works on a copy, so leaving out the position for one call does not lose the stored one.
  // Without a position the window stays where the user has moved it.
  BrowserWindowPlacement placement = placement_;
  if (!with_position) placement.position.reset();
  browser_.pipe().send("Browser.setWindowBounds",
                       {{"windowId", *window_id_}, {"bounds", window_bounds(inner_width, inner_height, placement)}});
}

std::shared_ptr<WebViewHandle> ChromiumWebView::handle() {
  return make_web_view_handle(io_, weak_from_this(), entry_.label);
}

std::shared_ptr<WebViewHandle> ChromiumWebView::document_handle(const std::string& session,
                                                                const DocumentContext& document) {
  return make_document_handle(io_, weak_from_this(), entry_.label, session, document.unique_id);
}

void ChromiumWebView::run_script_now(const std::string& script) { evaluate(script); }

// Runs in the top document of the main session. No reply is asked for, so a script that fails does
// so unnoticed here.
void ChromiumWebView::evaluate(const std::string& script) {
  if (page_closed_ || gone_) return;
  browser_.pipe().send("Runtime.evaluate", {{"expression", script}}, session_);
}

void ChromiumWebView::run_in_document(const std::string& session, const std::string& context,
                                      const std::string& script) {
  // An answer for a document that is gone (navigated away, reloaded) is dropped, never run in
  // the document that replaced it.
  if (page_closed_ || gone_ || !frames_.alive(session, context)) return;
  json::object params{{"expression", script}};
  std::int64_t id = 0;
  // A context is named in one of two ways: `#12` means the numeric context id 12, while other text
  // is passed on as the unique id.
  if (context.starts_with('#') &&
      std::from_chars(context.data() + 1, context.data() + context.size(), id).ec == std::errc())
    params["contextId"] = id;
  else
    params["uniqueContextId"] = context;
  browser_.pipe().send("Runtime.evaluate", std::move(params), session);
}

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
    const json::object& frame = object_of(params, "frame");
    const std::string url = frames_.navigated(session, frame);
    // Only the window's own page counts as a page load: a frame inside it has a `parentId`, and
    // one in another process has another session.
    if (session == session_ && text_of(frame, "parentId").empty() && setup_.on_page_load)
      setup_.on_page_load(label(), PageLoad::started, url);
  } else if (method == "Page.navigatedWithinDocument") {
    frames_.navigated_within_document(session, text_of(params, "frameId"), text_of(params, "url"));
  } else if (method == "Page.loadEventFired") {
    // The event names no frame, so the address is looked up under the target id, which Chromium
    // also uses as the id of a page's main frame.
    if (session == session_ && setup_.on_page_load)
      setup_.on_page_load(label(), PageLoad::finished, frames_.frame_url(session, target_id_));
  } else if (method == "Target.attachedToTarget") {
    on_child_attached(params);
  } else if (method == "Target.detachedFromTarget") {
    const std::string child = text_of(params, "sessionId");
    // Only a session recorded in `on_child_attached` is cleaned up, and a repeated event finds
    // nothing left to erase.
    if (child_sessions_.erase(child)) {
      browser_.unroute(child);
      frames_.forget(child);
    }
  }
}

void ChromiumWebView::on_child_attached(const json::object& params) {
  const std::string child = text_of(params, "sessionId");
  const std::string type = text_of(object_of(params, "targetInfo"), "type");
  child_sessions_.insert(child);
  browser_.route(child, this);
  std::vector<Step> steps;
  // Only iframes get the full preparation. Other kinds of target, such as workers, are just
  // resumed.
  if (type == "iframe") steps = session_steps(child);
  // Resuming comes last: sooner, the frame's first document could run before its bindings and
  // scripts are there.
  steps.push_back(command("Runtime.runIfWaitingForDebugger", {}, child));
  run_steps(std::move(steps), [](const Status<>&) {});
}

// A paused request waits until it is answered, so a request that is not handled is failed
// explicitly. The rest are served on the pool, and the answer finds its way back by session and
// request id.
void ChromiumWebView::on_request_paused(const json::object& params, const std::string& session) {
  const std::string request_id = text_of(params, "requestId");
  auto paused = paused_scheme_request(object_of(params, "request"), scheme_names_, setup_.settings.https_scheme);
  // The test of `paused` inside the condition guards the access to its scheme when the request was
  // not recognised.
  const auto handler = std::find_if(setup_.schemes.begin(), setup_.schemes.end(),
                                    [&](const auto& scheme) { return paused && scheme.first == paused->scheme; });
  if (page_closed_ || !paused || handler == setup_.schemes.end()) {
    browser_.pipe().send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}}, session);
    return;
  }
  // The document that made the request, where scripts for the call run.
  if (auto document = frames_.frame_document(session, text_of(params, "frameId")))
    paused->request.document = document_handle(session, *document);
  // Served on the task pool; the answer is carried back to this thread and sent once. One that
  // still does not fit a command fails the request rather than the connection.
  Responder responder([weak = weak_from_this(), &io = io_, session, request_id](SchemeResponse response) {
    // The responder may be called on a pool thread, so it only posts; the web view is locked and
    // used on the io thread. Since just a weak reference crosses over, the web view cannot be
    // destroyed on the pool.
    asio::post(io, [weak, session, request_id, response = std::move(response)] {
      auto self = weak.lock();
      if (!self || self->gone_) return;
      self->browser_.pipe().send("Fetch.fulfillRequest", fulfil_parameters(request_id, response), session,
                                 [weak, session, request_id](const Result<json::object>& fulfilled) {
                                   auto again = weak.lock();
                                   // Only a refused answer goes on to fail the request; otherwise
                                   // the page would keep waiting for it.
                                   if (!again || fulfilled || again->gone_) return;
                                   again->browser_.pipe().send("Fetch.failRequest",
                                                               {{"requestId", request_id}, {"errorReason", "Failed"}},
                                                               session);
                                 });
    });
  });
  // The task owns copies of the handler and the label, so it can finish even if the web view is
  // destroyed while it runs. It is `mutable` because the responder is moved out of it.
  asio::post(pool_, [serve = handler->second, label = entry_.label, request = std::move(paused->request),
                     responder = std::move(responder)]() mutable { serve(label, request, std::move(responder)); });
}

// A request whose message was too long to take in (a body of about 100 MB or more): it is
// answered with an error at once, so that the page's fetch does not wait for good.
void ChromiumWebView::on_oversized_message(const json::object& params, const std::string& session) {
  const std::string request_id = text_of(params, "requestId");
  // Other events that were too long leave nothing waiting in the browser, and without a request id
  // there is nothing to answer.
  if (text_of(params, "method") != "Fetch.requestPaused" || request_id.empty()) return;
  SchemeResponse response;
  response.status = http::status::payload_too_large;
  // Lets a page of another origin read the 413 status, where its fetch would otherwise see a bare
  // network error.
  response.headers.set(http::field::access_control_allow_origin, "*");
  response.headers.set(http::field::content_type, "text/plain");
  response.set_text_body("request too large for the web view");
  browser_.pipe().send("Fetch.fulfillRequest", fulfil_parameters(request_id, response), session);
}

void ChromiumWebView::on_binding_called(const json::object& params, const std::string& session) {
  const std::string name = text_of(params, "name");
  const std::string payload = text_of(params, "payload");
  if (name == layer_binding) {
    boost::system::error_code error;
    json::value event = json::parse(payload, error);
    if (!error && event.is_object()) on_layer_event(event.as_object(), session);
    return;
  }
  // A page message is marked by a leading `s`, which is cut off before it is passed on: `s{"a":1}`
  // arrives as `{"a":1}`.
  if (name != page_binding || page_closed_ || payload.empty() || payload.front() != 's') return;
  // Only messages from a known document; the answer goes back to that document.
  const std::int64_t context_id = integer_of(params, "executionContextId");
  const auto document = frames_.context(session, context_id);
  const auto url = frames_.document_url(session, context_id);
  // `parse_uri` accepts only an address with a scheme, so a message from a document with an empty
  // or relative address is dropped.
  if (!document || !url || !boost::urls::parse_uri(*url)) return;
  if (setup_.on_page_message)
    setup_.on_page_message(
        label(), PageMessage{payload.substr(1), *url, document->opaque_origin, document_handle(session, *document)});
}

void ChromiumWebView::on_layer_event(const json::object& event, const std::string& session) {
  if (session != session_) return;  // only the top document speaks for the window
  const std::string type = text_of(event, "type");
  if (type == "close") return close_web_view();
  if (type == "drop") return report_drop(event);
  // A resize is raised like other events and then also goes on to the size check below.
  if (auto raised = shell_event_for(event); raised && observer_.raise && !page_closed_)
    observer_.raise(raised->name, raised->payload,
                    raised->to_window ? EventScope::to_window(entry_.label) : EventScope::to_label(entry_.label));
  if (type == "resize") {
    // Chromium has no minimum or maximum window size: the window is put back within them.
    const json::value* width = event.if_contains("width");
    const json::value* height = event.if_contains("height");
    if (!width || !height) return;
    if (auto wanted = size_within_limits(entry_, number_of(*width), number_of(*height)))
      apply_bounds(wanted->first, wanted->second, false);
  }
}

// Reads the dropped files' paths from the page's File objects, then raises the drop.
void ChromiumWebView::report_drop(const json::object& event) {
  // The page layer counts the dropped files; no drop carries more than a few thousand.
  constexpr std::int64_t most_files = 4096;
  // A missing or malformed count reads as -1 and becomes 0, and 10000 becomes 4096. With 0 there
  // are no steps, and the drop is raised at once without paths.
  const std::int64_t count = std::clamp<std::int64_t>(integer_of(event, "count"), 0, most_files);
  // Shared, because the replies fill it long after this function has returned.
  auto paths = std::make_shared<json::array>();
  const json::object position{{"x", event.contains("x") ? event.at("x") : json::value(0)},
                              {"y", event.contains("y") ? event.at("y") : json::value(0)}};
  std::vector<Step> steps;
  // One step for each file, run in turn, so the paths keep the order of the files.
  for (std::int64_t i = 0; i < count; ++i) {
    steps.emplace_back([this, i, paths](const std::function<void(Status<>)>& next) {
      // The result is not asked for by value: what is needed is the `objectId` of the File object,
      // from which `DOM.getFileInfo` gives the path.
      browser_.pipe().send(
          "Runtime.evaluate", {{"expression", "window.__NUVRO_DROPPED_FILES__(" + std::to_string(i) + ")"}}, session_,
          [this, paths, next](Result<json::object> file) {
            const std::string object_id = file ? text_of(object_of(*file, "result"), "objectId") : std::string();
            // A file that cannot be read is left out and the chain goes on, so the drop is still
            // raised with the other paths.
            if (object_id.empty()) return next(Done{});
            browser_.pipe().send("DOM.getFileInfo", {{"objectId", object_id}}, session_,
                                 [paths, next](Result<json::object> info) {
                                   if (info && !text_of(*info, "path").empty())
                                     paths->push_back(json::string(text_of(*info, "path")));
                                   next(Done{});
                                 });
          });
    });
  }
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  run_steps(std::move(steps), [weak, paths, position](const Status<>&) {
    auto self = weak.lock();
    if (!self || !self->observer_.raise) return;
    self->observer_.raise(event_names::drag_drop, json::object{{"paths", *paths}, {"position", position}},
                          EventScope::to_label(self->entry_.label));
  });
}

// Closes the page but not the window: a blank page takes its place.
void ChromiumWebView::close_web_view() {
  if (page_closed_) return;
  // Set before anything else, so a repeated close returns early and scripts or messages of the old
  // page are no longer passed on.
  page_closed_ = true;
  browser_.pipe().send("Fetch.disable", {}, session_);
  browser_.pipe().send("Page.navigate", {{"url", "about:blank"}}, session_);
  if (observer_.web_view_closed) observer_.web_view_closed(label());
}

// The page's renderer ended. It is reloaded once; a second crash soon after ends the run, rather
// than leaving a window that crashes over and over.
void ChromiumWebView::on_target_crashed(const std::string&, const std::string& status) {
  if (page_closed_ || gone_) return;
  const auto now = std::chrono::steady_clock::now();
  // Measured from the latest crash on a clock that does not jump. Crashes at 0 and 50 seconds end
  // the run; at 0 and 70 seconds the page is reloaded both times.
  const bool again = last_crash_ && now - *last_crash_ < std::chrono::minutes(1);
  // Recorded on both paths, so each crash starts a new minute.
  last_crash_ = now;
  const std::string what = "the page of window \"" + entry_.label + "\" crashed (" + status + ")";
  if (again) {
    if (observer_.fatal) observer_.fatal("nuvro: " + what + " again within a minute");
    return;
  }
  diagnostics_ << "nuvro: " << what << "; reloading it" << std::endl;
  browser_.pipe().send("Page.reload", {}, session_);
}

// The target has ended, whichever side caused it. The flag lets the observer hear of it once, and
// answers still on their way from the pool are dropped when they see it.
void ChromiumWebView::on_target_gone(const std::string&) {
  if (gone_) return;
  gone_ = true;
  // Also removes the routes of the child sessions, which name this object as their owner.
  browser_.disown(this);
  if (observer_.window_closed) observer_.window_closed(label());
}

}  // namespace nuvro::linux_platform
