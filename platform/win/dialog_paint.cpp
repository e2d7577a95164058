/*
 * Draws a modal dialog with an SDL renderer: background and 3-D border, caption bar with its close
 * box, then the controls in the order of the owner's child list. DialogPainter::paint works out
 * the client origin and hands it to paintControls, which calls itself for property sheet pages. A
 * control whose class has a paint function draws itself through a PainterCanvas; the others are
 * drawn here according to KindOf. All text goes through the one DialogFonts object, which finds
 * the font file on first use and keeps each opened size. Nothing is laid out here: positions come
 * from the windows' frames, and focus, default button and pressed state are read afresh at each
 * paint.
 */
#include "platform/win/dialog_paint.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <vector>

#include "platform/win/control_class.h"
#include "platform/win/dialog_state.h"
#include "platform/win/icon.h"
#include "platform/win/text_wrap.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// Colours are 0xRRGGBB. With a caption the client area starts kEdge + kCaptionSpace = 25 pixels
// below the top of the frame, without one only 3; the painted bar is 20 high, so 2 pixels of face
// colour stay below it.
constexpr uint32_t kFace = 0xD4D0C8, kHighlight = 0xFFFFFF, kShadow = 0x808080, kDark = 0x404040;
constexpr uint32_t kText = 0x000000, kGrey = 0x808080;
constexpr uint32_t kCaptionFrom = 0x0A246A, kCaptionTo = 0xA6CAF0;
constexpr uint32_t kIdleFrom = 0x808080, kIdleTo = 0xC0C0C0;
constexpr int kEdge = 3, kCaptionBar = 20, kCaptionSpace = 22;
constexpr char kDialogFamily[] = "IPAPGothic";

// Splits the packed colour into bytes: 0x0A246A gives red 10, green 36, blue 106. Alpha is fixed
// at 255.
void setColour(SDL_Renderer* r, uint32_t rgb) {
  SDL_SetRenderDrawColor(r, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb), 255);
}

// Index of the UTF-8 character after the one at `i`. Continuation bytes have the form 10xxxxxx and
// are skipped, so a two-byte character at 0 gives 2. Stops at the end of the string.
size_t nextChar(const std::string& s, size_t i) {
  ++i;
  while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Lines of `s` that fit `width` pixels in the dialog font (text_wrap.h), or its lines as
// they are when it does not wrap. Each line remembers where it starts.
std::vector<std::pair<size_t, std::string>> wrapLines(const std::string& s, int width,
                                                      int pointSize, bool bold, bool wrap) {
  return WrapText(s, width, [&](const std::string& piece) {
    // A width of 0 fits everywhere, so without wrapping no line is broken for being too wide.
    if (!wrap) return 0;
    int w = 0, h = 0;
    DialogFonts::Get().measure(piece, pointSize, bold, &w, &h);
    return w;
  });
}

}  // namespace

// Returns the one shared instance, created at the first call.
DialogFonts& DialogFonts::Get() {
  // Open fonts serve every box until the program ends: never destroyed, so nothing
  // draws with a closed font while the program exits.
  static auto* fonts = new DialogFonts;
  return *fonts;
}

