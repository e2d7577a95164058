// Painting helpers for the picture generators: a floating-point RGB canvas, signed-distance
// shapes with anti-aliased edges, deterministic random numbers and noise, a stroke lettering
// and the reduction of a painting to a 256-colour picture.
//
// Distances are in pixels and negative inside a shape; a pixel's centre is (x + 0.5, y + 0.5).
// Points, colours and shapes come in float (Vec2, Colour, Shape) and, for artwork modelled
// in double precision, in double (Vec2d, Colourd, ShapeD).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "resources/gen/bmp_writer.h"

namespace gen {

template <class T>
struct BasicVec2 {
  T x = 0, y = 0;
};
using Vec2 = BasicVec2<float>;
using Vec2d = BasicVec2<double>;
template <class T>
BasicVec2<T> operator+(BasicVec2<T> a, BasicVec2<T> b) {
  return {a.x + b.x, a.y + b.y};
}
template <class T>
BasicVec2<T> operator-(BasicVec2<T> a, BasicVec2<T> b) {
  return {a.x - b.x, a.y - b.y};
}
template <class T>
BasicVec2<T> operator*(BasicVec2<T> a, std::type_identity_t<T> s) {
  return {a.x * s, a.y * s};
}
template <class T>
T Dot(BasicVec2<T> a, BasicVec2<T> b) {
  return a.x * b.x + a.y * b.y;
}
template <class T>
T Length(BasicVec2<T> a) {
  return std::sqrt(Dot(a, a));
}
// A point written in braces ({x, y}) is a float point.
inline float Dot(Vec2 a, Vec2 b) { return Dot<float>(a, b); }
inline float Length(Vec2 a) { return Length<float>(a); }
Vec2 Rotate(Vec2 a, float radians);

// A colour in display values, 0..1 per channel (brighter values are allowed while painting),
// or in whatever unit the artwork paints in.
template <class T>
struct BasicColour {
  T r = 0, g = 0, b = 0;
};
using Colour = BasicColour<float>;
using Colourd = BasicColour<double>;
template <class T>
BasicColour<T> operator+(BasicColour<T> a, BasicColour<T> b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
template <class T>
BasicColour<T> operator*(BasicColour<T> a, std::type_identity_t<T> s) {
  return {a.r * s, a.g * s, a.b * s};
}
template <class T>
BasicColour<T> operator*(BasicColour<T> a, BasicColour<T> b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}
Colour Mix(Colour a, Colour b, float t);
// 0xRRGGBB as a colour.
Colour Hex(uint32_t rgb);

float Clamp01(float v);
float Smoothstep(float edge0, float edge1, float v);
// Share of a pixel covered by a shape at that signed distance.
inline float Coverage(float distance) { return Clamp01(0.5f - distance); }

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
};

class Canvas {
 public:
  Canvas(int width, int height, Colour fill = {});
  int width() const { return width_; }
  int height() const { return height_; }
  Colour& at(int x, int y) { return px_[size_t(y) * size_t(width_) + size_t(x)]; }
  const Colour& at(int x, int y) const { return px_[size_t(y) * size_t(width_) + size_t(x)]; }
  // Paints c over the pixel with the given opacity.
  void over(int x, int y, Colour c, float alpha);
  // Adds light to the pixel.
  void add(int x, int y, Colour c);
  // The box clipped to the canvas.
  Box clip(Box b) const;

  // Calls fn(x, y, centre) for every pixel of the box that lies on the canvas.
  template <class Fn>
  void each(Box b, Fn fn) {
    b = clip(b);
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) fn(x, y, Vec2{float(x) + 0.5f, float(y) + 0.5f});
  }

 private:
  int width_, height_;
  std::vector<Colour> px_;
};

// Box around a centre with a margin, for painting a shape of that reach.
Box Around(Vec2 centre, float reach);

// Distance from p to the segment a-b (to the point a when the two are one).
template <class T>
T SegmentDistance(BasicVec2<T> p, BasicVec2<T> a, BasicVec2<T> b) {
  const BasicVec2<T> ab = b - a, ap = p - a;
  const T len2 = Dot(ab, ab);
  const T t = len2 > 0 ? std::clamp(Dot(ap, ab) / len2, T(0), T(1)) : T(0);
  return Length(ap - ab * t);
}
inline float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) { return SegmentDistance<float>(p, a, b); }

// Closed polygons filled by the even-odd rule.
template <class T>
class BasicShape {
 public:
  void addContour(std::vector<BasicVec2<T>> points) { contours_.push_back(std::move(points)); }

  T distance(BasicVec2<T> p) const {
    T best = T(1e9);
    bool inside = false;
    for (const auto& c : contours_) {
      for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        // The edge from corner i back to corner j; p crosses it when it lies between the
        // two corners' rows and on the inner side of the edge.
        const BasicVec2<T> a = c[i], b = c[j];
        best = std::min(best, SegmentDistance(p, a, b));
        const BasicVec2<T> e = b - a, w = p - a;
        const bool above = p.y >= a.y, below = p.y < b.y, left = e.x * w.y > e.y * w.x;
        if ((above && below && left) || (!above && !below && !left)) inside = !inside;
      }
    }
    return inside ? -best : best;
  }

  Box bounds(T margin) const {
    T x0 = T(1e9), y0 = T(1e9), x1 = T(-1e9), y1 = T(-1e9);
    for (const auto& c : contours_)
      for (BasicVec2<T> v : c) {
        x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
        x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
      }
    return {int(std::floor(x0 - margin)), int(std::floor(y0 - margin)),
            int(std::ceil(x1 + margin)) + 1, int(std::ceil(y1 + margin)) + 1};
  }

 private:
  std::vector<std::vector<BasicVec2<T>>> contours_;
};
using Shape = BasicShape<float>;
using ShapeD = BasicShape<double>;

// A fixed-seed generator (SplitMix64): the same numbers on every run and machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  float uniform();  // 0 <= v < 1
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }

 private:
  uint64_t state_;
};

// Smooth value noise, -1..1, and its fractal sum over octaves (roughly -1..1).
float Noise(float x, float y, uint32_t seed);
float Fractal(float x, float y, int octaves, uint32_t seed);

// A line of capital letters, digits and . : - ! / drawn as strokes of a 4 x 6 grid;
// other characters are spaces. Lower-case letters are drawn as capitals.
class StrokeText {
 public:
  // top-left corner of the first letter; unit = pixels per grid step; gap = grid steps
  // between letters; slant = horizontal shift per pixel upwards.
  StrokeText(const std::string& text, Vec2 origin, float unit, float gap, float slant = 0);
  // Width of a line of that text in pixels.
  static float Measure(const std::string& text, float unit, float gap);
  // Distance to the nearest stroke centre line.
  float distance(Vec2 p) const;
  Box bounds(float margin) const;

 private:
  struct Segment {
    Vec2 a, b;
  };
  std::vector<Segment> segments_;
  Vec2 min_{1e9f, 1e9f}, max_{-1e9f, -1e9f};
};

// Reduces the painting to 256 colours: index 0 stays black, the other 255 are chosen for
// this picture (variance-splitting median cut refined by k-means), then pixels are mapped
// with error diffusion of the given strength (0 = none, 1 = full Floyd-Steinberg).
IndexedImage Quantise(const Canvas& canvas, float diffusion);

// A display value 0..1 (soft knee above 0.85) as a byte.
uint8_t ToByte(float v);

}  // namespace gen
