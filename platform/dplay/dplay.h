// Network sessions: service providers, peer-to-peer sessions with host migration,
// players, per-machine player data, messages and system notices.
#pragma once

#include "platform/win/types.h"

typedef DWORD DPID;

#define DPID_SYSMSG 0u
#define DPID_ALLPLAYERS 0u

// Status codes. DPERR_BUFFERTOOSMALL puts the needed size into the caller's size.
#define DP_OK S_OK
#define DPERR_GENERIC E_FAIL
#define DPERR_OUTOFMEMORY E_OUTOFMEMORY
#define DPERR_INVALIDPARAMS E_INVALIDARG
#define DPERR_ALREADYINITIALIZED ((HRESULT)0x88770005)
#define DPERR_BUFFERTOOSMALL ((HRESULT)0x8877001E)
#define DPERR_CANTCREATEPLAYER ((HRESULT)0x8877003C)
#define DPERR_CANTCREATESESSION ((HRESULT)0x88770046)
#define DPERR_INVALIDFLAGS ((HRESULT)0x88770078)
#define DPERR_INVALIDOBJECT ((HRESULT)0x88770082)
#define DPERR_INVALIDPLAYER ((HRESULT)0x88770096)
#define DPERR_NOCONNECTION ((HRESULT)0x887700AA)
#define DPERR_NOMESSAGES ((HRESULT)0x887700BE)
#define DPERR_NOSESSIONS ((HRESULT)0x887700C8)
#define DPERR_TIMEOUT ((HRESULT)0x887700DC)
#define DPERR_UNAVAILABLE ((HRESULT)0x887700E1)
#define DPERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DPERR_UNINITIALIZED ((HRESULT)0x8877D0E2)
#define DPERR_CONNECTIONLOST ((HRESULT)0x887701F4)

// Flags.
#define DPOPEN_JOIN 0x00000001u
#define DPOPEN_CREATE 0x00000002u
#define DPSEND_GUARANTEED 0x00000001u
#define DPRECEIVE_ALL 0x00000001u
#define DPRECEIVE_TOPLAYER 0x00000002u
#define DPRECEIVE_FROMPLAYER 0x00000004u
#define DPRECEIVE_PEEK 0x00000008u
#define DPGET_REMOTE 0x00000000u
#define DPGET_LOCAL 0x00000001u
#define DPSET_REMOTE 0x00000000u
#define DPSET_LOCAL 0x00000001u
#define DPENUMPLAYERS_ALL 0x00000000u
#define DPENUMPLAYERS_LOCAL 0x00000008u
#define DPENUMPLAYERS_REMOTE 0x00000010u
#define DPENUMPLAYERS_SESSION 0x00000080u
#define DPENUMSESSIONS_AVAILABLE 0x00000001u
#define DPENUMSESSIONS_ALL 0x00000002u
#define DPESC_TIMEDOUT 0x00000001u
#define DPSESSION_NEWPLAYERSDISABLED 0x00000001u
#define DPSESSION_MIGRATEHOST 0x00000004u
#define DPSESSION_KEEPALIVE 0x00000040u
#define DPCAPS_ISHOST 0x00000002u
#define DPPLAYERCAPS_LOCAL 0x00000800u
#define DPPLAYERTYPE_GROUP 0x00000000u
#define DPPLAYERTYPE_PLAYER 0x00000001u

// System notices, received from DPID_SYSMSG; the first 32-bit word is the type.
#define DPSYS_CREATEPLAYERORGROUP 0x0003u
#define DPSYS_DESTROYPLAYERORGROUP 0x0005u
#define DPSYS_SESSIONLOST 0x0031u
#define DPSYS_HOST 0x0101u

struct DPNAME {
  DWORD dwSize;
  DWORD dwFlags;
  char* lpszShortNameA;
  char* lpszLongNameA;
};

// dwSize must be sizeof(DPSESSIONDESC2).
struct DPSESSIONDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidInstance;
  GUID guidApplication;
  DWORD dwMaxPlayers;
  DWORD dwCurrentPlayers;
  char* lpszSessionNameA;
  char* lpszPasswordA;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwUser1;
  DWORD dwUser2;
  DWORD dwUser3;
  DWORD dwUser4;
};

// dwSize must be sizeof(DPCAPS). GetPlayerCaps fills dwFlags (DPCAPS_ISHOST: the player
// belongs to the session's host machine; DPPLAYERCAPS_LOCAL: to this one), dwMaxPlayers
// and dwMaxBufferSize (the largest message); the rest is 0.
struct DPCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMaxBufferSize;
  DWORD dwMaxQueueSize;
  DWORD dwMaxPlayers;
  DWORD dwHundredBaud;
  DWORD dwLatency;
  DWORD dwMaxLocalPlayers;
  DWORD dwHeaderLength;
  DWORD dwTimeout;
};

