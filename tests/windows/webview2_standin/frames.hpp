#pragma once

// The stand-in runtime's iframes, top-level and nested, with their documents, messages and scripts. Tests only; never shipped.

#include <string>

#include "event_args.hpp"
#include "standin_objects.hpp"

namespace nuvro::standin {

using namespace webview2;
namespace json = boost::json;

// An iframe of the page, or of another frame, named by the test's script: it records the scripts
// run in it and raises its document's events and messages, and its own iframes' creation where
// it stands for a runtime that tells of them (ICoreWebView2Frame7; `nested` false: an older one).
class Frame final : public Object<ICoreWebView2Frame7, ICoreWebView2Frame2, ICoreWebView2Frame> {
 public:
  Frame(std::string name, bool nested) : name_(std::move(name)), nested_(nested) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!nested_ && IsEqualIID(iid, ICoreWebView2Frame7::iid)) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return Object<ICoreWebView2Frame7, ICoreWebView2Frame2, ICoreWebView2Frame>::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameChildFrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    record(json::object{{"call", "Frame.add_FrameCreated"}, {"frame", name_}});
    return keep(child_created_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                          EventRegistrationToken* token) override {
    return keep(destroyed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return keep(content_loading_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return keep(web_message_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record(json::object{{"call", "Frame.ExecuteScript"}, {"frame", name_}, {"value", text_or_null(script)}});
    if (handler) handler->Invoke(S_OK, L"null");
    return S_OK;
  }

  void new_document() {
    if (content_loading_) content_loading_->Invoke(this, make<ContentLoadingArgs>().Get());
  }
  void message(const std::wstring& source, const std::wstring& text) {
    if (web_message_) web_message_->Invoke(this, make<WebMessageArgs>(source, text).Get());
  }
  void destroy() {
    if (destroyed_) destroyed_->Invoke(this, nullptr);
  }
  // A frame of this frame's document: told of where the shell asked (true), else not.
  bool child_created(ICoreWebView2FrameCreatedEventArgs* args) {
    if (!child_created_) return false;
    child_created_->Invoke(this, args);
    return true;
  }

 private:
  template <class Handler>
  static HRESULT keep(ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    slot = ComPtr<Handler>(handler);
    token->value = 1;
    return S_OK;
  }

  std::string name_;
  bool nested_;
  ComPtr<ICoreWebView2FrameChildFrameCreatedEventHandler> child_created_;
  ComPtr<ICoreWebView2FrameDestroyedEventHandler> destroyed_;
  ComPtr<ICoreWebView2FrameContentLoadingEventHandler> content_loading_;
  ComPtr<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_;
};

class FrameCreatedArgs final : public Object<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(ComPtr<Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
    frame_->AddRef();
    *frame = static_cast<ICoreWebView2Frame7*>(frame_.Get());
    return S_OK;
  }

 private:
  ComPtr<Frame> frame_;
};

}  // namespace nuvro::standin
