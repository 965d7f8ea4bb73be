// The updater's checks with the system's own code under Wine: CNG's SHA-256 and ECDSA P-256,
// WinVerifyTrust on an unsigned program, and a cancel of a request under way (on Windows).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/text.hpp"
#include "platform/windows/update/update_crypto.hpp"
#include "platform/windows/update/update_http.hpp"
#include "platform/windows/update/update_publisher.hpp"

using namespace nuvro;
using namespace nuvro::windows_platform;

namespace {

// A key and a signature over `feed_bytes`, made with tools/update-keys's library.
constexpr std::string_view feed_bytes = R"({"version":"1.1.0"})";
constexpr std::string_view key_id = "af9f68d21f7378d5";
constexpr std::string_view point_hex =
    "ec003bdc6e4ca43c889eba9030c9a42f6334f96f7d28c1850958fef39b147090be0642aaf0fd70979413d78bfcab7614bf1eab5d421b45249af9d8e63077be1f";
constexpr std::string_view signature_hex =
    "7f1899741569c49f97734f302c9baf7b19f39e8faf64187d09885f589e0049ba96ab579558f01b2c82e75838f02475f631fb0e30047c8fe6f6e78b51a7087cfc";

UpdateKey test_key(std::string_view id = key_id) {
  UpdateKey key{id, {}};
  EXPECT_TRUE(from_hex(point_hex, key.point));
  return key;
}

FeedSignature test_signature() {
  FeedSignature signature{std::string(key_id), {}};
  EXPECT_TRUE(from_hex(signature_hex, signature.signature));
  return signature;
}

std::wstring this_program() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace

TEST(UpdateChecks, Sha256IsTheStandardOneInPiecesOrWhole) {
  EXPECT_EQ(to_hex(*sha256_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  pieces.add({reinterpret_cast<const std::uint8_t*>("a"), 1});
  pieces.add({reinterpret_cast<const std::uint8_t*>("bc"), 2});
  EXPECT_EQ(pieces.finish(), sha256_of("abc"));
  // A hash is finished once: CNG refuses a second finish, which is nothing rather than zeros.
  EXPECT_EQ(pieces.finish(), std::nullopt);
}

TEST(UpdateChecks, OnlyTheExactBytesSignedByAKnownKeyVerify) {
  const UpdateKey keys[] = {test_key()};
  EXPECT_TRUE(verify_feed_signature(keys, test_signature(), feed_bytes));

  const std::string changed = std::string(feed_bytes) + " ";
  EXPECT_EQ(verify_feed_signature(keys, test_signature(), changed).error(),
            "the feed's signature by key af9f68d21f7378d5 does not verify");
  FeedSignature flipped = test_signature();
  flipped.signature[40] ^= 1;
  EXPECT_FALSE(verify_feed_signature(keys, flipped, feed_bytes));
  FeedSignature zero{std::string(key_id), {}};
  EXPECT_FALSE(verify_feed_signature(keys, zero, feed_bytes));

  // The id only chooses the key: a key under another id is not found, and the point decides.
  const UpdateKey other_id[] = {test_key("0000000000000000")};
  EXPECT_EQ(verify_feed_signature(other_id, test_signature(), feed_bytes).error(),
            "the feed is signed by key af9f68d21f7378d5, which this program does not know");
  UpdateKey wrong_point = test_key();
  wrong_point.point[63] ^= 1;  // no longer a point on the curve
  const UpdateKey wrong[] = {wrong_point};
  EXPECT_FALSE(verify_feed_signature(wrong, test_signature(), feed_bytes));
}

TEST(UpdateChecks, AnUnsignedProgramAsksNoPublisherOfTheInstaller) {
  const Authenticode unsigned_program = authenticode_of(this_program());
  EXPECT_EQ(unsigned_program.state, Authenticode::State::unsigned_file);
  EXPECT_TRUE(check_same_publisher(this_program(), L"C:\\no\\such\\installer.exe", false));
  // A build made to be signed never takes its missing signature for leave to skip the check.
  EXPECT_EQ(check_same_publisher(this_program(), L"C:\\no\\such\\installer.exe", true).error(),
            "this program was built to be signed and carries no signature");
}

TEST(UpdateChecks, NoSignatureIsUnsignedOnlyWhenTheDetailAgrees) {
  using State = Authenticode::State;
  const long no_signature = static_cast<long>(TRUST_E_NOSIGNATURE);
  const struct {
    long result;
    unsigned long detail;
    State state;
  } cases[] = {
      {ERROR_SUCCESS, 0, State::verified},
      {no_signature, static_cast<unsigned long>(TRUST_E_NOSIGNATURE), State::unsigned_file},
      {no_signature, static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN), State::unsigned_file},
      {no_signature, static_cast<unsigned long>(TRUST_E_PROVIDER_UNKNOWN), State::unsigned_file},
      // Windows answers "no signature" for a file it could not read, with the reason as the detail.
      {no_signature, ERROR_SHARING_VIOLATION, State::not_verified},
      {no_signature, ERROR_FILE_NOT_FOUND, State::not_verified},
      {no_signature, 0, State::not_verified},
      {static_cast<long>(TRUST_E_BAD_DIGEST), static_cast<unsigned long>(TRUST_E_NOSIGNATURE), State::not_verified},
      {static_cast<long>(CERT_E_UNTRUSTEDROOT), 0, State::not_verified},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << test.result << " " << test.detail);
    EXPECT_EQ(signature_state(test.result, test.detail), test.state);
  }
}

TEST(UpdateChecks, AFileThatCannotBeReadIsNotAnUnsignedOne) {
  EXPECT_EQ(authenticode_of(L"C:\\no\\such\\installer.exe").state, Authenticode::State::not_verified);
  // An unsigned program that another holds without sharing: "no signature" comes back, but the
  // detail says the file could not be read, and that is no verdict on its signature.
  const std::wstring program = this_program();
  wchar_t folder[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring copy = std::wstring(folder) + L"nuvro-held-installer.exe";
  ASSERT_TRUE(CopyFileW(program.c_str(), copy.c_str(), FALSE));
  EXPECT_EQ(authenticode_of(copy).state, Authenticode::State::unsigned_file);
  HANDLE held = CreateFileW(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Authenticode unreadable = authenticode_of(copy);
  CloseHandle(held);
  DeleteFileW(copy.c_str());
  EXPECT_EQ(unreadable.state, Authenticode::State::not_verified);
  EXPECT_NE(unreadable.error, 0);
}

namespace {

// A loopback server on a port of its own: each connection it takes is handed to `serve` on the
// server's thread, and is closed when the server goes.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(SOCKET)> serve) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, serve = std::move(serve)] {
      while (true) {
        const SOCKET connection = accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) return;
        held_.push_back(connection);
        serve(connection);
      }
    });
  }
  ~LoopbackServer() {
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (thread_.joinable()) thread_.join();
    for (SOCKET connection : held_) closesocket(connection);
    if (started_) WSACleanup();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  unsigned short port() const { return port_; }

 private:
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::thread thread_;
  std::vector<SOCKET> held_;
};

