// The game controllers, over SDL's GameController API: each open controller keeps which of
// its stick and trigger keys are down, for the hysteresis; buttons are read as they are.
#include "platform/dinput/gamepads.h"

#include <SDL.h>

#include <cstdio>
#include <vector>

#include "platform/dinput/dik.h"
#include "platform/win/native.h"

namespace platform {
namespace {

struct ButtonKey {
  SDL_GameControllerButton button;
  BYTE dik;
};
constexpr ButtonKey kButtonKeys[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, DIK_UP},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, DIK_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, DIK_LEFT},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, DIK_RIGHT},
    {SDL_CONTROLLER_BUTTON_A, DIK_SPACE},          {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, DIK_PRIOR},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, DIK_NEXT}, {SDL_CONTROLLER_BUTTON_START, DIK_RETURN},
};

// One direction of an axis: `sign` -1 reads the negative half (left, up), +1 the positive.
struct AxisKey {
  SDL_GameControllerAxis axis;
  int sign;
  BYTE dik;
};
constexpr AxisKey kAxisKeys[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, -1, DIK_LEFT},         {SDL_CONTROLLER_AXIS_LEFTX, +1, DIK_RIGHT},
    {SDL_CONTROLLER_AXIS_LEFTY, -1, DIK_UP},           {SDL_CONTROLLER_AXIS_LEFTY, +1, DIK_DOWN},
    {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, +1, DIK_PRIOR}, {SDL_CONTROLLER_AXIS_TRIGGERLEFT, +1, DIK_NEXT},
};
constexpr size_t kAxisKeyCount = sizeof kAxisKeys / sizeof kAxisKeys[0];

struct Pad {
  SDL_JoystickID id;
  SDL_GameController* controller;
  bool axisDown[kAxisKeyCount];
};

constexpr size_t kShownNameBytes = 48;

std::vector<Pad> g_pads;
std::vector<SDL_JoystickID> g_ignored;  // connected, without a mapping, already reported

bool contains(const std::vector<SDL_JoystickID>& ids, SDL_JoystickID id) {
  for (SDL_JoystickID i : ids)
    if (i == id) return true;
  return false;
}

bool isOpen(SDL_JoystickID id) {
  for (const Pad& p : g_pads)
    if (p.id == id) return true;
  return false;
}

// The name comes from the device: it is cut to one short line without control bytes.
void report(int index) {
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  const char* name = SDL_JoystickNameForIndex(index);
  char shown[kShownNameBytes + 1];
  size_t n = 0;
  for (const char* c = name ? name : "?"; *c && n < kShownNameBytes; ++c)
    shown[n++] = (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) ? '?' : *c;
  // A cut inside a character drops that character's first bytes too.
  if (name && n == kShownNameBytes && (name[n] & 0xC0) == 0x80) {
    while (n > 0 && (shown[n - 1] & 0xC0) == 0x80) --n;
    if (n > 0) --n;
  }
  shown[n] = '\0';
  std::fprintf(stderr, "quarbo: game controller \"%s\" (%s) has no known mapping and is ignored\n",
               shown, guid);
}

void readPad(Pad& pad, BYTE keys[256]) {
  for (const ButtonKey& b : kButtonKeys)
    if (SDL_GameControllerGetButton(pad.controller, b.button)) keys[b.dik] = 0x80;
  for (size_t i = 0; i < kAxisKeyCount; ++i) {
    const AxisKey& a = kAxisKeys[i];
    const int travel = a.sign * int(SDL_GameControllerGetAxis(pad.controller, a.axis));
    if (pad.axisDown[i])
      pad.axisDown[i] = travel >= kPadReleaseBelow;
    else
      pad.axisDown[i] = travel >= kPadPressAt;
    if (pad.axisDown[i]) keys[a.dik] = 0x80;
  }
}

}  // namespace

void SyncGamepads() {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
    // SDL closed its controllers when the subsystem stopped.
    g_pads.clear();
    g_ignored.clear();
    return;
  }
  for (size_t i = 0; i < g_pads.size();) {
    if (SDL_GameControllerGetAttached(g_pads[i].controller)) {
      ++i;
      continue;
    }
    SDL_GameControllerClose(g_pads[i].controller);
    g_pads.erase(g_pads.begin() + long(i));
  }
  std::vector<SDL_JoystickID> stillIgnored;
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (id < 0 || isOpen(id)) continue;
    // One ignored so far is opened once a mapping for it turns up.
    const bool ignored = contains(g_ignored, id);
    SDL_GameController* controller =
        SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
    if (!controller) {
      if (!ignored) report(index);
      stillIgnored.push_back(id);
      continue;
    }
    g_pads.push_back(Pad{id, controller, {}});
  }
  g_ignored.swap(stillIgnored);
}

void RegisterGamepadHook() { SetInputDeviceHook(SyncGamepads); }

void ReadGamepadKeys(BYTE keys[256]) {
  SyncGamepads();
  for (Pad& pad : g_pads) readPad(pad, keys);
}

void RumbleGamepads(DWORD ms) {
  for (const Pad& pad : g_pads)
    if (SDL_GameControllerHasRumble(pad.controller))
      SDL_GameControllerRumble(pad.controller, 0xC000, 0x8000, Uint32(ms));
}

}  // namespace platform
