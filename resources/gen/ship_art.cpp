// The ship sheets and the tile strip, SSHIPBMP: 320 x 528, 8 bits, bottom-up.
//   rows   0..127  ship kind 0 "Dart"   (gold)    40 headings, 10 columns x 4 rows of 32 x 32
//   rows 128..255  ship kind 1 "Manta"  (crimson)
//   rows 256..383  ship kind 2 "Fork"   (green)
//   rows 384..511  ship kind 3 "Disc"   (blue)
//   rows 512..527  the tile strip: glyphs 0-9 L E V : at 16-pixel steps from column 0, the
//                  block tile at columns 224..239, the 3 x 3 shot dots at 304 + 4k.
// Heading h is the design turned clockwise by 9h degrees (0 up, 10 right, 20 down, 30
// left). Each design is modelled once as a height field with materials and glowing parts,
// then every heading is rendered from it with the light fixed on the screen (from the top
// left), 4 x 4 samples per pixel, and mapped onto our own 256-colour table. Index 0 is
// black and no other entry is: black is the transparent colour of every slice.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "resources/gen/bmp_writer.h"
#include "resources/gen/canvas.h"

namespace {

using gen::Colourd;
using gen::Length;
using gen::Vec2d;

constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 320;
constexpr int kHeight = 528;
constexpr int kCell = 32;
constexpr int kKinds = 4;
constexpr int kHeadings = 40;
constexpr int kStripTop = 512;

// ---------------------------------------------------------------------------------------
// Colours and the table.

double toLinear(double s) { return std::pow(s / 255.0, 2.2); }
double toSrgb(double l) { return 255.0 * std::pow(std::clamp(l, 0.0, 1.0), 1 / 2.2); }
Colourd srgb(int r, int g, int b) { return {toLinear(r), toLinear(g), toLinear(b)}; }

// Base colours, sRGB.
const gen::Rgb kHullColour[kKinds] = {{236, 184, 52}, {222, 52, 48}, {64, 200, 96}, {72, 124, 238}};
const gen::Rgb kShotColour[kKinds] = {{255, 232, 48}, {255, 56, 44}, {64, 255, 96}, {80, 150, 255}};
const gen::Rgb kTrimColour = {172, 178, 190};
const gen::Rgb kGlassColour = {96, 224, 255};

class Table {
 public:
  Table() {
    add({0, 0, 0});
    for (int k = 0; k < kKinds; ++k) ramp(kHullColour[k], 40, 0.72);
    ramp(kTrimColour, 28, 0.75);
    ramp(kGlassColour, 16, 0.7);
    // Fire: deep red through orange and yellow to white, for engines and the block tile.
    fireFirst_ = count_;
    for (int i = 1; i <= 28; ++i) {
      const double t = double(i) / 28;
      add(fire(t));
    }
    for (int k = 0; k < kKinds; ++k) {
      const gen::Rgb c = kShotColour[k];
      add(c);
      add(mix(c, {255, 255, 255}, 0.6));
      add(scale(c, 0.5));
    }
  }

  const std::array<gen::Rgb, 256>& entries() const { return entries_; }
  int size() const { return count_; }

  // The nearest entry other than black, or black for a pixel too dark to show.
  uint8_t nearest(double r, double g, double b) const { return nearestIn(r, g, b, 1, count_); }
  // The same among the fire colours only.
  uint8_t nearestFire(double r, double g, double b) const {
    return nearestIn(r, g, b, fireFirst_, fireFirst_ + 28);
  }

  static gen::Rgb fire(double t) {
    const gen::Rgb stops[] = {{40, 4, 0},     {150, 24, 4},   {240, 92, 10},
                              {255, 170, 30}, {255, 228, 90}, {255, 250, 220}};
    const double x = std::clamp(t, 0.0, 1.0) * 5;
    const int i = std::min(int(x), 4);
    return mix(stops[i], stops[i + 1], x - i);
  }

