#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "config/shell_config.hpp"
#include "platform/linux/web_view/base64.hpp"
#include "platform/linux/browser/browser_process.hpp"
#include "platform/linux/web_view/browser_window_bounds.hpp"
#include "platform/linux/browser/devtools_pipe.hpp"
#include "platform/linux/web_view/fetch_interception.hpp"
#include "platform/linux/web_view/layer_events.hpp"
#include "platform/linux/web_view/network_failures.hpp"
#include "base/log_file.hpp"
#include "platform/linux/diagnostics/log_files.hpp"
#include "platform/linux/browser/runtime_discovery.hpp"
#include "platform/linux/diagnostics/start_facts.hpp"
#include "platform/linux/user_folders.hpp"

namespace nuvro::linux_platform {
namespace {

namespace fs = std::filesystem;

// The map is captured by copy, so the reader can outlive the temporary map it was built from. An
// absent name gives nothing, which is distinct from a name set to an empty string.
EnvironmentReader environment(const std::map<std::string, std::string>& values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Owns a fresh folder under the system's temporary directory and removes it with its contents at
// the end of the scope. The name joins the process id and a running count, such as
// nuvro-layer-4711-2, so two folders in one test, or two test processes at once, do not share one.
class TempFolder {
 public:
  TempFolder()
      : path_(fs::temp_directory_path() /
              ("nuvro-layer-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void executable(const std::string& name) {
    // The stream is a temporary, so the file is written and closed before chmod makes it
    // executable.
    std::ofstream(path_ / name) << "#!/bin/sh\n";
    chmod((path_ / name).c_str(), 0755);
  }

 private:
  static inline int count_ = 0;
  fs::path path_;
};

// Whether a process of the group `group` still runs: one that was ended but not yet reaped by its
// new parent (a zombie) does not.
bool group_runs(pid_t group) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (command) state ppid pgrp ...": the command may hold spaces and parentheses.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0, process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') return true;
  }
  return false;
}

TEST(RuntimeDiscovery, FixedFolderIsTheOnlyPlaceLookedAtWhenSet) {
  TempFolder fixed, path;
  path.executable("chromium");
  // A browser sits on the PATH, yet nothing may be found: an empty fixed folder is not made up for
  // by a search elsewhere.
  EXPECT_FALSE(find_web_view_runtime(
      environment({{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.path().string()}, {"PATH", path.path().string()}})));
  fixed.executable("google-chrome-stable");
  EXPECT_EQ(find_web_view_runtime(environment({{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.path().string()}})),
            (fixed.path() / "google-chrome-stable").string());
}

TEST(RuntimeDiscovery, MostStableBrowserFirstAcrossThePath) {
  TempFolder first, second;
  first.executable("google-chrome-beta");
  second.executable("chromium");
  // This file has the preferred name but no execute permission, so it has to be passed over.
  std::ofstream(first.path() / "google-chrome-stable") << "not executable";
  const std::string path = first.path().string() + ":" + second.path().string();
  // The release channel outweighs the order of the PATH: chromium in the second folder wins over
  // the beta in the first.
  EXPECT_EQ(find_web_view_runtime(environment({{"PATH", path}})), (second.path() / "chromium").string());
}

TEST(UserFolders, XdgFoldersWithFallbacks) {
  TempFolder home;
  EXPECT_EQ(*local_app_data_folder(environment({{"HOME", "/home/u"}})), "/home/u/.local/share");
  EXPECT_EQ(*local_app_data_folder(environment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}})), "/data");
  // A relative XDG_DATA_HOME is ignored as if it were not set, so the default below HOME applies.
  EXPECT_EQ(*local_app_data_folder(environment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}})),
            "/home/u/.local/share");
  EXPECT_EQ(*download_folder(environment({{"HOME", home.path().string()}})), home.path().string() + "/Downloads");
  // Up to here no user-dirs.dirs exists and the answer is Downloads below HOME. Once the file
  // names a folder, the $HOME in it is replaced by the value from the given environment, not by
  // that of the test process.
  fs::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "# made by xdg-user-dirs\n"
                                                            << "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n";
  EXPECT_EQ(*download_folder(environment({{"HOME", home.path().string()}})), home.path().string() + "/Telechargements");
}

