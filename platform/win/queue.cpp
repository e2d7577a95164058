// Per-thread message queues. Order of what a thread is given: sent messages first (they
// are handled inside the wait), then posted messages, then input (keys, characters,
// clicks), each in arrival order, then WM_QUIT, then WM_PAINT for an invalid window, then
// due timers.
#include <atomic>
#include <chrono>
#include <map>

#include "platform/win/backend.h"
#include "platform/win/native.h"
#include "platform/win/queue.h"
#include "platform/win/system.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// Gives each thread its own message queue and lets any thread put work into another's. Posts and
// input are copied into the target queue, while a cross-thread send queues a pointer to a record
// on the sender's stack, and the sender waits until the owner marks it done. PeekMessageA and
// GetMessageA first handle such sends, pump the backend on the main thread, and then call take,
// which scans the queue and makes WM_QUIT, WM_PAINT and WM_TIMER on demand. The main thread sleeps
// in the backend and not on its queue's condition, so other threads must also wake the backend.
// Window procedures and tasks run with no queue mutex held, since they may use the queues
// themselves.
std::atomic<DWORD> g_nextThreadId{1};
// Stays 0 until SetMainThread; ids start at 1, so 0 can mean that there is no main thread yet.
std::atomic<DWORD> g_mainThread{0};
// 0 until the thread adopts an id or first asks for one.
thread_local DWORD t_threadId = 0;

// Guards the map only; the contents of each queue have their own mutex.
std::mutex g_queuesMutex;
// Entries are never erased, so a queue can be used after this lock is released.
std::map<DWORD, std::unique_ptr<ThreadQueue>> g_queues;

// How long an idle peek waits for the next event.
constexpr DWORD kIdleWaitMs = 10;

// A message also passes when hwnd is the top-level window above its own window. The range includes
// both ends, and 0, 0 lets every message through.
bool inFilter(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd && TopLevelOf(m.hwnd) != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

MSG make(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = timeGetTime();
  m.pt = {0, 0};
  return m;
}

// A window of this thread that waits for WM_PAINT, if any.
HWND invalidWindow(HWND filter) {
  // The scan follows the order WindowsOfThread gives, and the first visible invalid window wins. A
  // window that is gone by the time of the lookup is skipped.
  for (HWND w : WindowsOfThread(GetCurrentThreadId())) {
    WindowData* d = Lookup(w);
    if (d && d->invalid && d->visible && (!filter || w == filter || TopLevelOf(w) == filter))
      return w;
  }
  return nullptr;
}

// Finds the next message that passes the filter without ever waiting. With remove false, the
// queue, the quit flag and the timers stay as they are.
bool take(MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  ThreadQueue& q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // Posted messages are searched to the end before input is looked at. Those that fail the
    // filter keep their place for a later call.
    for (std::deque<MSG>* from : {&q.posted, &q.input}) {
      for (auto it = from->begin(); it != from->end(); ++it) {
        if (!inFilter(*it, hwnd, lo, hi)) continue;
        *out = *it;
        if (remove) from->erase(it);
        return true;
      }
    }
    // WM_QUIT is a flag and not a queued message, so it comes out only after both queues hold no
    // match, and only for a call without a message range.
    if (q.quit && (lo == 0 && hi == 0)) {
      *out = make(nullptr, WM_QUIT, WPARAM(q.quitCode), 0);
      if (remove) q.quit = false;
      return true;
    }
  }
  if ((lo == 0 && hi == 0) || (WM_PAINT >= lo && WM_PAINT <= hi)) {
    // Nothing here clears the invalid mark, even with remove set. The same window is reported
    // again until the mark is cleared elsewhere, and timers wait meanwhile.
    if (HWND w = invalidWindow(hwnd)) {
      *out = make(w, WM_PAINT, 0, 0);
      return true;
    }
  }
  if ((lo == 0 && hi == 0) || (WM_TIMER >= lo && WM_TIMER <= hi)) {
    std::lock_guard<std::mutex> lock(q.mutex);
    const DWORD now = timeGetTime();
    for (Timer& t : q.timers) {
      if (hwnd && t.hwnd != hwnd) continue;
      // The signed difference keeps the test right when the millisecond clock wraps: due 5 and now
      // 0xFFFFFFFB give -10, so the timer is not due yet.
      if (int32_t(now - t.due) < 0) continue;
      *out = make(t.hwnd, WM_TIMER, t.id, LPARAM(reinterpret_cast<intptr_t>(t.proc)));
      // Counting from now drops missed ticks instead of delivering them in a burst. A 100 ms timer
      // due at 1000 but taken at 1250 is next due at 1350.
      if (remove) t.due = now + t.period;
      return true;
    }
  }
  return false;
}

