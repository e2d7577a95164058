// The title picture (SPLASH), the program's icon (also as the desktop's PNG icons from 16 to
// 256 pixels) and the two pictures of the session tree.
//
// The title is painted in floating point: deep space with a nebula and stars, a planet's
// horizon with a sunrise, a dogfight over a field of blocks, the bevelled QUARBO logo and the
// prompt to press Enter. Then it is reduced to its own 256 colours.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "resources/gen/bmp_writer.h"
#include "resources/gen/canvas.h"
#include "resources/gen/png_writer.h"

using namespace gen;

namespace {

constexpr int kW = 640, kH = 480;
constexpr float kPi = 3.14159265f;

// Where the sun rises over the planet's limb; the scene is lit from there.
constexpr Vec2 kSun{452, 372};
constexpr Vec2 kPlanetCentre{320, 1210};
constexpr float kPlanetRadius = 836;

float Max3(float a, float b, float c) { return std::max(a, std::max(b, c)); }

// ---------------------------------------------------------------- sky

void PaintSky(Canvas& cv) {
  cv.each({0, 0, kW, kH}, [&](int x, int y, Vec2 p) {
    const float t = p.y / kH;
    Colour c = Mix(Hex(0x020312), Hex(0x0a0620), t);
    // Nebula: a domain-warped fractal in a band across the sky.
    const Vec2 q = p * (1.f / 190.f);
    const float wx = Fractal(q.x, q.y, 4, 11), wy = Fractal(q.x + 5.2f, q.y + 1.3f, 4, 23);
    const float n = Fractal(q.x + 1.1f * wx, q.y + 1.1f * wy, 6, 37);
    const float lane = (p.y - (120 + p.x * 0.3f)) / 140.f;  // across the band
    const float band = std::exp(-lane * lane);
    const float dens = Smoothstep(-0.35f, 0.85f, n) * band;
    const float hue =
        Clamp01(0.5f + 0.9f * Fractal(q.x * 0.7f + 3.f, q.y * 0.7f, 3, 51) + (p.x - 320) / 900.f);
    const Colour magenta = Hex(0x7a1c6e), teal = Hex(0x145e78);
    Colour neb = Mix(magenta, teal, hue) * (dens * 1.6f);
    neb = neb + Hex(0xff9ad0) * (std::pow(dens, 3.f) * 0.35f * (1 - hue));
    neb = neb + Hex(0x8fe8ff) * (std::pow(dens, 3.f) * 0.25f * hue);
    // Dark dust lanes eat into it.
    const float dust = Smoothstep(0.05f, 0.6f, Fractal(q.x * 2.1f + 9, q.y * 2.1f, 5, 71));
    neb = neb * (1 - 0.75f * dust * band);
    // A faint second, cooler cloud low on the right.
    const float n2 = Smoothstep(0.f, 1.f, Fractal(q.x * 1.3f + 20, q.y * 1.3f, 5, 91));
    const float b2 = std::exp(-std::pow((Length(p - Vec2{560, 250}) / 170.f), 2.f));
    neb = neb + Hex(0x1e3c8c) * (n2 * b2 * 0.5f);
    cv.at(x, y) = c + neb;
  });
}

void Star(Canvas& cv, Vec2 at, Colour col, float sigma, float spikes) {
  const float reach = spikes > 0 ? spikes * 4 : sigma * 3.5f + 1;
  cv.each(Around(at, reach), [&](int x, int y, Vec2 p) {
    const Vec2 d = p - at;
    float v = std::exp(-Dot(d, d) / (2 * sigma * sigma));
    if (spikes > 0) {
      v += 0.6f * std::exp(-std::fabs(d.x) / spikes) * std::exp(-d.y * d.y / 0.6f);
      v += 0.6f * std::exp(-std::fabs(d.y) / spikes) * std::exp(-d.x * d.x / 0.6f);
      v += 0.15f * std::exp(-Length(d) / (spikes * 0.6f));
    }
    cv.add(x, y, col * v);
  });
}

Colour StarColour(Random& rnd) {
  const float t = rnd.uniform();
  if (t < 0.45f) return Hex(0xdfe8ff);
  if (t < 0.7f) return Hex(0xa9c4ff);
  if (t < 0.88f) return Hex(0xfff1d6);
  return Hex(0xffc7a0);
}

void PaintStars(Canvas& cv) {
  Random rnd(0x51a75u);
  for (int i = 0; i < 2400; ++i) {
    const Vec2 p{rnd.range(0, kW), rnd.range(0, kH)};
    const float u = rnd.uniform();
    // Stars gather in clusters and along the nebula.
    const float cluster = Smoothstep(-0.3f, 0.7f, Fractal(p.x / 120, p.y / 120, 3, 313));
    if (rnd.uniform() > 0.12f + 0.5f * cluster) continue;
    const Colour c = StarColour(rnd);
    Star(cv, p, c, 0.45f + 0.2f * u, 0);
    cv.add(int(p.x), int(p.y), c * (0.08f + 0.7f * std::pow(u, 5.f)));
  }
  for (int i = 0; i < 45; ++i) {
    const Vec2 p{rnd.range(0, kW), rnd.range(0, kH * 0.85f)};
    const Colour c = StarColour(rnd);
    Star(cv, p, c * 0.9f, 0.7f, 0);
    Star(cv, p, c * 0.08f, 2.5f, 0);
  }
  const Vec2 bright[] = {{74, 36}, {604, 118}, {38, 232}, {338, 206}, {578, 22}, {150, 330}};
  const float size[] = {6, 4.5f, 4, 3, 3.5f, 3};
  for (int i = 0; i < 6; ++i) {
    const Colour c = StarColour(rnd);
    Star(cv, bright[i], c * 1.2f, 0.9f, size[i]);
  }
}

// ---------------------------------------------------------------- planet and sunrise

void PaintPlanet(Canvas& cv) {
  cv.each({0, 300, kW, kH}, [&](int x, int y, Vec2 p) {
    const Vec2 rel = p - kPlanetCentre;
    const float r = Length(rel);
    const float d = r - kPlanetRadius;  // < 0 on the planet
    const float cover = Coverage(d);
    // Where along the limb the sun is: 1 right at the sun, falling off along the arc.
    const Vec2 sunRel = kSun - kPlanetCentre;
    const float ang = std::acos(std::clamp(Dot(rel, sunRel) / (r * Length(sunRel)), -1.f, 1.f));
    const float nearSun = std::exp(-ang * ang / (2 * 0.11f * 0.11f));
    const float alongLimb = std::exp(-ang * ang / (2 * 0.35f * 0.35f));
    Colour c = cv.at(x, y);
    if (cover > 0) {
      // Night side: dark bands and cloud whorls barely lit by the atmosphere.
      const float lat = rel.y / kPlanetRadius, lon = rel.x / kPlanetRadius;
      const float bands = Fractal(lon * 9.f, lat * 55.f + Fractal(lon * 6, lat * 30, 3, 5), 5, 7);
      Colour ground = Mix(Hex(0x05070f), Hex(0x111a33), Clamp01(0.5f + 0.6f * bands));
      const float depth = -d;
      // Light scattered in the upper atmosphere just inside the limb.
      const float inner = std::exp(-depth / 6.f) * (0.25f + 1.2f * alongLimb);
      ground = ground + Hex(0x3d8cff) * (inner * 0.6f) + Hex(0xfff0c8) * (inner * nearSun * 0.8f);
      ground = ground + Hex(0x1b2f66) * (std::exp(-depth / 40.f) * alongLimb * 0.5f);
      c = Mix(c, ground, cover);
    }
    if (d > -2) {
      // Atmosphere above the limb.
      const float up = std::max(d, 0.f);
      const float haze = std::exp(-up / 10.f) * (0.15f + 0.9f * alongLimb) +
                         std::exp(-up / 35.f) * 0.35f * alongLimb;
      c = c + (Hex(0x2f7dff) * (haze * 0.55f) + Hex(0xbfe6ff) * (haze * nearSun * 0.6f)) *
                  (1 - cover * 0.5f);
    }
    cv.at(x, y) = c;
  });
  // The sun itself, half behind the limb, and its glare over everything.
  cv.each({0, 0, kW, kH}, [&](int x, int y, Vec2 p) {
    const Vec2 d = p - kSun;
    const float r = Length(d);
    const float onPlanet = Coverage(Length(p - kPlanetCentre) - kPlanetRadius);
    const float core = std::exp(-r * r / (2 * 5.f * 5.f));
    const float glow = std::exp(-r / 28.f) * 0.55f + std::exp(-r / 110.f) * 0.18f;
    // A long flat streak of glare along the horizon.
    const float streak = std::exp(-d.y * d.y / 6.f) * std::exp(-std::fabs(d.x) / 180.f) * 0.8f;
    const float sky = 1 - onPlanet * 0.85f;
    cv.add(x, y,
           (Hex(0xffffff) * core * 2.f + Hex(0xffe2b0) * glow) * sky +
               Hex(0xaed4ff) * (streak * (1 - onPlanet * 0.6f)));
  });
  // Ghost rings along the line from the sun through the middle of the picture.
  const Vec2 mid{320, 240};
  const float ghostT[] = {0.42f, 1.3f, 1.62f};
  const float ghostR[] = {14, 24, 9};
  const Colour ghostC[] = {Hex(0x3a6a40), Hex(0x2a3f70), Hex(0x6a4a28)};
  for (int i = 0; i < 3; ++i) {
    const Vec2 at = kSun + (mid - kSun) * ghostT[i];
    cv.each(Around(at, ghostR[i] + 3), [&](int x, int y, Vec2 p) {
      const float dd = Length(p - at) - ghostR[i];
      const float disc = Coverage(dd) * 0.25f + std::exp(-dd * dd / 3.f) * 0.5f;
      cv.add(x, y, ghostC[i] * (disc * 0.3f));
    });
  }
}

// ---------------------------------------------------------------- blocks

// A block of the playfield: a golden tile with a splash burst in it.
void PaintBlock(Canvas& cv, Vec2 topLeft, float size, float glow) {
  const Vec2 c = topLeft + Vec2{size / 2, size / 2};
  cv.each(Around(c, size), [&](int x, int y, Vec2 p) {
    const Vec2 q = p - c;
    const float h = size / 2 - 0.5f;
    const float dx = std::fabs(q.x) - h, dy = std::fabs(q.y) - h;
    const float dist = std::max(dx, dy);
    const float out = std::max(dist, 0.f);
    cv.add(x, y, Hex(0xffb020) * (glow * 0.12f * std::exp(-out / 4.f)));
    const float cover = Coverage(dist);
    if (cover <= 0) return;
    // A burst of rays from the middle, like splashed paint.
    const float a = std::atan2(q.y, q.x);
    const float rays = 0.5f + 0.5f * std::cos(a * 7 + 0.6f) * std::cos(a * 3 - 0.3f);
    const float rr = Length(q) / h;
    const float splash = Clamp01(1.3f - rr * (1.1f - 0.55f * rays));
    Colour col = Mix(Hex(0x4a2400), Hex(0xffd23a), splash);
    col = col + Hex(0xfff6c8) * (std::exp(-rr * rr * 6) * 0.6f);
    // Bevelled rim lit from the upper left.
    const float depth = -dist;
    if (depth < 2.5f) {
      const float lit = (dx > dy ? (q.x < 0 ? 1.f : -1.f) : (q.y < 0 ? 1.f : -1.f));
      col = lit > 0 ? Mix(col, Hex(0xfff2b0), 0.6f) : col * 0.45f;
    }
    cv.over(x, y, col, cover);
  });
}

// ---------------------------------------------------------------- ships, shots, explosion

struct ShipLook {
  Colour accent;
  Colour hull;
};

std::vector<Vec2> Place(const std::vector<Vec2>& local, Vec2 at, float angle, float len) {
  std::vector<Vec2> out;
  for (Vec2 v : local) out.push_back(at + Rotate(v * len, angle));
  return out;
}

// Exhaust: a soft tapered flame and a long fading trail behind the nozzle.
void PaintExhaust(Canvas& cv, Vec2 nozzle, Vec2 back, float width, float trail, Colour col) {
  const Vec2 end = nozzle + back * trail;
  Box b = Around(nozzle, width * 6);
  const Box b2 = Around(end, width * 6);
  b = {std::min(b.x0, b2.x0), std::min(b.y0, b2.y0), std::max(b.x1, b2.x1), std::max(b.y1, b2.y1)};
  cv.each(b, [&](int x, int y, Vec2 p) {
    const Vec2 d = p - nozzle;
    const float along = Dot(d, back);
    const float across = std::fabs(d.x * back.y - d.y * back.x);
    if (along < -width * 3) return;
    const float a = std::max(along, 0.f);
    const float flame =
        std::exp(-a / (width * 3.5f)) * std::exp(-across * across / (width * width * 0.8f));
    const float tr = along > 0 && along < trail ? (1 - along / trail) : 0;
    const float tw = width * (0.6f + 1.2f * along / trail);
    const float trailV = tr * tr * std::exp(-across * across / (tw * tw)) * 0.22f;
    const float core = std::exp(-Dot(d, d) / (width * width * 0.5f));
    cv.add(x, y, col * (flame * 1.1f + trailV) + Hex(0xffffff) * (core * 0.9f));
  });
}

void PaintShip(Canvas& cv, Vec2 at, float angle, float len, const ShipLook& look) {
  // Top view of a delta fighter, nose along +x, one unit from tail to nose.
  const std::vector<Vec2> hull = {
      {0.56f, 0},       {0.30f, 0.05f},   {0.12f, 0.10f},   {-0.10f, 0.40f},  {-0.20f, 0.47f},
      {-0.30f, 0.46f},  {-0.26f, 0.20f},  {-0.40f, 0.15f},  {-0.44f, 0.07f},  {-0.44f, -0.07f},
      {-0.40f, -0.15f}, {-0.26f, -0.20f}, {-0.30f, -0.46f}, {-0.20f, -0.47f}, {-0.10f, -0.40f},
      {0.12f, -0.10f},  {0.30f, -0.05f}};
  Shape shape;
  shape.addContour(Place(hull, at, angle, len));
  const Vec2 fwd = Rotate({1, 0}, angle);
  // Engines first: the hull covers the nozzles' roots.
  for (float side : {-1.f, 1.f}) {
    const Vec2 nozzle = at + Rotate(Vec2{-0.45f, 0.07f * side} * len, angle);
    PaintExhaust(cv, nozzle, fwd * -1.f, len * 0.05f, len * 2.6f, Hex(0x4aa8ff));
  }
  const Vec2 toSun = [&] {
    const Vec2 d = kSun - at;
    return d * (1 / Length(d));
  }();
  cv.each(shape.bounds(3), [&](int x, int y, Vec2 p) {
    const float d = shape.distance(p);
    if (d > 1.5f) return;
    const Vec2 l = Rotate(p - at, -angle) * (1 / len);  // local position
    const float ay = std::fabs(l.y);
    // Body: bright spine, darker wings, panel line and the accent on the wing tips.
    Colour c = Mix(look.hull * 0.55f, look.hull, std::exp(-ay * ay / 0.004f));
    if (ay > 0.13f && ay < 0.145f && l.x < 0.05f) c = c * 0.6f;
    if (ay > 0.30f || (l.x > 0.32f && l.x < 0.42f)) c = Mix(c, look.accent, 0.85f);
    // Engine pods along the tail, with a ridge of light on each.
    const float pod = std::fabs(ay - 0.075f);
    if (l.x < -0.18f && pod < 0.045f)
      c = Mix(Hex(0x2a2e3a), look.hull * 0.9f, std::exp(-pod * pod / 0.0011f));
    // A dark wedge of panelling on each wing.
    if (ay > 0.16f && ay < 0.29f && l.x < -0.02f - (ay - 0.16f) * 0.9f && l.x > -0.27f)
      c = c * 0.78f;
    // Cockpit canopy.
    const float cx = (l.x - 0.17f) / 0.11f, cy = l.y / 0.045f;
    const float canopy = cx * cx + cy * cy;
    if (canopy < 1) {
      c = Mix(Hex(0x0c1a3a), Hex(0x4f8fe0), Clamp01(0.6f - cy * 0.5f - cx * 0.2f));
      if (canopy < 0.2f && cy < 0) c = c + Hex(0xc0e0ff) * 0.5f;
    }
    // Edge lit by the sun, darker elsewhere.
    const float e = 0.6f;
    const Vec2 g{shape.distance(p + Vec2{e, 0}) - shape.distance(p - Vec2{e, 0}),
                 shape.distance(p + Vec2{0, e}) - shape.distance(p - Vec2{0, e})};
    const float gl = Length(g);
    const Vec2 n = gl > 0 ? g * (1 / gl) : Vec2{0, 0};
    const float rim = std::max(Dot(n, toSun), 0.f) * std::exp(d / 1.5f);
    c = c * (0.8f + 0.35f * std::max(Dot(n, toSun), -0.6f) * std::exp(d / 3.f));
    // Rounded body: darker towards the edges.
    c = c * (0.62f + 0.45f * Smoothstep(-0.5f, len * 0.09f, -d));
    c = c + Hex(0xfff0d0) * (rim * 0.9f);
    // A dark outline keeps the ship apart from the sky.
    c = Mix(c, Hex(0x05060c), Smoothstep(-1.4f, 0.2f, d) * 0.8f);
    cv.over(x, y, c, Coverage(d - 0.8f));
  });
}

// A laser shot: a hot streak with a glow.
void PaintShot(Canvas& cv, Vec2 a, Vec2 b, Colour col) {
  Box bx = Around(a, 10);
  const Box b2 = Around(b, 10);
  bx = {std::min(bx.x0, b2.x0), std::min(bx.y0, b2.y0), std::max(bx.x1, b2.x1),
        std::max(bx.y1, b2.y1)};
  cv.each(bx, [&](int x, int y, Vec2 p) {
    const float d = SegmentDistance(p, a, b);
    cv.add(x, y, Hex(0xffffff) * (Coverage(d - 0.7f) * 0.9f) + col * (std::exp(-d / 2.2f) * 0.9f));
  });
}

// A ship bursting into sixteen fragments.
void PaintExplosion(Canvas& cv, Vec2 at, float size, Colour accent) {
  cv.each(Around(at, size * 3), [&](int x, int y, Vec2 p) {
    const float r = Length(p - at);
    const float flash = std::exp(-r / (size * 0.35f));
    const float ring = std::exp(-std::pow((r - size * 1.4f) / (size * 0.12f), 2.f)) * 0.35f;
    const float haze =
        std::exp(-r / (size * 1.1f)) * 0.25f * (1 - Smoothstep(size * 2, size * 3, r));
    cv.add(x, y,
           Hex(0xfff2c0) * (flash * 1.2f) + Hex(0xff7a20) * (haze + flash * 0.5f) +
               Hex(0xffc080) * ring);
  });
  Random rnd(0xb00u);
  for (int i = 0; i < 16; ++i) {
    const float a = float(i) * 2 * kPi / 16 + rnd.range(-0.15f, 0.15f);
    const float dist = size * rnd.range(0.9f, 1.9f);
    const Vec2 dir = Rotate({1, 0}, a);
    const Vec2 c = at + dir * dist;
    // Streak behind the fragment.
    PaintShot(cv, at + dir * (dist * 0.45f), c, Hex(0xff8a30) * 0.35f);
    // A jagged shard of hull.
    const float s = size * rnd.range(0.18f, 0.3f);
    const float spin = rnd.range(0, 2 * kPi);
    Shape shard;
    shard.addContour({c + Rotate({s, 0}, spin), c + Rotate({-s * 0.5f, s * 0.6f}, spin),
                      c + Rotate({-s * 0.7f, -s * 0.3f}, spin)});
    const Colour col = i % 3 == 0 ? accent : Hex(0x9aa4b8);
    cv.each(shard.bounds(2), [&](int x, int y, Vec2 p) {
      const float d = shard.distance(p);
      cv.over(x, y, Mix(col, Hex(0xffd090), 0.35f), Coverage(d));
    });
  }
}

// ---------------------------------------------------------------- the logo

// Box from (x0, y0) to (x1, y1) with its corners cut at 45 degrees: top-left, top-right,
// bottom-right, bottom-left.
float CutBox(Vec2 p, float x0, float y0, float x1, float y1, float tl, float tr, float br,
             float bl) {
  const Vec2 c{(x0 + x1) / 2, (y0 + y1) / 2}, h{(x1 - x0) / 2, (y1 - y0) / 2};
  const Vec2 q = p - c;
  const float dx = std::fabs(q.x) - h.x, dy = std::fabs(q.y) - h.y;
  const float ox = std::max(dx, 0.f), oy = std::max(dy, 0.f);
  const float box = std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.f);
  const float cut = q.x < 0 ? (q.y < 0 ? tl : bl) : (q.y < 0 ? tr : br);
  const float plane = (std::fabs(q.x) + std::fabs(q.y) - (h.x + h.y - cut)) * 0.70710678f;
  return std::max(box, plane);
}

