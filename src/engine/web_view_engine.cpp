#include "engine/web_view_engine.hpp"

#include <algorithm>
#include <filesystem>

#include "base/steps.hpp"
#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "base/web_address.hpp"
#include "bridge/command_group_registry.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_channel.hpp"
#include "bridge/web_view_handle.hpp"
#include "config/shell_config.hpp"
#include "content/local_content.hpp"
#include "content/served_address.hpp"
#include "engine/gpu_fallback.hpp"
#include "engine/offline_page.hpp"

namespace nuvro {
namespace {


// The engine's own answer for a request, with `access_headers`, the headers every answer of its scheme carries.
SchemeResponse own_answer(const http::fields* access_headers, http::status status, std::string_view text) {
  SchemeResponse response = text_response(status, text);
  if (access_headers)
    for (const auto& header : *access_headers) response.headers.set(header.name_string(), header.value());
  return response;
}

}  // namespace

// A served scheme: its handler, and the headers every answer of it carries, which the engine's own
// answers (a request too large, an answer the runtime refused) carry too.
struct WebViewEngine::Scheme {
  std::string name;
  std::function<void(std::shared_ptr<WebViewHandle>, SchemeRequest, OneShot<SchemeResponse>)> serve;
  http::fields access_headers;
};

// The shell's handle on the web view or one of its documents. Scripts travel to the window's
// thread, where the engine, if it is still there, runs them in the document if that is still
// there; channel data goes straight to the web view's store.
class WebViewEngine::Handle final : public WebViewHandle {
 public:
  Handle(std::weak_ptr<WebViewEngine> engine, PostWork window_thread, std::shared_ptr<ChannelDataStore> store,
         std::string label, std::optional<DocumentId> document, std::size_t longest_script,
         std::size_t largest_response)
      : engine_(std::move(engine)),
        window_thread_(std::move(window_thread)),
        store_(std::move(store)),
        label_(std::move(label)),
        document_(document),
        longest_script_(longest_script),
        largest_response_(largest_response) {}

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }  // a web view fills its window
  bool alive() const override { return !engine_.expired(); }
  void run_script(std::string script) override {
    window_thread_([engine = engine_, document = document_, script = std::move(script)] {
      if (auto live = engine.lock()) live->run_script(document, script);
    });
  }
  std::size_t longest_script() const override { return longest_script_; }
  std::size_t largest_response() const override { return largest_response_; }
  Result<std::uint32_t> set_aside(std::string_view origin, ChannelBody body) override {
    return store_->put(document_.value_or(0), origin, std::move(body));
  }
  std::optional<ChannelBody> take_set_aside(std::string_view origin, std::uint32_t data_id) override {
    return store_->take(origin, data_id);
  }

 private:
  std::weak_ptr<WebViewEngine> engine_;
  PostWork window_thread_;
  std::shared_ptr<ChannelDataStore> store_;
  std::string label_;
  std::optional<DocumentId> document_;
  std::size_t longest_script_;
  std::size_t largest_response_;
};

const std::vector<std::string>& WebViewEngine::scheme_names() {
  static const std::vector<std::string> names = {std::string(local_scheme_name), std::string(ipc_scheme_name)};
  return names;
}

WebViewEngine::WebViewEngine(const WebViewServices& services, EngineThreads threads,
                             std::function<void(const std::string&)> fatal)
    : services_(services),
      threads_(std::move(threads)),
      fatal_(std::move(fatal)),
      channel_data_(std::make_shared<ChannelDataStore>(services.random)) {}

WebViewEngine::~WebViewEngine() = default;