// Milliseconds until the next timer of this thread is due; INFINITE when none.
DWORD untilNextTimer() {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  DWORD best = INFINITE;
  const DWORD now = timeGetTime();
  for (const Timer& t : q.timers) {
    // An overdue timer gives zero or less, which becomes a wait of 0.
    const int32_t left = int32_t(t.due - now);
    const DWORD wait = left <= 0 ? 0 : DWORD(left);
    if (wait < best) best = wait;
  }
  return best;
}

// Blocks until the owner marks the record done, in slices of 5 ms so that this thread can do its
// own duties in between. It must not return earlier, because the owner still holds a pointer to
// the caller's stack.
void waitForSend(SentMessage* s, ThreadQueue* owner) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(owner->mutex);
      if (owner->cv.wait_for(lock, std::chrono::milliseconds(5), [s] { return s->done; })) return;
    }
    // While we wait, others may send to us: handle that so two threads never deadlock.
    HandleIncomingSends();
    // The main thread also keeps its windows drawn (a page procedure may take a second to
    // look for sessions); input that arrives meanwhile waits in the queue.
    if (OnMainThread()) backend().pump(0);
  }
}

}  // namespace

DWORD NewThreadId() { return g_nextThreadId++; }
void AdoptThreadId(DWORD id) { t_threadId = id; }

void SetMainThread() {
  DWORD expected = 0;
  // The exchange succeeds only while the value is still 0, so the first caller wins even when two
  // threads race.
  g_mainThread.compare_exchange_strong(expected, GetCurrentThreadId());
}
DWORD MainThreadId() { return g_mainThread.load(); }
bool OnMainThread() { return MainThreadId() == GetCurrentThreadId(); }

ThreadQueue& CurrentQueue() {
  const DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_queuesMutex);
  auto& slot = g_queues[id];
  if (!slot) {
    slot = std::make_unique<ThreadQueue>();
    slot->threadId = id;
  }
  return *slot;
}

ThreadQueue* QueueOf(DWORD threadId) {
  std::lock_guard<std::mutex> lock(g_queuesMutex);
  auto& slot = g_queues[threadId];
  if (!slot) {
    slot = std::make_unique<ThreadQueue>();
    slot->threadId = threadId;
  }
  return slot.get();
}

namespace {

// Copies the message under the lock, then notifies. The backend is woken only when another thread
// posts to the main thread, which may be asleep in pump.
void appendTo(DWORD threadId, const MSG& msg, bool input) {
  ThreadQueue* q = QueueOf(threadId);
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    (input ? q->input : q->posted).push_back(msg);
  }
  q->cv.notify_all();
  if (threadId == MainThreadId() && threadId != GetCurrentThreadId()) backend().wake();
}

}  // namespace

bool OwnerThreadOf(HWND hwnd, DWORD* owner) {
  std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
  WindowData* d = Lookup(hwnd);
  // A window being destroyed counts as unknown, so no new posts or input are accepted for it.
  if (!d || d->destroying) return false;
  *owner = d->threadId;
  return true;
}

void PostToThread(DWORD threadId, const MSG& msg) { appendTo(threadId, msg, false); }

