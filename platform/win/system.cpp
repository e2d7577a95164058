/*
 * Provides Win32-style threads, handles, clocks and debug output on top of the C++ standard
 * library. CreateThread wraps a std::thread in a kernel object and enters it in a table of live
 * handles; waiting and reading the exit code look it up there, and CloseHandle removes and deletes
 * it. A handle is the object's address, and the table, guarded by one mutex, tells whether it is
 * still open. The multimedia timer can be held at a fixed value, which leaves GetTickCount and
 * Sleep running in real time.
 */
#include "platform/win/system.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/win/native.h"
#include "platform/win/queue.h"
#include "platform/win/testing.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();

std::mutex g_handleMutex;
std::unordered_set<platform::KernelObject*> g_handles;

// A thread: runs its routine on a std::thread; waiting joins it once it has ended.
class ThreadObject : public platform::KernelObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID param, DWORD id) {
    // Started in the body, not the initializer list: thread_ is declared before the mutex and the
    // flags, which the new thread uses and which must exist by then.
    thread_ = std::thread([this, start, param, id] {
      platform::AdoptThreadId(id);
      // Runs without the lock, so that exitCode() and timed waits can answer meanwhile.
      const DWORD code = start(param);
      std::lock_guard<std::mutex> lock(mutex_);
      code_ = code;
      ended_ = true;
      cv_.notify_all();
    });
  }
  ~ThreadObject() override {
    // Closing the handle does not end the thread; it runs on by itself.
    if (thread_.joinable()) thread_.detach();
  }
  // False when ms ran out first. The condition is ended_ itself, so a thread that finished before
  // the call is noticed and a false wake-up is not.
  bool wait(DWORD ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms == INFINITE)
      cv_.wait(lock, [this] { return ended_; });
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended_; }))
      return false;
    lock.unlock();
    // A thread can be joined once, so later waits skip this. A thread joining itself would never
    // return.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    return true;
  }
  bool exitCode(DWORD* code) {
    std::lock_guard<std::mutex> lock(mutex_);
    *code = ended_ ? code_ : 259;  // STILL_ACTIVE
    return true;
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
  DWORD code_ = 0;
};

}  // namespace

namespace platform {

HANDLE RegisterHandle(KernelObject* object) {
  if (!object) return nullptr;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  g_handles.insert(object);
  return object;
}

KernelObject* LookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto* object = static_cast<KernelObject*>(handle);
  // The address is only compared, not followed, so a closed or foreign handle gives null.
  return g_handles.count(object) ? object : nullptr;
}

}  // namespace platform

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

namespace {
// Tests may hold the multimedia timer at a value of their choosing.
std::atomic<bool> g_timeHeld{false};
std::atomic<DWORD> g_heldTime{0};
}  // namespace

namespace platform::testing {
void HoldTime(DWORD now) {
  // The value is stored before the flag, so a reader that sees the flag also gets the new time.
  g_heldTime = now;
  g_timeHeld = true;
}
void ReleaseTime() { g_timeHeld = false; }
}  // namespace platform::testing

DWORD timeGetTime() {
  if (g_timeHeld) return g_heldTime;
  return DWORD(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

DWORD GetTickCount() {
  return DWORD(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count());
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD,
                    DWORD* threadId) {
  if (!start) return nullptr;
  // The id is chosen before the thread starts, so the caller and the thread agree on it without
  // waiting for each other.
  const DWORD id = platform::NewThreadId();
  auto* t = new ThreadObject(start, param, id);
  if (threadId) *threadId = id;
  return platform::RegisterHandle(t);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  // An unknown handle, or one of another kind of object, ends as null here.
  auto* t = dynamic_cast<ThreadObject*>(platform::LookupHandle(handle));
  if (!t) return WAIT_FAILED;
  return t->wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* code) {
  auto* t = dynamic_cast<ThreadObject*>(platform::LookupHandle(handle));
  if (!t || !code) return FALSE;
  return t->exitCode(code) ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE handle) {
  platform::KernelObject* object;
  {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    object = static_cast<platform::KernelObject*>(handle);
    // Removing the entry under the lock decides who closes: a second call for the same handle
    // finds nothing and gets FALSE.
    if (!g_handles.erase(object)) return FALSE;
  }
  // The table's lock is already released, so the destructor does not hold up other handle calls.
  delete object;
  return TRUE;
}