// A bar of thickness t from a to b with square ends.
float Bar(Vec2 p, Vec2 a, Vec2 b, float t) {
  const Vec2 ab = b - a;
  const float len = Length(ab);
  const Vec2 u = ab * (1 / len);
  const Vec2 q = p - (a + b) * 0.5f;
  const float along = std::fabs(Dot(q, u)) - len / 2;
  const float across = std::fabs(q.x * u.y - q.y * u.x) - t / 2;
  const float ox = std::max(along, 0.f), oy = std::max(across, 0.f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(along, across), 0.f);
}

constexpr float kGlyphW = 0.80f, kStroke = 0.25f, kCut = 0.22f, kInner = 0.07f, kMid = 0.54f;

// Distance to one letter of the logo, in letter heights; the letter spans (0,0)-(kGlyphW,1).
float LogoGlyph(char ch, Vec2 p) {
  const float W = kGlyphW, t = kStroke, c = kCut, ci = kInner, m = kMid;
  switch (ch) {
    case 'Q': {
      const float ring = std::max(CutBox(p, 0, 0, W, 1, c, c, c, c),
                                  -CutBox(p, t, t, W - t, 1 - t, ci, ci, ci, ci));
      // The tail cuts through the lower right of the ring and hangs below the line, with a
      // gap either side that sets it apart.
      const Vec2 a{W * 0.50f, 0.66f}, b{W + 0.10f, 1.13f};
      const float tail = std::max(Bar(p, a, b, t * 0.78f), p.y - 1.1f);
      const float gap = Bar(p, a, b, t * 0.78f + 0.12f);
      return std::min(std::max(ring, -gap), tail);
    }
    case 'U':
      return std::max(CutBox(p, 0, 0, W, 1, 0, 0, c, c),
                      -CutBox(p, t, -1, W - t, 1 - t, 0, 0, ci, ci));
    case 'A':
      return Max3(CutBox(p, 0, 0, W, 1, c, c, 0, 0),
                  -CutBox(p, t, t, W - t, m - t / 2, ci, ci, 0, 0),
                  -CutBox(p, t, m + t / 2, W - t, 2, 0, 0, 0, 0));
    case 'R': {
      const float bowl = std::max(CutBox(p, 0, 0, W, m + t / 2, 0, c, c * 0.6f, 0),
                                  -CutBox(p, t, t, W - t, m - t / 2, 0, ci, ci, 0));
      const float stem = CutBox(p, 0, 0, t, 1, 0, 0, 0, 0);
      const float leg =
          Max3(Bar(p, {W * 0.38f, m - 0.05f}, {W * 1.0f, 1.12f}, t * 1.1f), p.y - 1.0f, p.x - W);
      return std::min(std::min(bowl, stem), leg);
    }
    case 'B': {
      const float outer = CutBox(p, 0, 0, W, 1, 0, c, c, 0);
      const float top = CutBox(p, t, t, W - t, 0.5f - t * 0.4f, 0, ci, ci, 0);
      const float low = CutBox(p, t, 0.5f + t * 0.4f, W - t, 1 - t, 0, ci, ci, 0);
      const float notch = CutBox(p, W - t * 0.45f, 0.47f, W + 1, 0.53f, 0.03f, 0, 0, 0.03f);
      return std::max(std::max(outer, -top), std::max(-low, -notch));
    }
    case 'O':
      return std::max(CutBox(p, 0, 0, W, 1, c, c, c, c),
                      -CutBox(p, t, t, W - t, 1 - t, ci, ci, ci, ci));
    default:
      return 1e9f;
  }
}

