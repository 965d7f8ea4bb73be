// The documents of a web view that calls come from, as the engine knows them: the top-level
// document and the iframes' documents. A frame's messages arrive through the frame; scripts for a
// document run where it is shown.
#include "platform/windows/web_view/webview2_web_view.hpp"

#include "platform/windows/web_view/webview2_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace nuvro::windows_platform {

using namespace webview2;

namespace {

auto ignore_result() {
  return make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) {});
}

}  // namespace

void WebView2WebView::run_script(DocumentId document, const std::string& script) {
  if (!web_view_) return;
  if (document == top_document_) {
    web_view_->ExecuteScript(to_wide(script).c_str(), ignore_result().Get());
    return;
  }
  for (const auto& [key, record] : frames_)
    if (record.document == document) record.frame->ExecuteScript(to_wide(script).c_str(), ignore_result().Get());
}

// Iframes of the top-level document, as the runtime creates them, and their own iframes where the
// runtime tells of those (ICoreWebView2Frame7). Runtimes without frame events leave frames to the
// custom scheme; runtimes without nested frame events leave nested frames without the message
// channel.
Status<std::error_code> WebView2WebView::register_frames() {
  auto web_view4 = query<ICoreWebView2_4>(web_view_);
  if (!web_view4) return Done{};
  EventRegistrationToken token{};
  auto created = make_handler<ICoreWebView2FrameCreatedEventHandler>(
      [weak = weak_from_this()](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->on_frame_created(args) : S_OK;
      });
  return check(web_view4->add_FrameCreated(created.Get(), &token));
}

HRESULT WebView2WebView::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  if (!args || FAILED(args->get_Frame(frame.ReleaseAndGetAddressOf())) || !frame) return S_OK;
  auto frame2 = query<ICoreWebView2Frame2>(frame);
  if (!frame2) return S_OK;
  const std::uint64_t key = ++next_frame_;
  frames_[key] = FrameRecord{frame2, engine_->document_started(false)};
  std::weak_ptr<WebView2WebView> weak = weak_from_this();
  if (auto frame7 = query<ICoreWebView2Frame7>(frame)) {
    EventRegistrationToken token{};
    auto nested = make_handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
        [weak](ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* nested_args) {
          auto self = weak.lock();
          return self ? self->on_frame_created(nested_args) : S_OK;
        });
    frame7->add_FrameCreated(nested.Get(), &token);
  }
  // Each document the frame shows replaces the one before.
  auto replace_document = [weak, key](bool again) {
    auto self = weak.lock();
    if (!self) return;
    const auto found = self->frames_.find(key);
    if (found == self->frames_.end()) return;
    self->engine_->document_ended(found->second.document);
    if (again)
      found->second.document = self->engine_->document_started(false);
    else
      self->frames_.erase(found);
  };
  EventRegistrationToken token{};
  auto loading = make_handler<ICoreWebView2FrameContentLoadingEventHandler>(
      [replace_document](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs*) { replace_document(true); });
  auto received = make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
      [weak, key](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        const auto found = self->frames_.find(key);
        if (found == self->frames_.end()) return S_OK;
        return self->on_web_message(args, found->second.document);
      });
  auto destroyed = make_handler<ICoreWebView2FrameDestroyedEventHandler>(
      [replace_document](ICoreWebView2Frame*, IUnknown*) { replace_document(false); });
  if (FAILED(frame2->add_ContentLoading(loading.Get(), &token)) ||
      FAILED(frame2->add_WebMessageReceived(received.Get(), &token)) ||
      FAILED(frame2->add_Destroyed(destroyed.Get(), &token)))
    replace_document(false);
  return S_OK;
}

}  // namespace nuvro::windows_platform
