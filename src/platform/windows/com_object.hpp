#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace nuvro::windows_platform {

// An owning reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* object) {
    ComPtr pointer;
    pointer.object_ = object;
    return pointer;
  }
  // Adds a reference of its own.
  static ComPtr share(T* object) {
    if (object) object->AddRef();
    return adopt(object);
  }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For out-parameters: releases what it holds first.
  T** out() {
    reset();
    return &object_;
  }

  // The object's interface `U` (with its static `iid`), or nothing when it has none.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> result;
    if (object_) object_->QueryInterface(U::iid, reinterpret_cast<void**>(result.out()));
    return result;
  }

 private:
  T* object_ = nullptr;
};

// Whether `iid` is the IID that interface `T` names as `T::iid` (an interface never asked for by
// IID names none).
template <class T>
bool answers_for(REFIID iid) {
  if constexpr (requires { T::iid; })
    return IsEqualIID(iid, T::iid);
  else
    return false;
}

// A reference-counted COM object implementing `Interface` on top of IUnknown, and answering as
// well for the interfaces `Interface` extends that are named in `Also`. Created with a reference
// count of one.
template <class Interface, class... Also>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || answers_for<Interface>(iid) || (answers_for<Also>(iid) || ...)) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A reference-counted COM object implementing several interfaces that each extend IUnknown on their
// own (the versions of an options object); QueryInterface answers for every one of them. Created
// with a reference count of one.
template <class First, class... Others>
class ComObjectOf : public First, public Others... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || answers_for<First>(iid))
      *object = static_cast<First*>(this);
    else
      ((answers_for<Others>(iid) && (*object = static_cast<Others*>(this))) || ...);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObjectOf() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A completion or event handler: `Interface::Invoke(Args...)` calls a function.
template <class Interface, class... Args>
class Handler final : public ComObject<Interface> {
 public:
  static ComPtr<Interface> make(std::function<HRESULT(Args...)> function) {
    return ComPtr<Interface>::adopt(new Handler(std::move(function)));
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

 private:
  explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
  std::function<HRESULT(Args...)> function_;
};

// Text the runtime handed over in CoTaskMem: taken and freed.
inline std::wstring take_co_text(LPWSTR text) {
  std::wstring result = text ? text : L"";
  CoTaskMemFree(text);
  return result;
}

}  // namespace nuvro::windows_platform
