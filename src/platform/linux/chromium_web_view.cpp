#include "platform/linux/chromium_web_view.hpp"

#include <algorithm>
#include <cmath>

#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

#include "bridge/page_scripts.hpp"
#include "platform/linux/base64.hpp"
#include "platform/linux/layer_scripts.hpp"
#include "shell/window_placement.hpp"
#include "shell/event_names.hpp"

namespace nuvro::linux_platform {
namespace json = boost::json;
namespace asio = boost::asio;

namespace {

constexpr std::string_view page_binding = "__NUVRO_PAGE_BINDING__";
constexpr std::string_view layer_binding = "__NUVRO_LAYER_BINDING__";

std::string text_of(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->get_string()) : std::string();
}
const json::object& object_of(const json::object& object, std::string_view key) {
  static const json::object empty;
  const json::value* value = object.if_contains(key);
  return value && value->is_object() ? value->as_object() : empty;
}
double number_of(const json::value& value) {
  if (value.is_double()) return value.get_double();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  return 0;
}
std::int64_t integer_of(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  return value ? static_cast<std::int64_t>(number_of(*value)) : -1;
}

}  // namespace

ChromiumWebView::ChromiumWebView(asio::io_context& io, asio::thread_pool& pool, ChromiumBrowser& browser,
                                 WindowEntry entry, WebViewSetup setup, std::string download_folder,
                                 WebViewObserver observer)
    : io_(io),
      pool_(pool),
      browser_(browser),
      entry_(std::move(entry)),
      setup_(std::move(setup)),
      download_folder_(std::move(download_folder)),
      observer_(std::move(observer)) {
  for (const auto& [name, handler] : setup_.schemes) scheme_names_.push_back(name);
  layer_script_ =
      fill_placeholder(scripts::host_page_js, "__TEMPLATE_drag_and_drop__", json_text(setup_.settings.drag_and_drop));
  layer_script_ = fill_placeholder(layer_script_, "__TEMPLATE_zoom_hotkeys__", json_text(setup_.settings.zoom_hotkeys));
}

ChromiumWebView::~ChromiumWebView() { browser_.disown(this); }

