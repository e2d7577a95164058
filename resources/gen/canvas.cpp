/*
 * Provides the painting tools and the step from a floating-point painting to a 256-colour picture.
 * Painters ask a shape or a line of text for its box, walk the canvas pixels in it and blend by
 * distance. Noise and random numbers are computed from their seeds alone, so a picture can be
 * repeated exactly. Quantise comes last: it turns the canvas into bytes, bins them into weighted
 * samples, cuts those into boxes, refines the box means and then maps each pixel to a palette
 * index.
 */
#include "resources/gen/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gen {

// With y pointing down, positive angles turn clockwise on the screen: (0, -1) turned by a quarter
// becomes (1, 0), so up goes to the right.
Vec2 Rotate(Vec2 a, float r) {
  const float c = std::cos(r), s = std::sin(r);
  return {a.x * c - a.y * s, a.x * s + a.y * c};
}

Colour Mix(Colour a, Colour b, float t) { return a * (1 - t) + b * t; }
Colour Hex(uint32_t rgb) {
  return {float((rgb >> 16) & 255) / 255.f, float((rgb >> 8) & 255) / 255.f,
          float(rgb & 255) / 255.f};
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// The edges must differ, since their difference is the divisor. With e0 greater than e1 the curve
// falls instead of rising.
float Smoothstep(float e0, float e1, float v) {
  const float t = Clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

Canvas::Canvas(int width, int height, Colour fill)
    : width_(width), height_(height), px_(size_t(width) * size_t(height), fill) {}

// Pixels off the canvas are ignored, so a shape may hang over the edge without the caller
// checking.
void Canvas::over(int x, int y, Colour c, float alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
  Colour& d = at(x, y);
  d = Mix(d, c, alpha > 1 ? 1 : alpha);
}

// There is no upper limit here: sums above 1 are kept and only compressed later by ToByte.
void Canvas::add(int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Colour& d = at(x, y);
  d = d + c;
}

// A box wholly outside comes back with its end at or before its start, so loops over it run zero
// times.
Box Canvas::clip(Box b) const {
  return {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, width_), std::min(b.y1, height_)};
}

// The extra 1 makes the far edges exclusive: centre 10 with reach 2.5 covers 7 up to, but not
// including, 14.
Box Around(Vec2 c, float reach) {
  return {int(std::floor(c.x - reach)), int(std::floor(c.y - reach)),
          int(std::ceil(c.x + reach)) + 1, int(std::ceil(c.y + reach)) + 1};
}

// The state only moves by a fixed odd step, so it passes through all 2^64 values before repeating;
// the mixing below shapes the output and is not fed back.
uint64_t Random::next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Keeps the top 24 bits, which a float holds exactly. The largest result is (2^24 - 1) / 2^24, so
// rounding can never produce 1.
float Random::uniform() { return float(next() >> 40) / float(1u << 24); }

namespace {

// Hashes a grid corner to a fixed value from -1 to just under 1. Unsigned arithmetic wraps, so
// negative corners and large products are well defined.
float Lattice(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return float(h & 0xffffff) / float(0x800000) - 1.f;
}

}  // namespace

float Noise(float x, float y, uint32_t seed) {
  // floor, not a plain cast, keeps cells even below zero: -0.25 lies in cell -1 at fraction 0.75.
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = int(fx), iy = int(fy);
  float tx = x - fx, ty = y - fy;
  // This fade curve has zero slope and curvature at 0 and 1, so neighbouring cells join without a
  // visible crease.
  tx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
  ty = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
  const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Needs at least one octave, as the sum is divided by the total amplitude. The final 1.4 widens
// the range, so results can pass 1 in size.
float Fractal(float x, float y, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * Noise(x, y, seed + uint32_t(i) * 101u);
    norm += amp;
    // Rotate each octave a little so the lattice does not show.
    const float nx = x * 1.6f - y * 1.2f, ny = x * 1.2f + y * 1.6f;
    x = nx + 17.3f, y = ny - 9.1f;
    amp *= 0.5f;
  }
  return sum / norm * 1.4f;
}

namespace {

// Strokes on a grid 4 wide and 6 high, y downwards: polylines of "xy" digit pairs, separated
// by spaces.
const char* GlyphStrokes(char c) {
  // Each pair is a grid point, x then y: "000646" runs from (0,0) down to (0,6) and right to
  // (4,6).
  switch (c) {
    case 'A':
      return "060110304146 0343";
    case 'B':
      return "003041423303 334445360600";
    case 'C':
      return "401001051646";
    case 'D':
      return "00304145360600";
    case 'E':
      return "40000646 0333";
    case 'F':
      return "400006 0333";
    case 'G':
      return "401001051636454323";
    case 'H':
      return "0006 4046 0343";
    case 'I':
      return "1030 2026 1636";
    case 'J':
      return "404536160504";
    case 'K':
      return "0006 401346 0313";
    case 'L':
      return "000646";
    case 'M':
      return "0600234046";
    case 'N':
      return "06004640";
    case 'O':
      return "103041453616050110";
    case 'P':
      return "06003041423303";
    case 'Q':
      return "103041453616050110 2446";
    case 'R':
      return "06003041423303 334446";
    case 'S':
      return "40100102133344453606";
    case 'T':
      return "0040 2026";
    case 'U':
      return "000516364540";
    case 'V':
      return "0004264440";
    case 'W':
      return "0006234640";
    case 'X':
      return "0046 4006";
    case 'Y':
      return "002340 2326";
    case 'Z':
      return "00400646";
    case '0':
      return "103041453616050110 3115";
    case '1':
      return "112026 1636";
    case '2':
      return "01103041420646";
    case '3':
      return "01103041423313 334445361605";
    case '4':
      return "36300444";
    case '5':
      return "4000023243453606";
    case '6':
      return "40100105163645433202";
    case '7':
      return "00404126";
    case '8':
      return "103041423313020110 1304051636454433";
    case '9':
      return "06364541301001031444";
    case '.':
      // A point joined to itself is a stroke of no length, which the distance test turns into a
      // round dot.
      return "2626";
    case ':':
      return "2222 2525";
    case '-':
      return "1333";
    case '!':
      return "2024 2626";
    case '/':
      return "4006";
    default:
      return "";
  }
}

}  // namespace

// Expands the text into segments once, in pixel coordinates, and records their extent along the
// way, so distance and bounds need no glyph data.
StrokeText::StrokeText(const std::string& text, Vec2 origin, float unit, float gap, float slant) {
  float penX = origin.x;
  const float bottom = origin.y + 6 * unit;
  auto place = [&](char gx, char gy) {
    const float y = origin.y + float(gy - '0') * unit;
    // The slant leaves the baseline in place and grows upwards: with unit 10 and slant 0.2 the top
    // row, 60 pixels up, shifts right by 12.
    return Vec2{penX + float(gx - '0') * unit + slant * (bottom - y), y};
  };
  for (char ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    const std::string strokes = GlyphStrokes(ch);
    size_t i = 0;
    while (i < strokes.size()) {
      size_t end = strokes.find(' ', i);
      if (end == std::string::npos) end = strokes.size();
      // Advances by one point, not two, so each inner point ends one segment and starts the next:
      // "000646" gives two segments.
      for (size_t k = i; k + 3 < end; k += 2) {
        const Vec2 a = place(strokes[k], strokes[k + 1]);
        const Vec2 b = place(strokes[k + 2], strokes[k + 3]);
        segments_.push_back({a, b});
        for (Vec2 v : {a, b}) {
          min_ = {std::min(min_.x, v.x), std::min(min_.y, v.y)};
          max_ = {std::max(max_.x, v.x), std::max(max_.y, v.y)};
        }
      }
      i = end + 1;
    }
    // The pen also moves on for characters without strokes; that is what makes them spaces.
    penX += (4 + gap) * unit;
  }
}

// The gap after the last letter is not counted: two letters with unit 2 and gap 1 measure (2 * 5 -
// 1) * 2 = 18.
float StrokeText::Measure(const std::string& text, float unit, float gap) {
  return text.empty() ? 0 : (float(text.size()) * (4 + gap) - gap) * unit;
}

float StrokeText::distance(Vec2 p) const {
  // Text without strokes keeps this value and so counts as far away from every point. The smaller
  // it gets, the more segments the test below skips.
  float best = 1e9f;
  for (const Segment& s : segments_) {
    // Cheap rejection before the exact distance.
    const float lx = std::min(s.a.x, s.b.x) - best, hx = std::max(s.a.x, s.b.x) + best;
    if (p.x < lx || p.x > hx) continue;
    best = std::min(best, SegmentDistance(p, s.a, s.b));
  }
  return best;
}

// Without strokes the extents keep their inverted start values, and the box is empty once clipped.
Box StrokeText::bounds(float margin) const {
  return {int(std::floor(min_.x - margin)), int(std::floor(min_.y - margin)),
          int(std::ceil(max_.x + margin)) + 1, int(std::ceil(max_.y + margin)) + 1};
}

uint8_t ToByte(float v) {
  // Written as a negation so that NaN also ends up as 0.
  if (!(v > 0)) return 0;
  // The curve leaves 0.85 with slope 1, so no edge shows, and approaches 1 without a hard stop:
  // 1.0 becomes about 0.945, byte 241.
  if (v > 0.85f) v = 0.85f + 0.15f * (1 - std::exp(-(v - 0.85f) / 0.15f));
  return uint8_t(std::lround(std::min(v, 1.f) * 255.f));
}

namespace {

// One filled colour bin: its mean colour in byte units, 0..255, and its influence on the palette.
struct Sample {
  float c[3];
  float weight;
};

// Perceptual weights of the channels in colour distances.
constexpr float kChannelWeight[3] = {3.f, 4.f, 2.f};

// Squared distance; leaving out the root does not change which colour is nearest.
float Distance2(const float* a, const float* b) {
  float d = 0;
  for (int k = 0; k < 3; ++k) d += kChannelWeight[k] * (a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

// A half-open range of the sample vector with its error. Boxes never overlap, so sorting inside
// one leaves the others valid.
struct CutBox {
  size_t begin, end;
  double error;
};

// Weighted squared spread around the mean, found without a second pass: values 10 and 20 of weight
// 1 give 500 - 30 * 30 / 2 = 50, times the channel's weight.
double BoxError(const std::vector<Sample>& s, size_t b, size_t e) {
  double w = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
  for (size_t i = b; i < e; ++i)
    for (int k = 0; k < 3; ++k) {
      if (k == 0) w += s[i].weight;
      sum[k] += double(s[i].weight) * s[i].c[k];
      sq[k] += double(s[i].weight) * s[i].c[k] * s[i].c[k];
    }
  if (w <= 0) return 0;
  double err = 0;
  for (int k = 0; k < 3; ++k) err += kChannelWeight[k] * (sq[k] - sum[k] * sum[k] / w);
  return err;
}

// Splits the box along its widest-spread channel where the two halves' errors sum least.
size_t SplitBox(std::vector<Sample>& s, const CutBox& box) {
  double w = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
  for (size_t i = box.begin; i < box.end; ++i) {
    w += s[i].weight;
    for (int k = 0; k < 3; ++k) {
      sum[k] += double(s[i].weight) * s[i].c[k];
      sq[k] += double(s[i].weight) * s[i].c[k] * s[i].c[k];
    }
  }
  int axis = 0;
  double bestVar = -1;
  for (int k = 0; k < 3; ++k) {
    const double var = kChannelWeight[k] * (sq[k] - sum[k] * sum[k] / w);
    if (var > bestVar) bestVar = var, axis = k;
  }
  // Ties are settled by the other channels and then by weight, so the result does not depend on
  // how the library's sort orders equal elements.
  std::sort(s.begin() + long(box.begin), s.begin() + long(box.end),
            [axis](const Sample& a, const Sample& b) {
              for (int k = 0; k < 3; ++k) {
                const int ax = (axis + k) % 3;
                if (a.c[ax] != b.c[ax]) return a.c[ax] < b.c[ax];
              }
              return a.weight < b.weight;
            });
  double lw = 0, ls = 0, lq = 0, best = 1e300;
  // The box must hold at least two samples. This default and the loop's end one short of the last
  // sample keep both halves non-empty.
  size_t cut = box.begin + 1;
  const double tw = w, ts = sum[axis], tq = sq[axis];
  for (size_t i = box.begin; i + 1 < box.end; ++i) {
    lw += s[i].weight;
    ls += double(s[i].weight) * s[i].c[axis];
    lq += double(s[i].weight) * s[i].c[axis] * s[i].c[axis];
    const double rw = tw - lw, rs = ts - ls, rq = tq - lq;
    if (lw <= 0 || rw <= 0) continue;
    // Only the split channel is compared, so its constant weight can be left out without moving
    // the minimum.
    const double err = (lq - ls * ls / lw) + (rq - rs * rs / rw);
    if (err < best) best = err, cut = i + 1;
  }
  return cut;
}

int Nearest(const std::vector<std::array<float, 3>>& pal, const float* c) {
  int best = 0;
  float bestD = 1e30f;
  for (size_t i = 0; i < pal.size(); ++i) {
    const float d = Distance2(pal[i].data(), c);
    // The strict comparison gives ties to the lowest index, so black wins over an equal entry.
    if (d < bestD) bestD = d, best = int(i);
  }
  return best;
}

}  // namespace

IndexedImage Quantise(const Canvas& canvas, float diffusion) {
  const int w = canvas.width(), h = canvas.height();
  // A float copy of the picture in byte units, because the diffusion below adds fractions to
  // pixels not yet mapped.
  std::vector<float> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour& c = canvas.at(x, y);
      float* d = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      d[0] = float(ToByte(c.r)), d[1] = float(ToByte(c.g)), d[2] = float(ToByte(c.b));
    }

  // Gather the colours into bins, finer in the dark where the eye tells shades apart best.
  constexpr int kLevels = 64;
  struct Bin {
    double n = 0, s[3] = {0, 0, 0};
  };
  std::vector<Bin> bins(size_t(kLevels) * kLevels * kLevels);
  auto level = [](float v) {
    // The root gives values below 64 half of the 64 levels. 255 would land on level 64, hence the
    // cap.
    return std::min(kLevels - 1, int(std::sqrt(v / 255.f) * float(kLevels)));
  };
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const float* c = &rgb[i];
    if (c[0] == 0 && c[1] == 0 && c[2] == 0) continue;  // black is index 0 already
    Bin& b =
        bins[(size_t(level(c[0])) * kLevels + size_t(level(c[1]))) * kLevels + size_t(level(c[2]))];
    b.n += 1;
    for (int k = 0; k < 3; ++k) b.s[k] += c[k];
  }
  // Each filled bin becomes one sample at its mean colour; 1000 pixels weigh 1000^0.7, about 126,
  // against 1 for a single pixel.
  std::vector<Sample> samples;
  for (const Bin& b : bins)
    if (b.n > 0)
      // Rare colours (lettering, highlights) count for more than their pixel share.
      samples.push_back({{float(b.s[0] / b.n), float(b.s[1] / b.n), float(b.s[2] / b.n)},
                         float(std::pow(b.n, 0.7))});

  std::vector<CutBox> boxes;
  // An all-black canvas has no samples and so no boxes; the palette then holds black alone.
  if (!samples.empty()) boxes.push_back({0, samples.size(), BoxError(samples, 0, samples.size())});
  // Stops at 255 because black takes the remaining entry of the 256.
  while (boxes.size() < 255) {
    size_t pick = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].end - boxes[i].begin > 1 &&
          (pick == boxes.size() || boxes[i].error > boxes[pick].error))
        pick = i;
    // No box with two samples is left, so the picture has fewer colours than entries and each gets
    // its own.
    if (pick == boxes.size()) break;
    // A copy, since the entry is overwritten and the vector may move while both halves are stored.
    const CutBox box = boxes[pick];
    const size_t cut = SplitBox(samples, box);
    boxes[pick] = {box.begin, cut, BoxError(samples, box.begin, cut)};
    boxes.push_back({cut, box.end, BoxError(samples, cut, box.end)});
  }

  std::vector<std::array<float, 3>> pal;
  pal.push_back({0, 0, 0});
  for (const CutBox& b : boxes) {
    double wsum = 0, s[3] = {0, 0, 0};
    for (size_t i = b.begin; i < b.end; ++i) {
      wsum += samples[i].weight;
      for (int k = 0; k < 3; ++k) s[k] += double(samples[i].weight) * samples[i].c[k];
    }
    pal.push_back({float(s[0] / wsum), float(s[1] / wsum), float(s[2] / wsum)});
  }

  // A few rounds of k-means settle the colours where the samples are; black stays put.
  for (int round = 0; round < 6; ++round) {
    std::vector<std::array<double, 4>> acc(pal.size(), {0, 0, 0, 0});
    for (const Sample& s : samples) {
      auto& a = acc[size_t(Nearest(pal, s.c))];
      for (int k = 0; k < 3; ++k) a[k] += double(s.weight) * s.c[k];
      a[3] += s.weight;
    }
    // Starts at 1 to hold black fixed, though samples near black are still assigned to it. A
    // colour that drew no samples keeps its place.
    for (size_t i = 1; i < pal.size(); ++i)
      if (acc[i][3] > 0)
        pal[i] = {float(acc[i][0] / acc[i][3]), float(acc[i][1] / acc[i][3]),
                  float(acc[i][2] / acc[i][3])};
  }
  // Rounding comes before the mapping so that errors are measured against the very bytes stored in
  // the palette.
  for (auto& p : pal)
    for (float& v : p) v = std::round(std::clamp(v, 0.f, 255.f));

  IndexedImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(size_t(w) * size_t(h), 0);
  for (size_t i = 0; i < pal.size(); ++i)
    img.palette[i] = {uint8_t(pal[i][0]), uint8_t(pal[i][1]), uint8_t(pal[i][2])};

  // Serpentine Floyd-Steinberg; the carried error is limited so it cannot run away.
  for (int y = 0; y < h; ++y) {
    const bool rtl = (y & 1) != 0;
    for (int i = 0; i < w; ++i) {
      const int x = rtl ? w - 1 - i : i;
      float* c = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      float want[3];
      for (int k = 0; k < 3; ++k) want[k] = std::clamp(c[k], 0.f, 255.f);
      const int idx = Nearest(pal, want);
      img.at(x, y) = uint8_t(idx);
      if (diffusion <= 0) continue;
      // Odd rows run right to left, so "ahead" flips with them and errors still go to pixels not
      // yet mapped.
      const int dx = rtl ? -1 : 1;
      for (int k = 0; k < 3; ++k) {
        // At full strength, wanting 100 and getting 60 leaves 40, cut to 24; the next pixel then
        // receives 24 * 7 / 16 = 10.5.
        const float err = std::clamp((want[k] - pal[size_t(idx)][k]) * diffusion, -24.f, 24.f);
        auto spread = [&](int xx, int yy, float f) {
          // Error that would leave the picture is dropped. Rows are never above the current one,
          // so only the lower edge needs a test.
          if (xx < 0 || xx >= w || yy >= h) return;
          rgb[(size_t(yy) * size_t(w) + size_t(xx)) * 3 + size_t(k)] += err * f;
        };
        spread(x + dx, y, 7.f / 16);
        spread(x - dx, y + 1, 3.f / 16);
        spread(x, y + 1, 5.f / 16);
        spread(x + dx, y + 1, 1.f / 16);
      }
    }
  }
  return img;
}

}  // namespace gen
