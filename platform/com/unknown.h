// IUnknown, the ComPtr smart pointer and ComObject, the reference-counting base that every
// component object of the system is built on.
#pragma once

#include "platform/com/guid.h"

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

// Every interface names its id (kIid) and the interface it extends (Base), so ComObject can
// answer QueryInterface for the whole chain without a hand-written table.
struct IUnknown {
  static constexpr const IID& kIid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  ~IUnknown() = default;
};

using LPUNKNOWN = IUnknown*;

namespace veq::com {

template <class T> constexpr const IID& IidOf() {
  return T::kIid;
}

// Owns one reference to an interface pointer.
template <class T> class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {} // NOLINT(google-explicit-constructor)
  // Takes a new reference (the caller keeps its own).
  explicit ComPtr(T* pointer) : pointer_(pointer) {
    if (pointer_)
      pointer_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {} // NOLINT
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    if (this != &other)
      ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other)
      ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  T& operator*() const { return *pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // Takes over a reference the caller already owns.
  void Attach(T* pointer) {
    Reset();
    pointer_ = pointer;
  }
  // Gives up ownership without releasing.
  T* Detach() { return std::exchange(pointer_, nullptr); }
  void Reset() {
    if (T* old = std::exchange(pointer_, nullptr))
      old->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

  // For out parameters: releases what is held and gives the slot to fill.
  T** Put() {
    Reset();
    return &pointer_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  // The slot without releasing (for functions that only read it, or in/out use).
  T** GetAddressOf() { return &pointer_; }

  // Hands a new reference to a raw out parameter (of T or of an interface T extends).
  template <class U, class = std::enable_if_t<std::is_convertible_v<T*, U*>>>
  HRESULT CopyTo(U** out) const {
    if (!out)
      return E_POINTER;
    *out = pointer_;
    if (pointer_)
      pointer_->AddRef();
    return S_OK;
  }

  template <class U> HRESULT As(ComPtr<U>* out) const {
    if (!out)
      return E_POINTER;
    if (!pointer_) {
      out->Reset();
      return E_POINTER;
    }
    return pointer_->QueryInterface(IidOf<U>(), out->PutVoid());
  }
  template <class U> ComPtr<U> As() const {
    ComPtr<U> result;
    As(&result);
    return result;
  }

private:
  T* pointer_ = nullptr;
};

template <class T, class U> bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  return a.Get() == b.Get();
}
template <class T> bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}

// Takes over a reference the caller already owns.
template <class T> ComPtr<T> Adopt(T* pointer) {
  ComPtr<T> result;
  result.Attach(pointer);
  return result;
}

namespace detail {
template <class I> bool InterfaceChainHas(REFIID iid) {
  if (iid == I::kIid)
    return true;
  if constexpr (std::is_same_v<I, IUnknown>) {
    return false;
  } else {
    return InterfaceChainHas<typename I::Base>(iid);
  }
}
template <class First, class... Rest> struct FirstOf { using type = First; };
} // namespace detail

// Implements IUnknown for an object that offers the listed interfaces (and every interface
// each of them extends). The count starts at 0: create objects with MakeObject, which hands
// out the first reference. An object deletes itself when its count drops to 0.
template <class... Interfaces> class ComObject : public Interfaces... {
public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      *object = Identity();
    } else if (!(FindInterface<Interfaces>(iid, object) || ...)) {
      *object = QueryExtraInterface(iid);
    }
    if (!*object)
      return E_NOINTERFACE;
    static_cast<IUnknown*>(Identity())->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }

  // The object's identity: the IUnknown of its first interface.
  IUnknown* Identity() { return static_cast<typename detail::FirstOf<Interfaces...>::type*>(this); }
  ULONG ReferenceCount() const { return references_; }

protected:
  virtual ~ComObject() = default;
  // Interfaces beyond the listed ones (tear-offs, outgoing helpers); nullptr when none. The
  // pointer returned is AddRef'd through the object's identity by QueryInterface.
  virtual void* QueryExtraInterface(REFIID) { return nullptr; }

private:
  template <class I> bool FindInterface(REFIID iid, void** object) {
    if (!detail::InterfaceChainHas<I>(iid))
      return false;
    *object = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> references_{0};
};

// Creates a ComObject-based object and returns its first reference.
template <class T, class... Args> ComPtr<T> MakeObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace veq::com
