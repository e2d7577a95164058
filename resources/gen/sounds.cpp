// The game's five sounds, synthesised: the looping title tune, the engine hum, the laser
// shot, the explosion and the bounce knock. Everything is computed from fixed seeds, so
// every build writes the same bytes.
//
// The two looping sounds are rendered onto a circle: whatever rings on past the loop's
// end (note tails, echoes, filter memory) is added back at its start, and every periodic
// part of the engine hum completes a whole number of cycles over the loop, so both loop
// without a seam.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "resources/gen/bmp_writer.h"
#include "resources/gen/wave_writer.h"

namespace {

constexpr double kRate = gen::kWaveRate;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kNyquistGuard = 0.45 * kRate;  // partials above this are left out

// Sample lengths in frames: the engine 1.20 s, the shot 0.65 s, the explosion 1.50 s,
// the knock 0.05 s, the title tune 4.53 s.
constexpr int kEngineFrames = 26382;
constexpr int kShotFrames = 14272;
constexpr int kCrashFrames = 33078;
constexpr int kBounceFrames = 1064;
constexpr int kTuneFrames = 99850;

struct Stereo {
  explicit Stereo(int frames) : l(size_t(frames), 0.0), r(size_t(frames), 0.0) {}
  int frames() const { return int(l.size()); }
  std::vector<double> l, r;
};

// xorshift32: small, fast and the same everywhere.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  double next() {  // -1..1
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return double(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// A two-pole state-variable filter; its cutoff may change every sample.
class Svf {
 public:
  struct Out {
    double low, band, high;
  };
  Out run(double in, double cutoff, double damping) {
    const double f = 2 * std::sin(kPi * std::min(cutoff, 0.24 * kRate) / kRate);
    low_ += f * band_;
    const double high = in - low_ - damping * band_;
    band_ += f * high;
    return {low_, band_, high};
  }

 private:
  double low_ = 0, band_ = 0;
};

double MidiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A band-limited wave by its partials: amplitude of partial k for k = 1, 2, ...
template <typename Amp>
double Partials(double phase, double hz, int maxPartials, Amp amp) {
  double sum = 0;
  for (int k = 1; k <= maxPartials && k * hz < kNyquistGuard; ++k)
    sum += amp(k) * std::sin(k * phase);
  return sum;
}

double Saw(double phase, double hz, int maxPartials = 60) {
  return Partials(phase, hz, maxPartials, [](int k) { return 0.6 / k; });
}

double Pulse(double phase, double hz, double duty, int maxPartials = 40) {
  return Partials(phase, hz, maxPartials,
                  [duty](int k) { return 0.6 * std::sin(k * kPi * duty) / k; });
}

double Triangle(double phase, double hz) {
  return Partials(phase, hz, 9,
                  [](int k) { return (k % 2) ? ((k / 2) % 2 ? -0.8 : 0.8) / (k * k) : 0.0; });
}

// Attack, exponential decay towards `sustain`, release over the last `release` seconds.
double Envelope(double t, double length, double attack, double decay, double sustain,
                double release) {
  if (t < 0 || t >= length) return 0;
  double level =
      t < attack ? t / attack : sustain + (1 - sustain) * std::exp(-(t - attack) / decay);
  const double left = length - t;
  if (left < release) level *= left / release;
  return level;
}

// Adds a mono voice at sample `start` with a pan (-1 left .. 1 right), around the circle
// of the loop when `wrap` is set.
template <typename Voice>
void AddVoice(Stereo& out, int start, int frames, double gain, double pan, bool wrap, Voice voice) {
  const double gl = gain * std::sqrt(0.5 * (1 - pan));
  const double gr = gain * std::sqrt(0.5 * (1 + pan));
  const int n = out.frames();
  for (int i = 0; i < frames; ++i) {
    int at = start + i;
    if (wrap)
      at %= n;
    else if (at >= n)
      break;
    const double v = voice(i / kRate);
    out.l[size_t(at)] += gl * v;
    out.r[size_t(at)] += gr * v;
  }
}

// Scales to the given peak, with a gentle saturation of the loudest moments first.
void Master(Stereo& s, double drive, double peak) {
  double top = 0;
  for (int i = 0; i < s.frames(); ++i) {
    s.l[size_t(i)] = std::tanh(drive * s.l[size_t(i)]);
    s.r[size_t(i)] = std::tanh(drive * s.r[size_t(i)]);
    top = std::max({top, std::fabs(s.l[size_t(i)]), std::fabs(s.r[size_t(i)])});
  }
  if (top <= 0) return;
  for (int i = 0; i < s.frames(); ++i) {
    s.l[size_t(i)] *= peak / top;
    s.r[size_t(i)] *= peak / top;
  }
}

// Fades the last `seconds` to exact silence, so that a one-shot sound ends without a click.
void FadeOut(Stereo& s, double seconds) {
  const int n = s.frames();
  const int fade = std::min(n, int(seconds * kRate));
  for (int i = 0; i < fade; ++i) {
    const double g = 0.5 - 0.5 * std::cos(kPi * i / fade);  // 0 at the last sample
    s.l[size_t(n - 1 - i)] *= g;
    s.r[size_t(n - 1 - i)] *= g;
  }
}

std::vector<float> Interleave(const Stereo& s) {
  std::vector<float> out(2 * size_t(s.frames()));
  for (int i = 0; i < s.frames(); ++i) {
    out[2 * size_t(i)] = float(s.l[size_t(i)]);
    out[2 * size_t(i) + 1] = float(s.r[size_t(i)]);
  }
  return out;
}

// ---- The title tune: two bars in A minor at 106 beats a minute, looping. ----
//
// Chords of half a bar each: Am, Fmaj7, C, G (which leads back to Am). A pulse-wave
// arpeggio in sixteenths bounces between the speakers over a soft pad, a saw bass plays
// eighths, a sine lead sings the tune, and kick, snare and hi-hats keep time. A ping-pong
// echo of a dotted eighth gives it space.

constexpr int kSteps = 32;  // sixteenths in the loop

int StepStart(int step) { return int(std::lround(double(step) * kTuneFrames / kSteps)); }
double StepSeconds() { return double(kTuneFrames) / kSteps / kRate; }

void TuneDrums(Stereo& out) {
  Noise noise(0x51a7e);
  // Kick: a sine falling from 155 Hz to 45 Hz with a click on top.
  auto kick = [&](int step, double gain) {
    Noise click(0xc11c + uint32_t(step));
    double phase = 0;
    AddVoice(out, StepStart(step), int(0.34 * kRate), gain, 0.0, true, [&](double t) {
      const double hz = 45 + 110 * std::exp(-t / 0.03);
      phase += kTwoPi * hz / kRate;
      const double body = std::sin(phase) * std::exp(-t / 0.16);
      const double tick = t < 0.004 ? click.next() * (1 - t / 0.004) * 0.5 : 0.0;
      return Envelope(t, 0.34, 0.001, 1e9, 1, 0.04) * (body + tick);
    });
  };
  // Snare: band-passed noise with a short tone.
  auto snare = [&](int step, double gain) {
    Svf filter;
    AddVoice(out, StepStart(step), int(0.25 * kRate), gain, -0.1, true, [&](double t) {
      const double hiss = filter.run(noise.next(), 2400, 0.9).band * std::exp(-t / 0.075);
      const double tone = std::sin(kTwoPi * 185 * t) * std::exp(-t / 0.045);
      return Envelope(t, 0.25, 0.001, 1e9, 1, 0.05) * (1.6 * hiss + 0.5 * tone);
    });
  };
  // Hi-hat: high-passed noise, short, a little to the right.
  auto hat = [&](int step, double gain, double length) {
    Svf filter;
    AddVoice(out, StepStart(step), int(length * kRate), gain, 0.35, true, [&](double t) {
      const double hiss = filter.run(noise.next(), 7000, 0.7).high;
      return Envelope(t, length, 0.0005, length / 4, 0, 0.01) * hiss;
    });
  };
  for (int step : {0, 8, 16, 22, 24}) kick(step, step == 22 ? 0.7 : 0.95);
  for (int step : {4, 12, 20, 28}) snare(step, 0.55);
  for (int step = 0; step < kSteps; ++step)
    hat(step, step % 2 ? 0.10 : 0.17, step % 8 == 6 ? 0.12 : 0.05);
}

struct Chord {
  int root;      // MIDI note of the bass
  int tones[4];  // the arpeggio's notes, low to high
};

// Am, Fmaj7, C, G.
const Chord kChords[4] = {
    {45, {57, 60, 64, 69}},
    {41, {57, 60, 64, 65}},
    {48, {55, 60, 64, 67}},
    {43, {55, 59, 62, 67}},
};

void TuneArpeggio(Stereo& out) {
  // Up and down over two octaves, eight sixteenths per chord.
  const int pattern[8] = {0, 1, 2, 3, 6, 3, 2, 1};  // 4.. = an octave above 0..
  for (int step = 0; step < kSteps; ++step) {
    const Chord& chord = kChords[step / 8];
    const int index = pattern[step % 8];
    const int note = chord.tones[index % 4] + 12 * (index / 4) + 12;
    const double hz = MidiHz(note);
    const double length = 0.32;
    double phase = 0;
    AddVoice(out, StepStart(step), int(length * kRate), 0.16, step % 2 ? 0.45 : -0.45, true,
             [&](double t) {
               phase += kTwoPi * hz / kRate;
               const double duty = 0.25 + 0.15 * std::exp(-t / 0.08);  // brighter at first
               return Envelope(t, length, 0.003, 0.09, 0.15, 0.06) * Pulse(phase, hz, duty, 14);
             });
  }
}

void TunePad(Stereo& out) {
  // A slow, slightly detuned chord under each half bar, one voice per side.
  for (int c = 0; c < 4; ++c) {
    const double length = 8 * StepSeconds() + 0.35;
    for (int v = 0; v < 3; ++v) {
      const double hz = MidiHz(kChords[c].tones[v]);
      for (int side = 0; side < 2; ++side) {
        const double detune = side ? 1.004 : 0.996;
        double phase = side ? 1.3 : 0.0;
        AddVoice(out, StepStart(8 * c), int(length * kRate), 0.05, side ? 0.7 : -0.7, true,
                 [&](double t) {
                   phase += kTwoPi * hz * detune / kRate;
                   return Envelope(t, length, 0.25, 1e9, 1, 0.4) * Triangle(phase, hz);
                 });
      }
    }
  }
}

void TuneBass(Stereo& out) {
  // Eighths on the root, every fourth one an octave up.
  for (int eighth = 0; eighth < kSteps / 2; ++eighth) {
    const int note = kChords[eighth / 4].root + (eighth % 4 == 3 ? 12 : 0);
    const double hz = MidiHz(note);
    const double length = 2 * StepSeconds() - 0.01;
    double phase = 0;
    Svf tone;
    AddVoice(out, StepStart(2 * eighth), int(length * kRate), 0.42, 0.0, true, [&](double t) {
      phase += kTwoPi * hz / kRate;
      const double cutoff = 350 + 1400 * std::exp(-t / 0.05);
      return Envelope(t, length, 0.004, 0.12, 0.55, 0.025) *
             tone.run(Saw(phase, hz, 30), cutoff, 0.8).low;
    });
  }
}

void TuneLead(Stereo& out) {
  struct Note {
    int step, length, midi;
  };
  const Note tune[] = {
      {0, 4, 76},  {4, 2, 72},  {6, 2, 76},   // Am: E C E
      {8, 4, 77},  {12, 2, 76}, {14, 2, 72},  // F:  F E C
      {16, 4, 79}, {20, 2, 76}, {22, 2, 79},  // C:  G E G
      {24, 6, 74}, {30, 2, 71},               // G:  D B
  };
  for (const Note& n : tune) {
    const double hz = MidiHz(n.midi);
    const double length = n.length * StepSeconds() + 0.05;
    double phase = 0;
    AddVoice(out, StepStart(n.step), int(length * kRate), 0.22, 0.1, true, [&](double t) {
      const double vibrato = 1 + 0.006 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t / 0.25);
      phase += kTwoPi * hz * vibrato / kRate;
      const double v = std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase);
      return Envelope(t, length, 0.02, 0.3, 0.7, 0.08) * v;
    });
  }
}

