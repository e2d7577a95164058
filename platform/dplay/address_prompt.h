// The UDP/IP provider's own question before it looks for sessions: the address of the
// host to ask, typed into a small dialog; blank means the local network alone.
#pragma once

#include <string>

#include "platform/dplay/dplay.h"
#include "platform/win/dialog_template.h"

#define DPERR_USERCANCEL ((HRESULT)0x88770118)

namespace dplay {

// Asks once per session object (*asked remembers it) when the program shows a window;
// hands the answer to SetDirectPlayHostAddress and keeps it in the per-user settings as
// the next prompt's suggestion. False when the player cancelled the prompt.
bool AskHostAddressOnce(bool* asked);

// The prompt's dialog: its text, the address field, the line for the reason an address
// does not work, OK and Cancel.
platform::DialogTemplate HostAddressPrompt();

// Whether `text` is a host name or IPv4 address, with an optional ":port", that resolves
// to an IPv4 address; *why gets the reason when not.
bool CheckHostAddress(const std::string& text, std::string* why);

}  // namespace dplay
