// Not built yet: there is no display. Each call does nothing and reports success.
#include "display/display.h"
#include "display/draw.h"

bool CreateDisplay(void (*fitWindow)()) {
  if (fitWindow) fitWindow();
  return true;
}
void ReleaseDisplay() {}
void ShowTitle() {}
void SelectShipPalette() {}
