// SipHash-2-4: the keyed hash behind join cookies, so that only the host that answered an
// enumeration can tell a real cookie from a guessed one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dplay {

uint64_t sipHash24(const uint8_t key[16], const void* data, size_t size);

}  // namespace dplay