// Returns the open font for a size and weight, or null when there is none; callers must then skip
// drawing. The font stays owned by this object and must not be closed by the caller.
TTF_Font* DialogFonts::font(int pointSize, bool bold) {
  if (!looked_) {
    // Set before the search, so a failed search is not repeated and its message is printed once.
    // Later calls then find file_ empty and return null.
    looked_ = true;
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
      std::fprintf(stderr, "quarbo: cannot draw text: %s\n", TTF_GetError());
      return nullptr;
    }
    std::string family;
    if (FcInit()) {
      FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(kDialogFamily));
      FcConfigSubstitute(nullptr, p, FcMatchPattern);
      FcDefaultSubstitute(p);
      FcResult res;
      // Fontconfig answers with its closest match even when the wanted family is not installed.
      // That is why the family name is read back as well: comparing it below is what reveals a
      // substitute.
      if (FcPattern* m = FcFontMatch(nullptr, p, &res)) {
        FcChar8* file = nullptr;
        FcChar8* fam = nullptr;
        // The strings returned here belong to the pattern, so they are copied into std::string
        // before FcPatternDestroy frees them.
        if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
          file_ = reinterpret_cast<char*>(file);
        if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch)
          family = reinterpret_cast<char*>(fam);
        FcPatternDestroy(m);
      }
      FcPatternDestroy(p);
    }
    if (file_.empty())
      std::fprintf(stderr, "quarbo: no font for dialogs was found; dialog texts are not shown\n");
    else if (family != kDialogFamily)
      std::fprintf(stderr, "quarbo: dialog font %s is not installed; using %s\n", kDialogFamily,
                   family.c_str());
  }
  if (file_.empty()) return nullptr;
  // One key per size and weight: 9 points gives 18 for regular and 19 for bold.
  const int key = pointSize * 2 + (bold ? 1 : 0);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  // Points at 96 dots per inch, as the desktop's dialogs are laid out.
  TTF_Font* f = TTF_OpenFont(file_.c_str(), (pointSize * 96 + 36) / 72);
  // Bold is a style applied to the same font file, so the regular and bold variants need separate
  // TTF_Font objects; setting it on a shared one would change the other's text too.
  if (f && bold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
  if (!f) std::fprintf(stderr, "quarbo: cannot open font %s: %s\n", file_.c_str(), TTF_GetError());
  // A null from a failed open is stored too, so that size is neither tried again nor reported at
  // every paint.
  fonts_[key] = f;
  return f;
}

// Average character width and font height in pixels for a point size. Both outputs get 6 by 13
// first, so a caller has usable numbers even without a font.
void DialogFonts::baseUnits(int pointSize, int* x, int* y) {
  *x = 6;
  *y = 13;
  TTF_Font* f = font(pointSize, false);
  if (!f) return;
  int w = 0, h = 0;
  // The sample holds 52 letters, so w / 26 is twice the average width, and adding 1 before halving
  // rounds to nearest: 338 pixels give 13, then 14 / 2 = 7.
  if (TTF_SizeUTF8(f, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h) == 0 && w > 0)
    *x = (w / 26 + 1) / 2;
  *y = TTF_FontHeight(f);
}

// Size of one unwrapped line. Without a font it is estimated at 6 pixels per byte and 13 high.
// Empty text has no width but still the height of a line.
void DialogFonts::measure(const std::string& text, int pointSize, bool bold, int* w, int* h) {
  *w = int(text.size()) * 6;
  *h = 13;
  TTF_Font* f = font(pointSize, bold);
  if (!f) return;
  if (text.empty()) {
    *w = 0;
    *h = TTF_FontHeight(f);
    return;
  }
  TTF_SizeUTF8(f, text.c_str(), w, h);
}

// The textures belong to the renderer, which destroys them with itself, so the painter must go
// before the renderer does.
DialogPainter::~DialogPainter() {
  for (auto& i : icons_) SDL_DestroyTexture(i.second);
  if (pictureTexture_) SDL_DestroyTexture(pictureTexture_);
}