struct Logo {
  std::string text = "QUARBO";
  float scale = 98;  // pixels per letter height
  float gap = 0.15f;
  float slant = 0.20f;
  Vec2 origin;  // top-left of the first letter, before slanting

  float width() const { return (float(text.size()) * (kGlyphW + gap) - gap) * scale; }

  // Distance in pixels to the face of the letters; v gets the height within the letters.
  float distance(Vec2 px, float* v = nullptr) const {
    Vec2 u = (px - origin) * (1 / scale);
    u.x -= slant * (1 - u.y);
    if (v) *v = u.y;
    float best = 1e9f;
    for (size_t i = 0; i < text.size(); ++i) {
      const float x0 = float(i) * (kGlyphW + gap);
      // The letter's box is a lower bound of its distance: skip letters farther than best.
      const float bx = std::max(std::max(x0 - u.x, u.x - (x0 + kGlyphW + 0.15f)), 0.f);
      const float by = std::max(std::max(-u.y, u.y - 1.1f), 0.f);
      if (std::sqrt(bx * bx + by * by) > best) continue;
      best = std::min(best, LogoGlyph(text[i], {u.x - x0, u.y}));
    }
    return best * scale;
  }
};

Colour FaceColour(float v) {
  // Polished gold: pale on top, a sharp horizon, deep orange rising to bright below.
  if (v < 0.5f) return Mix(Hex(0xfffbe0), Hex(0xffb52a), Smoothstep(0.f, 0.5f, v));
  return Mix(Hex(0xa8300a), Hex(0xffa030), Smoothstep(0.5f, 1.05f, v));
}