 private:
  uint8_t nearestIn(double r, double g, double b, int first, int end) const {
    if (std::max({r, g, b}) < 12) return 0;
    int best = first;
    double bestD = 1e30;
    for (int i = first; i < end; ++i) {
      const double dr = r - entries_[i].r, dg = g - entries_[i].g, db = b - entries_[i].b;
      const double d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return uint8_t(best);
  }

  static gen::Rgb mix(gen::Rgb a, gen::Rgb b, double t) {
    return {uint8_t(std::lround(a.r + (b.r - a.r) * t)),
            uint8_t(std::lround(a.g + (b.g - a.g) * t)),
            uint8_t(std::lround(a.b + (b.b - a.b) * t))};
  }
  static gen::Rgb scale(gen::Rgb a, double k) {
    return {uint8_t(std::lround(a.r * k)), uint8_t(std::lround(a.g * k)),
            uint8_t(std::lround(a.b * k))};
  }
  // From dark to the colour itself at `knee`, then towards white.
  void ramp(gen::Rgb c, int steps, double knee) {
    for (int i = 1; i <= steps; ++i) {
      const double t = double(i) / steps;
      if (t <= knee) {
        const double k = 0.06 + 0.94 * (t / knee);
        add(scale(c, k));
      } else {
        add(mix(c, {255, 255, 255}, 0.85 * (t - knee) / (1 - knee)));
      }
    }
  }
  void add(gen::Rgb c) {
    if (count_ >= 256) {
      std::fprintf(stderr, "ship_art: colour table overflow\n");
      std::exit(1);
    }
    // Only entry 0 may be black: black is the transparent colour.
    if (count_ > 0 && c.r == 0 && c.g == 0 && c.b == 0) c.b = 1;
    entries_[count_++] = c;
  }

  std::array<gen::Rgb, 256> entries_{};
  int count_ = 0;
  int fireFirst_ = 0;
};

// ---------------------------------------------------------------------------------------
// Shapes: signed distances in pixels, negative inside. Design coordinates have the ship's
// centre at the origin and its nose towards -y.

using Sdf = std::function<double(Vec2d)>;

Sdf polygon(std::vector<Vec2d> v) {
  gen::ShapeD shape;
  shape.addContour(std::move(v));
  return [shape](Vec2d p) { return shape.distance(p); };
}

// A polygon given by its right half (x >= 0), from nose to tail; mirrored onto the left.
Sdf mirrored(std::vector<Vec2d> right) {
  std::vector<Vec2d> all = right;
  for (size_t i = right.size(); i-- > 0;)
    if (right[i].x != 0) all.push_back({-right[i].x, right[i].y});
  return polygon(all);
}

Sdf ellipse(Vec2d c, double rx, double ry) {
  return [=](Vec2d p) {
    const Vec2d q = {(p.x - c.x) / rx, (p.y - c.y) / ry};
    return (Length(q) - 1) * std::min(rx, ry);
  };
}

Sdf circle(Vec2d c, double r) {
  return [=](Vec2d p) { return Length(p - c) - r; };
}

Sdf ring(Vec2d c, double inner, double outer) {
  return [=](Vec2d p) {
    const double d = Length(p - c);
    return std::max(inner - d, d - outer);
  };
}

Sdf twin(Sdf a) {  // the shape and its mirror image
  return [=](Vec2d p) { return std::min(a(p), a({-p.x, p.y})); };
}

enum Material : uint8_t { None, Hull, HullDark, Trim, Dark, Glass };

// A raised part: height base + top * profile, where the profile rises over `bevel` pixels
// from the outline. A decal (top < 0) only repaints what lies under it.
struct Part {
  Sdf shape;
  Material material;
  double base, top, bevel;
};

struct Glow {
  Vec2d centre;
  double rx, ry;    // extent of the glow
  double strength;  // 1: white-hot at the centre
  gen::Rgb tint;    // {0,0,0}: the fire ramp
};

struct Design {
  std::vector<Part> parts;
  std::vector<Glow> glows;
};

Part raised(Sdf s, Material m, double top, double bevel, double base = 0) {
  return {std::move(s), m, base, top, bevel};
}
Part decal(Sdf s, Material m) { return {std::move(s), m, 0, -1, 1}; }

// Kind 0: a slim dart with swept wings and one engine.
Design dart() {
  Design d;
  d.parts.push_back(
      raised(mirrored({{0, -14.5}, {2.1, -8.5}, {3, -2}, {3, 6}, {2.3, 10.2}}), Hull, 2.6, 2.4));
  d.parts.push_back(
      raised(twin(polygon({{2.4, -1.5}, {11.8, 7.6}, {11.8, 10.6}, {2.4, 7.2}})), Hull, 1.3, 1.4));
  d.parts.push_back(
      decal(twin(polygon({{5.5, 3.6}, {7.2, 5.2}, {7.2, 9.4}, {5.5, 8.7}})), HullDark));
  d.parts.push_back(raised(twin(polygon({{10.2, 6.2}, {12.4, 8.2}, {12.4, 11.2}, {10.2, 10.2}})),
                           Trim, 1.6, 1.0));
  d.parts.push_back(
      raised(twin(polygon({{1.6, 6.5}, {5.2, 11.8}, {4.4, 12.6}, {1.4, 10.4}})), Trim, 1.5, 1.0));
  d.parts.push_back(raised(ellipse({0, -5.2}, 1.6, 3.4), Glass, 1.7, 1.6, 1.6));
  d.parts.push_back(
      raised(polygon({{-2.1, 9.6}, {2.1, 9.6}, {2.5, 12.3}, {-2.5, 12.3}}), Trim, 2.2, 1.0));
  d.parts.push_back(decal(ellipse({0, 12.0}, 1.5, 0.7), Dark));
  d.glows.push_back({{0, 13.2}, 2.0, 2.6, 1.15, {0, 0, 0}});
  d.glows.push_back({{-11.6, 10.4}, 0.8, 0.8, 0.8, {255, 60, 50}});
  d.glows.push_back({{11.6, 10.4}, 0.8, 0.8, 0.8, {70, 255, 100}});
  return d;
}

// Kind 1: a wide manta wing with a raised spine and two engines.
Design manta() {
  Design d;
  d.parts.push_back(raised(mirrored({{0, -11.5},
                                     {3.8, -8.6},
                                     {8.6, -2.6},
                                     {14.2, 4.6},
                                     {13.6, 8.6},
                                     {8.4, 6.6},
                                     {6.2, 9.8},
                                     {0, 9.8}}),
                           Hull, 1.5, 2.6));
  d.parts.push_back(raised(ellipse({0, 0.5}, 4.2, 9.2), Hull, 3.0, 3.6));
  d.parts.push_back(
      decal(twin(polygon({{8.6, -2.6}, {14.2, 4.6}, {13.4, 5.2}, {8.2, -1.2}})), HullDark));
  d.parts.push_back(
      raised(twin(polygon({{12.0, 3.4}, {14.2, 4.6}, {13.6, 8.6}, {11.8, 7.6}})), Trim, 1.8, 1.0));
  d.parts.push_back(raised(ellipse({0, -3.8}, 2.0, 2.9), Glass, 1.6, 2.0, 2.2));
  d.parts.push_back(raised(twin(ellipse({4.6, 8.9}, 1.8, 2.0)), Trim, 2.4, 1.2));
  d.parts.push_back(decal(twin(ellipse({4.6, 10.2}, 1.1, 0.7)), Dark));
  d.glows.push_back({{4.6, 11.8}, 1.6, 2.2, 1.05, {0, 0, 0}});
  d.glows.push_back({{-4.6, 11.8}, 1.6, 2.2, 1.05, {0, 0, 0}});
  return d;
}

// Kind 2: two long pods joined by a bridge, the cockpit on a short centre pod.
Design fork() {
  Design d;
  d.parts.push_back(raised(twin(polygon({{6.6, -14.2},
                                         {8.9, -9.0},
                                         {9.2, 7.6},
                                         {8.3, 10.8},
                                         {4.9, 10.8},
                                         {4.0, 7.6},
                                         {4.3, -9.0}})),
                           Hull, 2.6, 2.2));
  d.parts.push_back(
      raised(polygon({{-5.0, -2.4}, {5.0, -2.4}, {5.0, 5.6}, {-5.0, 5.6}}), Hull, 1.4, 1.2));
  d.parts.push_back(raised(ellipse({0, 0.6}, 2.7, 5.6), Hull, 2.5, 2.2));
  d.parts.push_back(
      decal(twin(polygon({{4.0, 1.6}, {9.2, 1.6}, {9.2, 3.0}, {4.0, 3.0}})), HullDark));
  d.parts.push_back(
      decal(twin(polygon({{4.4, -10.6}, {8.8, -10.6}, {8.1, -12.6}, {5.1, -12.6}})), Trim));
  d.parts.push_back(raised(ellipse({0, -0.8}, 1.5, 2.7), Glass, 1.6, 1.5, 1.8));
  d.parts.push_back(raised(twin(ellipse({6.6, 10.6}, 1.9, 1.4)), Trim, 2.4, 1.0));
  d.parts.push_back(decal(twin(ellipse({6.6, 11.2}, 1.1, 0.6)), Dark));
  d.glows.push_back({{6.6, 12.9}, 1.6, 2.2, 1.05, {0, 0, 0}});
  d.glows.push_back({{-6.6, 12.9}, 1.6, 2.2, 1.05, {0, 0, 0}});
  return d;
}

// Kind 3: a disc with a forward prong, a dark groove, a central dome and rim lights.
Design disc() {
  Design d;
  d.parts.push_back(raised(circle({0, 1.2}, 10.6), Hull, 1.9, 3.2));
  d.parts.push_back(raised(polygon({{0, -14.6}, {2.6, -8.2}, {-2.6, -8.2}}), Trim, 1.8, 1.2));
  d.parts.push_back(decal(ring({0, 1.2}, 7.6, 8.4), HullDark));
  d.parts.push_back(raised(circle({0, 1.2}, 5.4), Hull, 1.6, 2.2, 1.6));
  d.parts.push_back(raised(circle({0, 0.6}, 2.9), Glass, 1.5, 2.9, 3.0));
  d.parts.push_back(raised(twin(ellipse({3.6, 10.9}, 1.7, 1.3)), Trim, 2.4, 1.0));
  d.parts.push_back(decal(twin(ellipse({3.6, 11.5}, 1.0, 0.5)), Dark));
  d.glows.push_back({{3.6, 12.9}, 1.4, 1.9, 1.0, {0, 0, 0}});
  d.glows.push_back({{-3.6, 12.9}, 1.4, 1.9, 1.0, {0, 0, 0}});
  d.glows.push_back({{-10.0, 1.2}, 0.8, 0.8, 0.8, {255, 60, 50}});
  d.glows.push_back({{10.0, 1.2}, 0.8, 0.8, 0.8, {70, 255, 100}});
  return d;
}

// ---------------------------------------------------------------------------------------
// A design sampled once on a fine grid: height, material and emitted light.

constexpr int kGrid = 256;  // over -16..16: 8 samples per pixel
constexpr double kStep = 32.0 / kGrid;
constexpr double kMaxRadius = 15.2;  // inside the cell at every heading

struct Model {
  std::vector<double> height;
  std::vector<uint8_t> material;
  std::vector<Colourd> glow;
  std::vector<Vec2d> normal;  // x, y of the unit normal; z follows
};

double profile(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return std::sqrt(1 - (1 - t) * (1 - t));
}

Model build(const Design& d) {
  Model m;
  const size_t n = size_t(kGrid) * kGrid;
  m.height.assign(n, 0);
  m.material.assign(n, None);
  m.glow.assign(n, Colourd{});
  m.normal.assign(n, Vec2d{0, 0});
  for (int gy = 0; gy < kGrid; ++gy)
    for (int gx = 0; gx < kGrid; ++gx) {
      const Vec2d p = {-16 + (gx + 0.5) * kStep, -16 + (gy + 0.5) * kStep};
      const size_t i = size_t(gy) * kGrid + gx;
      if (Length(p) > kMaxRadius) continue;
      double h = 0;
      uint8_t mat = None;
      for (const Part& part : d.parts) {
        const double inside = -part.shape(p);
        if (inside <= 0) continue;
        if (part.top < 0) {
          if (mat != None) mat = part.material;
          continue;
        }
        const double ph = part.base + part.top * profile(inside / part.bevel);
        if (ph >= h) {
          h = ph;
          mat = part.material;
        }
      }
      m.height[i] = h;
      m.material[i] = mat;
      Colourd g;
      for (const Glow& glow : d.glows) {
        const double q = std::pow((p.x - glow.centre.x) / glow.rx, 2) +
                         std::pow((p.y - glow.centre.y) / glow.ry, 2);
        const double k = glow.strength * std::exp(-1.6 * q);
        if (k < 0.01) continue;
        if (glow.tint.r == 0 && glow.tint.g == 0 && glow.tint.b == 0) {
          const gen::Rgb f = Table::fire(k);
          g = g + srgb(f.r, f.g, f.b) * std::min(1.0, k * 1.6);
        } else {
          g = g + srgb(glow.tint.r, glow.tint.g, glow.tint.b) * std::min(1.0, k * 1.4);
        }
      }
      // Fade out towards the edge of the cell so that nothing is cut off.
      const double edge = std::clamp((kMaxRadius - Length(p)) / 1.2, 0.0, 1.0);
      m.glow[i] = g * edge;
    }
  for (int gy = 1; gy + 1 < kGrid; ++gy)
    for (int gx = 1; gx + 1 < kGrid; ++gx) {
      const size_t i = size_t(gy) * kGrid + gx;
      const double dx = (m.height[i + 1] - m.height[i - 1]) / (2 * kStep);
      const double dy = (m.height[i + kGrid] - m.height[i - kGrid]) / (2 * kStep);
      const double l = std::sqrt(dx * dx + dy * dy + 1);
      m.normal[i] = {-dx / l, -dy / l};
    }
  return m;
}

struct Look {
  Colourd albedo;
  double specular, shininess;
};

Look lookOf(uint8_t material, int kind) {
  const gen::Rgb hull = kHullColour[kind];
  switch (material) {
    case Hull:
      return {srgb(hull.r, hull.g, hull.b), 0.35, 18};
    case HullDark:
      return {srgb(hull.r, hull.g, hull.b) * 0.28, 0.3, 18};
    case Trim:
      return {srgb(kTrimColour.r, kTrimColour.g, kTrimColour.b) * 0.8, 0.6, 28};
    case Dark:
      return {srgb(40, 42, 48), 0.2, 12};
    case Glass:
      return {srgb(kGlassColour.r, kGlassColour.g, kGlassColour.b) * 0.75, 1.2, 22};
    default:
      return {Colourd{}, 0, 1};
  }
}

// The linear colour seen at design point p, lit with the ship turned by (c, s).
Colourd shade(const Model& m, int kind, Vec2d p, double c, double s) {
  const int gx = int(std::floor((p.x + 16) / kStep));
  const int gy = int(std::floor((p.y + 16) / kStep));
  if (gx < 0 || gy < 0 || gx >= kGrid || gy >= kGrid) return {};
  const size_t i = size_t(gy) * kGrid + gx;
  Colourd out = m.glow[i];
  if (m.material[i] == None) return out;
  const Look look = lookOf(m.material[i], kind);
  // The normal turns with the ship; the light stays put on the screen.
  const Vec2d nl = m.normal[i];
  const double nx = nl.x * c - nl.y * s, ny = nl.x * s + nl.y * c;
  const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
  const double lx = -0.48, ly = -0.62, lz = 0.62;
  const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / ll);
  const double hx = lx / ll, hy = ly / ll, hz = lz / ll + 1;
  const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  const double shine =
      look.specular * std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hl), look.shininess);
  return out + look.albedo * (0.16 + 1.0 * diffuse) + Colourd{shine, shine, shine};
}