// Without a home folder there is no folder of the user's own: the data is refused a place rather
// than put where other users can reach it.
TEST(UserFolders, NoHomeFolderIsRefused) {
  // Not set, empty and relative are three ways of having no home folder, and each is reported in
  // the same words.
  for (const auto& values :
       std::vector<std::map<std::string, std::string>>{{}, {{"HOME", ""}}, {{"HOME", "relative"}}}) {
    auto data = local_app_data_folder(environment(values));
    ASSERT_FALSE(data);
    EXPECT_NE(data.error().find("HOME is not set"), std::string::npos);
    EXPECT_FALSE(download_folder(environment(values)));
  }
  // HOME is needed for the fallback only; an absolute XDG_DATA_HOME is enough by itself.
  EXPECT_EQ(*local_app_data_folder(environment({{"XDG_DATA_HOME", "/data"}})), "/data");
}

TEST(LogFiles, AppendForTheirOwnerOnlyAndRefuseALinkAFolderOrAPipeAtTheName) {
  const fs::path folder = fs::path(::testing::TempDir()) / "nuvro-log-files";
  fs::remove_all(folder);
  fs::create_directories(folder);
  LinuxLogFiles files;
  {
    auto file = files.open(folder / "nuvro.log");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)->size(), 0u);
    ASSERT_TRUE((*file)->append("one\n"));
    EXPECT_EQ((*file)->size(), 4u);
    EXPECT_EQ((*file)->identity(), files.identity_at(folder / "nuvro.log"));
  }
  auto again = files.open(folder / "nuvro.log");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->size(), 4u);
  EXPECT_EQ(fs::status(folder / "nuvro.log").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(files.rename(folder / "nuvro.log", folder / "nuvro.previous.log"));
  EXPECT_NE((*again)->identity(), files.identity_at(folder / "nuvro.log"));
  EXPECT_EQ((*again)->identity(), files.identity_at(folder / "nuvro.previous.log"));

  // A link planted at the log's name, to a file of the user's or to nowhere, is not followed.
  std::ofstream(folder / "target") << "kept";
  fs::create_symlink(folder / "target", folder / "linked.log");
  fs::create_symlink(folder / "missing", folder / "dangling.log");
  for (const char* name : {"linked.log", "dangling.log"}) {
    auto refused = files.open(folder / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), std::errc::too_many_symbolic_link_levels) << name;
  }
  EXPECT_NE(files.identity_at(folder / "linked.log"), files.identity_at(folder / "target"));
  EXPECT_EQ(fs::file_size(folder / "target"), 4u);
  EXPECT_FALSE(fs::exists(folder / "missing"));
  fs::create_directories(folder / "folder.log");
  EXPECT_FALSE(files.open(folder / "folder.log"));
  // A pipe at the name: refused at once, with or without a reader, never waited on.
  ASSERT_EQ(mkfifo((folder / "pipe.log").c_str(), 0600), 0);
  EXPECT_FALSE(files.open(folder / "pipe.log"));
  const int reader = ::open((folder / "pipe.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(files.open(folder / "pipe.log"));
  ::close(reader);
  fs::remove_all(folder);
}

// A disk that fills part way through a line: the line fails, and the log still ends with its last
// whole line. A file size limit makes the write stop part way as a full disk does.
TEST(LogFiles, AWriteThatStopsPartWayLeavesNoHalfLine) {
  const fs::path folder = fs::path(::testing::TempDir()) / "nuvro-log-full";
  fs::remove_all(folder);
  fs::create_directories(folder);
  LinuxLogFiles files;
  auto file = files.open(folder / "nuvro.log");
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->append("whole line\n"));
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{20, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto appended = (*file)->append("a line too long for what is left\n");
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, ignored);
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), std::errc::file_too_large);
  std::ifstream kept(folder / "nuvro.log");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "whole line\n");
  fs::remove_all(folder);
}