ChromiumWebView::Step ChromiumWebView::command(std::string method, json::object params, std::string session) {
  return [browser = &browser_, method = std::move(method), params = std::move(params),
          session = std::move(session)](std::function<void(Status<>)> next) {
    browser->pipe().send(method, params, session, [method, next](Result<json::object> reply) {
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

void advance(const std::shared_ptr<StepChain>& chain, Status<> previous) {
  if (!previous || chain->next == chain->steps.size()) return chain->done(std::move(previous));
  auto& step = chain->steps[chain->next++];
  step([chain](Status<> result) { advance(chain, std::move(result)); });
}

}  // namespace

void ChromiumWebView::run_steps(std::vector<Step> steps, std::function<void(Status<>)> done) {
  advance(std::make_shared<StepChain>(StepChain{std::move(steps), 0, std::move(done)}), Done{});
}

std::vector<ChromiumWebView::Step> ChromiumWebView::session_steps(const std::string& session) {
  std::vector<Step> steps = {
      command("Page.enable", {}, session),
      // Frames that committed before this session existed are known only from the frame tree.
      [this, session](std::function<void(Status<>)> next) {
        std::weak_ptr<ChromiumWebView> weak = weak_from_this();
        browser_.pipe().send("Page.getFrameTree", {}, session, [weak, session, next](Result<json::object> tree) {
          if (auto self = weak.lock(); self && tree) self->record_frames(session, object_of(*tree, "frameTree"));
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
  json::array patterns;
  for (const std::string& name : scheme_names_)
    patterns.push_back(
        json::object{{"urlPattern", std::string(served_scheme(setup_.settings.https_scheme)) + "://" + name + ".*"},
                     {"requestStage", "Request"}});
  steps.push_back(command("Fetch.enable", {{"patterns", std::move(patterns)}}, session));
  steps.push_back(command("Target.setAutoAttach",
                          {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session));
  if (setup_.settings.user_agent)
    steps.push_back(command("Emulation.setUserAgentOverride", {{"userAgent", *setup_.settings.user_agent}}, session));
  if (setup_.settings.scripts_disabled)
    steps.push_back(command("Emulation.setScriptExecutionDisabled", {{"value", true}}, session));
  return steps;
}

void ChromiumWebView::attach(const std::string& target_id, std::function<void(Status<>)> done) {
  target_id_ = target_id;
  browser_.own_target(target_id_, this);
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  browser_.pipe().send("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, {},
                       [weak, done](Result<json::object> reply) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (!reply) return done(Failure{"Target.attachToTarget: " + reply.error()});
                         self->session_ = text_of(*reply, "sessionId");
                         self->browser_.route(self->session_, self.get());
                         done(Done{});
                       });
}

void ChromiumWebView::open(bool first_window, std::function<void(Status<ShellError>)> done) {
  auto fail = [done](const std::string& error) {
    done(Failure{ShellError::runtime("failed to create webview: " + error)});
  };
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  auto after_attach = [weak, fail, done](Status<> attached) {
    auto self = weak.lock();
    if (!self) return;
    if (!attached) return fail(attached.error());
    std::vector<Step> steps = self->session_steps(self->session_);
    steps.push_back(
        self->command("Browser.setDownloadBehavior",
                      {{"behavior", "allow"}, {"downloadPath", self->download_folder_}, {"eventsEnabled", true}}, {}));
    steps.push_back([self](std::function<void(Status<>)> next) { self->place_window(next); });
    if (!self->setup_.first_address.empty())
      steps.push_back(self->command("Page.navigate", {{"url", self->setup_.first_address}}, self->session_));
    self->run_steps(std::move(steps), [fail, done](Status<> prepared) {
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
    browser_.pipe().send("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {},
                         [with_target](Result<json::object> reply) {
                           if (!reply) return with_target(Failure{"Target.createTarget: " + reply.error()});
                           with_target(text_of(*reply, "targetId"));
                         });
  }
}

void ChromiumWebView::place_window(std::function<void(Status<>)> done) {
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  const std::string metrics =
      "[outerWidth, outerHeight, innerWidth, innerHeight, devicePixelRatio, screen.availLeft, screen.availTop,"
      " screen.availWidth, screen.availHeight, screen.width, screen.height]";
  browser_.pipe().send(
      "Runtime.evaluate", {{"expression", metrics}, {"returnByValue", true}}, session_,
      [weak, done](Result<json::object> reply) {
        auto self = weak.lock();
        if (!self) return;
        const json::value* array = reply ? object_of(*reply, "result").if_contains("value") : nullptr;
        if (!array || !array->is_array() || array->as_array().size() != 11)
          return done(Failure{std::string("could not read the screen's size")});
        std::vector<double> m;
        for (const json::value& v : array->as_array()) m.push_back(number_of(v));
        const double scale = m[4] > 0 ? m[4] : 1;
        // The frame around the page; a window that is not mapped yet reports no outer size.
        self->frame_width_ = m[0] > m[2] ? m[0] - m[2] : 0;
        self->frame_height_ = m[1] > m[3] ? m[1] - m[3] : 0;
        const Monitor monitor{{0, 0, std::llround(m[9] * scale), std::llround(m[10] * scale)},
                              {std::llround(m[5] * scale), std::llround(m[6] * scale), std::llround(m[7] * scale),
                               std::llround(m[8] * scale)},
                              scale};
        const FrameInsets frame{std::llround(self->frame_width_ * scale / 2),
                                std::llround(self->frame_width_ * scale / 2),
                                std::llround(self->frame_height_ * scale)};
        std::optional<std::pair<double, double>> position;
        if (auto centred = centred_position(self->entry_, std::span(&monitor, 1), frame))
          position = std::pair{centred->x, centred->y};
        else if (self->entry_.x && self->entry_.y)
          position = std::pair{*self->entry_.x, *self->entry_.y};

        self->browser_.pipe().send(
            "Browser.getWindowForTarget", {{"targetId", self->target_id_}}, {},
            [weak, done, position](Result<json::object> window) {
              auto self = weak.lock();
              if (!self) return;
              if (!window) return done(Failure{"Browser.getWindowForTarget: " + window.error()});
              self->window_id_ = static_cast<int>(integer_of(*window, "windowId"));
              self->apply_bounds(self->entry_.width, self->entry_.height, position);
              if (self->entry_.maximized || self->entry_.fullscreen)
                self->browser_.pipe().send(
                    "Browser.setWindowBounds",
                    {{"windowId", *self->window_id_},
                     {"bounds", {{"windowState", self->entry_.fullscreen ? "fullscreen" : "maximized"}}}});
              done(Done{});
            });
      });
}

void ChromiumWebView::apply_bounds(double inner_width, double inner_height,
                                   std::optional<std::pair<double, double>> position) {
  if (!window_id_) return;
  json::object bounds{{"width", std::lround(inner_width + frame_width_)},
                      {"height", std::lround(inner_height + frame_height_)}};
  if (position) {
    bounds["left"] = std::lround(position->first);
    bounds["top"] = std::lround(position->second);
  }
  browser_.pipe().send("Browser.setWindowBounds", {{"windowId", *window_id_}, {"bounds", std::move(bounds)}});
}

namespace {

// Posts each script to the loop's thread, where the web view, if it still exists, runs it.
class ChromiumWebViewHandle final : public WebViewHandle {
 public:
  ChromiumWebViewHandle(asio::io_context& io, std::weak_ptr<ChromiumWebView> web_view, std::string label)
      : io_(io), web_view_(std::move(web_view)), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void run_script(std::string script) override {
    asio::post(io_, [web_view = web_view_, script = std::move(script)] {
      if (auto self = web_view.lock()) self->run_script_now(script);
    });
  }

 private:
  asio::io_context& io_;
  std::weak_ptr<ChromiumWebView> web_view_;
  std::string label_;
};

}  // namespace

std::shared_ptr<WebViewHandle> ChromiumWebView::handle() {
  return std::make_shared<ChromiumWebViewHandle>(io_, weak_from_this(), entry_.label);
}

void ChromiumWebView::run_script_now(const std::string& script) { evaluate(script); }

void ChromiumWebView::evaluate(const std::string& script) {
  if (page_closed_ || gone_) return;
  browser_.pipe().send("Runtime.evaluate", {{"expression", script}}, session_);
}

void ChromiumWebView::on_session_event(std::string_view method, const json::object& params,
                                       const std::string& session) {
  if (method == "Fetch.requestPaused") return on_request_paused(params, session);
  if (method == "Runtime.bindingCalled") return on_binding_called(params, session);
  if (method == "Runtime.executionContextCreated") {
    const json::object& context = object_of(params, "context");
    context_frames_[{session, integer_of(context, "id")}] = text_of(object_of(context, "auxData"), "frameId");
  } else if (method == "Runtime.executionContextDestroyed") {
    context_frames_.erase({session, integer_of(params, "executionContextId")});
  } else if (method == "Runtime.executionContextsCleared") {
    std::erase_if(context_frames_, [&](const auto& entry) { return entry.first.first == session; });
  } else if (method == "Page.frameNavigated") {
    const json::object& frame = object_of(params, "frame");
    const std::string url = text_of(frame, "url") + text_of(frame, "urlFragment");
    frame_urls_[session][text_of(frame, "id")] = url;
    if (session == session_ && text_of(frame, "parentId").empty() && setup_.on_page_load)
      setup_.on_page_load(label(), PageLoad::started, url);
  } else if (method == "Page.navigatedWithinDocument") {
    frame_urls_[session][text_of(params, "frameId")] = text_of(params, "url");
  } else if (method == "Page.loadEventFired") {
    if (session == session_ && setup_.on_page_load)
      setup_.on_page_load(label(), PageLoad::finished, frame_urls_[session][target_id_]);
  } else if (method == "Target.attachedToTarget") {
    on_child_attached(params);
  } else if (method == "Target.detachedFromTarget") {
    const std::string child = text_of(params, "sessionId");
    if (child_sessions_.erase(child)) {
      browser_.unroute(child);
      frame_urls_.erase(child);
      std::erase_if(context_frames_, [&](const auto& entry) { return entry.first.first == child; });
    }
  }
}

void ChromiumWebView::on_child_attached(const json::object& params) {
  const std::string child = text_of(params, "sessionId");
  const std::string type = text_of(object_of(params, "targetInfo"), "type");
  child_sessions_.insert(child);
  browser_.route(child, this);
  std::vector<Step> steps;
  if (type == "iframe") steps = session_steps(child);
  steps.push_back(command("Runtime.runIfWaitingForDebugger", {}, child));
  run_steps(std::move(steps), [](Status<>) {});
}

void ChromiumWebView::record_frames(const std::string& session, const json::object& tree) {
  const json::object& frame = object_of(tree, "frame");
  const std::string id = text_of(frame, "id");
  if (!id.empty() && !frame_urls_[session].contains(id))
    frame_urls_[session][id] = text_of(frame, "url") + text_of(frame, "urlFragment");
  if (const json::value* children = tree.if_contains("childFrames"); children && children->is_array())
    for (const json::value& child : children->as_array())
      if (child.is_object()) record_frames(session, child.as_object());
}

std::optional<std::string> ChromiumWebView::document_url(const std::string& session, std::int64_t context_id) const {
  const auto frame = context_frames_.find({session, context_id});
  if (frame == context_frames_.end()) return std::nullopt;
  const auto frames = frame_urls_.find(session);
  if (frames == frame_urls_.end()) return std::nullopt;
  const auto url = frames->second.find(frame->second);
  if (url == frames->second.end()) return std::nullopt;
  return url->second;
}

void ChromiumWebView::on_request_paused(const json::object& params, const std::string& session) {
  const std::string request_id = text_of(params, "requestId");
  const json::object& request = object_of(params, "request");
  const auto own = own_form_address(text_of(request, "url"), scheme_names_, setup_.settings.https_scheme);
  const auto handler = std::find_if(setup_.schemes.begin(), setup_.schemes.end(),
                                    [&](const auto& scheme) { return own && scheme.first == own->scheme; });
  if (page_closed_ || handler == setup_.schemes.end()) {
    browser_.pipe().send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}}, session);
    return;
  }

  SchemeRequest scheme_request;
  scheme_request.method = text_of(request, "method");
  scheme_request.url = own->url;
  for (const auto& header : object_of(request, "headers"))
    if (header.value().is_string()) scheme_request.headers.insert(header.key(), header.value().get_string());
  if (const json::value* entries = request.if_contains("postDataEntries"); entries && entries->is_array()) {
    for (const json::value& entry : entries->as_array())
      if (entry.is_object())
        if (auto bytes = base64_decode(text_of(entry.as_object(), "bytes")))
          scheme_request.body.insert(scheme_request.body.end(), bytes->begin(), bytes->end());
  } else if (const json::value* data = request.if_contains("postData"); data && data->is_string()) {
    scheme_request.body.assign(data->get_string().begin(), data->get_string().end());
  }

  // The answer may come from any thread; it is carried back to this one and sent once.
  Responder responder([weak = weak_from_this(), &io = io_, session, request_id](SchemeResponse response) {
    asio::post(io, [weak, session, request_id, response = std::move(response)] {
      auto self = weak.lock();
      if (!self || self->gone_) return;
      json::array headers;
      for (const auto& field : response.headers)
        headers.push_back(json::object{{"name", field.name_string()}, {"value", field.value()}});
      self->browser_.pipe().send("Fetch.fulfillRequest",
                                 {{"requestId", request_id},
                                  {"responseCode", static_cast<int>(response.status)},
                                  {"responseHeaders", std::move(headers)},
                                  {"body", base64_encode(response.body)}},
                                 session);
    });
  });
  asio::post(pool_, [serve = handler->second, label = entry_.label, request = std::move(scheme_request),
                     responder = std::move(responder)]() mutable { serve(label, request, std::move(responder)); });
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
  if (name != page_binding || page_closed_ || payload.empty() || payload.front() != 's') return;
  const auto url = document_url(session, integer_of(params, "executionContextId"));
  if (!url || !boost::urls::parse_uri(*url)) return;  // only messages from a known document
  if (setup_.on_page_message) setup_.on_page_message(label(), PageMessage{payload.substr(1), *url});
}

void ChromiumWebView::on_layer_event(const json::object& event, const std::string& session) {
  const std::string type = text_of(event, "type");
  if (session != session_) return;  // only the top document speaks for the window
  const auto raise = [&](std::string_view name, const json::value& payload, const EventScope& scope) {
    if (observer_.raise && !page_closed_) observer_.raise(name, payload, scope);
  };
  const auto to_window = EventScope::to_window(entry_.label);
  const auto to_label = EventScope::to_label(entry_.label);
  const auto number = [&](std::string_view key) {
    const json::value* value = event.if_contains(key);
    return value ? number_of(*value) : 0.0;
  };
  const json::object position{{"x", number("x")}, {"y", number("y")}};
  if (type == "close") {
    close_web_view();
  } else if (type == "focus" || type == "blur") {
    raise(type == "focus" ? event_names::focus : event_names::blur, nullptr, to_window);
  } else if (type == "theme") {
    raise(event_names::theme_changed, json::string(text_of(event, "theme")), to_window);
  } else if (type == "scale") {
    const double scale = number("scale");
    raise(event_names::scale_change,
          json::object{
              {"scaleFactor", scale},
              {"size",
               {{"width", std::lround(number("width") * scale)}, {"height", std::lround(number("height") * scale)}}}},
          to_window);
  } else if (type == "drag-enter") {
    // Browsers reveal the files of a drag only when they are dropped.
    raise(event_names::drag_enter, json::object{{"paths", json::array{}}, {"position", position}}, to_label);
  } else if (type == "drag-over") {
    raise(event_names::drag_over, json::object{{"position", position}}, to_label);
  } else if (type == "drag-leave") {
    raise(event_names::drag_leave, nullptr, to_label);
  } else if (type == "drop") {
    report_drop(event);
  } else if (type == "resize") {
    const double scale = number("scale") > 0 ? number("scale") : 1;
    raise(event_names::resize,
          json::object{{"width", std::lround(number("width") * scale)},
                       {"height", std::lround(number("height") * scale)}},
          to_window);
    // Chromium has no minimum or maximum window size: the window is put back within them.
    const json::value* w = event.if_contains("width");
    const json::value* h = event.if_contains("height");
    if (!w || !h) return;
    double width = number_of(*w), height = number_of(*h);
    const double wanted_width = std::clamp(width, entry_.minWidth.value_or(0), entry_.maxWidth.value_or(1e9));
    const double wanted_height = std::clamp(height, entry_.minHeight.value_or(0), entry_.maxHeight.value_or(1e9));
    if (wanted_width != width || wanted_height != height) apply_bounds(wanted_width, wanted_height, std::nullopt);
  }
}

// Reads the dropped files' paths from the page's File objects, then raises the drop.
void ChromiumWebView::report_drop(const json::object& event) {
  const json::value* count_value = event.if_contains("count");
  const std::int64_t count = count_value ? static_cast<std::int64_t>(number_of(*count_value)) : 0;
  auto paths = std::make_shared<json::array>();
  const json::object position{{"x", event.contains("x") ? event.at("x") : json::value(0)},
                              {"y", event.contains("y") ? event.at("y") : json::value(0)}};
  std::vector<Step> steps;
  for (std::int64_t i = 0; i < count; ++i) {
    steps.push_back([this, i, paths](std::function<void(Status<>)> next) {
      browser_.pipe().send(
          "Runtime.evaluate", {{"expression", "window.__NUVRO_DROPPED_FILES__(" + std::to_string(i) + ")"}}, session_,
          [this, paths, next](Result<json::object> file) {
            const std::string object_id = file ? text_of(object_of(*file, "result"), "objectId") : std::string();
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
  run_steps(std::move(steps), [weak, paths, position](Status<>) {
    auto self = weak.lock();
    if (!self || !self->observer_.raise) return;
    self->observer_.raise(event_names::drag_drop, json::object{{"paths", *paths}, {"position", position}},
                          EventScope::to_label(self->entry_.label));
  });
}

void ChromiumWebView::close_web_view() {
  if (page_closed_) return;
  page_closed_ = true;
  browser_.pipe().send("Fetch.disable", {}, session_);
  browser_.pipe().send("Page.navigate", {{"url", "about:blank"}}, session_);
  if (observer_.web_view_closed) observer_.web_view_closed(label());
}

void ChromiumWebView::on_target_gone(const std::string&) {
  if (gone_) return;
  gone_ = true;
  browser_.disown(this);
  if (observer_.window_closed) observer_.window_closed(label());
}

}  // namespace nuvro::linux_platform