void renderSheet(gen::IndexedImage& img, const Table& table, const Model& m, int kind) {
  constexpr int kSub = 4;
  for (int h = 0; h < kHeadings; ++h) {
    const double a = h * 9.0 * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const int cellX = (h % 10) * kCell, cellY = kind * 128 + (h / 10) * kCell;
    for (int py = 0; py < kCell; ++py)
      for (int px = 0; px < kCell; ++px) {
        Colourd sum;
        for (int j = 0; j < kSub; ++j)
          for (int i = 0; i < kSub; ++i) {
            const double sx = px + (i + 0.5) / kSub - 16, sy = py + (j + 0.5) / kSub - 16;
            // Screen to design: undo the clockwise turn.
            const Vec2d p = {sx * c + sy * s, -sx * s + sy * c};
            sum = sum + shade(m, kind, p, c, s);
          }
        sum = sum * (1.0 / (kSub * kSub));
        img.at(cellX + px, cellY + py) = table.nearest(toSrgb(sum.r), toSrgb(sum.g), toSrgb(sum.b));
      }
  }
}

// ---------------------------------------------------------------------------------------
// The tile strip.

// Glyph strokes in a 16 x 16 cell, as segments: seven-segment digits, L, E, V and a colon.
std::vector<std::array<Vec2d, 2>> glyph(int g) {
  const Vec2d tl = {4.5, 3}, tr = {11.5, 3}, ml = {4.5, 8}, mr = {11.5, 8}, bl = {4.5, 13},
          br = {11.5, 13};
  const std::array<Vec2d, 2> segs[7] = {{tl, tr}, {tr, mr}, {mr, br}, {bl, br},
                                    {ml, bl}, {tl, ml}, {ml, mr}};
  static const char* const kDigits[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                          "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
  std::vector<std::array<Vec2d, 2>> out;
  auto from = [&](const char* list) {
    for (const char* c = list; *c; ++c) out.push_back(segs[*c - 'a']);
  };
  if (g < 10) {
    from(kDigits[g]);
  } else if (g == 10) {
    from("def");  // L
  } else if (g == 11) {
    from("adefg");  // E
  } else if (g == 12) {
    out.push_back({tl, Vec2d{8, 13}});  // V
    out.push_back({Vec2d{8, 13}, tr});
  } else {
    out.push_back({Vec2d{8, 5.5}, Vec2d{8, 5.6}});  // colon
    out.push_back({Vec2d{8, 10.5}, Vec2d{8, 10.6}});
  }
  return out;
}

void renderStrip(gen::IndexedImage& img, const Table& table) {
  constexpr int kSub = 4;
  // Glyphs: pale steel strokes, 1.6 pixels wide.
  for (int g = 0; g < 14; ++g) {
    const auto strokes = glyph(g);
    for (int py = 0; py < 16; ++py)
      for (int px = 0; px < 16; ++px) {
        double cover = 0;
        for (int j = 0; j < kSub; ++j)
          for (int i = 0; i < kSub; ++i) {
            const Vec2d p = {px + (i + 0.5) / kSub, py + (j + 0.5) / kSub};
            double d = 1e9;
            for (const auto& s : strokes) d = std::min(d, gen::SegmentDistance(p, s[0], s[1]));
            if (d < 0.9) cover += 1;
          }
        cover /= kSub * kSub;
        const Colourd c = srgb(200, 214, 232) * cover;
        img.at(g * 16 + px, kStripTop + py) = table.nearest(toSrgb(c.r), toSrgb(c.g), toSrgb(c.b));
      }
  }

  // The block tile: a yellow splash, lit from the top left, with a few droplets.
  const double lobes[9] = {7.6, 4.9, 7.1, 5.3, 7.8, 4.6, 7.0, 5.5, 7.4};
  auto splash = [&](Vec2d p) {  // > 0 inside; rises to 1 in the middle
    const Vec2d q = {p.x - 7.8, p.y - 7.8};
    const double r = Length(q);
    double a = std::atan2(q.y, q.x) / (2 * kPi) * 9 + 0.3;
    a -= 9 * std::floor(a / 9);
    const int k = int(a) % 9;
    const double w = 0.5 - 0.5 * std::cos((a - std::floor(a)) * kPi);
    const double edge = lobes[k] * (1 - w) + lobes[(k + 1) % 9] * w;
    double inside = (edge - r) / edge;
    const Vec2d drops[3] = {{1.8, 13.8}, {14.0, 2.0}, {14.4, 12.6}};
    for (const Vec2d& d : drops) inside = std::max(inside, (1.0 - Length(p - d)) * 0.35);
    return inside;
  };
  for (int py = 0; py < 16; ++py)
    for (int px = 0; px < 16; ++px) {
      Colourd sum;
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          const Vec2d p = {px + (i + 0.5) / kSub, py + (j + 0.5) / kSub};
          const double v = splash(p);
          if (v <= 0) continue;
          // Towards the light (top left) the splash is brighter.
          const double toLight = ((7.8 - p.x) * 0.6 + (7.8 - p.y) * 0.8) / 8;
          const double t = 0.56 + 0.34 * std::min(1.0, v * 1.7) + 0.12 * toLight;
          const gen::Rgb f = Table::fire(t);
          sum = sum + srgb(f.r, f.g, f.b);
        }
      sum = sum * (1.0 / (kSub * kSub));
      img.at(224 + px, kStripTop + py) =
          table.nearestFire(toSrgb(sum.r), toSrgb(sum.g), toSrgb(sum.b));
    }

  // The shot dots: a white-hot centre, the kind's colour, dimmer corners.
  for (int k = 0; k < kKinds; ++k) {
    const int first = table.size() - 12 + 3 * k;  // colour, hot centre, dim
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const bool centre = x == 1 && y == 1, corner = x != 1 && y != 1;
        img.at(304 + 4 * k + x, kStripTop + y) = uint8_t(centre   ? first + 1
                                                         : corner ? first + 2
                                                                  : first);
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const Table table;
  gen::IndexedImage img;
  img.width = kWidth;
  img.height = kHeight;
  img.pixels.assign(size_t(kWidth) * kHeight, 0);
  img.palette = table.entries();

  const Design designs[kKinds] = {dart(), manta(), fork(), disc()};
  for (int kind = 0; kind < kKinds; ++kind) renderSheet(img, table, build(designs[kind]), kind);
  renderStrip(img, table);

  // Every slice begins with a black pixel: it becomes the slice's transparent colour.
  for (int top : {0, 128, 256, 384, 512})
    if (img.at(0, top) != 0) {
      std::fprintf(stderr, "ship_art: slice at row %d does not start black\n", top);
      return 1;
    }
  gen::WriteFile(argv[1], "sship.bmp", gen::EncodeBmp8(img));
  return 0;
}
