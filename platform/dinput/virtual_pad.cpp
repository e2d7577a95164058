// The in-memory pads. Every call holds SDL's joystick lock, so that a thread of the test
// program can steer a pad while the main thread reads it.
#include "platform/dinput/virtual_pad.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr int kMaxPads = 8;
constexpr Uint16 kVendor = 0x5142;
constexpr Uint16 kKnownProduct = 0x0001;
constexpr Uint16 kUnknownProduct = 0x0002;
const char kKnownName[] = "Quarbo Test Pad";
const char kUnknownName[] = "Quarbo Odd Stick";

// Where each control of the mapping sits on the pad: a button, a bit of the hat, a stick
// axis, or a trigger axis that rests at 0 and uses only the upper half of its range.
enum class Kind { Button, HatBit, Axis, Trigger };
// The meaning of `index` follows `kind`: a button number, an SDL_HAT_ bit, or an axis number.
struct Control {
  const char* name;
  Kind kind;
  int index;
};
// Both MappingFor and SetVirtualPadForTest read this table, so what the mapping tells SDL and what
// a test moves stay in step. Button indices must stay below kButtons and axis indices below kAxes,
// the counts the pad is attached with.
constexpr Control kControls[] = {
    {"start", Kind::Button, 0},           {"b", Kind::Button, 1},
    {"a", Kind::Button, 2},               {"x", Kind::Button, 3},
    {"leftshoulder", Kind::Button, 4},    {"rightshoulder", Kind::Button, 5},
    {"back", Kind::Button, 6},            {"y", Kind::Button, 7},
    {"dpup", Kind::HatBit, SDL_HAT_UP},   {"dpright", Kind::HatBit, SDL_HAT_RIGHT},
    {"dpdown", Kind::HatBit, SDL_HAT_DOWN}, {"dpleft", Kind::HatBit, SDL_HAT_LEFT},
    {"leftx", Kind::Axis, 0},             {"lefty", Kind::Axis, 1},
    {"lefttrigger", Kind::Trigger, 2},    {"rightx", Kind::Axis, 3},
    {"righty", Kind::Axis, 4},            {"righttrigger", Kind::Trigger, 5},
};
constexpr int kButtons = 8, kAxes = 6, kHats = 1;

// `joystick` is open from attach to detach. `hat` keeps all four direction bits, because SDL takes
// the hat as one value while tests set one direction at a time.
struct Slot {
  bool used = false;
  SDL_Joystick* joystick = nullptr;
  Uint8 hat = SDL_HAT_CENTERED;
  std::atomic<int> rumbles{0};
};
// A fixed array, so the slot address given to SDL as the rumble callback's userdata stays valid.
Slot g_slots[kMaxPads];

// Holds SDL's joystick lock for one call.
struct JoystickLock {
  // SDL's lock is recursive, so the SDL calls made while it is held can take it again.
  JoystickLock() { SDL_LockJoysticks(); }
  ~JoystickLock() { SDL_UnlockJoysticks(); }
};

// A call with both motors at 0 stops a rumble and is not counted.
int SDLCALL Rumble(void* userdata, Uint16 low, Uint16 high) {
  if (low || high) ++static_cast<Slot*>(userdata)->rumbles;
  return 0;
}

// The mapping line of the known pad, built from the layout above.
std::string MappingFor(SDL_JoystickGUID guid) {
  // 32 hex digits and the terminator.
  char text[33];
  SDL_JoystickGetGUIDString(guid, text, sizeof text);
  std::string line = std::string(text) + "," + kKnownName + ",";
  // For example, "dpright" becomes "dpright:h0.2," and "lefttrigger" becomes "lefttrigger:+a2,",
  // where the plus sign selects the upper half of the axis.
  for (const Control& c : kControls) {
    char part[48];
    switch (c.kind) {
      case Kind::Button:
        std::snprintf(part, sizeof part, "%s:b%d,", c.name, c.index);
        break;
      case Kind::HatBit:
        std::snprintf(part, sizeof part, "%s:h0.%d,", c.name, c.index);
        break;
      case Kind::Axis:
        std::snprintf(part, sizeof part, "%s:a%d,", c.name, c.index);
        break;
      case Kind::Trigger:
        std::snprintf(part, sizeof part, "%s:+a%d,", c.name, c.index);
        break;
    }
    line += part;
  }
  return line;
}

