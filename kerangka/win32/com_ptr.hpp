#pragma once
// An owning pointer to a COM object: releases its reference when it goes,
// adds one when copied, and asks for other interfaces of the same object.
#include <windows.h>
#include <unknwn.h>

#include <utility>

namespace kerangka::win32 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* object) {
    ComPtr owned;
    owned.object_ = object;
    return owned;
  }
  // Adds a reference of its own.
  static ComPtr retain(T* object) {
    if (object != nullptr) object->AddRef();
    return adopt(object);
  }

  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // For a function that hands back a new reference through T**: the old one
  // is released first.
  T** put() {
    reset();
    return &object_;
  }

  // The object's interface `U` (identified by `iid`), or null when the object
  // does not have it.
  template <class U>
  ComPtr<U> query(REFIID iid) const {
    ComPtr<U> other;
    if (object_ != nullptr && FAILED(object_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace kerangka::win32