void PaintLogo(Canvas& cv, const Logo& logo) {
  const Vec2 extrude = Vec2{0.45f, 1.f} * (1 / Length({0.45f, 1.f}));
  constexpr int kDepth = 9;
  const Box box{int(logo.origin.x - 64), int(logo.origin.y - 64),
                int(logo.origin.x + logo.width() + logo.slant * logo.scale + 64),
                int(logo.origin.y + logo.scale + 74)};
  cv.each(box, [&](int x, int y, Vec2 p) {
    float v = 0;
    const float d = logo.distance(p, &v);
    if (d > 60) return;
    float dExt = d;
    int depthAt = 0;
    for (int k = 1; k <= kDepth; ++k) {
      const float dk = logo.distance(p - extrude * float(k));
      if (dk < dExt) dExt = dk, depthAt = k;
    }
    const float dAll = std::min(d, dExt);
    Colour c = cv.at(x, y);
    // Glow, cyan rim, dark outline.
    const float fade = 1 - Smoothstep(30, 60, dAll);
    c = c + Hex(0x3a5cff) * (0.5f * fade * std::exp(-std::max(dAll - 5, 0.f) / 12.f)) +
        Hex(0xff60c0) * (0.12f * fade * std::exp(-std::max(dAll - 5, 0.f) / 30.f));
    c = Mix(c, Hex(0x8ff0ff), Coverage(dAll - 6.2f));
    c = Mix(c, Hex(0x070414), Coverage(dAll - 4.6f));
    // Extruded sides, darker with depth.
    if (dExt < 1) {
      const float k = float(depthAt) / kDepth;
      Colour side = Mix(Hex(0x8a2a08), Hex(0x240612), k);
      c = Mix(c, side, Coverage(dExt));
    }
    if (d < 1) {
      Colour face = FaceColour(v);
      // Bevel: slopes near the edge catch the light from the upper left.
      const float depth = -d;
      const float bevel = 6.5f;
      if (depth < bevel) {
        const float e = 0.75f;
        const float gx = logo.distance(p + Vec2{e, 0}) - logo.distance(p - Vec2{e, 0});
        const float gy = logo.distance(p + Vec2{0, e}) - logo.distance(p - Vec2{0, e});
        const float gl = std::sqrt(gx * gx + gy * gy);
        if (gl > 1e-4f) {
          // Outward normal of the edge; light comes from the upper left.
          const float lit = (-(gx / gl) * -0.55f + -(gy / gl) * -0.83f);
          const float w = 1 - Smoothstep(bevel - 1.5f, bevel, depth);
          if (lit < 0)
            face = Mix(face, Hex(0x3a0a04), w * Clamp01(-lit) * 0.75f);
          else
            face = Mix(face, Hex(0xffffff), w * lit * 0.8f);
        }
        // A thin dark groove where the bevel meets the face.
        face = face * (1 - 0.35f * std::exp(-std::pow((depth - bevel) / 0.7f, 2.f)));
      }
      c = Mix(c, face, Coverage(d));
    }
    cv.at(x, y) = c;
  });
}

