// Desktop notifications through the freedesktop notification service on the user's
// session bus (org.freedesktop.Notifications.Notify), so that a player who started the game
// from the desktop's menu, with no terminal, still reads what the game has to say.
#pragma once

#include <string>

namespace platform {

// Hands the notification to the service on a thread of its own: the caller never waits.
// Nothing happens, and nothing is said, when there is no session bus or no service on it;
// a bus or service that does not answer is given up after kNotifyTimeoutMs.
void NotifyDesktop(const std::string& summary, const std::string& body);

// The same, made here and now, waiting at most `timeoutMs` in all for the bus and the
// service; true when the service took the notification.
bool SendDesktopNotification(const std::string& summary, const std::string& body,
                             int timeoutMs);

constexpr int kNotifyTimeoutMs = 3000;

}  // namespace platform
