// The UDP/IP provider's own question before it looks for sessions: the address of the
// host to ask, typed into a small dialog; blank means the local network alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dplay/dplay.h"
#include "platform/win/dialog_template.h"

#define DPERR_USERCANCEL ((HRESULT)0x88770118)

namespace dplay {

// Asks once per session object (*asked remembers it) when the program shows a window;
// hands the answer to SetDirectPlayHostAddress and keeps it in the per-user settings as
// the next prompt's suggestion. False when the player cancelled the prompt.
bool AskHostAddressOnce(bool* asked);

// After a search that no game answered at the address typed in the prompt, the prompt
// comes back with a line that says so and what to check. NotShown when the program shows
// no window.
enum class PromptAgain { Answered, Cancelled, NotShown };
PromptAgain AskHostAddressAgain(const std::string& address, uint16_t defaultPort);

// That line, for `address` as typed (its port, when it has none, `defaultPort`).
std::string NoGameAnsweredText(const std::string& address, uint16_t defaultPort);

// The prompt's dialog: its text, the address field, the line for the reason an address
// does not work, OK and Cancel. With a `notice` the dialog is taller and that line starts
// with the notice, with room for three lines.
platform::DialogTemplate HostAddressPrompt(const std::string& notice = "");

// Whether `text` is a host name or IPv4 address, with an optional ":port", that resolves
// to an IPv4 address; *why gets the reason when not.
bool CheckHostAddress(const std::string& text, std::string* why);

}  // namespace dplay