// Each record is taken off the queue before it runs, so a nested call from inside a procedure goes
// on with the next one and never repeats the same.
void HandleIncomingSends() {
  ThreadQueue& q = CurrentQueue();
  for (;;) {
    SentMessage* s;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.incoming.empty()) return;
      s = q.incoming.front();
      q.incoming.pop_front();
    }
    LRESULT result = 0;
    // If the window has gone since the send, nothing runs and the result stays 0, but the record
    // is still marked done so that the sender is released.
    if (s->task) {
      s->task();
    } else if (WindowData* d = Lookup(s->hwnd); d && d->proc) {
      result = d->proc(s->hwnd, s->msg, s->wParam, s->lParam);
    }
    // The sender waits on this queue's condition for `done`.
    {
      // Once done is set and the lock released, the sender may return and its record vanish, so s
      // must not be touched after this block.
      std::lock_guard<std::mutex> lock(q.mutex);
      s->result = result;
      s->done = true;
    }
    q.cv.notify_all();
  }
}

void WaitForWork(DWORD ms) {
  HandleIncomingSends();
  if (OnMainThread()) {
    backend().pump(ms);
    HandleIncomingSends();
    return;
  }
  ThreadQueue& q = CurrentQueue();
  std::unique_lock<std::mutex> lock(q.mutex);
  // The condition is checked under the lock before sleeping, so work that arrived just before is
  // not missed and a spurious wakeup does not end the wait.
  auto ready = [&q] { return HasWork(q); };
  if (ms == INFINITE)
    q.cv.wait(lock, ready);
  else
    q.cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

void RunOnMainThread(const std::function<void()>& task) {
  // Queuing the task here would make the main thread wait for itself, or leave it with no thread
  // to run it.
  if (OnMainThread() || MainThreadId() == 0) {
    task();
    return;
  }
  ThreadQueue* main = QueueOf(MainThreadId());
  SentMessage s;
  s.hwnd = nullptr;
  s.msg = 0;
  s.wParam = 0;
  s.lParam = 0;
  s.task = task;
  {
    std::lock_guard<std::mutex> lock(main->mutex);
    main->incoming.push_back(&s);
  }
  main->cv.notify_all();
  backend().wake();
  waitForSend(&s, main);
}

void NoteFramePresented() {
  if (MainThreadId() == 0) return;
  ThreadQueue* q = QueueOf(MainThreadId());
  std::lock_guard<std::mutex> lock(q->mutex);
  // Restarts the count in the main thread's queue, whichever thread showed the frame.
  q->emptyPeeks = 0;
}

}  // namespace platform

using namespace platform;