// Null for a number out of range or a pad not attached. Callers hold the joystick lock.
Slot* slotFor(int pad) {
  if (pad < 0 || pad >= kMaxPads || !g_slots[pad].used) return nullptr;
  return &g_slots[pad];
}

}  // namespace

int AttachVirtualPadForTest(bool known, const char* name) {
  // Before SDL's joysticks are up, their lock is not there to take.
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return -1;
  JoystickLock lock;
  // The lowest free slot wins, so the number of a detached pad is given out again.
  int pad = 0;
  while (pad < kMaxPads && g_slots[pad].used) ++pad;
  if (pad == kMaxPads) return -1;
  Slot& slot = g_slots[pad];
  SDL_VirtualJoystickDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // no mapping of SDL's own making
  desc.naxes = kAxes;
  desc.nbuttons = kButtons;
  desc.nhats = kHats;
  desc.vendor_id = kVendor;
  // The product number is part of the GUID by which SDL finds mappings, so the known pad's mapping
  // does not cover the unknown one.
  desc.product_id = known ? kKnownProduct : kUnknownProduct;
  desc.name = known ? kKnownName : name ? name : kUnknownName;
  desc.userdata = &slot;
  desc.Rumble = Rumble;
  // This device index can shift as controllers come and go, so it is used only within this call;
  // the slot keeps the opened joystick instead.
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return -1;
  // The GUID can be read only once the device is attached. Adding the same mapping for a second
  // known pad updates it and returns 0, which is no failure.
  if (known && SDL_GameControllerAddMapping(MappingFor(SDL_JoystickGetDeviceGUID(index)).c_str()) < 0) {
    SDL_JoystickDetachVirtual(index);
    return -1;
  }
  slot.joystick = SDL_JoystickOpen(index);
  if (!slot.joystick) {
    SDL_JoystickDetachVirtual(index);
    return -1;
  }
  // Set only after every step has worked: an earlier return leaves the slot free and no device
  // behind.
  slot.used = true;
  slot.hat = SDL_HAT_CENTERED;
  slot.rumbles = 0;
  return pad;
}

// True means that SDL accepted the value; readers see it after SDL's next joystick update.
bool SetVirtualPadForTest(int pad, const char* control, int value) {
  JoystickLock lock;
  Slot* slot = slotFor(pad);
  if (!slot || !control) return false;
  for (const Control& c : kControls) {
    if (std::strcmp(c.name, control) != 0) continue;
    switch (c.kind) {
      case Kind::Button:
        if (value != 0 && value != 1) return false;
        return SDL_JoystickSetVirtualButton(slot->joystick, c.index, Uint8(value)) == 0;
      case Kind::HatBit:
        if (value != 0 && value != 1) return false;
        // Up (1) and then right (2) gives 3; releasing up leaves 2.
        slot->hat = Uint8(value ? slot->hat | c.index : slot->hat & ~c.index);
        return SDL_JoystickSetVirtualHat(slot->joystick, 0, slot->hat) == 0;
      case Kind::Axis:
        if (value < -32768 || value > 32767) return false;
        return SDL_JoystickSetVirtualAxis(slot->joystick, c.index, Sint16(value)) == 0;
      case Kind::Trigger:
        if (value < 0 || value > 32767) return false;
        return SDL_JoystickSetVirtualAxis(slot->joystick, c.index, Sint16(value)) == 0;
    }
  }
  return false;
}

bool DetachVirtualPadForTest(int pad) {
  JoystickLock lock;
  Slot* slot = slotFor(pad);
  if (!slot) return false;
  // Read before the close, after which the handle is no longer valid. Detaching needs a device
  // index, so the loop below looks up the current one by this id.
  const SDL_JoystickID id = SDL_JoystickInstanceID(slot->joystick);
  SDL_JoystickClose(slot->joystick);
  slot->joystick = nullptr;
  slot->used = false;
  for (int index = 0; index < SDL_NumJoysticks(); ++index)
    if (SDL_JoystickGetDeviceInstanceID(index) == id) return SDL_JoystickDetachVirtual(index) == 0;
  return false;
}

// An unknown pad gives 0, the same as one that never rumbled.
int VirtualPadRumblesForTest(int pad) {
  JoystickLock lock;
  Slot* slot = slotFor(pad);
  return slot ? slot->rumbles.load() : 0;
}

}  // namespace platform