// Two processes write one log with a small limit across many turn-overs: a busy one, and a quiet
// one that opened the log before the busy one's turn-overs and writes after them. Every line is
// whole, and each process's lines that are kept are its last ones, none missing among them; the
// quiet one's all are kept. Then both write at once.
TEST(LogFiles, TwoProcessesShareOneLogAcrossTurnOvers) {
  const fs::path folder = fs::path(::testing::TempDir()) / "nuvro-log-two-processes";
  constexpr std::uint64_t limit = std::uint64_t{16} * 1024;
  // A writer process: `lines` lines named `name`, after a byte on `wait_on` when it is given one.
  const auto writer = [&](const char* name, int lines, int opened_to, int wait_on) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    LinuxLogFiles files;
    auto log = LogFile::open(folder, files, limit);
    int status = log ? 0 : 2;
    if (status == 0 && std::string_view(name) == "quiet")
      status = log.value()->write_line("quiet started", std::chrono::system_clock::now()).outcome ==
                       LogFile::Outcome::written ? 0 : 3;
    char byte = 0;
    if (opened_to >= 0 && ::write(opened_to, "o", 1) != 1) status = 4;
    if (wait_on >= 0 && ::read(wait_on, &byte, 1) != 1) status = 5;
    for (int i = 0; i < lines && status == 0; ++i)
      if (log.value()->write_line(std::string(name) + " " + std::to_string(i), std::chrono::system_clock::now())
              .outcome != LogFile::Outcome::written)
        status = 3;
    _exit(status);
  };
  const auto finished = [](pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  // The kept lines of each writer, by number, after checking that every line is whole.
  const auto kept = [&] {
    std::map<std::string, std::vector<int>> numbers;
    const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (\w+) (\d+|started))");
    for (const char* name : {"nuvro.previous.log", "nuvro.log"}) {
      // Within the limit, give or take the line the other copy wrote at the same moment.
      EXPECT_LE(fs::file_size(folder / name), limit + 64);
      std::ifstream file(folder / name);
      for (std::string line; std::getline(file, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, whole)) << line;
        if (match.size() == 3 && match[2] != "started") numbers[match[1]].push_back(std::stoi(match[2]));
      }
    }
    EXPECT_GT(fs::file_size(folder / "nuvro.previous.log") + fs::file_size(folder / "nuvro.log"), limit);
    return numbers;
  };
  const auto last_ones = [](const std::vector<int>& numbers, int count) {
    if (numbers.empty()) return true;
    for (std::size_t i = 1; i < numbers.size(); ++i)
      if (numbers[i] != numbers[i - 1] + 1) return false;
    return numbers.back() == count - 1;
  };

  fs::remove_all(folder);
  fs::create_directories(folder);
  int opened[2], go[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t quiet = writer("quiet", 20, opened[1], go[0]);
  ::close(opened[1]);  // so that a writer that ends early is seen, not waited for
  ::close(go[0]);
  char byte = 0;
  ASSERT_EQ(::read(opened[0], &byte, 1), 1);
  ASSERT_TRUE(finished(writer("busy", 4000, -1, -1)));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ASSERT_TRUE(finished(quiet));
  ::close(opened[0]);
  ::close(go[1]);
  auto numbers = kept();
  EXPECT_EQ(numbers["quiet"].size(), 20u);
  EXPECT_TRUE(last_ones(numbers["quiet"], 20));
  EXPECT_TRUE(last_ones(numbers["busy"], 4000));

  fs::remove_all(folder);
  fs::create_directories(folder);
  const pid_t first = writer("first", 2000, -1, -1), second = writer("second", 2000, -1, -1);
  ASSERT_TRUE(finished(first));
  ASSERT_TRUE(finished(second));
  numbers = kept();
  EXPECT_TRUE(last_ones(numbers["first"], 2000));
  EXPECT_TRUE(last_ones(numbers["second"], 2000));
  fs::remove_all(folder);
}

// The previous file's name taken by a folder: the log stays within its limit.
TEST(LogFiles, ALogThatCannotBeTurnedOverKeepsItsBound) {
  const fs::path folder = fs::path(::testing::TempDir()) / "nuvro-log-taken";
  fs::remove_all(folder);
  fs::create_directories(folder / "nuvro.previous.log");
  LinuxLogFiles files;
  auto log = LogFile::open(folder, files, 1000);
  ASSERT_TRUE(log);
  int left_out = 0;
  for (int i = 0; i < 100; ++i)
    if ((*log)->write_line("line " + std::to_string(i), std::chrono::system_clock::now()).outcome ==
        LogFile::Outcome::full)
      ++left_out;
  EXPECT_GT(left_out, 0);
  EXPECT_LE(fs::file_size(folder / "nuvro.log"), 1000u);
  fs::remove_all(folder);
}