struct DPMSG_GENERIC {
  DWORD dwType;
};

struct DPMSG_CREATEPLAYERORGROUP {
  DWORD dwType;
  DWORD dwPlayerType;
  DPID dpId;
  DWORD dwCurrentPlayers;
  void* lpData;
  DWORD dwDataSize;
  DPNAME dpnName;
  DPID dpIdParent;
  DWORD dwFlags;
};

// lpLocalData points into the same receive buffer, right after this record: a copy of
// the player's local data as this machine stored it (null with size 0 when there is none).
struct DPMSG_DESTROYPLAYERORGROUP {
  DWORD dwType;
  DWORD dwPlayerType;
  DPID dpId;
  void* lpLocalData;
  DWORD dwLocalDataSize;
  void* lpRemoteData;
  DWORD dwRemoteDataSize;
  DPNAME dpnName;
  DPID dpIdParent;
  DWORD dwFlags;
};

struct DPMSG_SESSIONLOST {
  DWORD dwType;
};

struct DPMSG_HOST {
  DWORD dwType;
};

typedef BOOL (*LPDPENUMSESSIONSCALLBACK2)(const DPSESSIONDESC2* desc, DWORD* timeout, DWORD flags,
                                          void* context);
typedef BOOL (*LPDPENUMPLAYERSCALLBACK2)(DPID id, DWORD playerType, const DPNAME* name, DWORD flags,
                                         void* context);
typedef BOOL (*LPDPENUMDPCALLBACKA)(GUID* provider, char* name, DWORD majorVersion,
                                    DWORD minorVersion, void* context);

// {9D460580-A822-11CF-960C-0080C7534E82}
inline constexpr GUID IID_IDirectPlay2A = {
    0x9D460580, 0xA822, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};
// The UDP/IP provider. {36E95EE0-8577-11CF-960C-0080C7534E82}
inline constexpr GUID DPSPGUID_TCPIP = {
    0x36E95EE0, 0x8577, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};

// The object DirectPlayCreate makes; ask it for IID_IDirectPlay2A.
class IDirectPlay : public IUnknown {};

// The session interface. Every method returns DP_OK or a DPERR_ code.
class IDirectPlay2A : public IUnknown {
 public:
  // Leaves the session: the local players are destroyed, links are closed.
  virtual HRESULT Close() = 0;
  // Creates a local player in the open session; the others see DPSYS_CREATEPLAYERORGROUP.
  virtual HRESULT CreatePlayer(DPID* id, DPNAME* name, HANDLE event, void* data, DWORD dataSize,
                               DWORD flags) = 0;
  virtual HRESULT DestroyPlayer(DPID id) = 0;
  // Players of the open session (null session, flags 0), or of an enumerated session not
  // joined (its instance GUID, DPENUMPLAYERS_SESSION). The callback returns FALSE to stop.
  virtual HRESULT EnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                              DWORD flags) = 0;
  // Sessions of desc->guidApplication; each is reported, then one last call with
  // DPESC_TIMEDOUT. Timeout 0 means the provider's default.
  virtual HRESULT EnumSessions(DPSESSIONDESC2* desc, DWORD timeout,
                               LPDPENUMSESSIONSCALLBACK2 callback, void* context, DWORD flags) = 0;
  // What the session knows of a player of the open session; flags 0.
  virtual HRESULT GetPlayerCaps(DPID id, DPCAPS* caps, DWORD flags) = 0;
  // With DPGET_LOCAL: the data this machine stored for the player, size 0 when none.
  virtual HRESULT GetPlayerData(DPID id, void* data, DWORD* size, DWORD flags) = 0;
  // A DPSESSIONDESC2 followed by its strings; DPERR_BUFFERTOOSMALL with the size needed.
  virtual HRESULT GetSessionDesc(void* data, DWORD* size) = 0;
  // Hosts (DPOPEN_CREATE) or joins (DPOPEN_JOIN, desc->guidInstance) a session.
  virtual HRESULT Open(DPSESSIONDESC2* desc, DWORD flags) = 0;
  // The next waiting message; DPERR_NOMESSAGES when none; DPERR_BUFFERTOOSMALL with the
  // size needed when it does not fit.
  virtual HRESULT Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size) = 0;
  // To one player, or to DPID_ALLPLAYERS (every other player); DPSEND_GUARANTEED is
  // reliable and ordered, everything else may be lost.
  virtual HRESULT Send(DPID from, DPID to, DWORD flags, void* data, DWORD size) = 0;
  // With DPSET_LOCAL: stored on this machine only, never sent.
  virtual HRESULT SetPlayerData(DPID id, void* data, DWORD size, DWORD flags) = 0;
};