// A ping-pong echo around the circle of the loop: each repeat crosses to the other side.
void PingPongEcho(Stereo& s, int delay, double feedback, double mix) {
  const int n = s.frames();
  std::vector<double> el(static_cast<size_t>(n), 0.0), er(static_cast<size_t>(n), 0.0);
  double dampL = 0, dampR = 0;
  // Two turns: the second starts with the echoes that rang on past the end of the first.
  for (int turn = 0; turn < 2; ++turn) {
    for (int i = 0; i < n; ++i) {
      const size_t from = size_t((i - delay % n + n) % n);
      const double inL = s.r[from] + feedback * er[from];  // crosses over
      const double inR = s.l[from] + feedback * el[from];
      dampL += 0.35 * (inL - dampL);  // each repeat a little darker
      dampR += 0.35 * (inR - dampR);
      el[size_t(i)] = dampL;
      er[size_t(i)] = dampR;
    }
  }
  for (int i = 0; i < n; ++i) {
    s.l[size_t(i)] += mix * el[size_t(i)];
    s.r[size_t(i)] += mix * er[size_t(i)];
  }
}

Stereo TitleTune() {
  Stereo dry(kTuneFrames);
  TuneArpeggio(dry);
  TuneLead(dry);
  Stereo out(kTuneFrames);
  out.l = dry.l;
  out.r = dry.r;
  PingPongEcho(out, int(3 * StepSeconds() * kRate), 0.38, 0.45);  // the echo: arpeggio, lead
  TunePad(out);
  TuneBass(out);
  TuneDrums(out);
  Master(out, 1.1, 0.9);
  return out;
}

