// Reference counting for the display, keyboard and sound objects, as the game expects
// of them: a new object holds one reference; AddRef and Release return the new count;
// the Release that takes the count to zero deletes the object and returns 0.
//
// While an object is being deleted its count is zero. A Release that reaches it then
// (its destructor letting go of something that points back at it) returns 0 and does
// nothing else: the count never wraps below zero and the object is deleted once. A
// Release after the last one is the caller's fault, as with any freed object.
//
// The count is not atomic: each object is used by one thread at a time.
#pragma once

#include "platform/win/types.h"

namespace platform {

// Implements AddRef and Release of every interface in `Interfaces` (each derived from
// IUnknown); the object's class gives QueryInterface.
template <class... Interfaces>
class RefCounted : public Interfaces... {
 public:
  DWORD AddRef() override { return ++refs_; }
  DWORD Release() override {
    if (refs_ == 0) return 0;
    const DWORD left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  ~RefCounted() override = default;

 private:
  DWORD refs_ = 1;
};

}  // namespace platform
