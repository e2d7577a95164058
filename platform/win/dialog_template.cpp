/*
 * Turns a dialog template into a flat run of bytes and back. WriteDialogTemplate pushes the fields
 * through a Writer that grows a byte vector; ReadDialogTemplate pulls them through a Reader that
 * keeps a position in the caller's bytes and checks what remains before it takes a value. Nothing
 * in the bytes names a field, so both functions must go through the same fields in the same order
 * and widths. The limits on text length and control count are enforced when reading, not when
 * writing.
 */
#include "platform/win/dialog_template.h"

namespace platform {
namespace {

class Writer {
 public:
  void u16(uint32_t v) {
    out_.push_back(uint8_t(v));
    out_.push_back(uint8_t(v >> 8));
  }
  // The low half goes first: 0x12345678 is stored as 78 56 34 12.
  void u32(uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  }
  void str(const std::string& s) {
    u16(uint32_t(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool u16(uint32_t* v) {
    // pos_ moves only after such a check, so it stays at or below n_ and the unsigned n_ - pos_
    // does not wrap.
    if (n_ - pos_ < 2 || pos_ > n_) return false;
    *v = uint32_t(p_[pos_]) | uint32_t(p_[pos_ + 1]) << 8;
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    uint32_t lo, hi;
    if (!u16(&lo) || !u16(&hi)) return false;
    *v = lo | hi << 16;
    return true;
  }
  // Restores the sign: the bytes FF FF read as 65535 and become -1.
  bool i16(int* v) {
    uint32_t u;
    if (!u16(&u)) return false;
    *v = int16_t(uint16_t(u));
    return true;
  }
  bool str(std::string* s) {
    uint32_t len;
    if (!u16(&len) || len > kMaxDialogText || n_ - pos_ < len) return false;
    s->assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    return true;
  }
  bool atEnd() const { return pos_ == n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& d) {
  Writer w;
  w.u32(d.style);
  w.u32(d.exStyle);
  w.u16(uint16_t(d.x));
  w.u16(uint16_t(d.y));
  w.u16(uint16_t(d.cx));
  w.u16(uint16_t(d.cy));
  w.u16(uint16_t(d.pointSize));
  w.str(d.fontName);
  w.str(d.caption);
  w.u16(uint16_t(d.controls.size()));
  for (const DialogControl& c : d.controls) {
    w.str(c.className);
    w.u32(c.style);
    w.u32(c.exStyle);
    w.u16(uint16_t(c.x));
    w.u16(uint16_t(c.y));
    w.u16(uint16_t(c.cx));
    w.u16(uint16_t(c.cy));
    w.u32(uint32_t(c.id));
    w.str(c.text);
  }
  return w.take();
}

bool ReadDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out) {
  if (!data || !out) return false;
  Reader r(data, size);
  // Filled aside and moved to *out at the very end, so a refused template leaves *out as it was.
  DialogTemplate d;
  uint32_t style, exStyle, point, count;
  if (!r.u32(&style) || !r.u32(&exStyle) || !r.i16(&d.x) || !r.i16(&d.y) || !r.i16(&d.cx) ||
      !r.i16(&d.cy) || !r.u16(&point) || !r.str(&d.fontName) || !r.str(&d.caption) ||
      !r.u16(&count) || count > kMaxDialogControls)
    return false;
  d.style = style;
  d.exStyle = exStyle;
  d.pointSize = int(point);
  for (uint32_t i = 0; i < count; ++i) {
    DialogControl c;
    uint32_t cs, cex, id;
    if (!r.str(&c.className) || !r.u32(&cs) || !r.u32(&cex) || !r.i16(&c.x) || !r.i16(&c.y) ||
        !r.i16(&c.cx) || !r.i16(&c.cy) || !r.u32(&id) || !r.str(&c.text))
      return false;
    c.style = cs;
    c.exStyle = cex;
    c.id = int32_t(id);
    d.controls.push_back(std::move(c));
  }
  if (!r.atEnd()) return false;
  *out = std::move(d);
  return true;
}

}  // namespace platform
