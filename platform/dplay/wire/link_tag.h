// The tag that authenticates every ENet datagram of a link. ENet's checksum field carries
// it: SipHash-2-4 of the whole datagram, cut to 32 bits, computed with the link's ENet
// connect id in the field, under a key that only the link's two ends know: it is derived
// from the connect id and the connect data (the join cookie or join token) of the
// connection request that opened the link. A machine that cannot see the link's traffic
// knows neither, so what it forges with the address of a member is dropped.
//
// Connection requests (ENet peer slot 0xFFF) carry no link yet: their field holds 0 and
// the tag is a plain checksum; the session socket screens them by their cookie instead.
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>

namespace dplay {

// ENet's checksum callback, set on every host of this layer (and on test hosts that
// speak to it). Buffers hold one datagram, header first.
enet_uint32 ENET_CALLBACK linkTag(const ENetBuffer* buffers, size_t bufferCount);

// The key of the link with this connect id is the one made from this connect data, from
// now until forgotten; counted. False, and nothing kept, when the connect id already
// has a key made from other connect data (or is 0): a connect id has one key at a time.
bool rememberLinkKey(uint32_t connectId, uint32_t connectData);
void forgetLinkKey(uint32_t connectId, uint32_t connectData);

// Size of an ENet datagram's header with its tag, or 0 when the datagram is too short.
size_t taggedHeaderSize(const uint8_t* data, size_t size);
// True when a datagram for an existing link with this connect id carries the right tag.
// What ENet checks itself; the session socket checks it first, before ENet parses it.
bool linkDatagramAuthentic(const uint8_t* data, size_t size, uint32_t connectId);

}  // namespace dplay
