// The documents of a web view that calls come from: the top-level document and the iframes'
// documents. Each call's answers run in the document that made it, and nowhere once that document
// is gone; a frame's messages arrive through the frame.
#include "platform/windows/webview2_web_view.hpp"

#include "platform/windows/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

namespace {

// One document of a web view: scripts travel to the window's thread and run there if the
// document is still the one shown.
class DocumentHandle final : public WebViewHandle {
 public:
  // The two numbers are fixed when the handle is made. They are compared with the web view's
  // current ones only when a script arrives, so the handle need not be told that its document was
  // replaced. The weak pointer means a kept handle does not keep the web view alive.
  DocumentHandle(std::string label, std::weak_ptr<WebView2WebView> web_view, PostToWindowThread post,
                 std::uint64_t frame, std::uint64_t document)
      : label_(std::move(label)),
        web_view_(std::move(web_view)),
        post_(std::move(post)),
        frame_(frame),
        document_(document) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  std::size_t largest_response() const override { return largest_stream_response; }
  void run_script(std::string script) override {
    // Everything the closure needs is copied or moved into it, because this handle may be gone
    // before the window's thread runs it. The weak pointer is locked there, and a web view that
    // has ended drops the script.
    post_([web_view = web_view_, frame = frame_, document = document_, script = std::move(script)] {
      if (auto live = web_view.lock()) live->run_in_document(frame, document, script);
    });
  }

 private:
  std::string label_;
  std::weak_ptr<WebView2WebView> web_view_;
  PostToWindowThread post_;
  std::uint64_t frame_;
  std::uint64_t document_;
};

}  // namespace

// Frame 0 means the top-level document; other values are keys of frames_. The document number is
// the count of loads when the message arrived: a message from frame 3 during its second document
// gives the pair 3 and 2, which stops matching once a third document loads there.
std::shared_ptr<WebViewHandle> WebView2WebView::document_handle(std::uint64_t frame, std::uint64_t document) {
  return std::make_shared<DocumentHandle>(label(), weak_from_this(), post_, frame, document);
}

void WebView2WebView::run_in_document(std::uint64_t frame, std::uint64_t document, const std::string& script) {
  if (frame == 0) {
    if (document == top_document_) run_script(script);
    return;
  }
  const auto found = frames_.find(frame);
  // The entry is missing once the frame is destroyed or release_runtime has cleared the map. A
  // differing number means the frame has moved on to another document. Either way the script is
  // dropped without a report.
  if (found == frames_.end() || found->second.document != document) return;
  // The script goes through the frame's own interface, since the web view's ExecuteScript would
  // run it in the top-level document. The result is ignored.
  found->second.frame->ExecuteScript(
      to_wide(script).c_str(),
      Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make([](HRESULT, LPCWSTR) {
        return S_OK;
      }).get());
}

// Iframes of the top-level document, as the runtime creates them (runtimes without frame events
// leave frames to the custom scheme).
Status<WindowsError> WebView2WebView::register_frames() {
  auto web_view4 = web_view_.query<ICoreWebView2_4>();
  if (!web_view4) return Done{};
  EventRegistrationToken token{};
  auto created =
      Handler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>::make(
          [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
            auto self = weak.lock();
            return self ? self->on_frame_created(args) : S_OK;
          });
  return check(web_view4->add_FrameCreated(created.get(), &token));
}

HRESULT WebView2WebView::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  // A frame that cannot be fetched or lacks the needed interface gets no record and no handlers;
  // the event still reports success.
  if (!args || FAILED(args->get_Frame(frame.out())) || !frame) return S_OK;
  auto frame2 = frame.query<ICoreWebView2Frame2>();
  if (!frame2) return S_OK;
  // Keys count up and are not handed out again when a frame goes, so a handle of a destroyed frame
  // cannot reach a later one. The record is stored before the handlers are added because they find
  // it by this key. Its document number starts at 0 and the first content load makes it 1.
  const std::uint64_t key = ++next_frame_;
  frames_[key] = FrameRecord{frame2, 0};
  // The handlers hold a weak pointer and the key, not the record. The record owns the frame and
  // the frame owns its handlers, so a strong reference back would keep them all alive in a circle.
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  EventRegistrationToken token{};
  auto loading =
      Handler<ICoreWebView2FrameContentLoadingEventHandler, ICoreWebView2Frame*,
              ICoreWebView2ContentLoadingEventArgs*>::make([weak, key](ICoreWebView2Frame*,
                                                                       ICoreWebView2ContentLoadingEventArgs*) {
        if (auto self = weak.lock())
          if (auto found = self->frames_.find(key); found != self->frames_.end()) ++found->second.document;
        return S_OK;
      });
  auto received =
      Handler<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
              ICoreWebView2WebMessageReceivedEventArgs*>::make([weak,
                                                                key](ICoreWebView2Frame*,
                                                                     ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        const auto found = self->frames_.find(key);
        if (found == self->frames_.end()) return S_OK;
        // The number is read as the message arrives, which ties the answer to the document loaded
        // at that moment.
        return self->on_web_message(args, self->document_handle(key, found->second.document));
      });
  auto destroyed = Handler<ICoreWebView2FrameDestroyedEventHandler, ICoreWebView2Frame*, IUnknown*>::make(
      [weak, key](ICoreWebView2Frame*, IUnknown*) {
        if (auto self = weak.lock()) self->frames_.erase(key);
        return S_OK;
      });
  // The first failure skips the remaining registrations and removes the record. A handler that was
  // already added then finds no entry for its key and does nothing, so a frame is either fully
  // followed or not at all.
  if (FAILED(frame2->add_ContentLoading(loading.get(), &token)) ||
      FAILED(frame2->add_WebMessageReceived(received.get(), &token)) ||
      FAILED(frame2->add_Destroyed(destroyed.get(), &token)))
    frames_.erase(key);
  return S_OK;
}

}  // namespace nuvro::windows_platform