DWORD GetCurrentThreadId() {
  // A thread that was not given an id draws one on its first call and keeps it.
  if (t_threadId == 0) t_threadId = NewThreadId();
  return t_threadId;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT removeFlags) {
  if (!msg) return FALSE;
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  HandleIncomingSends();
  if (OnMainThread()) backend().pump(0);
  ThreadQueue& q = CurrentQueue();
  if (take(msg, hwnd, lo, hi, remove)) {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.emptyPeeks = 0;
    return TRUE;
  }
  bool wait;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // The count is not reset by the wait itself, so later empty peeks wait too, until a message is
    // taken or a frame is shown.
    wait = ++q.emptyPeeks >= 2;
  }
  // Twice empty with no frame shown in between: nothing is going on, so wait briefly
  // for the next event instead of spinning a core.
  if (wait) {
    const DWORD timer = untilNextTimer();
    // The wait ends in time for the next timer: one due in 3 ms shortens it to 3, and with no
    // timer it is 10.
    WaitForWork(timer < kIdleWaitMs ? timer : kIdleWaitMs);
    if (take(msg, hwnd, lo, hi, remove)) {
      std::lock_guard<std::mutex> lock(q.mutex);
      q.emptyPeeks = 0;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) return FALSE;
  for (;;) {
    HandleIncomingSends();
    if (OnMainThread()) backend().pump(0);
    // WM_QUIT is still written to msg, so the caller can read the exit code from wParam. A null
    // msg gives the same FALSE.
    if (take(msg, hwnd, lo, hi, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitForWork(untilNextTimer());
  }
}

BOOL platform::PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD owner;
  if (!OwnerThreadOf(hwnd, &owner)) return FALSE;
  appendTo(owner, make(hwnd, message, wParam, lParam), true);
  return TRUE;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) {
    PostToThread(GetCurrentThreadId(), make(nullptr, message, wParam, lParam));
    return TRUE;
  }
  DWORD owner;
  if (!OwnerThreadOf(hwnd, &owner)) return FALSE;
  PostToThread(owner, make(hwnd, message, wParam, lParam));
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD owner;
  WNDPROC proc;
  {
    // Owner and procedure are read together under the table lock, which is released before the
    // procedure runs or the wait starts.
    std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
    WindowData* d = Lookup(hwnd);
    if (!d) return 0;
    owner = d->threadId;
    proc = d->proc;
  }
  // On the owner's own thread this is a plain call that passes by everything queued.
  if (owner == GetCurrentThreadId()) return proc ? proc(hwnd, message, wParam, lParam) : 0;
  ThreadQueue* q = QueueOf(owner);
  SentMessage s;
  s.hwnd = hwnd;
  s.msg = message;
  s.wParam = wParam;
  s.lParam = lParam;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->incoming.push_back(&s);
  }
  q->cv.notify_all();
  if (owner == MainThreadId()) backend().wake();
  waitForSend(&s, q);
  return s.result;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // take puts the timer's callback in lParam. The callback needs no window, and its lack of a
  // result is reported as 0.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, uintptr_t(msg->wParam), timeGetTime());
    return 0;
  }
  WindowData* d = Lookup(msg->hwnd);
  if (!d || !d->proc) return 0;
  return d->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Sets a flag, so a second call before the quit is taken only replaces the exit code.
void PostQuitMessage(int exitCode) {
  ThreadQueue& q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.quit = true;
    q.quitCode = exitCode;
  }
  q.cv.notify_all();
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapse, TIMERPROC proc) {
  DWORD owner = GetCurrentThreadId();
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
    WindowData* d = Lookup(hwnd);
    if (!d) return 0;
    owner = d->threadId;
  }
  // 0 is the failure result, so a timer asked for with id 0 gets a fixed non-zero id instead.
  if (id == 0) id = 0x7FFF0000u;
  // The lower limit keeps a period of 0 from making the timer due at every look.
  if (elapse < 10) elapse = 10;
  ThreadQueue* q = QueueOf(owner);
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    // The pair of window and id names a timer. Setting it again changes the entry in place and
    // starts its period afresh.
    for (Timer& t : q->timers)
      if (t.hwnd == hwnd && t.id == id) {
        t.period = elapse;
        t.proc = proc;
        t.due = timeGetTime() + elapse;
        return id;
      }
    q->timers.push_back({hwnd, id, elapse, proc, timeGetTime() + elapse, false});
  }
  q->cv.notify_all();
  if (owner == MainThreadId() && owner != GetCurrentThreadId()) backend().wake();
  return id;
}

BOOL KillTimer(HWND hwnd, uintptr_t id) {
  DWORD owner = GetCurrentThreadId();
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> lock(windowTableMutex());
    WindowData* d = Lookup(hwnd);
    // For a window that no longer exists the calling thread's queue is searched, so its own
    // leftover timers can still be removed.
    if (d) owner = d->threadId;
  }
  ThreadQueue* q = QueueOf(owner);
  std::lock_guard<std::mutex> lock(q->mutex);
  for (auto it = q->timers.begin(); it != q->timers.end(); ++it)
    if (it->hwnd == hwnd && it->id == id) {
      // WM_TIMER messages are made on demand, so none is left in the queue after this.
      q->timers.erase(it);
      return TRUE;
    }
  return FALSE;
}
