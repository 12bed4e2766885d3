#pragma once

#include <windows.h>

#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace tarnwick::windows {

// A COM object of one of the one-method handler interfaces (an `Invoke`) that asynchronous COM
// calls report through, around a function. WRL's `Callback` would make these, and mingw-w64 has
// no WRL beyond ComPtr.
template <typename Interface, typename... Args>
class ComHandler final : public Interface {
 public:
  ComHandler(const IID& iid, std::function<HRESULT(Args...)> body)
      : iid_(iid), body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    if (!IsEqualIID(wanted, IID_IUnknown) && !IsEqualIID(wanted, iid_)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  const IID& iid_;
  std::function<HRESULT(Args...)> body_;
  std::atomic<ULONG> references_{1};
};

namespace com_detail {

template <typename Interface, typename... Args>
Microsoft::WRL::ComPtr<Interface> handler_for(
    HRESULT (Interface::*)(Args...), const IID& iid,
    std::type_identity_t<std::function<HRESULT(Args...)>> body) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new ComHandler<Interface, Args...>(iid, std::move(body)));
  return handler;
}

}  // namespace com_detail

// The handler object of `Interface` (whose interface id is `iid`) that runs `body` with the
// arguments of the interface's Invoke.
template <typename Interface, typename Body>
Microsoft::WRL::ComPtr<Interface> make_handler(const IID& iid, Body body) {
  return com_detail::handler_for(&Interface::Invoke, iid, std::move(body));
}

}  // namespace tarnwick::windows