TEST(StartFacts, PhrasesForTheSystemTheRuntimeAndTheInstallation) {
  // PRETTY_NAME is used rather than NAME, with double or single quotes around it. A missing
  // distribution or release is put into words instead of leaving a gap.
  EXPECT_EQ(operating_system_description("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
                                         "6.1.0-28-amd64"),
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-28-amd64");
  EXPECT_EQ(operating_system_description("PRETTY_NAME='Arch Linux'", ""), "Arch Linux, Linux (release unknown)");
  EXPECT_EQ(operating_system_description("", "6.1"), "Linux distribution unknown, Linux 6.1");

  // The channel follows from the ending of the program's name: -beta gives beta, -dev and
  // -unstable give dev, and the names here without such an ending count as stable.
  const std::pair<std::optional<std::string>, std::string> runtimes[] = {
      {"/usr/bin/chromium", "/usr/bin/chromium (stable channel)"},
      {"/usr/bin/google-chrome-stable", "/usr/bin/google-chrome-stable (stable channel)"},
      {"/usr/bin/google-chrome-beta", "/usr/bin/google-chrome-beta (beta channel)"},
      {"/usr/bin/microsoft-edge-dev", "/usr/bin/microsoft-edge-dev (dev channel)"},
      {"/usr/bin/google-chrome-unstable", "/usr/bin/google-chrome-unstable (dev channel)"},
      {std::nullopt, "none found"},
  };
  for (const auto& [browser, phrase] : runtimes) EXPECT_EQ(web_view_runtime_description(browser), phrase);

  // Both arguments have to agree: the installed path with a false flag is not an installation, and
  // neither is a build folder with a true one.
  EXPECT_EQ(installation_description("/usr/bin/nuvro", true), "per machine (Debian package)");
  EXPECT_EQ(installation_description("/usr/bin/nuvro", false), "not installed");
  EXPECT_EQ(installation_description("/home/u/build/src/nuvro", true), "not installed");
}

// Runs of spaces separate arguments without producing empty ones. Quotes keep spaces together and
// are themselves dropped, even in the middle of an argument, so --x="" becomes --x= with nothing
// after it.
TEST(BrowserArgumentText, SplitsAtSpacesKeepingQuotedParts) {
  EXPECT_EQ(split_arguments("--a --b=1"), (std::vector<std::string>{"--a", "--b=1"}));
  EXPECT_EQ(split_arguments("  --a   --b  "), (std::vector<std::string>{"--a", "--b"}));
  EXPECT_EQ(split_arguments("\"--host-resolver-rules=MAP a:443 127.0.0.1:9\" --x"),
            (std::vector<std::string>{"--host-resolver-rules=MAP a:443 127.0.0.1:9", "--x"}));
  EXPECT_EQ(split_arguments("--x=\"\""), (std::vector<std::string>{"--x="}));
  EXPECT_TRUE(split_arguments("").empty());
}

TEST(Base64, RoundTripsAndRejectsNonsense) {
  // The rows cover each remainder of a length divided by three: "f" needs two padding signs, "fo"
  // one and "foo" none. The last row contains a zero byte, so its string is built with an explicit
  // length; its slash and plus belong to the standard alphabet, not to the URL variant.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\x00\xfe", 3), "/wD+"}};  // RFC 4648 test vectors
  for (const auto& [plain, encoded] : vectors) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), encoded);
    EXPECT_EQ(base64_decode(encoded), bytes);
  }
  // Refused are a character outside the alphabet and, in the next line, any text after the
  // padding.
  EXPECT_FALSE(base64_decode("Zm9v!"));
  EXPECT_FALSE(base64_decode("Zg==Zg"));
}

namespace json = boost::json;

