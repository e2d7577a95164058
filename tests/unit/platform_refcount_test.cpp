// The one reference count of the display, keyboard and sound objects: counts returned,
// one count shared by every interface of an object, one delete, and no wrap below zero
// when a Release arrives while the object is being deleted.
#include <gtest/gtest.h>

#include <functional>

#include "platform/refcount.h"

namespace {

class IFirst : public IUnknown {
 public:
  virtual int first() = 0;
};
class ISecond : public IUnknown {
 public:
  virtual int second() = 0;
};

// Counts its deletes; `onDelete` runs inside the destructor.
class Probe final : public platform::RefCounted<IFirst, ISecond> {
 public:
  Probe(int* deletes, std::function<void(Probe*)> onDelete = nullptr)
      : deletes_(deletes), onDelete_(std::move(onDelete)) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  int first() override { return 1; }
  int second() override { return 2; }

 private:
  ~Probe() override {
    ++*deletes_;
    if (onDelete_) onDelete_(this);
  }
  int* deletes_;
  std::function<void(Probe*)> onDelete_;
};

TEST(RefCount, CountsAreSharedByEveryInterfaceAndTheLastReleaseDeletesOnce) {
  int deletes = 0;
  auto* probe = new Probe(&deletes);
  IFirst* first = probe;
  ISecond* second = probe;
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(second->AddRef(), 3u);
  EXPECT_EQ(first->Release(), 2u);
  EXPECT_EQ(second->Release(), 1u);
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(deletes, 1);
}

TEST(RefCount, AReleaseDuringTheDeleteNeitherWrapsNorDeletesAgain) {
  int deletes = 0;
  DWORD inner = 12345;
  // As a destructor that lets go of something pointing back at the object would.
  auto* probe = new Probe(&deletes, [&inner](Probe* self) { inner = self->Release(); });
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_EQ(inner, 0u);
  EXPECT_EQ(deletes, 1);
}

}  // namespace