// A server that takes connections and never answers; `accepted` counts them.
struct SilentServer {
  std::atomic<int> accepted{0};
  LoopbackServer server{[this](SOCKET) { ++accepted; }};
  unsigned short port() const { return server.port(); }
};

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

// Quitting cancels a check under way by closing its request, which WinHTTP's asynchronous mode
// allows at any moment; the request ends at once, as "cancelled", long before its 30 s timeouts.
TEST(UpdateChecks, ACancelEndsARequestThatTheServerNeverAnswers) {
  if (running_under_wine())
    GTEST_SKIP() << "Wine's WinHTTP ends a closed request only when its pending I/O ends; real Windows runs this";
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  // Shared with the check's thread, which keeps it should the request never end.
  struct Check {
    UpdateHttp http{L"Nuvro update test"};
    std::atomic<bool> ended{false};
    std::string error;
  };
  auto state = std::make_shared<Check>();
  std::thread check([state, port = server.port()] {
    auto got = state->http.get("http://127.0.0.1:" + std::to_string(port) + "/feed.json", 1024,
                               [](std::span<const std::uint8_t>) -> Status<std::string> { return Done{}; });
    if (!got) state->error = got.error();
    state->ended = true;
  });
  const auto waited = [](const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < deadline) Sleep(20);
    return condition();
  };
  ASSERT_TRUE(waited([&] { return server.accepted > 0; }));
  state->http.cancel();
  // Well inside the request's own timeouts: only the cancel can have ended it.
  if (!waited([&] { return state->ended.load(); })) {
    check.detach();
    FAIL() << "the request did not end when it was cancelled";
  }
  check.join();
  EXPECT_NE(state->error.find("failed: cancelled"), std::string::npos) << state->error;
  // Later requests fail at once.
  auto later = state->http.get("http://127.0.0.1:1/feed.json", 1024, {});
  ASSERT_FALSE(later.ok());
  EXPECT_NE(later.error().find("cancelled"), std::string::npos) << later.error();
}

