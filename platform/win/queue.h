// Inside the window layer: one message queue per thread, the thread ids, and the calls
// that carry work from one thread to another. Only platform/ includes this.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/win/message.h"

namespace platform {

// A cross-thread SendMessage (or a call) that waits in its owner's queue. The sender
// keeps it on its stack and waits on the owner queue's condition until `done`.
struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::function<void()> task;  // a call to run on the owner thread instead of a message
};

struct Timer {
  HWND hwnd;
  uintptr_t id;
  UINT period;
  TIMERPROC proc;
  DWORD due;
  bool pending;  // a WM_TIMER for it waits to be taken
};

// What a thread is given. Every field is guarded by `mutex`; `cv` wakes the owner when
// something arrives and a sender when its message is done.
struct ThreadQueue {
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  // Keyboard, mouse and controller input, taken only when no posted message waits: what a
  // window posts to itself while it handles a key (a button's new state) is in effect
  // before the next key is read, so keys typed ahead while a page is busy land on the page
  // as it is when it is done.
  std::deque<MSG> input;
  std::deque<SentMessage*> incoming;  // cross-thread sends waiting to be handled here
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  int emptyPeeks = 0;
};

// A fresh thread id, never given before. CreateThread takes one for the new thread
// before it starts, so the creator knows it at once.
DWORD NewThreadId();
// Makes `id` the calling thread's id (the first call of a thread that CreateThread made).
void AdoptThreadId(DWORD id);
// The main thread runs the SDL windows: the first thread to call this (the program's
// entry, or the first thread to create a window) becomes it; later calls do nothing.
void SetMainThread();
// The main thread's id; 0 until SetMainThread.
DWORD MainThreadId();
bool OnMainThread();

// The calling thread's queue, made empty on first use.
ThreadQueue& CurrentQueue();
// The queue of thread `threadId`, made empty on first use by any thread. Never null:
// queues are never freed, so the pointer stays valid for the program's life.
ThreadQueue* QueueOf(DWORD threadId);

// Runs `task` on the main thread and waits for it; at once when already there or when
// there is no main thread yet. While it waits, sends to the calling thread are handled.
void RunOnMainThread(const std::function<void()>& task);
// Appends a message to a thread's queue and wakes it (the backend too, for the main
// thread).
void PostToThread(DWORD threadId, const MSG& msg);
// The thread that owns `hwnd`; false when there is no such window, or it is being destroyed.
bool OwnerThreadOf(HWND hwnd, DWORD* owner);
// Appends input (a key, a character, a click) for `hwnd` to its thread's input queue;
// FALSE when there is no such window.
BOOL PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// True when something waits for this queue's owner. Call with `mutex` held.
inline bool HasWork(const ThreadQueue& q) {
  return !q.posted.empty() || !q.input.empty() || !q.incoming.empty() || q.quit;
}
// Handles, on this thread, every cross-thread send waiting for it, oldest first.
void HandleIncomingSends();
// Waits until something arrives for this thread or `ms` pass (INFINITE: no limit).
// On the main thread it pumps the backend instead.
void WaitForWork(DWORD ms);

}  // namespace platform