// A four-pointed glint.
void Glint(Canvas& cv, Vec2 at, float size) {
  cv.each(Around(at, size * 1.2f), [&](int x, int y, Vec2 p) {
    const Vec2 d = p - at;
    const float ax = std::fabs(d.x), ay = std::fabs(d.y);
    const float v = std::exp(-ax / (size * 0.25f)) * std::exp(-ay * ay / 0.5f) +
                    std::exp(-ay / (size * 0.25f)) * std::exp(-ax * ax / 0.5f) +
                    std::exp(-Dot(d, d) / 3.f);
    cv.add(x, y, Hex(0xffffff) * (v * 0.9f));
  });
}

// ---------------------------------------------------------------- lettering

struct Lettering {
  Colour core, glow;
  float stroke, glowReach, glowStrength;
  Colour coreLow = core;  // colour at the foot of the letters
};

void PaintText(Canvas& cv, const StrokeText& text, const Lettering& l) {
  cv.each(text.bounds(l.glowReach * 3 + l.stroke), [&](int x, int y, Vec2 p) {
    const float d = text.distance(p) - l.stroke / 2;
    Colour c = cv.at(x, y);
    c = Mix(c, Hex(0x000000), Coverage(d - 1.6f) * 0.7f);  // a dark edge for contrast
    c = c + l.glow * (l.glowStrength * std::exp(-std::max(d, 0.f) / l.glowReach));
    const Box b = text.bounds(0);
    const float t = Clamp01((p.y - float(b.y0)) / float(b.y1 - b.y0));
    c = Mix(c, Mix(l.core, l.coreLow, t), Coverage(d));
    cv.at(x, y) = c;
  });
}