// ---- The engine hum: 1.196 s, looping. ----
//
// Two detuned saw drones near 55 Hz beat once per loop, a turbine whine wavers on top,
// and a low rumble throbs at 6.7 Hz. Every one of them completes a whole number of
// cycles over the loop (multiples of 22050 / 26382 Hz). The game restarts the engine at
// every frame.
//
// Only the first frame's worth of samples is heard while frames run, restarted some 15
// to 17 ms apart, so the opening is shaped for that: one smooth pulse of a low tone,
// silent at both ends, then silence until the hum fades in after 20 ms (and out again at
// the loop's end). Cut and started again anywhere from 13 to 20 ms in, it makes no click,
// and the pulses following one another at the frame rate are heard as a steady low hum
// of about 60 Hz. Frames much shorter than 13 ms (displays above about 75 Hz) cut the
// pulse short.

constexpr double kEnginePulse = 0.013;    // s: the pulse, silent at both ends
constexpr double kEngineQuiet = 0.020;    // s: silence until the hum fades in
constexpr double kEngineFadeIn = 0.040;   // s: the hum's fade-in after that
constexpr double kEnginePeak = 0.8;       // the peak Master gives the hum

// One, two and three cycles of a tone under a raised-cosine window, x from 0 to 1.
double EnginePulse(double x, double second, double third) {
  const double window = std::sin(kPi * x) * std::sin(kPi * x);
  return window * (std::sin(kTwoPi * x) + second * std::sin(2 * kTwoPi * x) +
                   third * std::sin(3 * kTwoPi * x));
}