// The layer reports what the page script saw; the payloads are the core's (WindowEvents.*).
TEST(LayerEvents, BecomeTheWindowEventsTheyReportInPhysicalPixels) {
  struct Case {
    const char* event;
    std::optional<std::string> name;  // nothing: the web view acts on it itself
    const char* payload;
  };
  const Case cases[] = {
      {R"({"type":"focus"})", "bexil://focus", "null"},
      {R"({"type":"blur"})", "bexil://blur", "null"},
      {R"({"type":"theme","theme":"dark"})", "bexil://theme-changed", R"("dark")"},
      {R"({"type":"resize","width":640,"height":400,"scale":1.5})", "bexil://resize", R"({"width":960,"height":600})"},
      {R"({"type":"scale","scale":2,"width":100,"height":50})", "bexil://scale-change",
       R"({"scaleFactor":2E0,"size":{"width":200,"height":100}})"},
      {R"({"type":"drag-enter","x":3,"y":4})", "bexil://drag-enter", R"({"paths":[],"position":{"x":3,"y":4}})"},
      {R"({"type":"drag-leave"})", "bexil://drag-leave", "null"},
      {R"({"type":"close"})", std::nullopt, ""},
      {R"({"type":"drop","count":1})", std::nullopt, ""},
      {R"({"type":"unknown"})", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto raised = window_event_for(json::parse(c.event).as_object());
    ASSERT_EQ(raised.has_value(), c.name.has_value()) << c.event;
    if (!raised) continue;
    EXPECT_EQ(raised->name, *c.name) << c.event;
    EXPECT_EQ(json::serialize(raised->payload), c.payload) << c.event;
  }
}

TEST(BrowserWindowBounds, CentringFromTheScreenMetricsAndTheSizeLimits) {
  WindowEntry entry = build_shell_config(nullptr)->config.windows.at(0);  // 1280x820, centred, min 1024x680
  // outer 1290x851 around an inner 1280x820, on a 1920x1080 screen whose panel takes 40 pixels.
  const auto placement = placement_from_metrics(entry, json::parse("[1290,851,1280,820,1,0,0,1920,1040,1920,1080]"));
  ASSERT_TRUE(placement);
  // The frame is outer minus inner size: 1290 - 1280 is 10 and 851 - 820 is 31.
  EXPECT_EQ(placement->frame_width, 10);
  EXPECT_EQ(placement->frame_height, 31);
  ASSERT_TRUE(placement->position);
  // The whole window, frame included, is centred in the area the panel leaves free: (1920 - 1290)
  // / 2 is 315, and (1040 - 851) / 2 is 94.5, of which the half is dropped.
  EXPECT_EQ(*placement->position, (std::pair<double, double>{315, 94}));
  // Bounds describe the outer window, so the frame is added back to the inner size asked for.
  EXPECT_EQ(window_bounds(1280, 820, *placement), json::parse(R"({"width":1290,"height":851,"left":315,"top":94})"));
  EXPECT_FALSE(placement_from_metrics(entry, json::parse("[1,2,3]"))) << "metrics the page could not give";

  // Only the width is below its minimum, so 800 is raised to 1024 and 900 stays. A size that
  // already fits gives nothing, meaning there is no correction to make.
  EXPECT_EQ(size_within_limits(entry, 800, 900), (std::pair<double, double>{1024, 900}));
  EXPECT_FALSE(size_within_limits(entry, 1300, 900));
}

// What the browser says of a document that did not load, as the offline page tells it; what is
// no failure to reach the address (cancelled, blocked, a download) stays the browser's.
TEST(NetworkFailures, ChromiumsWordsBecomeTheReasonsTheOfflinePageShows) {
  using F = NetworkFailure;
  const std::pair<std::string_view, std::optional<F>> reasons[] = {
      {"InternetDisconnected", F::offline},   {"NameNotResolved", F::name_not_found},
      {"ConnectionRefused", F::connection_refused}, {"TimedOut", F::timed_out},
      {"AddressUnreachable", F::unreachable}, {"ConnectionReset", F::unreachable},
      {"Failed", std::nullopt},               {"Aborted", std::nullopt},
      {"BlockedByClient", std::nullopt},      {"BlockedByResponse", std::nullopt},
      {"AccessDenied", std::nullopt},         {"", std::nullopt},
  };
  for (const auto& [reason, failure] : reasons) EXPECT_EQ(failure_of_error_reason(reason), failure) << reason;
  const std::pair<std::string_view, std::optional<F>> errors[] = {
      {"net::ERR_CERT_AUTHORITY_INVALID", F::certificate},
      {"net::ERR_CERT_COMMON_NAME_INVALID", F::certificate},
      {"net::ERR_CERT_DATE_INVALID", F::certificate_expired},
      {"net::ERR_CERT_REVOKED", F::certificate},
      {"net::ERR_INTERNET_DISCONNECTED", F::offline},
      {"net::ERR_NAME_NOT_RESOLVED", F::name_not_found},
      {"net::ERR_CONNECTION_REFUSED", F::connection_refused},
      {"net::ERR_CONNECTION_TIMED_OUT", F::timed_out},
      {"net::ERR_SSL_PROTOCOL_ERROR", F::unreachable},
      {"net::ERR_EMPTY_RESPONSE", F::unreachable},
      {"net::ERR_ABORTED", std::nullopt},
      {"net::ERR_BLOCKED_BY_CLIENT", std::nullopt},
      {"net::ERR_UNSAFE_PORT", std::nullopt},
      {"net::ERR_FAILED", std::nullopt},
      {"ERR_CERT_AUTHORITY_INVALID", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [error, failure] : errors) EXPECT_EQ(failure_of_net_error(error), failure) << error;
  // A proxy's 407 asks for a sign-in whatever it sends; a server's 401 only with its challenge (an
  // application's own 401 is its answer).
  EXPECT_TRUE(asks_for_sign_in(407, false));
  EXPECT_TRUE(asks_for_sign_in(401, true));
  EXPECT_FALSE(asks_for_sign_in(401, false));
  EXPECT_FALSE(asks_for_sign_in(403, true));
  EXPECT_FALSE(asks_for_sign_in(200, true));
}

TEST(FetchInterception, AnAnswersHeadersAreFoundInAnyCase) {
  const auto paused = boost::json::parse(R"({"responseHeaders": [{"name": "Content-Type", "value": "text/html"},
                                                                   {"name": "www-authenticate", "value": "Basic"},
                                                                   7, {"value": "no name"}]})")
                          .as_object();
  EXPECT_TRUE(has_response_header(paused, "WWW-Authenticate"));
  EXPECT_TRUE(has_response_header(paused, "content-type"));
  EXPECT_FALSE(has_response_header(paused, "Proxy-Authenticate"));
  EXPECT_FALSE(has_response_header(boost::json::object{}, "Content-Type"));
}