// The canvas that the self-painting controls draw on: the painter, with clipping that
// nests.
class PainterCanvas : public Canvas {
 public:
  PainterCanvas(DialogPainter& p, int pointSize) : p_(p), pt_(pointSize) {}
  void fill(int x, int y, int w, int h, uint32_t rgb) override { p_.fill(x, y, w, h, rgb); }
  void edge(int x, int y, int w, int h, bool raised) override { p_.frame3d(x, y, w, h, raised, true); }
  void text(const std::string& s, int x, int y, int w, int h, uint32_t rgb, bool prefix) override {
    TTF_Font* f = DialogFonts::Get().font(pt_, false);
    if (!f || s.empty()) return;
    SDL_Rect box = {x, y, w, h};
    // When the text box and the clip do not overlap, the intersection has a width or height of
    // zero or less, and the text is not rendered at all.
    if (clipped_) SDL_IntersectRect(&box, &clip_, &box);
    if (box.w <= 0 || box.h <= 0) return;
    // With `prefix`, "&" marks a mnemonic: the painter's text() removes it and underlines the
    // letter. Otherwise the string is drawn literally, "&" included.
    if (prefix) {
      p_.text(s, x, y, w, h, 0, rgb, pt_, false, false);
      return;
    }
    // A renderer has a single clip rectangle, so this one replaces the rectangle set by clip();
    // restoreClip() puts that back after drawing.
    SDL_RenderSetClipRect(p_.r_, &box);
    const SDL_Color colour = {Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb), 255};
    if (SDL_Surface* surf = TTF_RenderUTF8_Blended(f, s.c_str(), colour)) {
      if (SDL_Texture* t = SDL_CreateTextureFromSurface(p_.r_, surf)) {
        SDL_Rect dst = {x, y, surf->w, surf->h};
        SDL_RenderCopy(p_.r_, t, nullptr, &dst);
        SDL_DestroyTexture(t);
      }
      SDL_FreeSurface(surf);
    }
    restoreClip();
  }
  int textWidth(const std::string& s) override {
    int w = 0, h = 0;
    DialogFonts::Get().measure(s, pt_, false, &w, &h);
    return w;
  }
  int lineHeight() override {
    int w = 0, h = 0;
    DialogFonts::Get().measure("M", pt_, false, &w, &h);
    return h;
  }
  void dots(int x, int y, int w, int h) override { p_.focusRect(x, y, w, h); }
  // Draws `w` by `h` pixels of 0xRRGGBB, rows packed without padding (hence w * 4 bytes per row).
  // The texture is held by the painter, not by this canvas, which lives for one control only; it
  // is reused while the size stays the same and made anew when it changes.
  void picture(const uint32_t* rgb, int w, int h, int x, int y) override {
    SDL_Texture*& t = p_.pictureTexture_;
    int tw = 0, th = 0;
    if (t) SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
    if (!t || tw != w || th != h) {
      if (t) SDL_DestroyTexture(t);
      t = SDL_CreateTexture(p_.r_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (!t) return;
    }
    SDL_UpdateTexture(t, nullptr, rgb, w * 4);
    SDL_Rect dst = {x, y, w, h};
    SDL_RenderCopy(p_.r_, t, nullptr, &dst);
  }
  // Replaces any earlier clip rather than intersecting with it. The rectangle is kept so that
  // text() can narrow it and return to it.
  void clip(int x, int y, int w, int h) override {
    clip_ = {x, y, w, h};
    clipped_ = true;
    SDL_RenderSetClipRect(p_.r_, &clip_);
  }
  void unclip() override {
    clipped_ = false;
    SDL_RenderSetClipRect(p_.r_, nullptr);
  }

 private:
  void restoreClip() { SDL_RenderSetClipRect(p_.r_, clipped_ ? &clip_ : nullptr); }
  DialogPainter& p_;
  int pt_;
  SDL_Rect clip_{0, 0, 0, 0};
  bool clipped_ = false;
};

void DialogPainter::fill(int x, int y, int w, int h, uint32_t rgb) {
  setColour(r_, rgb);
  SDL_Rect rect = {x, y, w, h};
  SDL_RenderFillRect(r_, &rect);
}

// Draws one or two nested outlines, each a pixel wide. Raised edges are light at the top left and
// dark at the bottom right, sunken ones the reverse. The bottom and right sides are drawn last, so
// they own the corners they share with the other two.
void DialogPainter::frame3d(int x, int y, int w, int h, bool raised, bool thick) {
  const uint32_t outerTL = raised ? kFace : kShadow, outerBR = raised ? kDark : kHighlight;
  const uint32_t innerTL = raised ? kHighlight : kDark, innerBR = raised ? kShadow : kFace;
  auto box = [&](int i, uint32_t tl, uint32_t br) {
    fill(x + i, y + i, w - 2 * i, 1, tl);
    fill(x + i, y + i, 1, h - 2 * i, tl);
    fill(x + i, y + h - 1 - i, w - 2 * i, 1, br);
    fill(x + w - 1 - i, y + i, 1, h - 2 * i, br);
  };
  box(0, outerTL, outerBR);
  if (thick) box(1, innerTL, innerBR);
}