// Makes the session object of a service provider.
HRESULT DirectPlayCreate(GUID* provider, IDirectPlay** out, IUnknown* outer);
// Lists the service providers with their GUIDs and names.
HRESULT DirectPlayEnumerateA(LPDPENUMDPCALLBACKA callback, void* context);

namespace platform {
// Tests replace the session platform: DirectPlayCreate then calls `create` instead.
// A null function restores the real one.
typedef HRESULT (*DirectPlayCreateFn)(GUID* provider, IDirectPlay** out, IUnknown* outer);
void SetDirectPlayCreateForTest(DirectPlayCreateFn create);

// Settings of the UDP/IP provider. Each is read when it is needed, so it may change
// between calls.
// Where EnumSessions also asks: a host name or IPv4 address, optionally with ":port";
// null or "" for nowhere. Without a port every session port of that host is asked.
void SetDirectPlayHostAddress(const char* address);
// Where EnumSessions broadcasts: null for every local interface's broadcast address (the
// default; 127.255.255.255 alone in a build with QUARBO_DPLAY_LOOPBACK_ONLY), "" for
// nowhere, or IPv4 addresses separated by commas, each optionally with ":port".
void SetDirectPlayBroadcastAddresses(const char* addresses);
// A session object takes the first free UDP port of [first, first + count), and
// enumeration asks every one of them, so several sessions on one machine are all found.
// The default is 47624 and 16.
void SetDirectPlayPorts(WORD first, WORD count);
// Whether an open session asks the home router (UPnP IGD, then NAT-PMP) to forward its
// port and tells the host's player on standard output what friends type. Off unless the
// program's entry point turns it on, so that tests and tools never talk to a router.
void SetDirectPlayPortMapping(bool on);
// A STUN server ("a.b.c.d[:port]", port 3478 by default) that checks the public address a
// router reports before the host's player is told it; null or "" for none.
void SetDirectPlayStunServer(const char* server);
// The lease asked of the router, in seconds (at least 60; 0 restores the hour).
void SetDirectPlayPortMappingLease(DWORD seconds);
// Loses and delays what this process receives, for tests and benchmarks; 0, 0, 0 is off.
void SetDirectPlayNetworkSimulator(DWORD lossPercent, DWORD delayMs, DWORD jitterMs);
// Drops everything this process receives from these UDP source ports (decimal, separated
// by commas, at most 8; null or "" for none), for tests of machines that cannot reach
// each other.
void SetDirectPlayBlockedPorts(const char* ports);

// What an object's socket carried: UDP payload bytes and datagrams, both ways, and how
// many of the datagrams sent were keep-alives of links that had nothing else to carry.
// As a relay: messages passed on between two other members, and relay requests refused
// (a pair not of the session, a machine not linked here, past the budget). As an end:
// relayed messages dropped for a wrong tag. Unguaranteed messages by their first byte:
// sent (one per machine sent to) and delivered to this machine; the copies of them sent
// again; and the messages sent to this machine that never arrived (passed over in their
// link's numbering by one that did).
struct DirectPlayTraffic {
  uint64_t sentBytes, sentDatagrams, receivedBytes, receivedDatagrams;
  uint64_t keepAlivesSent;
  uint64_t relayedMessages, relayRefused, pairRejected;
  uint64_t unguaranteedSent[256], unguaranteedDelivered[256];
  uint64_t copiesSent, unguaranteedMissed;
};
// As a relay that drops (1) or alters (2) what it passes on; 0 passes it on. For tests.
void SetDirectPlayRelayFault(DWORD mode);
// One line per other machine of the open session saying how it is reached, as printed
// on standard output when it was chosen or changed, each ending in a newline; copied
// into out (cut to size - 1 bytes, always terminated). Returns the length of the whole.
DWORD GetDirectPlayRoutes(IDirectPlay2A* object, char* out, DWORD size);
// DPERR_INVALIDOBJECT for an object that is not of the UDP/IP provider.
HRESULT GetDirectPlayTraffic(IDirectPlay2A* object, DirectPlayTraffic* out);
// The UDP port of the object's socket; 0 while it has none.
WORD GetDirectPlayPort(IDirectPlay2A* object);
}  // namespace platform
