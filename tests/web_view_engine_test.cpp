#include "engine/web_view_engine.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>

#include "base/web_address.hpp"
#include "bridge/page_events.hpp"
#include "bridge/web_view_handle.hpp"
#include "bridge/window_events.hpp"
#include "engine/browser_ends.hpp"
#include "engine/web_view_environment.hpp"
#include "support/fake_shell.hpp"
#include "support/recording_backend.hpp"

namespace nuvro {
namespace {

struct EngineRun {
  std::unique_ptr<testing::TestShell> shell;
  std::filesystem::path home = std::filesystem::temp_directory_path() / ("nuvro-engine-" + std::to_string(getpid()));
  std::deque<Task> window_thread, background;
  std::vector<std::string> fatal;
  testing::RecordingBackend backend;
  std::shared_ptr<WebViewEngine> engine;

  explicit EngineRun(const WindowEntry& entry = shell_entry(), GrantSet grants = {})
      : shell(testing::make_test_shell(std::move(grants))) {
    auto made = WebViewEngine::create(
        shell->manager->window_services().web_views, entry, WebViewEnvironment{home.string(), std::nullopt, std::nullopt},
        EngineThreads{[this](Task work) { window_thread.push_back(std::move(work)); },
                      [this](Task work) { background.push_back(std::move(work)); }},
        [this](const std::string& message) { fatal.push_back(message); });
    EXPECT_TRUE(made) << made.error().description();
    engine = std::move(*made);
    engine->attach(backend);
  }
  ~EngineRun() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  static WindowEntry shell_entry() { return build_shell_config(nullptr)->config.windows.front(); }