void PaintCentredText(Canvas& cv, const std::string& s, float y, float unit, float gap,
                      const Lettering& l, float slant = 0) {
  const float w = StrokeText::Measure(s, unit, gap);
  PaintText(cv, StrokeText(s, {320 - w / 2 - slant * 3 * unit, y}, unit, gap, slant), l);
}

// A thin line fading out at both ends.
void PaintRule(Canvas& cv, float x0, float x1, float y, Colour col) {
  cv.each({int(x0), int(y) - 3, int(x1) + 1, int(y) + 4}, [&](int x, int yy, Vec2 p) {
    const float t = (p.x - x0) / (x1 - x0);
    const float fade = std::sin(Clamp01(t) * kPi);
    const float v = std::exp(-std::pow((p.y - y) / 0.7f, 2.f));
    cv.add(x, yy, col * (v * fade * fade));
  });
}

// A small solid triangle pointing left or right, as a marker beside the prompt.
void PaintMarker(Canvas& cv, Vec2 tip, float size, float dir, Colour col) {
  Shape s;
  s.addContour({tip, tip + Vec2{-dir * size, -size * 0.7f}, tip + Vec2{-dir * size, size * 0.7f}});
  cv.each(s.bounds(8), [&](int x, int y, Vec2 p) {
    const float d = s.distance(p);
    cv.add(x, y, col * (0.35f * std::exp(-std::max(d, 0.f) / 3.f)));
    cv.over(x, y, col, Coverage(d));
  });
}