void ShapeEngineOpening(Stereo& out) {
  const int pulse = int(kEnginePulse * kRate);
  const int quiet = int(kEngineQuiet * kRate);
  const int fade = int(kEngineFadeIn * kRate);
  // As loud at its peak as the hum is at its loudest.
  double top = 0;
  for (int i = 0; i < pulse; ++i)
    top = std::max({top, std::fabs(EnginePulse(double(i) / pulse, 0.46, 0.15)),
                    std::fabs(EnginePulse(double(i) / pulse, 0.58, 0.13))});
  const double gain = top > 0 ? kEnginePeak / top : 0;
  for (int i = 0; i < quiet + fade && i < out.frames(); ++i) {
    double l = 0, r = 0;
    if (i < pulse) {
      l = gain * EnginePulse(double(i) / pulse, 0.46, 0.15);
      r = gain * EnginePulse(double(i) / pulse, 0.58, 0.13);
    } else if (i >= quiet) {
      const double g = 0.5 - 0.5 * std::cos(kPi * (i - quiet) / fade);
      l = g * out.l[size_t(i)];
      r = g * out.r[size_t(i)];
    }
    out.l[size_t(i)] = l;
    out.r[size_t(i)] = r;
  }
  // The loop's end fades to the silence the pulse starts from, so that the hum still
  // loops without a seam while no frames restart it (the window in the background).
  FadeOut(out, kEngineFadeIn);
}

