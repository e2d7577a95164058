// Game controllers that exist only in memory, for the tests and the test program: SDL's
// virtual joysticks, laid out as a cheap pad (buttons in an odd order, a hat for the d-pad,
// triggers on their own axes) and known to SDL's mapping database through a mapping added
// when the first one is attached. Any thread may call these; the shipped program never
// does, and so does not carry them.
#pragma once

namespace platform {

// Attaches a pad and returns its number, or -1 (SDL's controller subsystem is not up, or
// eight are attached already). A pad that is not `known` has a make that no mapping
// covers, as a controller the game has never heard of, and `name` if one is given.
int AttachVirtualPadForTest(bool known = true, const char* name = nullptr);
// Sets one control of a pad, named as SDL's mappings name them: a button ("a", "start",
// "dpup", "leftshoulder", ...) to `value` 0 or 1, or an axis ("leftx", "lefty",
// "lefttrigger", "righttrigger") to `value` in -32768..32767 (triggers 0..32767). False for
// an unknown pad, control or value.
bool SetVirtualPadForTest(int pad, const char* control, int value);
// Pulls a pad out. False for an unknown pad.
bool DetachVirtualPadForTest(int pad);
// How often a pad was told to start rumbling since it was attached.
int VirtualPadRumblesForTest(int pad);

}  // namespace platform