// Dotted outline: every second pixel on each side, starting from the top left.
void DialogPainter::focusRect(int x, int y, int w, int h) {
  setColour(r_, kText);
  for (int i = 0; i < w; i += 2) {
    SDL_RenderDrawPoint(r_, x + i, y);
    SDL_RenderDrawPoint(r_, x + i, y + h - 1);
  }
  for (int i = 0; i < h; i += 2) {
    SDL_RenderDrawPoint(r_, x, y + i);
    SDL_RenderDrawPoint(r_, x + w - 1, y + i);
  }
}

// Draws text clipped to its box, from the top down. `align` 1 centres each line, 2 sets it to the
// right, and other values to the left.
void DialogPainter::text(const std::string& raw, int x, int y, int w, int h, int align,
                         uint32_t rgb, int pointSize, bool bold, bool wrap) {
  TTF_Font* f = DialogFonts::Get().font(pointSize, bold);
  if (!f) return;
  int mnemonic = -1;
  const std::string s = StripMnemonic(raw, &mnemonic);
  SDL_Rect clip = {x, y, w, h};
  SDL_RenderSetClipRect(r_, &clip);
  const SDL_Color colour = {Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb), 255};
  const int lineH = TTF_FontLineSkip(f);
  int ly = y;
  for (const auto& [offset, line] : wrapLines(s, w, pointSize, bold, wrap)) {
    int lw = 0, lh = 0;
    if (!line.empty()) TTF_SizeUTF8(f, line.c_str(), &lw, &lh);
    const int lx = align == 1 ? x + (w - lw) / 2 : align == 2 ? x + w - lw : x;
    if (!line.empty()) {
      if (SDL_Surface* surf = TTF_RenderUTF8_Blended(f, line.c_str(), colour)) {
        if (SDL_Texture* t = SDL_CreateTextureFromSurface(r_, surf)) {
          SDL_Rect dst = {lx, ly, surf->w, surf->h};
          SDL_RenderCopy(r_, t, nullptr, &dst);
          SDL_DestroyTexture(t);
        }
        SDL_FreeSurface(surf);
      }
    }
    // The mnemonic is a byte index into the whole stripped text, so only the line containing it
    // gets the underline. "Save &As" becomes "Save As" with index 5: the width of "Save " gives
    // the start and the width of "A" the length. nextChar keeps a multi-byte character whole.
    if (mnemonic >= 0 && size_t(mnemonic) >= offset && size_t(mnemonic) < offset + line.size()) {
      const size_t at = size_t(mnemonic) - offset;
      int before = 0, charW = 0, hh = 0;
      TTF_SizeUTF8(f, line.substr(0, at).c_str(), &before, &hh);
      TTF_SizeUTF8(f, line.substr(at, nextChar(line, at) - at).c_str(), &charW, &hh);
      fill(lx + before, ly + TTF_FontAscent(f) + 1, charW, 1, rgb);
    }
    ly += lineH;
  }
  SDL_RenderSetClipRect(r_, nullptr);
}

void DialogPainter::icon(HICON handle, int x, int y) {
  const Icon* i = IconOf(handle);
  const IconImage* img = i ? i->best(32) : nullptr;
  if (!img) return;
  // Uploaded once per handle and reused by later paints. If creation fails the entry stays null,
  // so the next paint tries again.
  SDL_Texture*& t = icons_[handle];
  if (!t) {
    t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, img->width,
                          img->height);
    if (!t) return;
    SDL_UpdateTexture(t, nullptr, img->pixels.data(), img->width * 4);
    // Blending makes the image's alpha count, so the dialog shows through the transparent parts of
    // the icon.
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  }
  SDL_Rect dst = {x, y, img->width, img->height};
  SDL_RenderCopy(r_, t, nullptr, &dst);
}