Stereo EngineHum() {
  const int n = kEngineFrames;
  const double unit = kRate / n;  // Hz of one cycle per loop
  const double drone1 = 66 * unit, drone2 = 67 * unit, whine = 1053 * unit;
  const double throb = 8 * unit, waver = 5 * unit;
  Stereo out(n);

  // The rumble: noise that repeats with the loop, low-passed around the circle twice so
  // that the filter's memory at the end flows into the start.
  Noise noise(0xe6e1e);
  std::vector<double> raw(static_cast<size_t>(n));
  for (double& v : raw) v = noise.next();
  std::vector<double> rumble(static_cast<size_t>(n));
  Svf low;
  for (int turn = 0; turn < 3; ++turn)
    for (int i = 0; i < n; ++i) rumble[size_t(i)] = low.run(raw[size_t(i)], 180, 1.0).low;

  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    // Half a cycle in, each drone sits at a zero crossing in the middle of its ramp, and
    // the two never reach their steep edges together.
    auto drone = [&](double hz) {
      return Partials(kTwoPi * hz * t + kPi, hz, 40, [&](int k) {
        const double f = k * hz;
        return 1 / std::pow(k, 1.1) / (1 + (f / 500) * (f / 500));
      });
    };
    const double d1 = drone(drone1), d2 = drone(drone2);
    // Full strength at the start, dipping by 30 % at each throb.
    const double pulse = 1 - 0.3 * (0.5 - 0.5 * std::cos(kTwoPi * throb * t));
    const double w = std::sin(kTwoPi * whine * t + 2.0 * std::sin(kTwoPi * waver * t)) * 0.05;
    const double r = rumble[size_t(i)] * 2.2 * pulse;
    out.l[size_t(i)] = pulse * (0.62 * d1 + 0.42 * d2) + r + w * 0.8;
    out.r[size_t(i)] = pulse * (0.42 * d1 + 0.62 * d2) + r + w;
  }
  Master(out, 1.0, kEnginePeak);
  ShapeEngineOpening(out);
  return out;
}

// ---- The laser shot: 0.65 s. ----
//
// Two pulse voices a fifth apart dive from about 2 kHz to 200 Hz with a fast wobble, a
// burst of hiss starts it, and two echoes trail off.

Stereo LaserShot() {
  const int n = kShotFrames;
  Stereo dry(n);
  const double length = 0.42;
  for (int voice = 0; voice < 2; ++voice) {
    const double ratio = voice ? 1.5 : 1.0;
    double phase = voice ? 0.7 : 0.0;
    AddVoice(dry, 0, int(length * kRate), voice ? 0.35 : 0.6, voice ? 0.25 : -0.15, false,
             [&](double t) {
               const double hz = ratio * (190 + 1850 * std::exp(-t / 0.085));
               phase += kTwoPi * hz / kRate;
               const double wobble = 0.75 + 0.25 * std::sin(kTwoPi * 38 * t);
               return Envelope(t, length, 0.002, 0.11, 0.0, 0.05) * wobble *
                      Pulse(phase, hz, 0.3, 24);
             });
  }
  Noise noise(0xf12e);
  Svf hiss;
  AddVoice(dry, 0, int(0.03 * kRate), 0.35, 0.0, false, [&](double t) {
    return Envelope(t, 0.03, 0.001, 0.008, 0, 0.01) * hiss.run(noise.next(), 5000, 0.8).high;
  });

  Stereo out(n);
  const int echo1 = int(0.11 * kRate), echo2 = int(0.22 * kRate);
  for (int i = 0; i < n; ++i) {
    double l = dry.l[size_t(i)], r = dry.r[size_t(i)];
    if (i >= echo1) {
      l += 0.30 * dry.r[size_t(i - echo1)];
      r += 0.30 * dry.l[size_t(i - echo1)];
    }
    if (i >= echo2) {
      l += 0.12 * dry.l[size_t(i - echo2)];
      r += 0.12 * dry.r[size_t(i - echo2)];
    }
    out.l[size_t(i)] = l;
    out.r[size_t(i)] = r;
  }
  Master(out, 1.2, 0.85);
  FadeOut(out, 0.03);
  return out;
}

