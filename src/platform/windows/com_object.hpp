#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace nuvro::windows_platform {

using Microsoft::WRL::ComPtr;

// Takes over a reference the caller already owns (mingw-w64's ComPtr::Attach adds one of its own).
template <class T>
ComPtr<T> adopt(T* object) {
  ComPtr<T> pointer;
  *pointer.GetAddressOf() = object;
  return pointer;
}

// The object's interface `U` (with its static `iid`), or nothing when it has none.
template <class U, class T>
ComPtr<U> query(T* object) {
  ComPtr<U> result;
  if (object) object->QueryInterface(U::iid, reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
  return result;
}
template <class U, class T>
ComPtr<U> query(const ComPtr<T>& object) {
  return query<U>(object.Get());
}

// Whether `iid` is the IID that interface `T` names as `T::iid` (an interface never asked for by
// IID names none).
template <class T>
bool answers_for(REFIID iid) {
  if constexpr (requires { T::iid; })
    return IsEqualIID(iid, T::iid);
  else
    return false;
}

// The reference count of a COM object made on the heap with a count of one, for every interface
// in `Interfaces` (each extends IUnknown); the last Release deletes it. What it answers for is its
// QueryInterface's.
template <class... Interfaces>
class ComReferences : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComReferences() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A COM object implementing `Interface` on top of IUnknown, and answering as well for the
// interfaces `Interface` extends that are named in `Also`.
template <class Interface, class... Also>
class ComObject : public ComReferences<Interface> {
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
};

// A COM object implementing several interfaces that each extend IUnknown on their own (the
// versions of an options object); QueryInterface answers for every one of them.
template <class First, class... Others>
class ComObjectOf : public ComReferences<First, Others...> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || answers_for<First>(iid))
      *object = static_cast<First*>(this);
    else
      ((answers_for<Others>(iid) && (*object = static_cast<Others*>(this))) || ...);
    if (!*object) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
};

namespace handlers {

// A completion or event handler whose Invoke calls a function; the arguments are Invoke's own.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class Owner, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public ComObject<Interface> {
 public:
  template <class Function>
  explicit Handler(Function function) {
    if constexpr (std::is_void_v<std::invoke_result_t<Function&, Args...>>)
      function_ = [function = std::move(function)](Args... args) mutable {
        function(args...);
        return S_OK;
      };
    else
      function_ = std::move(function);
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

 private:
  std::function<HRESULT(Args...)> function_;
};

}  // namespace handlers

// A handler of interface `Interface` that calls `function` with the arguments of its Invoke; a
// function that returns nothing answers S_OK.
template <class Interface, class Function>
ComPtr<Interface> make_handler(Function function) {
  return adopt<Interface>(new handlers::Handler<Interface>(std::move(function)));
}

// Text the runtime handed over in CoTaskMem: taken and freed.
inline std::wstring take_co_text(LPWSTR text) {
  std::wstring result = text ? text : L"";
  CoTaskMemFree(text);
  return result;
}

}  // namespace nuvro::windows_platform