Result<std::shared_ptr<WebViewEngine>, ShellError> WebViewEngine::create(const WebViewServices& services,
                                                                         const WindowEntry& entry,
                                                                         const WebViewEnvironment& environment,
                                                                         EngineThreads threads,
                                                                         std::function<void(const std::string&)> fatal) {
  std::shared_ptr<WebViewEngine> engine(new WebViewEngine(services, std::move(threads), std::move(fatal)));
  WebViewSettings& settings = engine->settings_;
  settings = web_view_settings_for(entry, environment.local_app_data, services.config.identifier);
  settings.data_folder = web_view_data_folder(entry, environment, services.config.identifier);
  engine->context_ = services.contexts.add(settings.data_folder, entry.label, environment.automation_variable);
  auto arguments = browser_arguments_for(settings);
  if (!arguments) return Failure{ShellError::creation_failed(arguments.error())};
  engine->browser_arguments_ = std::move(*arguments);
  if (environment.gpu_off)
    engine->browser_arguments_ += concat({engine->browser_arguments_.empty() ? "" : " ", gpu_off_argument});

  // The runtime keeps cookies, storage and cache here; it is made before the runtime starts.
  std::error_code made;
  std::filesystem::create_directories(path_of_utf8(settings.data_folder), made);
  if (made) return Failure{ShellError::runtime(settings.data_folder + ": " + made.message(), made)};

  const bool https = settings.https_scheme;
  const WindowUrl& start = settings.start_address;
  const std::string own_start =
      start.kind == WindowUrl::Kind::external ? start.text : concat({local_scheme_name, "://localhost/", start.text});
  const auto parsed_start = WebAddress::parse(own_start);
  engine->window_origin_ = parsed_start ? window_origin_for(*parsed_start, https)
                                        : served_origin(local_scheme_name, https);

  // The served schemes: the start page and local content under "bexil", the bridge under "ipc".
  auto local_content = std::make_shared<LocalContentScheme>(services.assets, engine->window_origin_);
  Scheme bexil{std::string(local_scheme_name),
               [local_content](const std::shared_ptr<WebViewHandle>&, const SchemeRequest& request,
                               OneShot<SchemeResponse> respond) {
                 std::move(respond).respond(local_content->respond_to(request));
               },
               {}};
  bexil.access_headers.set(http::field::access_control_allow_origin, engine->window_origin_);
  auto ipc = std::make_shared<IpcScheme>(services.router);
  Scheme bridge{std::string(ipc_scheme_name),
                [ipc](std::shared_ptr<WebViewHandle> document, SchemeRequest request, OneShot<SchemeResponse> respond) {
                  ipc->serve(std::move(document), std::move(request), std::move(respond));
                },
                {}};
  bridge.access_headers.set(http::field::access_control_allow_origin, "*");
  bridge.access_headers.set(http::field::access_control_expose_headers, "Bexil-Response");
  engine->schemes_ = std::make_shared<const std::vector<Scheme>>(std::vector<Scheme>{std::move(bexil), std::move(bridge)});

  // The script that defines window.ipc comes first; a web view fills its window, so both labels
  // are the entry's.
  engine->scripts_.push_back({ipc_channel_script(), true});
  const BridgeScripts bridge_scripts =
      bridge_scripts_for(entry.label, entry.label, https, services.config.security.freezePrototype,
                         services.invoke_script, services.groups.init_scripts(), {});
  engine->scripts_.insert(engine->scripts_.end(), bridge_scripts.begin(), bridge_scripts.end());

  // A start address under a served scheme's own form ("bexil://localhost/x") is navigated to in
  // its served form ("http://bexil.localhost/x").
  if (own_start != "about:blank") {
    engine->first_address_ = own_start;
    for (const std::string& name : scheme_names())
      if (own_start.starts_with(name + "://"))
        engine->first_address_ =
            concat({served_scheme(https), "://", name, ".", std::string_view(own_start).substr(name.size() + 3)});
  }
  return engine;
}

void WebViewEngine::resume_at(std::string_view address) {
  const auto url = WebAddress::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return;
  std::string_view own_host;
  if (url->scheme() == served_scheme(settings_.https_scheme) && scheme_of(url->host(), own_host)) return;
  first_address_ = url->href();
}

void WebViewEngine::attach(WebViewBackend& backend) {
  backend_ = &backend;
  longest_script_ = backend.longest_script();
  largest_response_ = backend.largest_response();
}

void WebViewEngine::detach() {
  backend_ = nullptr;
  top_.reset();
  documents_.clear();
  handles_.clear();
  web_view_handle_.reset();
  pending_.clear();
  channel_data_->clear();
}

void WebViewEngine::prepare(std::function<void(Status<ShellError>)> done) {
  // Each step asks the web view's backend, as long as the engine and its backend are there; an
  // engine that is gone tells nobody.
  using BackendCall = std::function<void(WebViewBackend&, WebViewBackend::Completion)>;
  const auto step = [weak = weak_from_this()](BackendCall call) -> Step<ShellError> {
    return [weak, call = std::move(call)](WebViewBackend::Completion next) {
      auto self = weak.lock();
      if (!self) return;
      if (!self->backend_) return next(Failure{ShellError::creation_failed("the web view is gone")});
      call(*self->backend_, std::move(next));
    };
  };
  std::vector<Step<ShellError>> additions;
  // The script that defines window.ipc first, then the served schemes, then the other scripts: all
  // asked for at once, in this order, since the runtime keeps the order they were asked in and each
  // answer is a round trip to the browser process.
  for (std::size_t index = 0; index < scripts_.size(); ++index) {
    additions.push_back(step([text = scripts_[index].text](WebViewBackend& backend, WebViewBackend::Completion next) {
      backend.add_script(text, std::move(next));
    }));
    if (index != 0) continue;
    std::vector<std::string> patterns;
    for (const Scheme& scheme : *schemes_)
      patterns.push_back(concat({served_scheme(settings_.https_scheme), "://", scheme.name, ".*"}));
    additions.push_back(step([patterns = std::move(patterns)](WebViewBackend& backend, WebViewBackend::Completion next) {
      backend.add_request_filters(patterns, std::move(next));
    }));
  }
  // The first navigation once every addition has been answered; the first failure ends it all.
  std::vector<Step<ShellError>> steps{[additions = std::move(additions)](WebViewBackend::Completion next) mutable {
    run_together(std::move(additions), std::move(next));
  }};
  if (!first_address_.empty())
    steps.push_back(step([address = first_address_](WebViewBackend& backend, WebViewBackend::Completion next) {
      backend.navigate(address, std::move(next));
    }));
  run_in_order(std::move(steps), std::move(done));
}

