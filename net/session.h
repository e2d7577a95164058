// The session service: the program's only door to the network. One play object, one
// thin operation per interface method the game uses. With no play object every
// operation returns E_FAIL at once and changes nothing, so callers may call any time.
#pragma once

#include "platform/dplay/dplay.h"

extern IDirectPlay2A* PlayObject;
// The last description read by netGetSessionDesc: a DPSESSIONDESC2 and its strings.
extern DPSESSIONDESC2* SessionDescBuffer;
// {F6482AA0-3878-11D0-9C47-004026171A4E}: separates this game's sessions from others.
extern const GUID ApplicationGuid;

// Creates the play object for a provider. Works without a play object.
HRESULT netCreate(GUID* provider);
HRESULT netClose();
HRESULT netCreatePlayer(DPID* id, const char* shortName, HANDLE event, void* data, DWORD size);
HRESULT netDestroyPlayer(DPID id);
HRESULT netEnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                       DWORD flags);
HRESULT netEnumSessions(DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback, void* context,
                        DWORD flags);
HRESULT netGetPlayerData(DPID id, void* data, DWORD* size, DWORD flags);
// Whether the player belongs to the session's host machine: false when it does not, when
// the session does not know it, or without a play object.
bool netIsHostPlayer(DPID id);
HRESULT netSetPlayerData(DPID id, void* data, DWORD size, DWORD flags);
// Reads the session description into SessionDescBuffer (the old one is dropped first,
// even without a play object).
HRESULT netGetSessionDesc();
HRESULT netHostSession(const char* sessionName);
HRESULT netJoinSession(const GUID* instance);
HRESULT netReceive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size);
HRESULT netSend(DPID from, DPID to, DWORD flags, void* data, DWORD size);
// Frees the description and releases the play object; E_FAIL (description kept) if none.
HRESULT netRelease();

// A description larger than this is refused as out of memory: the size comes from the
// session platform and is not trusted blindly.
constexpr DWORD kMaxSessionDescSize = 64 * 1024;