TEST(FetchInterception, PausedRequestsBecomeSchemeRequestsAndAnswersFulfilments) {
  // Body parts come in base64, where e30= is {}. The address keeps its percent escapes at this
  // stage.
  const auto paused =
      paused_request(json::parse(R"({"url":"http://ipc.localhost/plugin%3Aapp%7Cversion","method":"POST",
                      "headers":{"Bexil-Callback":"1"},"postDataEntries":[{"bytes":"e30="}]})")
                         .as_object());
  EXPECT_EQ(paused.address, "http://ipc.localhost/plugin%3Aapp%7Cversion");
  EXPECT_EQ(paused.request.method, "POST");
  EXPECT_EQ(paused.request.headers["Bexil-Callback"], "1");
  EXPECT_EQ(std::string(paused.request.body.begin(), paused.request.body.end()), "{}");

  SchemeResponse response;
  response.status = http::status::not_found;
  response.headers.set("Content-Type", "text/plain");
  response.set_text_body("no");
  // The request id goes back unchanged so that the browser can match the answer to the request it
  // paused. The body is encoded again: "no" becomes bm8=.
  EXPECT_EQ(fulfil_parameters("7", response), json::parse(R"({"requestId":"7","responseCode":404,
                            "responseHeaders":[{"name":"Content-Type","value":"text/plain"}],"body":"bm8="})"));
}

