/*
 * Gives other threads a way to run scripts in a web view that belongs to the loop's thread. A call
 * to `run_script` packs the script into a task, posts it to the `io_context`, and the task hands
 * it to the web view there. The two kinds of handle differ only in what they add: one names no
 * document, the other carries a session and a script context.
 */
#include "platform/linux/chromium_handles.hpp"

#include <boost/asio/post.hpp>

#include "platform/linux/chromium_web_view.hpp"

namespace nuvro::linux_platform {
namespace asio = boost::asio;

namespace {

// Posts each script to the loop's thread, where the web view, if it still exists, runs it.
class ChromiumHandle : public WebViewHandle {
 public:
  ChromiumHandle(asio::io_context& io, std::weak_ptr<ChromiumWebView> web_view, std::string label)
      : io_(io), web_view_(std::move(web_view)), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  // The window and its web view share one label.
  const std::string& window_label() const override { return label_; }
  std::size_t longest_script() const override { return longest_page_script; }
  std::size_t largest_response() const override { return largest_scheme_response; }

 protected:
  template <class Run>
  void post(Run run) {
    // The task takes its own copy of the weak pointer instead of `this`, so the handle may be
    // destroyed before the task runs. The lock happens on the loop's thread, and `self` then holds
    // the web view until `run` returns.
    asio::post(io_, [web_view = web_view_, run = std::move(run)] {
      if (auto self = web_view.lock()) run(*self);
    });
  }

 private:
  // Held by reference: the `io_context` must outlive the handles made from it.
  asio::io_context& io_;
  std::weak_ptr<ChromiumWebView> web_view_;
  std::string label_;
};

class TopDocumentHandle final : public ChromiumHandle {
 public:
  using ChromiumHandle::ChromiumHandle;
  void run_script(std::string script) override {
    post([script = std::move(script)](ChromiumWebView& web_view) { web_view.run_script_now(script); });
  }
};

class DocumentHandle final : public ChromiumHandle {
 public:
  DocumentHandle(asio::io_context& io, std::weak_ptr<ChromiumWebView> web_view, std::string label, std::string session,
                 std::string context)
      : ChromiumHandle(io, std::move(web_view), std::move(label)),
        session_(std::move(session)),
        context_(std::move(context)) {}
  void run_script(std::string script) override {
    // Session and context are copied, not moved, because one handle may run several scripts.
    post([session = session_, context = context_, script = std::move(script)](ChromiumWebView& web_view) {
      web_view.run_in_document(session, context, script);
    });
  }

 private:
  std::string session_;
  std::string context_;
};

}  // namespace

std::shared_ptr<WebViewHandle> make_web_view_handle(asio::io_context& io, std::weak_ptr<ChromiumWebView> web_view,
                                                    std::string label) {
  return std::make_shared<TopDocumentHandle>(io, std::move(web_view), std::move(label));
}

std::shared_ptr<WebViewHandle> make_document_handle(asio::io_context& io, std::weak_ptr<ChromiumWebView> web_view,
                                                    std::string label, std::string session,
                                                    std::string context_unique_id) {
  return std::make_shared<DocumentHandle>(io, std::move(web_view), std::move(label), std::move(session),
                                          std::move(context_unique_id));
}

}  // namespace nuvro::linux_platform