DocumentId WebViewEngine::document_started(bool top) {
  unresponsive_ = 0;  // whatever the page does ends a time it did not respond
  const DocumentId document = next_document_++;
  documents_.insert(document);
  if (top) {
    if (top_) document_ended(*top_);
    top_ = document;
  }
  return document;
}

std::size_t WebViewEngine::document_ended(DocumentId document) {
  documents_.erase(document);
  handles_.erase(document);
  request_origins_.erase(document);
  if (top_ == document) top_.reset();
  return channel_data_->drop_document(document);
}

std::shared_ptr<WebViewHandle> WebViewEngine::handle() {
  if (!web_view_handle_)
    web_view_handle_ = std::make_shared<Handle>(weak_from_this(), threads_.window_thread, channel_data_, label(),
                                                std::nullopt, longest_script_, largest_response_);
  return web_view_handle_;
}

std::shared_ptr<WebViewHandle> WebViewEngine::document_handle(DocumentId document) {
  if (auto known = handles_.find(document); known != handles_.end()) return known->second;
  auto made = std::make_shared<Handle>(weak_from_this(), threads_.window_thread, channel_data_, label(), document,
                                       longest_script_, largest_response_);
  // A document that is gone already gets a handle that runs nothing, and is not kept.
  if (documents_.contains(document)) handles_.emplace(document, made);
  return made;
}

void WebViewEngine::run_script(std::optional<DocumentId> document, const std::string& script) {
  const std::optional<DocumentId> target = document ? document : top_;
  if (!backend_ || !target || !documents_.contains(*target)) return;
  backend_->run_script(*target, script);
}

const WebViewEngine::Scheme* WebViewEngine::scheme_of(std::string_view host, std::string_view& own_host) const {
  for (const Scheme& scheme : *schemes_) {
    if (host.size() > scheme.name.size() && host.starts_with(scheme.name) && host[scheme.name.size()] == '.') {
      own_host = host.substr(scheme.name.size() + 1);
      return &scheme;
    }
  }
  return nullptr;
}

void WebViewEngine::request_received(RequestId id, std::string_view address, SchemeRequest request,
                                     std::optional<DocumentId> document) {
  if (!backend_) return;
  unresponsive_ = 0;
  // The address is read once: its scheme and host name the served scheme and the host of the
  // scheme's own form; its path is the request's.
  const auto url = WebAddress::parse(address);
  std::string_view own_host;
  const Scheme* scheme =
      url && url->scheme() == served_scheme(settings_.https_scheme) ? scheme_of(url->host(), own_host) : nullptr;
  if (!url || !scheme) {
    pending_.emplace(id, nullptr);
    return answer(id, own_answer(nullptr, http::status::internal_server_error,
                                  concat({"no custom scheme serves ", address})));
  }
  request.host = std::string(own_host);
  request.path = std::string(url->path());
  pending_.emplace(id, scheme);
  // The offline page with an address it was not sent: a page of the web put it there, and the
  // offline page would go to it from the shell's own origin.
  if (scheme->name == local_scheme_name && request.host == "localhost" && request.path == offline_page_key &&
      !url->query().empty() &&
      std::find(offline_addresses_.begin(), offline_addresses_.end(), url->href()) == offline_addresses_.end()) {
    SchemeResponse elsewhere = own_answer(&scheme->access_headers, http::status::found, "");
    elsewhere.headers.set(http::field::location, offline_page_key);
    return answer(id, std::move(elsewhere));
  }
  // What the browser says of the document's origin, where the runtime names the document.
  if (document && documents_.contains(*document))
    if (const auto origin = request.headers.find(http::field::origin); origin != request.headers.end())
      request_origins_[*document] = std::string(origin->value());

  // Served on a background thread; the answer comes back to this thread, once. A request whose
  // runtime does not say which document made it counts as the top document's, so that what it
  // leaves (listeners, channel data) goes with that document.
  const std::optional<DocumentId> source = document ? document : top_;
  std::shared_ptr<WebViewHandle> from = source ? document_handle(*source) : handle();
  OneShot<SchemeResponse> respond(
      [weak = weak_from_this(), window_thread = threads_.window_thread, id](SchemeResponse response) {
        window_thread([weak, id, response = std::move(response)]() mutable {
          if (auto self = weak.lock()) self->answer(id, std::move(response));
        });
      });
  threads_.background([schemes = schemes_, scheme, from = std::move(from), request = std::move(request),
                       respond = std::move(respond)]() mutable {
    scheme->serve(std::move(from), std::move(request), std::move(respond));
  });
}