// The browser's end of a DevTools pipe, played by the test: what it writes, the shell's pipe
// reads; what the shell writes, it can read.
class PipeBrowser {
 public:
  // Element 0 of each pair is the reading end and element 1 the writing end. O_CLOEXEC keeps
  // programs launched by this process from inheriting them, as an extra holder would hide that an
  // end was closed.
  PipeBrowser() {
    EXPECT_EQ(pipe2(to_shell_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(from_shell_, O_CLOEXEC), 0);
  }
  // Just the browser's own ends are closed here; the other two are handed to the DevToolsPipe
  // under test.
  ~PipeBrowser() {
    for (int fd : {to_shell_[1], from_shell_[0]})
      if (fd >= 0) close(fd);
  }
  int shell_reads() const { return to_shell_[0]; }
  int shell_writes() const { return from_shell_[1]; }
  // A write may take only part of the text, so the loop continues with the rest. It blocks while
  // the pipe is full, so text beyond the pipe's capacity needs a reader at work in the meantime.
  void write_all(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = ::write(to_shell_[1], text.data(), text.size());
      ASSERT_GT(written, 0);
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // With the reading end closed, the shell's next write has no reader and fails. The -1 keeps the
  // destructor from closing the descriptor a second time.
  void stop_reading() {
    close(from_shell_[0]);
    from_shell_[0] = -1;
  }

 private:
  int to_shell_[2];
  int from_shell_[2];
};

// Runs the loop until `done` holds (the loop's work comes from the pipe, so it is turned until
// then), for at most a minute: a browser that goes silent fails the test instead of hanging it.
template <class Done>
void run_until(boost::asio::io_context& io, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "what the test waits for did not come";
    io.restart();
    io.run_one_for(std::chrono::seconds(1));
  }
}

// Messages of a browser that does not keep to the protocol are ignored, with one line for the
// first; the replies that do fit still reach their commands.
TEST(DevToolsPipe, MessagesThatDoNotFitAreIgnoredAndLoggedOnce) {
  boost::asio::io_context io;
  PipeBrowser browser;
  std::ostringstream log;
  StreamDiagnostics log_lines(log);
  DevToolsPipe pipe(io, browser.shell_writes(), browser.shell_reads(), log_lines);
  std::vector<std::string> events, replies;
  pipe.start([&](std::string_view method, const json::object&,
                 const std::string& session) { events.push_back(std::string(method) + "@" + session); },
             [](const std::string&) {});
  // The three commands are numbered 1, 2 and 3 in the order they are sent, which the replies
  // written below rely on.
  for (int i = 0; i < 3; ++i)
    pipe.send("Test.command", {}, {}, [&](const Result<json::object>& reply) {
      replies.push_back(reply ? json::serialize(*reply) : "failed: " + reply.error());
    });
  // A zero byte ends each message. An id has to be a whole number, but 1.0 still counts as 1,
  // while "1", 2.5 and [1] match no command. An out-of-range number makes an event disappear, but
  // in a reply with a readable id it fails that command, so command 2 does not wait forever.
  for (const char* message : {R"({"id":"1","result":{}})", R"({"id":null})", R"({"id":2.5})", R"({"id":1e300})",
                              R"({"id":-1e99999})", R"({"id":[1]})", "not JSON", "[1,2]", R"({"params":{}})",
                              R"({"method":"Event.infinite","params":{"x":1e99999}})", R"({"id":1.0,"result":{"a":1}})",
                              R"({"id":2,"result":{"a":1e99999}})", R"({"id":3,"error":{"message":"no such thing"}})",
                              R"({"method":"Event.fine","params":{},"sessionId":"S"})"})
    browser.write_all(std::string(message) + '\0');
  // The good event is written last, so once it has arrived the misfits before it have been read
  // too.
  run_until(io, [&] { return replies.size() == 3 && events.size() == 1; });
  EXPECT_EQ(replies, (std::vector<std::string>{"{\"a\":1}", "failed: the web view runtime sent a number out of range",
                                               "failed: no such thing"}));
  EXPECT_EQ(events, (std::vector<std::string>{"Event.fine@S"}));
  const std::string lines = log.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_TRUE(pipe.open());
}

// A message that never ends, or that is longer than the limit, does not grow the shell: it is
// skipped, and what it was (a paused request, on its session) still reaches its owner.
TEST(DevToolsPipe, OversizedMessagesAreSkippedAndReported) {
  boost::asio::io_context io;
  PipeBrowser browser;
  std::ostringstream log;
  StreamDiagnostics log_lines(log);
  DevToolsPipe pipe(io, browser.shell_writes(), browser.shell_reads(), log_lines);
  std::vector<std::string> events;
  pipe.start(
      [&](std::string_view method, const json::object& params, const std::string& session) {
        events.push_back(std::string(method) + " " + json::serialize(params) + " @" + session);
      },
      [](const std::string&) {});
  // The message is far larger than a pipe holds, so writing it blocks until the loop reads. On one
  // thread neither side would get any further.
  std::thread writer([&] {
    // The request id stands before the long text and the session after it, so the reader has to
    // pick up facts on both sides of what it skips.
    browser.write_all(R"({"method":"Fetch.requestPaused","params":{"requestId":"job-7","request":{"postData":")");
    const std::string chunk(1 << 20, 'x');
    // The count runs up to and including the limit: at 268435456 bytes, as named in the log line,
    // that is 257 chunks of 1 MiB, one more than fits.
    for (std::size_t written = 0; written <= DevToolsPipe::longest_message; written += chunk.size())
      browser.write_all(chunk);
    browser.write_all(std::string(R"("}},"sessionId":"S1"})") + '\0' + R"({"method":"After","params":{}})" + '\0');
  });
  run_until(io, [&] { return events.size() == 2; });
  // Joining before the loop has drained the pipe would leave both threads waiting for each other.
  writer.join();
  // The replacement event keeps the method, request id and session, enough for the owner to answer
  // the paused request. The event after it shows that normal reading resumes at the zero byte.
  EXPECT_EQ(events[0], std::string(DevToolsPipe::oversized_event) +
                           R"( {"method":"Fetch.requestPaused","requestId":"job-7"} @S1)");
  EXPECT_EQ(events[1], "After {} @");
  EXPECT_NE(log.str().find("over 268435456 bytes"), std::string::npos) << log.str();
}