// ---- The explosion: 1.5 s. ----
//
// A low thump falls from 110 Hz to 35 Hz under a roar of noise whose brightness drains
// away, with crackling debris that thins out; the two sides share most of their noise.

Stereo Explosion() {
  const int n = kCrashFrames;
  Stereo out(n);
  Noise common(0xb0a1), left(0x1ef7), right(0x7e47), debris(0xdeb2);
  Svf roarL, roarR, crackL, crackR;
  double thump = 0;
  double sparkL = 0, sparkR = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double attack = std::min(1.0, t / 0.006);
    const double c = common.next();
    const double nl = 0.8 * c + 0.45 * left.next();
    const double nr = 0.8 * c + 0.45 * right.next();
    const double cutoff = 150 + 4200 * std::exp(-t / 0.22);
    const double roarLevel = attack * std::exp(-t / 0.42);
    const double rl = roarL.run(nl, cutoff, 0.6).low * roarLevel;
    const double rr = roarR.run(nr, cutoff, 0.6).low * roarLevel;

    const double hz = 35 + 75 * std::exp(-t / 0.12);
    thump += kTwoPi * hz / kRate;
    const double boom = std::sin(thump) * attack * std::exp(-t / 0.28);

    // Debris: sparse sparks, rarer as the blast dies down, each on one side or the other.
    const double rate = 900 * std::exp(-t / 0.35);
    if (debris.next() * 0.5 + 0.5 < rate / kRate) {
      const double spark = debris.next();
      if (spark > 0)
        sparkL += spark;
      else
        sparkR -= spark;
    }
    sparkL *= 0.93;
    sparkR *= 0.93;
    const double kl = crackL.run(sparkL * (0.5 + 0.5 * debris.next()), 3000, 0.5).band;
    const double kr = crackR.run(sparkR * (0.5 + 0.5 * debris.next()), 3000, 0.5).band;

    const double crackle = 0.6 * std::exp(-t / 0.6);
    out.l[size_t(i)] = 1.2 * rl + 0.9 * boom + crackle * kl;
    out.r[size_t(i)] = 1.2 * rr + 0.9 * boom + crackle * kr;
  }
  Master(out, 1.8, 0.92);
  FadeOut(out, 0.08);
  return out;
}

// ---- The bounce: a 48 ms knock. ----
//
// A hollow body tone sliding from 210 Hz to 150 Hz, a higher ring and a soft click.

Stereo Knock() {
  const int n = kBounceFrames;
  Stereo out(n);
  Noise noise(0xb0c);
  Svf click;
  double body = 0, ring = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double attack = std::min(1.0, t / 0.0006);
    body += kTwoPi * (150 + 60 * std::exp(-t / 0.01)) / kRate;
    ring += kTwoPi * 540 / kRate;
    const double b = std::sin(body) * std::exp(-t / 0.016);
    const double r = std::sin(ring) * std::exp(-t / 0.006) * 0.45;
    const double k = t < 0.003 ? click.run(noise.next(), 1800, 0.9).low * (1 - t / 0.003) : 0.0;
    const double v = attack * (b + r + 1.5 * k);
    out.l[size_t(i)] = v * 0.95;
    out.r[size_t(i)] = v;
  }
  Master(out, 1.3, 0.85);
  FadeOut(out, 0.012);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s output-directory\n", argv[0]);
    return 2;
  }
  gen::WriteFile(argv[1], "openin.wav", gen::EncodeWave(Interleave(TitleTune())));
  gen::WriteFile(argv[1], "qbship.wav", gen::EncodeWave(Interleave(EngineHum())));
  gen::WriteFile(argv[1], "fire.wav", gen::EncodeWave(Interleave(LaserShot())));
  gen::WriteFile(argv[1], "crash.wav", gen::EncodeWave(Interleave(Explosion())));
  gen::WriteFile(argv[1], "bounce.wav", gen::EncodeWave(Interleave(Knock())));
  return 0;
}