IndexedImage MakeTitle() {
  Canvas cv(kW, kH);
  PaintSky(cv);
  PaintStars(cv);
  PaintPlanet(cv);

  // The block field the ships fight over.
  const int blocks[][2] = {{2, 18},  {3, 18},  {4, 18},  {3, 17},  {5, 19},  {6, 19},
                           {32, 15}, {33, 15}, {33, 16}, {34, 16}, {35, 16}, {31, 14}};
  for (const auto& b : blocks) PaintBlock(cv, {float(b[0] * 16), float(b[1] * 16)}, 16, 1);

  const ShipLook yellow{Hex(0xffc02a), Hex(0xd8dee8)};
  const ShipLook red{Hex(0xff3a2a), Hex(0xb8bcc8)};
  const ShipLook blue{Hex(0x3a8aff), Hex(0xc8ccd8)};
  PaintExplosion(cv, {560, 205}, 14, Hex(0x40e060));
  PaintShip(cv, {470, 300}, kPi * 0.97f, 44, red);
  PaintShip(cv, {118, 232}, -kPi * 0.12f, 36, blue);
  PaintShip(cv, {212, 312}, -kPi * 0.16f, 78, yellow);
  // The yellow ship's shots towards the red one, and a red shot coming back.
  PaintShot(cv, {292, 286}, {306, 282}, Hex(0xffd030));
  PaintShot(cv, {360, 272}, {374, 268}, Hex(0xffd030));
  PaintShot(cv, {420, 303}, {406, 305}, Hex(0xff4030));

  Logo logo;
  logo.origin = {320 - logo.width() / 2 - logo.slant * logo.scale / 2, 42};
  PaintLogo(cv, logo);
  Glint(cv, {logo.origin.x + logo.slant * logo.scale + 8, 46}, 14);
  Glint(cv, {logo.origin.x + logo.width() + 4, 70}, 10);

  const Lettering subtitle{Hex(0xd8ecff), Hex(0x3060ff), 1.5f, 4, 0.25f};
  PaintRule(cv, 120, 520, 170, Hex(0x6aa8ff) * 0.8f);
  PaintCentredText(cv, "MULTIPLAYER SPACE COMBAT", 178, 1.9f, 2.2f, subtitle, 0.12f);
  PaintRule(cv, 120, 520, 197, Hex(0x6aa8ff) * 0.8f);

  const Lettering prompt{Hex(0xffffff), Hex(0x40b0ff), 3.8f, 6, 0.55f, Hex(0x9fe4ff)};
  const std::string press = "PRESS ENTER TO START";
  const float unit = 3.4f, gap = 1.7f;
  PaintCentredText(cv, press, 412, unit, gap, prompt, 0.12f);
  const float half = StrokeText::Measure(press, unit, gap) / 2;
  PaintMarker(cv, {320 - half - 14, 412 + 3 * unit}, 10, 1, Hex(0xffc02a));
  PaintMarker(cv, {320 + half + 14, 412 + 3 * unit}, 10, -1, Hex(0xffc02a));

  const Lettering small{Hex(0x9fb4d8), Hex(0x203060), 1.2f, 3, 0.2f};
  const std::string ver = "VER. 0.00";
  const float vw = StrokeText::Measure(ver, 1.5f, 1.6f);
  PaintText(cv, StrokeText(ver, {628 - vw, 460}, 1.5f, 1.6f), small);

  return Quantise(cv, 0.85f);
}

// ---------------------------------------------------------------- icon

uint32_t Argb(Colour c, float alpha) {
  return uint32_t(ToByte(alpha)) << 24 | uint32_t(ToByte(c.r)) << 16 | uint32_t(ToByte(c.g)) << 8 |
         uint32_t(ToByte(c.b));
}

// The emblem: a golden fighter climbing out of a round night-blue badge with a cyan rim,
// in the colours of the logo. It is drawn in the units of the 32-pixel icon; `px` is how many
// pixels one unit spans, so that edges stay one pixel soft at every size.
struct EmblemSample {
  Colour c;
  float alpha;
};

EmblemSample EmblemAt(const Shape& ship, Vec2 p, float px) {
  const Vec2 mid{16, 16};
  const float r = Length(p - mid);
  const float disc = Coverage((r - 15.6f) * px);
  if (disc <= 0) return {{}, 0};
  Colour c = Mix(Hex(0x1c2a66), Hex(0x070a22), Clamp01(Length(p - Vec2{11, 9}) / 22));
  // Engine flame under the ship.
  const Vec2 f = p - Vec2{16, 26.5f};
  c = c + Hex(0x4ab0ff) *
              (std::exp(-(f.x * f.x) / 2.5f - (f.y > 0 ? f.y * f.y / 9 : f.y * f.y)) * 1.4f);
  const float d = ship.distance(p);
  c = Mix(c, Hex(0x05040c), Coverage((d - 1.0f) * px));
  if (d < 1) {
    const float v = Clamp01((p.y - 4) / 22);
    Colour hull = v < 0.55f ? Mix(Hex(0xfffbe0), Hex(0xffb52a), v / 0.55f)
                            : Mix(Hex(0xffb52a), Hex(0xc84a0c), (v - 0.55f) / 0.45f);
    // Lit from the upper left: the left half of the body is paler.
    hull = Mix(hull, Hex(0xffffff), 0.2f * Smoothstep(16.5f, 15.5f, p.x));
    const float cx = (p.x - 16) / 1.5f, cy = (p.y - 12.5f) / 3.2f;
    if (cx * cx + cy * cy < 1) hull = Mix(Hex(0x10307a), Hex(0x7ab8ff), Clamp01(-cy));
    c = Mix(c, hull, Coverage(d * px));
  }
  // Cyan rim.
  c = Mix(c, Hex(0x4fd8ff), Coverage((14.3f - r) * px) * 0.95f);
  return {c, disc};
}

// The emblem at `size` pixels, 32 and up. Above 32 each pixel is the mean of 4 x 4 samples,
// which smooths the cockpit's hard edge; at 32 one sample at the pixel's centre.
RgbaImage MakeIcon(int size) {
  Shape ship;
  ship.addContour({{16, 3},
                   {18.3f, 9},
                   {19, 13.5f},
                   {27.5f, 22},
                   {27.5f, 25.5f},
                   {20.5f, 23},
                   {19.5f, 25.5f},
                   {12.5f, 25.5f},
                   {11.5f, 23},
                   {4.5f, 25.5f},
                   {4.5f, 22},
                   {13, 13.5f},
                   {13.7f, 9}});
  const int n = size > 32 ? 4 : 1;
  const float unit = 32.f / float(size * n);  // units per sample step
  const float px = float(size * n) / 32.f;
  RgbaImage img{size, size, std::vector<uint32_t>(size_t(size) * size_t(size), 0)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Colour sum;
      float alpha = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const Vec2 p{(float(x * n + i) + 0.5f) * unit, (float(y * n + j) + 0.5f) * unit};
          const EmblemSample s = EmblemAt(ship, p, px);
          if (n == 1) sum = s.c;
          else sum = sum + s.c * s.alpha;
          alpha += s.alpha;
        }
      if (alpha <= 0) continue;
      // The mean colour of the covered samples, and their mean coverage as the alpha.
      const Colour c = n == 1 ? sum : sum * (1 / alpha);
      img.pixels[size_t(y) * size_t(size) + size_t(x)] = Argb(c, alpha / float(n * n));
    }
  return img;
}