// Writing to a browser that stopped reading is an error of that write: the connection is
// reported closed and every waiting command fails, and the shell goes on.
TEST(DevToolsPipe, AFailedWriteClosesTheConnection) {
  // By default a write to a pipe without a reader ends the process with SIGPIPE. Once the signal
  // is ignored, the write returns an error that can be handled.
  std::signal(SIGPIPE, SIG_IGN);  // as the run loop does
  boost::asio::io_context io;
  PipeBrowser browser;
  std::ostringstream log;
  StreamDiagnostics log_lines(log);
  DevToolsPipe pipe(io, browser.shell_writes(), browser.shell_reads(), log_lines);
  std::string closed, reply;
  pipe.start([](std::string_view, const json::object&, const std::string&) {},
             [&](const std::string& reason) { closed = reason; });
  // The reader goes away before the command is sent, so it is the command's own write that fails.
  browser.stop_reading();
  pipe.send("Test.command", {}, {}, [&](const Result<json::object>& r) { reply = r ? "ok" : r.error(); });
  run_until(io, [&] { return !closed.empty(); });
  EXPECT_TRUE(closed.starts_with("writing to the web view runtime failed")) << closed;
  // The waiting command is given the same reason as the close callback.
  EXPECT_EQ(reply, closed);
  EXPECT_FALSE(pipe.open());
  std::string late;
  // The loop is not run again, so on a closed pipe send has to call back before it returns.
  pipe.send("Test.command", {}, {}, [&](const Result<json::object>& r) { late = r ? "ok" : r.error(); });
  EXPECT_EQ(late, "the web view runtime closed its connection");
}

// A command the browser would drop the connection over is not sent.
TEST(DevToolsPipe, CommandsOverTheBrowsersLimitAreNotSent) {
  boost::asio::io_context io;
  PipeBrowser browser;
  std::ostringstream log;
  StreamDiagnostics log_lines(log);
  DevToolsPipe pipe(io, browser.shell_writes(), browser.shell_reads(), log_lines);
  pipe.start([](std::string_view, const json::object&, const std::string&) {}, [](const std::string&) {});
  std::string reply;
  // The expression alone is as long as the limit, so the JSON around it pushes the command over.
  // The loop is not run in this test: the refusal comes from send itself, and the connection stays
  // open.
  pipe.send("Runtime.evaluate", {{"expression", std::string(DevToolsPipe::longest_command, 'x')}}, {},
            [&](const Result<json::object>& r) { reply = r ? "ok" : r.error(); });
  // The reported length includes that surrounding JSON, so just its leading digits are compared.
  EXPECT_TRUE(reply.starts_with("Runtime.evaluate of 10")) << reply;
  EXPECT_TRUE(reply.ends_with("bytes is too large for the web view runtime")) << reply;
  EXPECT_TRUE(pipe.open());
}

// The browser runs as the leader of its own process group, which is ended as a whole; its log
// is never written through a link placed in the data folder.
TEST(BrowserProcess, ProcessGroupAndLogFile) {
  TempFolder data;
  TempFolder elsewhere;
  std::ofstream(elsewhere.path() / "precious") << "keep me";
  fs::create_symlink(elsewhere.path() / "precious", data.path() / "browser.log");
  // The helper started in the background says so on the browser's pipe before the leader waits.
  auto process = launch_browser("/bin/sh", {"-c", "echo logged; sleep 1000 & echo helper >&4; sleep 1000"},
                                data.path().string());
  ASSERT_TRUE(process) << process.error();
  close(process->to_browser);
  char said[7] = {};
  ASSERT_EQ(read(process->from_browser, said, 7), 7);
  EXPECT_EQ(std::string(said, 7), "helper\n");
  close(process->from_browser);
  EXPECT_EQ(getpgid(process->pid), process->pid);
  kill_browser(process->pid);
  int status = 0;
  ASSERT_EQ(waitpid(process->pid, &status, 0), process->pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  // Every process of the group was sent the signal; the helper may take a moment to end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (group_runs(process->pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(group_runs(process->pid)) << "a helper of the group outlived it";
  std::ifstream precious(elsewhere.path() / "precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), {}), "keep me");

  fs::remove(data.path() / "browser.log");
  auto logged = launch_browser("/bin/sh", {"-c", "echo logged"}, data.path().string());
  ASSERT_TRUE(logged);
  close(logged->to_browser);
  close(logged->from_browser);
  EXPECT_TRUE(reap_browser(logged->pid, 30));
  std::ifstream log(data.path() / "browser.log");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "logged\n");
}

}  // namespace
}  // namespace nuvro::linux_platform