  // Runs what is queued on both threads until nothing is left.
  void settle() {
    // Work on one queue may add to the other, as a request served in the background queues its
    // answer for the window. Both are therefore looked at again until both are empty.
    while (!window_thread.empty() || !background.empty()) {
      for (auto* queue : {&background, &window_thread}) {
        while (!queue->empty()) {
          Task work = std::move(queue->front());
          // The task leaves the queue before it runs, so work that it queues is added behind it
          // and the task itself cannot run twice.
          queue->pop_front();
          work();
        }
      }
    }
  }
  SchemeRequest post(std::initializer_list<std::pair<const char*, const char*>> headers) {
    SchemeRequest request;
    request.method = "POST";
    for (const auto& [name, value] : headers) request.headers.set(name, value);
    return request;
  }
};

TEST(WebViewEngine, PreparesScriptsSchemesAndTheFirstNavigationInOrder) {
  EngineRun run;
  std::optional<Status<ShellError>> prepared;
  run.engine->prepare([&](Status<ShellError> done) { prepared = std::move(done); });
  // Two conditions: the callback has been called, without any settle(), and what it brought is a
  // success.
  ASSERT_TRUE(prepared && *prepared);
  // The order matters because a page loads with what is in place when navigation begins: the
  // script and the filters have to be registered before it. Calls between the filters and the
  // navigation are left open.
  ASSERT_GE(run.backend.calls.size(), 4u);
  EXPECT_EQ(run.backend.calls[0], "script");
  EXPECT_EQ(run.backend.calls[1], "filter http://bexil.*");
  EXPECT_EQ(run.backend.calls[2], "filter http://ipc.*");
  EXPECT_EQ(run.backend.calls.back(), "navigate https://app.nuvro.com/");
  // The script has to contain the runtime's own way of posting messages, on which the message
  // channel depends.
  EXPECT_NE(run.backend.scripts.front().find("window.chrome.webview.postMessage"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(run.home / "com.nuvro.desktop")) << "the data folder is made";
}

// A preparation whose additions the backend holds until the test answers them.
struct HeldPreparation {
  HeldPreparation() {
    run.backend.hold_additions = true;
    run.engine->prepare([this](Status<ShellError> done) {
      ++heard;
      prepared = std::move(done);
    });
  }
  EngineRun run;
  int heard = 0;
  std::optional<Status<ShellError>> prepared;
};

// Each answer is a round trip to the browser process: the additions are all asked for before any
// is answered, and the first navigation waits for the last answer, in whatever order they come.
TEST(WebViewEngine, AdditionsAreAskedForAtOnceAndTheFirstNavigationWaitsForEveryAnswer) {
  HeldPreparation preparation;
  EngineRun& run = preparation.run;
  const auto navigated = [&] { return run.backend.calls.back().starts_with("navigate"); };
  ASSERT_GE(run.backend.held.size(), 3u);
  EXPECT_EQ(run.backend.held.size(), run.backend.scripts.size() + 1) << "every script and the filters asked for";
  EXPECT_EQ(run.backend.calls[0], "script");
  EXPECT_EQ(run.backend.calls[1], "filter http://bexil.*");
  for (std::size_t last = run.backend.held.size() - 1; last > 0; --last) run.backend.held[last](Done{});
  run.backend.held[1](Done{});  // an answer given twice counts once
  EXPECT_FALSE(navigated());
  EXPECT_FALSE(preparation.prepared);
  run.backend.held[0](Done{});
  EXPECT_TRUE(navigated());
  ASSERT_TRUE(preparation.prepared && *preparation.prepared);
  EXPECT_EQ(preparation.heard, 1);
}

TEST(WebViewEngine, TheFirstFailedAdditionFailsThePreparationOnceAndNothingIsNavigated) {
  HeldPreparation preparation;
  EngineRun& run = preparation.run;
  auto& held = run.backend.held;
  ASSERT_GE(held.size(), 3u);
  held[0](Done{});
  held[1](Failure{ShellError::runtime("the filters were refused")});
  ASSERT_TRUE(preparation.prepared);
  ASSERT_FALSE(*preparation.prepared);
  EXPECT_EQ(preparation.prepared->error().description(), ShellError::runtime("the filters were refused").description());
  // Later answers, another failure and the same answer twice change nothing.
  held[1](Done{});
  held[2](Failure{ShellError::runtime("a script was refused")});
  for (std::size_t rest = 3; rest < held.size(); ++rest) held[rest](Done{});
  held[0](Done{});
  EXPECT_EQ(preparation.heard, 1);
  EXPECT_FALSE(run.backend.calls.back().starts_with("navigate"));
}

// A top-level navigation that failed for a network reason goes to the offline page, which reads
// why and where from its address; addresses that are no web address, or that the web view serves
// itself, are left to the runtime.
TEST(WebViewEngine, AFailedNavigationGoesToTheOfflinePageThatSaysWhyAndWhere) {
  EngineRun run;
  const struct {
    std::string address;
    NetworkFailure failure;
    std::optional<std::string> page;
  } cases[] = {
      {"https://app.nuvro.com/", NetworkFailure::connection_refused,
       "http://bexil.localhost/offline.html?reason=connection-refused&address=https%3A%2F%2Fapp.nuvro.com%2F"},
      // The address as browsers write it, every byte that could end or split the query encoded.
      {"HTTPS://App.Nuvro.com/chat/4?x=1&y=a+b#end", NetworkFailure::name_not_found,
       "http://bexil.localhost/offline.html?reason=name-not-found&address="
       "https%3A%2F%2Fapp.nuvro.com%2Fchat%2F4%3Fx%3D1%26y%3Da%2Bb%23end"},
      {"http://other.example:8080/", NetworkFailure::offline,
       "http://bexil.localhost/offline.html?reason=offline&address=http%3A%2F%2Fother.example%3A8080%2F"},
      {"https://app.nuvro.com/", NetworkFailure::timed_out,
       "http://bexil.localhost/offline.html?reason=timed-out&address=https%3A%2F%2Fapp.nuvro.com%2F"},
      {"https://app.nuvro.com/", NetworkFailure::certificate,
       "http://bexil.localhost/offline.html?reason=certificate&address=https%3A%2F%2Fapp.nuvro.com%2F"},
      {"https://app.nuvro.com/", NetworkFailure::unreachable,
       "http://bexil.localhost/offline.html?reason=unreachable&address=https%3A%2F%2Fapp.nuvro.com%2F"},
      {"https://app.nuvro.com/", NetworkFailure::certificate_expired,
       "http://bexil.localhost/offline.html?reason=certificate-expired&address=https%3A%2F%2Fapp.nuvro.com%2F"},
      {"https://app.nuvro.com/", NetworkFailure::sign_in_required,
       "http://bexil.localhost/offline.html?reason=sign-in-required&address=https%3A%2F%2Fapp.nuvro.com%2F"},
      {"https://app.nuvro.com/", NetworkFailure::something_went_wrong,
       "http://bexil.localhost/offline.html?reason=something-went-wrong&address=https%3A%2F%2Fapp.nuvro.com%2F"},
      // A user name and password are neither in the page's address nor in the log.
      {"https://ann:s3cret@app.nuvro.com/inbox", NetworkFailure::offline,
       "http://bexil.localhost/offline.html?reason=offline&address=https%3A%2F%2Fapp.nuvro.com%2Finbox"},
      // An address so long that the offline page's own would pass the browser's limit: the page
      // says why, and tries nothing.
      {"https://app.nuvro.com/?q=" + std::string(700'000, '%'), NetworkFailure::offline,
       "http://bexil.localhost/offline.html?reason=offline"},
      {"https://app.nuvro.com/?q=" + std::string(600'000, 'q'), NetworkFailure::offline,
       "http://bexil.localhost/offline.html?reason=offline&address=https%3A%2F%2Fapp.nuvro.com%2F%3Fq%3D" +
           std::string(600'000, 'q')},
      {"http://bexil.localhost/offline.html?reason=offline", NetworkFailure::offline, std::nullopt},
      {"http://ipc.localhost/plugin%3Aapp%7Cversion", NetworkFailure::unreachable, std::nullopt},
      {"ftp://files.example/", NetworkFailure::unreachable, std::nullopt},
      {"not an address", NetworkFailure::unreachable, std::nullopt},
  };
  for (const auto& [address, failure, page] : cases) {
    SCOPED_TRACE(address.substr(0, 80));
    const auto instead = run.engine->navigation_failed(address, failure);
    EXPECT_EQ(instead, page ? std::optional<std::string>(*page) : std::nullopt);
    const std::string logged = std::exchange(run.shell->log_only, std::ostringstream{}).str();
    if (page)
      EXPECT_TRUE(logged.starts_with("nuvro: window \"main\" could not reach " +
                                     quoted_for_log(WebAddress::parse(address)->without_credentials().href()) + " ("))
          << logged.substr(0, 200);
    else
      EXPECT_EQ(logged, "");
  }
  EXPECT_EQ(run.shell->take_log(), "") << "nothing on standard error";
  EXPECT_TRUE(run.backend.calls.empty()) << "the backend goes there, in its own way";
}

// A web view made again goes back to where its page was, if that was a page of the web.
TEST(WebViewEngine, AWebViewMadeAgainResumesAtItsPagesWebAddress) {
  const struct {
    const char* was;
    const char* goes_to;
  } cases[] = {
      {"https://app.nuvro.com/chat/42?draft=1#end", "https://app.nuvro.com/chat/42?draft=1#end"},
      {"http://elsewhere.example/", "http://elsewhere.example/"},
      {"http://bexil.localhost/offline.html?reason=offline&address=x", "https://app.nuvro.com/"},
      {"http://ipc.localhost/plugin%3Aapp%7Cversion", "https://app.nuvro.com/"},
      {"about:blank", "https://app.nuvro.com/"},
      {"data:text/html,<p>", "https://app.nuvro.com/"},
      {"not an address", "https://app.nuvro.com/"},
  };
  for (const auto& [was, goes_to] : cases) {
    SCOPED_TRACE(was);
    EngineRun run;
    run.engine->resume_at(was);
    EXPECT_EQ(run.engine->first_address(), goes_to);
  }
}

// A web view kept off the GPU has the browser argument for it after its own ones.
TEST(WebViewEngine, AWebViewKeptOffTheGpuAsksTheBrowserForIt) {
  auto shell = testing::make_test_shell();
  const auto home = std::filesystem::temp_directory_path() / ("nuvro-gpu-engine-" + std::to_string(getpid()));
  for (const bool gpu_off : {false, true}) {
    auto engine = WebViewEngine::create(shell->manager->window_services().web_views, EngineRun::shell_entry(),
                                        WebViewEnvironment{home.string(), std::nullopt, std::nullopt, gpu_off},
                                        EngineThreads{[](Task) {}, [](Task) {}}, {});
    ASSERT_TRUE(engine) << engine.error().description();
    const std::string& arguments = (*engine)->browser_arguments();
    EXPECT_EQ(arguments.ends_with(" --disable-gpu"), gpu_off) << arguments;
    EXPECT_TRUE(arguments.starts_with("--disable-features=")) << arguments;
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

// A start address under a served scheme's own form is navigated to in its served form.
TEST(WebViewEngine, FirstAddressOfTheLocalSchemeIsItsServedForm) {
  struct Case {
    std::string url;
    bool https;
    std::string first;
  };
  // `https` chooses between the http and the https served form. "bexilx" only begins like the
  // served scheme and stays as it is, so the name must match whole. "about:blank" gives an empty
  // first address.
  const std::vector<Case> cases = {
      {"bexil://localhost/index.html", false, "http://bexil.localhost/index.html"},
      {"bexil://localhost/", true, "https://bexil.localhost/"},
      {"https://app.nuvro.com/", false, "https://app.nuvro.com/"},
      {"bexilx://localhost/", false, "bexilx://localhost/"},
      {"about:blank", false, ""},
  };
  for (const Case& c : cases) {
    WindowEntry entry = EngineRun::shell_entry();
    entry.url = WindowUrl::from_text(c.url);
    entry.useHttpsScheme = c.https;
    EngineRun run(entry);
    EXPECT_EQ(run.engine->first_address(), c.first) << c.url;
  }
}

// Each request is read once: its served form names the scheme and the host of the scheme's own
// form; it is served off the window's thread and answered once, back on it. What no served scheme
// takes, and an ipc address at another host, is answered with an error: never passed on.
TEST(WebViewEngine, RequestsAreServedOffTheWindowThreadAndAnsweredOnceOnIt) {
  EngineRun run;
  struct Case {
    std::string address;
    std::string method;
    http::status status;
    std::string body_start;
  };
  const std::vector<Case> cases = {
      {"http://bexil.localhost/a?b#c", "GET", http::status::ok, "<!doctype html>"},
      {"http://BEXIL.localhost:8080/index.html", "GET", http::status::ok, "<!doctype html>"},
      {"http://ipc.localhost/plugin%3Ax", "GET", http::status::method_not_allowed, "only POST"},
      {"http://ipc.evil.example/plugin%3Ax", "OPTIONS", http::status::internal_server_error,
       "no ipc service at evil.example"},
      {"https://bexil.localhost/", "GET", http::status::internal_server_error, "no custom scheme serves"},
      {"http://bexilx.localhost/", "GET", http::status::internal_server_error, "no custom scheme serves"},
      {"http://app.nuvro.com/", "GET", http::status::internal_server_error, "no custom scheme serves"},
      {"not an address", "GET", http::status::internal_server_error, "no custom scheme serves"},
  };
  RequestId id = 0;
  for (const Case& c : cases) {
    SchemeRequest request;
    request.method = c.method;
    run.engine->request_received(++id, c.address, std::move(request), std::nullopt);
    run.settle();
    // Exactly one answer for each request. The list is emptied at the end of the round so that the
    // next count starts from nothing.
    ASSERT_EQ(run.backend.answers.size(), 1u) << c.address;
    const auto& [answered, response] = run.backend.answers.front();
    EXPECT_EQ(answered, id);
    EXPECT_EQ(response.status, c.status) << c.address;
    EXPECT_TRUE(std::string(response.body.begin(), response.body.end()).starts_with(c.body_start)) << c.address;
    run.backend.answers.clear();
  }
}

// Addresses with the characters browsers leave unescaped ([ ] | { } ^ ` \ and escapes of them)
// reach what serves them: the local scheme by its path, an ipc call by its command, a message
// by its document's address.
TEST(WebViewEngine, AddressesAsBrowsersWriteThemReachWhatServesThem) {
  EngineRun run;
  // The requests and the message below are sent in the name of this top-level document.
  const DocumentId document = run.engine->document_started(true);
  struct Case {
    std::string address;
    http::status status;
    std::string content_type;
    std::string body_has;
  };
  // A refused command still has status 200; the refusal is in the body. The command is the
  // unescaped path without query and fragment, so "a%5Bb%5D" and "a[b]" name the same one, and
  // "?q=[1]#x" is no part of it.
  const std::vector<Case> cases = {
      {"http://bexil.localhost/index.html?v=[1]&f={a}|b^c`d#/t[1]", http::status::ok, "text/html", "<!doctype html>"},
      {"http://bexil.localhost/index.html?v=%5B1%5D", http::status::ok, "text/html", "<!doctype html>"},
      {"http://bexil.localhost/?filter[status]=open", http::status::ok, "text/html", "<!doctype html>"},
      {"http://ipc.localhost/a[b]", http::status::ok, "application/json", "Command a[b] not allowed by ACL"},
      {"http://ipc.localhost/a%5Bb%5D", http::status::ok, "application/json", "Command a[b] not allowed by ACL"},
      {"http://ipc.localhost/a|b^c{d}?q=[1]#x", http::status::ok, "application/json",
       "Command a|b^c{d} not allowed by ACL"},
  };
  RequestId id = 0;
  for (const Case& c : cases) {
    SchemeRequest request = run.post({{"Content-Type", "application/json"},
                                      {"Origin", "https://app.nuvro.com"},
                                      {"Bexil-Invoke-Key", "HelloWorldHelloWorld"},
                                      {"Bexil-Callback", "1"},
                                      {"Bexil-Error", "2"}});
    // The local scheme is asked for a page with GET; only the ipc calls are POST.
    if (c.address.starts_with("http://bexil.")) request.method = "GET";
    run.engine->request_received(++id, c.address, std::move(request), document);
    run.settle();
    ASSERT_EQ(run.backend.answers.size(), 1u) << c.address;
    const SchemeResponse& response = run.backend.answers.front().second;
    EXPECT_EQ(response.status, c.status) << c.address;
    EXPECT_TRUE(std::string(response.headers["Content-Type"]).starts_with(c.content_type)) << c.address;
    EXPECT_NE(std::string(response.body.begin(), response.body.end()).find(c.body_has), std::string::npos)
        << c.address;
    run.backend.answers.clear();
  }

  // A page whose address has brackets falls back to the message channel and is answered there.
  run.engine->message_received(
      document, PageMessage{R"({"cmd":"a[b]","callback":1,"error":2,"payload":{},)"
                            R"("__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})",
                            "https://app.nuvro.com/tasks?filter[status]=open#/tasks[1]", std::nullopt});
  run.settle();
  // A message has no response to fill, so its answer comes as a script run in the document and
  // shows up in `ran` and not in `answers`.
  ASSERT_EQ(run.backend.ran.size(), 1u);
  EXPECT_NE(run.backend.ran.front().second.find("Command a[b] not allowed by ACL"), std::string::npos);
}

TEST(WebViewEngine, AnAnswerTheRuntimeRefusesIsAnsweredWithWhy) {
  EngineRun run;
  // Makes the backend turn down the next answer. The engine then has to answer the same request
  // again, or the page would wait for it without end.
  run.backend.refuse_next = true;
  SchemeRequest options;
  options.method = "OPTIONS";
  run.engine->request_received(1, "http://ipc.localhost/x", std::move(options), std::nullopt);
  run.settle();
  ASSERT_EQ(run.backend.answers.size(), 1u);
  const SchemeResponse& response = run.backend.answers.front().second;
  EXPECT_EQ(response.status, http::status::internal_server_error);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "the runtime took no response");
  // The error keeps the headers of its scheme. Without them, the browser would hide the response
  // from the calling page, which could then not read the reason.
  EXPECT_EQ(response.headers["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(response.headers["Access-Control-Expose-Headers"], "Bexil-Response");

  // A request too large to hand over: 413, with the headers of its scheme.
  run.engine->request_too_large(2, "http://bexil.localhost/upload");
  // Answered at once, with nothing queued, so no settle() is needed before looking.
  ASSERT_EQ(run.backend.answers.size(), 2u);
  EXPECT_EQ(run.backend.answers.back().second.status, http::status::payload_too_large);
  // The local scheme allows only the window's own origin and exposes no extra header, whereas ipc
  // allows any origin and exposes "Bexil-Response".
  EXPECT_EQ(run.backend.answers.back().second.headers["Access-Control-Allow-Origin"], "https://app.nuvro.com");
  EXPECT_EQ(run.backend.answers.back().second.headers.count("Access-Control-Expose-Headers"), 0u);
  run.engine->request_too_large(3, "http://ipc.localhost/plugin%3Ax");
  ASSERT_EQ(run.backend.answers.size(), 3u);
  EXPECT_EQ(run.backend.answers.back().second.status, http::status::payload_too_large);
  EXPECT_EQ(run.backend.answers.back().second.headers["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(run.backend.answers.back().second.headers["Access-Control-Expose-Headers"], "Bexil-Response");
}

// Answers run in the document that called, and nowhere once that document is gone; a request in
// flight when the web view goes is not answered.
TEST(WebViewEngine, StrayAnswersRunNowhere) {
  EngineRun run;
  const DocumentId first = run.engine->document_started(true);
  const DocumentId frame = run.engine->document_started(false);
  // A handle from document_handle() stays bound to its document. The one from handle() follows
  // whichever top document is current when the script is run.
  auto top_handle = run.engine->document_handle(first);
  auto frame_handle = run.engine->document_handle(frame);
  top_handle->run_script("to the first");
  frame_handle->run_script("to the frame");
  run.engine->handle()->run_script("to the current top");
  run.settle();
  EXPECT_EQ(run.backend.ran, (std::vector<std::pair<DocumentId, std::string>>{
                                 {first, "to the first"}, {frame, "to the frame"}, {first, "to the current top"}}));

  run.backend.ran.clear();
  const DocumentId second = run.engine->document_started(true);  // the page reloaded
  // The frame is ended explicitly. The first top document needs no such call, since the start of a
  // new one replaces it.
  run.engine->document_ended(frame);
  top_handle->run_script("late for the first");
  frame_handle->run_script("late for the frame");
  run.engine->handle()->run_script("to the new top");
  run.settle();
  EXPECT_EQ(run.backend.ran, (std::vector<std::pair<DocumentId, std::string>>{{second, "to the new top"}}));

  SchemeRequest request;
  request.method = "OPTIONS";
  run.engine->request_received(1, "http://ipc.localhost/x", std::move(request), second);
  // The request is already queued when the view goes. settle() still runs that work, but its
  // answer must not reach a backend that is no longer attached.
  run.engine->detach();
  run.settle();
  EXPECT_TRUE(run.backend.answers.empty());
}

// What was set aside for a document goes with it; the rest stays until fetched.
TEST(WebViewEngine, ChannelDataLivesNoLongerThanItsDocument) {
  EngineRun run;
  const DocumentId first = run.engine->document_started(true);
  const DocumentId frame = run.engine->document_started(false);
  auto top = run.engine->document_handle(first);
  auto in_frame = run.engine->document_handle(frame);
  const auto kept = top->set_aside("https://app.nuvro.com", JsonText{"[1]"});
  const auto dropped = in_frame->set_aside("https://app.nuvro.com", JsonText{"[2]"});
  ASSERT_TRUE(kept && dropped);
  run.engine->document_ended(frame);
  // Asked through the top document's handle, which is still live, and with the same origin, so a
  // missing entry is not due to a dead handle or a foreign origin.
  EXPECT_FALSE(top->take_set_aside("https://app.nuvro.com", *dropped));
  EXPECT_TRUE(top->take_set_aside("https://app.nuvro.com", *kept));
}

// A runtime that does not say which document made a request (WebView2's): the request counts as
// the top document's, and the listeners it registers go when that document does.
TEST(WebViewEngine, ARequestOfNoNamedDocumentIsTheTopDocuments) {
  GrantSet grants;
  grants.allowed["plugin:event|listen"] = {GrantEntry{LocalOriginRule{}, {"main"}, {}, std::nullopt}};
  EngineRun run(EngineRun::shell_entry(), std::move(grants));
  const auto listen = [&](RequestId id) {
    SchemeRequest request = run.post({{"Content-Type", "application/json"},
                                      {"Bexil-Invoke-Key", "HelloWorldHelloWorld"},
                                      {"Origin", "http://bexil.localhost"},
                                      {"Bexil-Callback", "1"},
                                      {"Bexil-Error", "2"}});
    const std::string body = R"({"event":"bexil://resize","target":{"kind":"Any"},"handler":3})";
    request.body.assign(body.begin(), body.end());
    run.engine->request_received(id, "http://ipc.localhost/plugin%3Aevent%7Clisten", std::move(request), std::nullopt);
    run.settle();
  };
  const auto listening = [&] {
    return run.shell->manager->page_events.listeners().receivers("bexil://resize", EventScope::to_everyone())["main"].size();
  };
  const DocumentId first = run.engine->document_started(true);
  listen(1);
  ASSERT_EQ(run.backend.answers.size(), 1u);
  EXPECT_EQ(run.backend.answers[0].second.headers["Bexil-Response"], "ok");
  EXPECT_EQ(listening(), 1u);
  // The registration ran in the document that made the call.
  ASSERT_EQ(run.backend.ran.size(), 1u);
  EXPECT_EQ(run.backend.ran[0].first, first);
  run.engine->document_started(true);  // the page reloaded
  EXPECT_EQ(listening(), 0u);
}

// A message's origin is the one the browser vouches for: a frame's address says nothing of a
// sandbox, so a frame whose origin the runtime does not tell, and that made no request of its own
// to the served schemes, is no origin at all ("null"); the top document's fallback is its address.
TEST(WebViewEngine, AFramesMessagesAreJudgedByTheOriginTheBrowserVouchesFor) {
  GrantSet grants;
  grants.allowed["plugin:event|listen"] = {GrantEntry{
      RemoteOriginRule{std::make_shared<const UrlPattern>(*UrlPattern::compile("https://app.nuvro.com/*"))},
      {"main"}, {}, std::nullopt}};
  EngineRun run(EngineRun::shell_entry(), std::move(grants));
  const std::string listen = R"({"cmd":"plugin:event|listen","callback":1,"error":2,"payload":)"
                             R"({"event":"bexil://resize","target":{"kind":"Any"},"handler":3},)"
                             R"("__BEXIL_INVOKE_KEY__":"HelloWorldHelloWorld"})";
  const DocumentId top = run.engine->document_started(true);
  // A frame that called over the served scheme once: its request's Origin is the browser's word.
  const DocumentId requesting = run.engine->document_started(false);
  SchemeRequest request = run.post({{"Origin", "https://app.nuvro.com"}});
  request.method = "OPTIONS";
  run.engine->request_received(1, "http://ipc.localhost/x", std::move(request), requesting);
  run.settle();
  const DocumentId silent = run.engine->document_started(false);
  const struct {
    const char* name;
    DocumentId document;
    std::optional<std::string> origin;
    bool allowed;
  } cases[] = {
      {"the top document, by its address", top, std::nullopt, true},
      {"a frame at the application's address, of no origin the browser told", silent, std::nullopt, false},
      {"a frame whose own request carried the application's origin", requesting, std::nullopt, true},
      {"a frame the runtime vouches for", silent, "https://app.nuvro.com", true},
      {"a sandboxed frame the runtime tells of", silent, "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run.backend.ran.clear();
    run.engine->message_received(c.document, PageMessage{listen, "https://app.nuvro.com/frame", c.origin});
    run.settle();
    ASSERT_EQ(run.backend.ran.size(), c.allowed ? 2u : 1u);  // the registration, then the answer
    EXPECT_EQ(run.backend.ran.back().first, c.document);
    const std::string& answer = run.backend.ran.back().second;
    if (c.allowed)
      EXPECT_TRUE(answer.starts_with("window.__BEXIL_INTERNALS__.runCallback(1, ")) << answer;
    else
      EXPECT_EQ(answer, "window.__BEXIL_INTERNALS__.runCallback(2, \"Command plugin:event|listen not allowed by ACL\")");
  }
}

// What both platform layers report reaches the pages as the core makes it: each window event's
// payload, to the window's own listeners, and the drag events to its web view's too.
TEST(WebViewEngine, WindowEventsReachThePagesListenersWithTheCoresPayloads) {
  using Kind = ListenerTarget::Kind;
  const struct {
    WindowEvent event;
    const char* payload;
  } cases[] = {
      {window_events::resized(1280, 820), R"({"width":1280,"height":820})"},
      {window_events::moved(-8, 40), R"({"x":-8,"y":40})"},
      {window_events::scale_changed(1.5, 1920, 1230), R"({"scaleFactor":1.5E0,"size":{"width":1920,"height":1230}})"},
      {window_events::focus_changed(true), "null"},
      {window_events::focus_changed(false), "null"},
      {window_events::theme_changed(Theme::dark), R"("dark")"},
      {window_events::theme_changed(Theme::light), R"("light")"},
      {window_events::drag_entered({"C:\\a b.txt", "/home/zoë/c"}, {12, 30.5}),
       R"({"paths":["C:\\a b.txt","/home/zoë/c"],"position":{"x":12,"y":3.05E1}})"},
      {window_events::drag_moved({1, 2}), R"({"position":{"x":1,"y":2}})"},
      {window_events::dropped({"/tmp/x"}, {5, 6}), R"({"paths":["/tmp/x"],"position":{"x":5,"y":6}})"},
      {window_events::drag_left(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event.name));
    EngineRun run;
    PageEvents& events = run.shell->manager->page_events;
    events.add_web_view(run.engine->handle());
    const DocumentId document = run.engine->document_started(true);
    const auto of_window = events.listeners().listen("main", c.event.name, {Kind::window, "main"});
    const auto of_web_view = events.listeners().listen("main", c.event.name, {Kind::webview, "main"});
    events.raise(c.event, "main");
    run.settle();
    ASSERT_EQ(run.backend.ran.size(), 1u);
    EXPECT_EQ(run.backend.ran[0].first, document);
    const std::vector<std::uint32_t> reached =
        c.event.for_web_view_too ? std::vector{of_window, of_web_view} : std::vector{of_window};
    EXPECT_EQ(run.backend.ran[0].second, event_delivery_script(c.event.name, c.payload, reached));
  }
}

// The engine keeps a handle for each document that is there, and no longer: a page that makes
// frames and reloads all day keeps only the handles of what it shows.
TEST(WebViewEngine, HandlesAreKeptForTheDocumentsThatAreThereOnly) {
  EngineRun run;
  const DocumentId top = run.engine->document_started(true);
  const DocumentId frame = run.engine->document_started(false);
  std::weak_ptr<WebViewHandle> of_top = run.engine->document_handle(top);
  std::weak_ptr<WebViewHandle> of_frame = run.engine->document_handle(frame);
  EXPECT_FALSE(of_top.expired()) << "kept while its document is there";
  EXPECT_EQ(run.engine->document_handle(top), of_top.lock()) << "one handle a document";
  run.engine->document_ended(frame);
  EXPECT_TRUE(of_frame.expired()) << "let go with its document";
  std::weak_ptr<WebViewHandle> of_gone = run.engine->document_handle(frame);
  EXPECT_TRUE(of_gone.expired()) << "a document that is gone gets a handle that is not kept";
  std::weak_ptr<WebViewHandle> of_unknown = run.engine->document_handle(top + 100);
  EXPECT_TRUE(of_unknown.expired());
  run.engine->document_started(true);  // the page reloaded: the old top document ends
  EXPECT_TRUE(of_top.expired());
}

// Any sign of life from the page, in the document that is there, starts the count again.
TEST(WebViewEngine, ASchemeRequestOrAPageMessageStartsTheUnresponsiveCountAgain) {
  const int reports = WebViewEngine::unresponsive_reports;
  const std::vector<std::pair<const char*, std::function<void(WebViewEngine&, DocumentId)>>> signs = {
      {"a scheme request",
       [](WebViewEngine& engine, DocumentId document) {
         SchemeRequest request;
         request.method = "GET";
         engine.request_received(1, "http://bexil.localhost/index.html", std::move(request), document);
       }},
      {"a page message",
       [](WebViewEngine& engine, DocumentId document) {
         engine.message_received(document, PageMessage{"{", "https://app.nuvro.com/", {}});
       }},
  };
  for (const auto& [name, sign] : signs) {
    SCOPED_TRACE(name);
    EngineRun run;
    const DocumentId document = run.engine->document_started(true);
    for (int i = 0; i < reports - 1; ++i) run.engine->page_unresponsive();
    sign(*run.engine, document);
    for (int i = 0; i < reports - 1; ++i) run.engine->page_unresponsive();
    EXPECT_TRUE(run.backend.calls.empty()) << "nothing reloaded";
    run.engine->page_unresponsive();
    EXPECT_EQ(run.backend.calls, std::vector<std::string>{"reload"});
  }
}

// A page that does not respond: said once a time; reloaded when it goes on; asked about the next
// time after that, as a browser asks; anything the page does in between ends a time.
TEST(WebViewEngine, APageThatStopsRespondingIsReloadedThenTheUserIsAsked) {
  EngineRun run;
  const int reports = WebViewEngine::unresponsive_reports;
  for (int i = 0; i < reports - 1; ++i) run.engine->page_unresponsive();
  EXPECT_EQ(run.shell->take_log(), "nuvro: the page of window \"main\" stopped responding\n");
  // It answered after all: the count starts again.
  run.engine->message_received(run.engine->document_started(true), PageMessage{"{", "https://app.nuvro.com/", {}});
  for (int i = 0; i < reports - 1; ++i) run.engine->page_unresponsive();
  EXPECT_TRUE(run.backend.calls.empty());
  run.engine->page_unresponsive();
  EXPECT_EQ(run.backend.calls, std::vector<std::string>{"reload"});
  EXPECT_EQ(run.shell->take_log(), "nuvro: the page of window \"main\" stopped responding\n"
                                   "nuvro: the page of window \"main\" still does not respond; reloading it\n");
  // Again after the reload: the user is asked, once, and waits; then reloads.
  for (int i = 0; i < 3 * reports; ++i) run.engine->page_unresponsive();
  ASSERT_EQ(run.backend.asked.size(), 1u);
  run.backend.asked[0](false);
  for (int i = 0; i < reports; ++i) run.engine->page_unresponsive();
  ASSERT_EQ(run.backend.asked.size(), 2u);
  run.backend.asked[1](true);
  EXPECT_EQ(run.backend.calls, (std::vector<std::string>{"reload", "ask", "ask", "reload"}));
  EXPECT_EQ(run.shell->take_log(), "nuvro: the page of window \"main\" stopped responding\n"
                                   "nuvro: the page of window \"main\" still does not respond; the user waits\n"
                                   "nuvro: the page of window \"main\" stopped responding\n"
                                   "nuvro: the page of window \"main\" still does not respond; the user reloads it\n");
  EXPECT_TRUE(run.fatal.empty());
}

TEST(FailureWindow, AFailureWithinAMinuteOfTheLastIsAgain) {
  using namespace std::chrono_literals;
  FailureWindow failures;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_FALSE(failures.again(start));
  EXPECT_TRUE(failures.again(start + 59s));
  EXPECT_FALSE(failures.again(start + 59s + 61s));
  EXPECT_TRUE(failures.again(start + 59s + 61s + 1s));
}

// The browser's end, the one rule both layers follow.
TEST(BrowserEnds, TheFirstIsRecoveredFromAndAnotherWithinAMinuteEndsTheRun) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  const std::string why = "nuvro: the web view runtime ended unexpectedly (exit code 9)";
  BrowserEnds ends;
  const auto first = ends.ended(why, "opening its windows again", false, false, start);
  EXPECT_FALSE(first.end_run);
  EXPECT_EQ(first.line, why + "; opening its windows again");
  const auto second = ends.ended(why, "opening its windows again", false, false, start + 59s);
  EXPECT_TRUE(second.end_run);
  EXPECT_EQ(second.line, why + " again within a minute");
  EXPECT_FALSE(ends.ended(why, "making it again", false, false, start + 59s + 61s).end_run) << "a minute later";

  // While a window is being opened: the start's failure, unless the layer makes web views again
  // mid-creation, where it counts as any end.
  BrowserEnds opening;
  EXPECT_EQ(opening.ended(why, "opening its windows again", true, false, start).line, why);
  EXPECT_TRUE(opening.ended(why, "opening its windows again", true, false, start).end_run);
  BrowserEnds remaking;
  EXPECT_EQ(remaking.ended(why, "making it again", true, true, start).line, why + "; making it again");
  EXPECT_TRUE(remaking.ended(why, "making it again", true, true, start + 1s).end_run);
}

// What both layers read of the environment for a web view's set-up, read once.
TEST(WebViewEnvironment, TheVariablesAndThePlatformsFolderSetting) {
  const std::map<std::string, std::string> set{{"BEXIL_WEBVIEW_AUTOMATION", "true"},
                                               {"WEBVIEW2_USER_DATA_FOLDER", "/variable"}};
  const EnvironmentReader variables = [&](const char* name) -> std::optional<std::string> {
    auto found = set.find(name);
    return found == set.end() ? std::nullopt : std::optional(found->second);
  };
  const EnvironmentReader nothing = [](const char*) { return std::nullopt; };
  WindowEntry entry;
  entry.label = "main";
  struct Case {
    const EnvironmentReader* reader;
    std::optional<std::string> setting;
    std::optional<std::string> automation;
    std::string data_folder;
  };
  const std::string own = web_view_settings_for(entry, "/local", "com.example").data_folder;
  for (const auto& [reader, setting, automation, data_folder] : {
           Case{&variables, std::nullopt, "true", "/variable"},
           Case{&variables, "/setting", "true", "/setting"},  // the platform's setting outranks the variable
           Case{&nothing, std::nullopt, std::nullopt, own},
           Case{&nothing, "", std::nullopt, own},  // an empty one is none
       }) {
    const WebViewEnvironment environment = web_view_environment("/local", *reader, setting);
    EXPECT_EQ(environment.local_app_data, "/local");
    EXPECT_EQ(environment.automation_variable, automation);
    EXPECT_EQ(web_view_data_folder(entry, environment, "com.example"), data_folder) << setting.value_or("none");
  }
}

TEST(WebViewEngine, ACrashedPageIsReloadedOnceThenTheRunEnds) {
  EngineRun run;
  // The first crash is forgiven with a reload and a line in the log. The second follows at once,
  // well within the minute, so it is reported as fatal.
  run.engine->page_crashed("killed");
  EXPECT_EQ(run.backend.calls, std::vector<std::string>{"reload"});
  EXPECT_EQ(run.shell->take_log(), "nuvro: the page of window \"main\" crashed (killed); reloading it\n");
  EXPECT_TRUE(run.fatal.empty());
  run.engine->page_crashed("");
  EXPECT_EQ(run.fatal, std::vector<std::string>{"nuvro: the page of window \"main\" crashed again within a minute"});
  // The count stays at the one reload from the first crash: a page that keeps crashing must not be
  // reloaded in a loop.
  EXPECT_EQ(run.backend.calls.size(), 1u);
}

}  // namespace
}  // namespace nuvro