void WebViewEngine::request_too_large(RequestId id, std::string_view address) {
  if (!backend_) return;
  const auto url = WebAddress::parse(address);
  std::string_view own_host;
  const Scheme* scheme = url ? scheme_of(url->host(), own_host) : nullptr;
  pending_.emplace(id, scheme);
  answer(id, own_answer(scheme ? &scheme->access_headers : nullptr, http::status::payload_too_large,
                        "request too large for the web view"));
}

void WebViewEngine::answer(RequestId id, SchemeResponse response) {
  const auto pending = pending_.find(id);
  if (pending == pending_.end() || !backend_) return;  // gone with its web view
  const Scheme* scheme = pending->second;
  pending_.erase(pending);
  auto answered = backend_->answer_request(id, std::move(response));
  if (answered) return;
  // The runtime did not take the answer: the request is answered with why.
  (void)backend_->answer_request(
      id, own_answer(scheme ? &scheme->access_headers : nullptr, http::status::internal_server_error, answered.error()));
}

void WebViewEngine::message_received(DocumentId document, PageMessage message) {
  if (!backend_) return;
  unresponsive_ = 0;
  if (!message.origin && document != top_) {
    // A frame's address tells nothing of a sandbox or of what made it: without the browser's word,
    // it is no origin at all.
    const auto known = request_origins_.find(document);
    message.origin = known != request_origins_.end() ? known->second : "null";
  }
  handle_page_message(services_.router, document_handle(document), message);
}

std::optional<std::string> WebViewEngine::navigation_failed(std::string_view address, NetworkFailure failure) {
  const auto url = WebAddress::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  // What the web view serves itself never fails so; were it to, no page of its own would show.
  std::string_view own_host;
  if (url->scheme() == served_scheme(settings_.https_scheme) && scheme_of(url->host(), own_host)) return std::nullopt;
  // A user name and password in the address are neither shown nor logged; an address too long
  // for the offline page's own to carry is not tried again from it.
  const std::string shown = url->without_credentials().href();
  const std::string origin = served_origin(local_scheme_name, settings_.https_scheme);
  std::string offline = offline_page_address(origin, shown, failure);
  const bool too_long = offline.size() > longest_navigable_address;
  if (too_long) offline = offline_page_address(origin, "", failure);
  // Kept for the requests that load it; a few, for a page that fails again while another waits.
  constexpr std::size_t most_kept = 8;
  if (const auto parsed = WebAddress::parse(offline)) offline_addresses_.push_back(parsed->href());
  if (offline_addresses_.size() > most_kept) offline_addresses_.pop_front();
  services_.diagnostics.log_line(concat({"nuvro: window \"", label(), "\" could not reach ", quoted_for_log(shown), " (",
                                         failure_words(failure), "); showing the offline page",
                                         too_long ? ", which cannot try an address this long again" : ""}));
  return offline;
}

void WebViewEngine::page_crashed(std::string_view reason) {
  const std::string what =
      concat({"the page of window \"", label(), "\" crashed", reason.empty() ? "" : concat({" (", reason, ")"})});
  if (crashes_.again()) {
    if (fatal_) fatal_("nuvro: " + what + " again within a minute");
    return;
  }
  services_.diagnostics.write_line("nuvro: " + what + "; reloading it");
  if (backend_) backend_->reload();
}

void WebViewEngine::page_unresponsive() {
  if (!backend_ || asking_) return;
  const std::string page = concat({"the page of window \"", label(), "\""});
  if (unresponsive_++ == 0) services_.diagnostics.write_line("nuvro: " + page + " stopped responding");
  if (unresponsive_ < unresponsive_reports) return;
  unresponsive_ = 0;
  if (!reloaded_unresponsive_) {
    reloaded_unresponsive_ = true;
    services_.diagnostics.write_line("nuvro: " + page + " still does not respond; reloading it");
    return backend_->reload();
  }
  asking_ = true;
  backend_->ask_wait_or_reload([weak = weak_from_this(), page](bool reload) {
    auto self = weak.lock();
    if (!self) return;
    self->asking_ = false;
    self->services_.diagnostics.write_line("nuvro: " + page + " still does not respond; " +
                                           (reload ? "the user reloads it" : "the user waits"));
    if (reload && self->backend_) self->backend_->reload();
  });
}

}  // namespace nuvro