// `p` is in the same coordinates as the dialog's frame. The numbers must agree with the close box
// drawn in paint(): for a frame with right 300 and top 50, the box covers x 279 to 294 and y 55 to
// 68 in both.
bool DialogPainter::InCloseBox(HWND dialog, POINT p) {
  WindowData* d = Lookup(dialog);
  // WS_CAPTION consists of two style bits, one of which is WS_BORDER, so the whole mask is
  // compared; a plain non-zero test would accept a window with just a border.
  if (!d || (d->style & WS_CAPTION) != WS_CAPTION || !(d->style & WS_SYSMENU)) return false;
  const int right = int(d->frame.right) - kEdge - 2, top = int(d->frame.top) + kEdge + 2;
  return p.x >= right - 16 && p.x < right && p.y >= top && p.y < top + 14;
}

// `ox` and `oy` are subtracted from the frame's position to give renderer coordinates. The order
// runs from back to front: face, border, caption, controls.
void DialogPainter::paint(HWND dialog, int ox, int oy) {
  WindowData* d = Lookup(dialog);
  if (!d) return;
  const int x = int(d->frame.left) - ox, y = int(d->frame.top) - oy;
  const int w = int(d->frame.right - d->frame.left), h = int(d->frame.bottom - d->frame.top);
  const bool active = ActiveWindow() == dialog;
  const int pt = d->dialog ? d->dialog->pointSize : 9;

  fill(x, y, w, h, kFace);
  frame3d(x, y, w, h, true, true);
  int clientTop = y + kEdge;
  if ((d->style & WS_CAPTION) == WS_CAPTION) {
    const int bx = x + kEdge, by = y + kEdge, bw = w - 2 * kEdge;
    const uint32_t from = active ? kCaptionFrom : kIdleFrom, to = active ? kCaptionTo : kIdleTo;
    for (int i = 0; i < bw; ++i) {
      auto mix = [&](int shift) {
        // Blends each colour byte from left to right. Signed arithmetic allows a channel to fall
        // as well as rise, and the last column reaches `to` exactly. With 101 columns, red from 10
        // to 166 is 88 at column 50. std::max avoids dividing by zero in a bar one pixel wide.
        const int a = int((from >> shift) & 0xFF), b = int((to >> shift) & 0xFF);
        return uint32_t(a + (b - a) * i / std::max(1, bw - 1)) << shift;
      };
      fill(bx + i, by, 1, kCaptionBar, mix(16) | mix(8) | mix(0));
    }
    int closeW = 0;
    if (d->style & WS_SYSMENU) {
      const int cx = x + w - kEdge - 2 - 16, cy = by + 2;
      fill(cx, cy, 16, 14, kFace);
      frame3d(cx, cy, 16, 14, true, true);
      setColour(r_, kText);
      // Each diagonal is drawn twice, one pixel apart, to make the cross thicker.
      for (int k = 0; k < 2; ++k) {
        SDL_RenderDrawLine(r_, cx + 4 + k, cy + 3, cx + 10 + k, cy + 9);
        SDL_RenderDrawLine(r_, cx + 10 + k, cy + 3, cx + 4 + k, cy + 9);
      }
      closeW = 20;
    }
    text(d->text, bx + 4, by + 2, bw - 8 - closeW, kCaptionBar - 2, 0, active ? 0xFFFFFF : kFace,
         pt, true, false);
    clientTop = y + kEdge + kCaptionSpace;
  }
  paintControls(dialog, dialog, x + kEdge, clientTop, active, pt);
}

