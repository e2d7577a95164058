// Mixing cost of the sound device: OpenAL Soft's loopback device renders one second of
// 44.1 kHz stereo, once with nothing playing and once with 32 positional copies of the
// game's sounds playing (eight ships with four sounds each), side by side in one run.
// The difference, per second of sound, is the share of a core that mixing takes; the goal
// is under 1 %.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dsound/audio_device.h"
#include "platform/dsound/dsound.h"
#include "platform/win/resource.h"
#include "sound/sound.h"
#include "tests/fakes/fake_dsound.h"

namespace {

constexpr int kOutputRate = 44100;
constexpr int kChunk = 1024;  // frames per render, as an output device would ask
constexpr int kCopies = 32;
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x1000));

class Mixer {
 public:
  explicit Mixer(int copies) {
    platform::UseLoopbackSoundDeviceForTest(true, kOutputRate);
    if (FAILED(DirectSoundCreate(nullptr, &device_, nullptr))) return;
    device_->SetCooperativeLevel(kWindow, DSSCL_NORMAL);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    device_->CreateSoundBuffer(&desc, &primary_, nullptr);
    primary_->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener_));
    listener_->SetPosition(0, 0, -1, DS3D_DEFERRED);
    listener_->SetDopplerFactor(9.9f, DS3D_DEFERRED);
    listener_->SetRolloffFactor(0.25f, DS3D_DEFERRED);
    listener_->CommitDeferredSettings();

    const char* names[4] = {"QBSHIP", "FIRE", "CRASH", "BOUNCE"};
    for (const char* name : names) {
      const WAVEFORMATEX* format = nullptr;
      const BYTE* data = nullptr;
      DWORD size = 0;
      if (!fake::ProgramWave(name, &format, &data, &size)) continue;
      DSBUFFERDESC d = {};
      d.dwSize = sizeof d;
      d.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_GETCURRENTPOSITION2;
      d.dwBufferBytes = size;
      d.lpwfxFormat = format;
      IDirectSoundBuffer* b = nullptr;
      if (FAILED(device_->CreateSoundBuffer(&d, &b, nullptr))) continue;
      FillSoundBuffer(b, data, size);
      sounds_.push_back(b);
    }
    for (int i = 0; i < copies && !sounds_.empty(); ++i) {
      IDirectSoundBuffer* copy = nullptr;
      if (FAILED(device_->DuplicateSoundBuffer(sounds_[size_t(i) % sounds_.size()], &copy)))
        continue;
      IDirectSound3DBuffer* where = nullptr;
      copy->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&where));
      // Spread over the playfield, in its units.
      where->SetPosition(float(i % 8) * 2.5f - 9, float(i / 8) * 4 - 6, 0, DS3D_DEFERRED);
      copy->Play(0, 0, DSBPLAY_LOOPING);  // looping, so all of them play all the time
      copies_.push_back(copy);
      controls_.push_back(where);
    }
    listener_->CommitDeferredSettings();
  }
  ~Mixer() {
    for (auto* c : controls_) c->Release();
    for (auto* c : copies_) c->Release();
    for (auto* s : sounds_) s->Release();
    if (listener_) listener_->Release();
    if (primary_) primary_->Release();
    if (device_) device_->Release();
    platform::UseLoopbackSoundDeviceForTest(false);
  }
  bool ok() const { return device_ && listener_; }
  int playing() const { return int(copies_.size()); }
  void RenderOneSecond() {
    for (int done = 0; done < kOutputRate; done += kChunk)
      platform::RenderSoundForTest(out_.data(), kChunk);
    benchmark::DoNotOptimize(out_.data());
  }

 private:
  IDirectSound* device_ = nullptr;
  IDirectSoundBuffer* primary_ = nullptr;
  IDirectSound3DListener* listener_ = nullptr;
  std::vector<IDirectSoundBuffer*> sounds_, copies_;
  std::vector<IDirectSound3DBuffer*> controls_;
  std::vector<float> out_ = std::vector<float>(2 * kChunk);
};

void BM_MixOneSecond(benchmark::State& state) {
  Mixer mixer(int(state.range(0)));
  if (!mixer.ok() || mixer.playing() != state.range(0)) {
    state.SkipWithError("the loopback sound device could not be set up");
    return;
  }
  for (auto _ : state) mixer.RenderOneSecond();
  state.counters["copies"] = mixer.playing();
}
BENCHMARK(BM_MixOneSecond)->Arg(0)->Arg(kCopies)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's CPU time per iteration (one second of sound) by its number of copies.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto copies = r.counters.find("copies");
      if (r.error_occurred || r.iterations == 0 || copies == r.counters.end()) continue;
      cpuSeconds[int(copies->second.value)] = r.GetAdjustedCPUTime() / 1e3;  // in ms
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<int, double> cpuSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const auto idle = collector.cpuSeconds.find(0);
  const auto busy = collector.cpuSeconds.find(kCopies);
  if (idle == collector.cpuSeconds.end() || busy == collector.cpuSeconds.end()) {
    std::printf("sound mixing: not measured\n");
    return 0;
  }
  // CPU seconds spent per second of sound, beyond what an idle device costs.
  const double share = (busy->second - idle->second) * 100.0;
  std::printf(
      "sound mixing: idle device %.3f ms, %d positional copies %.3f ms per second of sound; "
      "the copies cost %.3f %% of a core (goal: under 1 %%): %s\n",
      idle->second * 1e3, kCopies, busy->second * 1e3, share,
      share < 1.0 ? "goal met" : "goal NOT met");
  return 0;
}