// Microsoft's code signing chains end at "Microsoft Root Certificate Authority 2011", which the
// Microsoft-root policy checks only when asked with its application-root flag: a chain is
// Microsoft's when either check holds, and only then.
TEST(MicrosoftRoot, BothTheProductRootsAndTheApplicationRootAreAsked) {
  const struct {
    bool product_root, application_root, microsoft;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const auto& [product_root, application_root, microsoft] : cases) {
    std::vector<unsigned long> asked;
    const bool reached = reaches_microsoft_root([&](unsigned long flags) {
      asked.push_back(flags);
      return flags == 0 ? product_root : application_root;
    });
    EXPECT_EQ(reached, microsoft);
    if (!product_root) {
      EXPECT_EQ(asked, (std::vector<unsigned long>{0, MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG}));
    }
  }
}

namespace {

// A server that asks every request for the Windows sign-in (Negotiate, NTLM) and notes whether
// any request brought credentials.
struct SignInServer {
  std::atomic<int> requests{0};
  std::atomic<int> credentials_sent{0};
  LoopbackServer server{[this](SOCKET connection) {
    std::string request;
    char chunk[4096];
    // Requests on one connection, until it closes.
    for (int got; (got = recv(connection, chunk, sizeof chunk, 0)) > 0;) {
      request.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t end; (end = request.find("\r\n\r\n")) != std::string::npos; request.erase(0, end + 4)) {
        if (request.substr(0, end).find("\r\nAuthorization:") != std::string::npos) ++credentials_sent;
        ++requests;
        const char answer[] =
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n"
            "Content-Length: 0\r\n\r\n";
        send(connection, answer, sizeof answer - 1, 0);
      }
    }
  }};
  unsigned short port() const { return server.port(); }
};

}  // namespace

// An update server that asks for the user's Windows sign-in gets none: the check fails with its
// answer. (Wine's WinHTTP sends no sign-in by itself at all; real Windows shows the rule.)
TEST(UpdateChecks, AnUpdateServerNeverGetsTheUsersSignIn) {
  SignInServer server;
  ASSERT_NE(server.port(), 0);
  UpdateHttp http{L"Nuvro update test"};
  const auto got = http.get("http://127.0.0.1:" + std::to_string(server.port()) + "/feed.json", 1024,
                            [](std::span<const std::uint8_t>) -> Status<std::string> { return Done{}; });
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("the server answered 401"), std::string::npos) << got.error();
  EXPECT_GE(server.requests.load(), 1);
  EXPECT_EQ(server.credentials_sent.load(), 0);
}

// A revoked certificate is refused; one whose revocation cannot be checked (offline) is judged
// without it, and that is said.
TEST(UpdateChecks, ARevokedCertificateIsRefusedAndAnUncheckedOneSaidSo) {
  EXPECT_FALSE(revocation_not_checked(static_cast<LONG>(CRYPT_E_REVOKED)));
  EXPECT_FALSE(revocation_not_checked(static_cast<LONG>(TRUST_E_BAD_DIGEST)));
  EXPECT_FALSE(revocation_not_checked(ERROR_SUCCESS));
  for (const HRESULT unchecked : {CERT_E_REVOCATION_FAILURE, CRYPT_E_REVOCATION_OFFLINE, CRYPT_E_NO_REVOCATION_CHECK})
    EXPECT_TRUE(revocation_not_checked(static_cast<LONG>(unchecked)));
}