// `parent` supplies the children to draw, and `dialog` stays the outer dialog through the
// recursion, since the default button and the pressed control are looked up there. Child frames
// are relative to their parent's client origin, passed as `cx0` and `clientTop`. Skipping a hidden
// page also hides everything on it.
void DialogPainter::paintControls(HWND dialog, HWND parent, int cx0, int clientTop, bool active,
                                  int pt) {
  WindowData* d = Lookup(dialog);
  WindowData* owner = Lookup(parent);
  const HWND focus = FocusWindow();
  // A focused push button of the dialog takes over the default border from the usual default
  // button, matching what Enter would press.
  const HWND defButton = DefaultButton(dialog);
  for (HWND c : owner->children) {
    WindowData* k = Lookup(c);
    if (!k || !k->visible) continue;
    const int rx = cx0 + int(k->frame.left), ry = clientTop + int(k->frame.top);
    if (k->dialog) {
      // A page of a property sheet: its controls, inside the sheet.
      paintControls(dialog, c, rx, ry, active, k->dialog->pointSize);
      continue;
    }
    if (const ControlClass* cls = ControlClassOf(k->className); cls && cls->paint) {
      PainterCanvas canvas(*this, pt);
      cls->paint(c, canvas, rx, ry, c == focus && active);
      continue;
    }
    const int rw = int(k->frame.right - k->frame.left), rh = int(k->frame.bottom - k->frame.top);
    const uint32_t ink = k->enabled ? kText : kGrey;
    switch (KindOf(k)) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: {
        // DialogMessage sets `pressed` when the mouse button goes down on a control and clears it
        // on release.
        const bool pressed = d->dialog && d->dialog->pressed == c;
        int bx = rx, by = ry, bw = rw, bh = rh;
        // The default button's black outline takes the outermost pixel, and the rest shrinks to
        // fit inside: 75 by 23 becomes 73 by 21. It shows only while the dialog is active, as does
        // the focus rectangle.
        if (c == defButton && active) {
          fill(bx, by, bw, 1, kText);
          fill(bx, by + bh - 1, bw, 1, kText);
          fill(bx, by, 1, bh, kText);
          fill(bx + bw - 1, by, 1, bh, kText);
          ++bx, ++by, bw -= 2, bh -= 2;
        }
        fill(bx, by, bw, bh, kFace);
        frame3d(bx, by, bw, bh, !pressed, !pressed);
        if (pressed) frame3d(bx, by, bw, bh, false, false);
        // The label of a pressed button moves one pixel right and down, so that it seems to sink.
        const int shift = pressed ? 1 : 0;
        int tw = 0, th = 0;
        DialogFonts::Get().measure("M", pt, false, &tw, &th);
        text(k->text, bx + 2 + shift, by + (bh - th) / 2 + shift, bw - 4, th + 2, 1, ink, pt, false,
             false);
        if (c == focus && active) focusRect(bx + 3, by + 3, bw - 6, bh - 6);
        break;
      }
      case ControlKind::GroupBox: {
        int tw = 0, th = 0;
        // Measured without the "&", which is not drawn; counting it would make the gap in the
        // frame too wide.
        DialogFonts::Get().measure(StripMnemonic(k->text, nullptr), pt, false, &tw, &th);
        // The top line runs through the middle of the caption: for a height of 13 it lies 6 pixels
        // down. Shadow lines with highlight lines one pixel further in or out look like an
        // engraved groove. The interior is not filled, so controls painted earlier inside the
        // group stay visible.
        const int fy = ry + th / 2;
        fill(rx, fy, rw - 1, 1, kShadow);
        fill(rx, fy, 1, rh - th / 2 - 1, kShadow);
        fill(rx, ry + rh - 2, rw - 1, 1, kShadow);
        fill(rx + rw - 2, fy, 1, rh - th / 2 - 1, kShadow);
        fill(rx + 1, fy + 1, rw - 3, 1, kHighlight);
        fill(rx + 1, fy + 1, 1, rh - th / 2 - 3, kHighlight);
        fill(rx, ry + rh - 1, rw, 1, kHighlight);
        fill(rx + rw - 1, fy, 1, rh - th / 2, kHighlight);
        if (!k->text.empty()) {
          // Covers the top line behind the caption, with 2 pixels to spare on each side of the
          // text.
          fill(rx + 6, ry, tw + 4, th, kFace);
          text(k->text, rx + 8, ry, rw - 10, th, 0, ink, pt, false, false);
        }
        break;
      }
      case ControlKind::Text: {
        const DWORD type = k->style & SS_TYPEMASK;
        if (type == SS_ETCHEDHORZ) {
          fill(rx, ry, rw, 1, kShadow);
          fill(rx, ry + 1, rw, 1, kHighlight);
          break;
        }
        text(k->text, rx, ry, rw, rh,
             type == SS_CENTER  ? 1
             : type == SS_RIGHT ? 2
                                : 0,
             ink, pt, false, true);
        break;
      }
      case ControlKind::Icon: {
        HICON handle = nullptr;
        // "#101" names the icon resource with number 101; other text, including a lone "#", is
        // taken as a resource name.
        if (k->text.size() > 1 && k->text[0] == '#')
          handle = LoadIconA(GetModuleHandleA(nullptr),
                             MAKEINTRESOURCEA(std::atoi(k->text.c_str() + 1)));
        else if (!k->text.empty())
          handle = LoadIconA(GetModuleHandleA(nullptr), k->text.c_str());
        icon(handle, rx, ry);
        break;
      }
      case ControlKind::CheckBox:
      case ControlKind::Radio: {
        const int box = 13, by = ry + (rh - box) / 2;
        if (KindOf(k) == ControlKind::Radio) {
          // A round button: a sunken ring, a white face and a dot when it is on.
          auto disc = [&](int r, uint32_t top, uint32_t bottom) {
            // For each row, finds the widest half-length still within the circle. The limit r * r
            // + r is close to (r + 0.5) squared, which gives a fuller shape than r * r. For r = 2
            // the limit is 6 and the rows are 3, 5, 5, 5 and 3 pixels wide.
            for (int yy = -r; yy <= r; ++yy) {
              int half = 0;
              while ((half + 1) * (half + 1) + yy * yy <= r * r + r) ++half;
              fill(rx + 6 - half, by + 6 + yy, 2 * half + 1, 1, yy < 0 ? top : bottom);
            }
          };
          // Painted from large to small: each disc covers the middle of the one before, leaving
          // thin rings for the sunken edge.
          disc(6, kShadow, kHighlight);
          disc(5, kDark, kFace);
          disc(4, k->enabled ? kHighlight : kFace, k->enabled ? kHighlight : kFace);
          if (k->checked) disc(2, ink, ink);
        } else {
          fill(rx, by, box, box, k->enabled ? kHighlight : kFace);
          frame3d(rx, by, box, box, false, true);
          // The mark is a filled square of 5 by 5 pixels, centred in the box of 13.
          if (k->checked) fill(rx + 4, by + 4, box - 8, box - 8, ink);
        }
        int tw = 0, th = 0;
        DialogFonts::Get().measure("M", pt, false, &tw, &th);
        text(k->text, rx + box + 4, ry + (rh - th) / 2, rw - box - 4, th + 2, 0, ink, pt, false,
             false);
        // The focus rectangle surrounds the label and leaves the box or circle free.
        if (c == focus && active)
          focusRect(rx + box + 2, ry + (rh - th) / 2 - 1, rw - box - 2, th + 2);
        break;
      }
      // Reached only by controls whose class offers no paint function, since those that have one
      // were handled above the switch.
      case ControlKind::Other: {
        // Edit fields, lists and trees: a sunken white well with the control's text.
        fill(rx, ry, rw, rh, k->enabled ? kHighlight : kFace);
        frame3d(rx, ry, rw, rh, false, true);
        text(k->text, rx + 3, ry + 2, rw - 6, rh - 4, 0, ink, pt, false, false);
        break;
      }
    }
  }
}

}  // namespace platform