// The same emblem drawn pixel by pixel for 16 x 16.
RgbaImage MakeIcon16() {
  static const char* const kRows[16] = {
      ".....rRRRRr.....",  //
      "...rRnnnnnnRr...",  //
      "..RnnnnnnnnnNR..",  //
      ".RnnnnnwwnnnNNR.",  //
      ".RnnnnnYGnnNNNR.",  //
      "rnnnnnYbbGnNNNNr",  //
      "RnnnNNYbbGNNNNNR",  //
      "RnnNNYYGGGONNNNR",  //
      "RnNNYYGGGGGONNNR",  //
      "RNNYYGGGGGGGONNR",  //
      "rNYGGGGOOGGGGONr",  //
      ".RGONNOOOONNOOR.",  //
      ".RNNNNNffNNNNNR.",  //
      "..RNNNNFFNNNNR..",  //
      "...rRNNNNNNRr...",  //
      ".....rRRRRr.....",  //
  };
  RgbaImage img{16, 16, std::vector<uint32_t>(16 * 16, 0)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint32_t v = 0;
      switch (kRows[y][x]) {
        case 'R':
          v = 0xff4fd8ff;
          break;
        case 'r':
          v = 0xa02f9ad0;
          break;
        case 'n':
          v = 0xff17245a;
          break;
        case 'N':
          v = 0xff0a0f2c;
          break;
        case 'w':
          v = 0xfffffbe0;
          break;
        case 'Y':
          v = 0xffffe79a;
          break;
        case 'G':
          v = 0xffffb52a;
          break;
        case 'O':
          v = 0xffd2580f;
          break;
        case 'b':
          v = 0xff5a9ae8;
          break;
        case 'f':
          v = 0xffd8f6ff;
          break;
        case 'F':
          v = 0xff3f9cff;
          break;
        default:
          v = 0;
          break;
      }
      img.pixels[size_t(y) * 16 + size_t(x)] = v;
    }
  return img;
}

// ---------------------------------------------------------------- session tree pictures

struct PixelColour {
  char key;
  uint32_t rgb;
};

// A 16 x 16 picture from rows of letters; the first colour is the background.
IndexedImage FromRows(const char* const rows[16], const std::vector<PixelColour>& colours) {
  IndexedImage img;
  img.width = 16;
  img.height = 16;
  img.pixels.assign(16 * 16, 1);
  // Index 0 stays black as in every picture of the program.
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t c = colours[i].rgb;
    img.palette[i + 1] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (size_t i = 0; i < colours.size(); ++i)
        if (rows[y][x] == colours[i].key) img.at(x, y) = uint8_t(i + 1);
  return img;
}

// A session: a filled green diamond on white.
IndexedImage MakeSessionPicture() {
  static const char* const kRows[16] = {
      "................",  //
      ".......o........",  //
      "......oHo.......",  //
      ".....oHGGo......",  //
      "....oHGGGGo.....",  //
      "...oHGGGGGGo....",  //
      "..oHGGGGGGGGo...",  //
      ".oHGGGGGGGGGGo..",  //
      "..oGGGGGGGGGd...",  //
      "...oGGGGGGGd....",  //
      "....oGGGGGd.....",  //
      ".....oGGGd......",  //
      "......oGd.......",  //
      ".......d........",  //
      "................",  //
      "................",  //
  };
  return FromRows(
      kRows, {{'.', 0xffffff}, {'o', 0x008000}, {'G', 0x00b400}, {'H', 0x78e078}, {'d', 0x005800}});
}

// A player: a dark green arrow pointing right, on white.
IndexedImage MakePlayerPicture() {
  static const char* const kRows[16] = {
      "................",  //
      "................",  //
      "........x.......",  //
      "........xx......",  //
      "........xxx.....",  //
      "........xxxx....",  //
      ".xxxxxxxxxxxx...",  //
      ".xxxxxxxxxxxxx..",  //
      ".xxxxxxxxxxxxx..",  //
      ".xxxxxxxxxxxx...",  //
      "........xxxx....",  //
      "........xxx.....",  //
      "........xx......",  //
      "........x.......",  //
      "................",  //
      "................",  //
  };
  return FromRows(kRows, {{'.', 0xffffff}, {'x', 0x006400}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  WriteFile(argv[1], "splash.bmp", EncodeBmp8(MakeTitle()));
  WriteFile(argv[1], "quarbo.ico", EncodeIco({MakeIcon(32), MakeIcon16()}));
  // The desktop icons: the same emblem drawn at each size, the 16-pixel one by hand.
  WriteFile(argv[1], "quarbo-16.png", EncodePng(MakeIcon16()));
  for (int size : {32, 48, 64, 128, 256})
    WriteFile(argv[1], "quarbo-" + std::to_string(size) + ".png", EncodePng(MakeIcon(size)));
  WriteFile(argv[1], "session.bmp", EncodeBmp8(MakeSessionPicture()));
  WriteFile(argv[1], "player.bmp", EncodeBmp8(MakePlayerPicture()));
  return 0;
}
