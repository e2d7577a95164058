// Drawing of dialogs and message boxes with the SDL renderer, in the look of the
// classic desktop: raised frames, a caption bar, push buttons, group boxes and text in
// the dialog font.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/win/types.h"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace platform {

// The dialog font (IPA PGothic through fontconfig, another font when it is missing), at
// the pixel size of each point size.
class DialogFonts {
 public:
  static DialogFonts& Get();
  // Null when no font at all can be opened (text is then not drawn).
  TTF_Font* font(int pointSize, bool bold);
  void baseUnits(int pointSize, int* x, int* y);
  void measure(const std::string& text, int pointSize, bool bold, int* w, int* h);

 private:
  DialogFonts() = default;
  std::string file_;
  bool looked_ = false;
  std::map<int, TTF_Font*> fonts_;
};

class DialogPainter {
 public:
  explicit DialogPainter(SDL_Renderer* renderer) : r_(renderer) {}
  ~DialogPainter();
  // Draws the dialog; (originX, originY) is the host window's client origin on screen.
  void paint(HWND dialog, int originX, int originY);
  // Whether a screen point lies on the dialog's caption close box.
  static bool InCloseBox(HWND dialog, POINT screenPt);

 private:
  friend class PainterCanvas;
  // The controls of `parent` (a dialog or one of its pages) with its client at (cx, cy).
  void paintControls(HWND dialog, HWND parent, int cx, int cy, bool active, int pt);
  void fill(int x, int y, int w, int h, uint32_t rgb);
  void frame3d(int x, int y, int w, int h, bool raised, bool thick);
  void text(const std::string& s, int x, int y, int w, int h, int align, uint32_t rgb,
            int pointSize, bool bold, bool wrap);
  void focusRect(int x, int y, int w, int h);
  void icon(HICON icon, int x, int y);
  SDL_Renderer* r_;
  SDL_Texture* pictureTexture_ = nullptr;
  std::map<HICON, SDL_Texture*> icons_;
};

}  // namespace platform
