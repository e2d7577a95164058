// The Notify call through sd-bus, with a deadline of our own over the whole exchange
// (connecting, the bus's greeting and the service's answer): sd-bus's own calls would wait
// without end for a bus that accepts the connection and then says nothing.
#include "platform/notify/desktop_notify.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// Notifications still being handed over; more than this and a new one is dropped, so
// that a bus that never answers collects no threads.
std::atomic<int> InFlight{0};
constexpr int kMaxInFlight = 2;

uint64_t nowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

struct Answer {
  bool done = false;
  bool taken = false;
};

int answered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* a = static_cast<Answer*>(userdata);
  a->done = true;
  a->taken = !sd_bus_message_is_method_error(reply, nullptr);
  return 0;
}

}  // namespace

bool SendDesktopNotification(const std::string& summary, const std::string& body,
                             int timeoutMs) {
  const uint64_t deadline = nowUs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0) * 1000u;
  sd_bus* bus = nullptr;
  // The session bus of $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; fails at once
  // when neither names one that is there.
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_message* call = nullptr;
  sd_bus_slot* slot = nullptr;
  Answer answer;
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  // (-1: the service's own choice). Text that is not UTF-8 is refused here, not sent.
  if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "Notify") >= 0 &&
      sd_bus_message_append(call, "susssasa{sv}i", "Quarbo", uint32_t(0), "quarbo",
                            summary.c_str(), body.c_str(), 0, 1, "desktop-entry", "s", "quarbo",
                            int32_t(-1)) >= 0 &&
      sd_bus_call_async(bus, &slot, call, answered, &answer,
                        uint64_t(timeoutMs > 0 ? timeoutMs : 1) * 1000u) >= 0) {
    while (!answer.done) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      const uint64_t now = nowUs();
      if (now >= deadline || sd_bus_wait(bus, deadline - now) < 0) break;
    }
  }
  sd_bus_slot_unref(slot);
  sd_bus_message_unref(call);
  sd_bus_close_unref(bus);
  return answer.taken;
}

void NotifyDesktop(const std::string& summary, const std::string& body) {
  if (InFlight.fetch_add(1) >= kMaxInFlight) {
    InFlight.fetch_sub(1);
    return;
  }
  try {
    // Detached: it owns all it uses, and a process that ends meanwhile does not wait.
    std::thread([summary, body] {
      SendDesktopNotification(summary, body, kNotifyTimeoutMs);
      InFlight.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    InFlight.fetch_sub(1);
  }
}

}  // namespace platform
