// Inside the window layer: what the dialog manager asks of a control class that owns its
// state, keys and painting. The classes themselves are in platform/commctrl/, which
// registers them here, as the window layer reaches nothing above it. Only platform/
// includes this.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/window.h"

namespace platform {

// Drawing surface handed to the controls that paint themselves.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fill(int x, int y, int w, int h, uint32_t rgb) = 0;
  // A sunken well (raised = false) or a raised button face.
  virtual void edge(int x, int y, int w, int h, bool raised) = 0;
  // One line of text, clipped to the box; `prefix` underlines an "&" mnemonic.
  virtual void text(const std::string& s, int x, int y, int w, int h, uint32_t rgb,
                    bool prefix) = 0;
  virtual int textWidth(const std::string& s) = 0;
  virtual int lineHeight() = 0;
  virtual void dots(int x, int y, int w, int h) = 0;  // the focus rectangle
  // A picture of 0x00RRGGBB pixels, rows top to bottom.
  virtual void picture(const uint32_t* rgb, int w, int h, int x, int y) = 0;
  virtual void clip(int x, int y, int w, int h) = 0;
  virtual void unclip() = 0;
};
// Colours of the classic desktop.
constexpr uint32_t kColourFace = 0xD4D0C8, kColourWindow = 0xFFFFFF, kColourShadow = 0x808080;
constexpr uint32_t kColourText = 0x000000, kColourGrey = 0x808080;
constexpr uint32_t kColourSelection = 0x0A246A, kColourSelText = 0xFFFFFF;

struct ControlClass {
  const char* name;
  WNDPROC proc;
  // Draws the control at (x, y) of the canvas; null when the dialog draws it by its kind.
  void (*paint)(HWND control, Canvas& canvas, int x, int y, bool focused);
};
// Enters a class into the table that dialogs make their controls from; the class and its
// name must live as long as the program. False when its name (case-insensitive) is taken
// by another class or the table is full; registering the same class again does nothing.
// Register before the first dialog: the table is read on every thread without a lock.
bool RegisterControlClass(const ControlClass* cls);
// The registered control class of that name (case-insensitive: "BUTTON", "EDIT",
// "LISTBOX", "SysTreeView32"); null for any other name. A control of an unregistered
// class gets no procedure: the dialog draws and routes it by its kind alone.
const ControlClass* ControlClassOf(const std::string& className);

}  // namespace platform
