#pragma once
// A processor hosted in-process as a host drives it: initialized with a host context, buses
// arranged, set up, activated and switched to processing; audio handed over in host buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parameters/parameter_table.h"
#include "plugin/processor/processor.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "support/deterministic_noise.h"

namespace orq::qelm::test_plugin {

using Signal = std::vector<float>;
using Signals = std::vector<Signal>;  // [channel][sample]

struct Layout {
  double sampleRate = 48000.0;
  Steinberg::int32 maxBlock = 256;
  Steinberg::Vst::SpeakerArrangement main = Steinberg::Vst::SpeakerArr::kStereo;
  Steinberg::Vst::SpeakerArrangement sidechain = Steinberg::Vst::SpeakerArr::kStereo;
  Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
};

class HostedProcessor {
 public:
  // Initialized with host (the ordinary test host when null); set up and running unless start is
  // false.
  explicit HostedProcessor(const Layout& layout = {}, bool start = true,
                           Steinberg::Vst::IHostApplication* host = nullptr);
  ~HostedProcessor();
  HostedProcessor(const HostedProcessor&) = delete;
  HostedProcessor& operator=(const HostedProcessor&) = delete;

  Processor* operator->() { return processor_.get(); }
  Processor& operator*() { return *processor_; }
  [[nodiscard]] const Layout& layout() const { return layout_; }
  [[nodiscard]] std::size_t channels() const;
  // The latency F of the layout's rate.
  [[nodiscard]] std::size_t frameSize() const;

  // Arrangements, set-up, activation, processing on; each step must succeed.
  void start();
  void stop();

  // One process call over samples [begin, begin + count) of main (channel pointers of every
  // channel given) and, when given, the sidechain, into the same range of out (sized by the
  // caller).
  Steinberg::tresult processRange(const Signals& main, const Signals* sidechain, Signals& out,
                                  std::size_t begin, Steinberg::int32 count,
                                  Steinberg::Vst::IParameterChanges* changes = nullptr);
  // The whole signal in blocks of `block` samples; every call must succeed.
  Signals run(const Signals& main, const Signals* sidechain = nullptr,
              Steinberg::int32 block = 256);
  // A call with no samples and no buffers, as hosts send to flush parameter changes.
  Steinberg::tresult flush(Steinberg::Vst::IParameterChanges* changes = nullptr);

  // A RawEdit message as the controller sends it; taken at the next process call.
  Steinberg::tresult edit(ParameterIndex parameter, float raw);
  // The component state through a host stream.
  Steinberg::tresult restore(const RawState& state);
  [[nodiscard]] RawState saved();

 private:
  Layout layout_;
  Steinberg::IPtr<Steinberg::Vst::IHostApplication> host_;
  Steinberg::IPtr<Processor> processor_;
  bool running_ = false;
};

using orq::test::Noise;  // deterministic white noise, uniform in [-1, 1)

Signal noise(std::size_t length, std::uint64_t seed, float scale);
Signal sine(std::size_t length, double frequency, float amplitude, double sampleRate);
Signal sum(const Signal& a, const Signal& b);

// Power of signal[begin, end) within [low, high] Hz, from averaged Hann-windowed spectra of 8192
// samples.
double bandPower(const Signal& signal, std::size_t begin, std::size_t end, double low, double high,
                 double sampleRate);
double decibels(double powerRatio);

// The host's id of a parameter, and the normalized value of a raw value (a failed mapping fails
// the calling test).
constexpr Steinberg::Vst::ParamID id(ParameterIndex p) {
  return static_cast<Steinberg::Vst::ParamID>(kParameterIdBase + to_index(p));
}
double normalized(ParameterIndex p, float raw);

}  // namespace orq::qelm::test_plugin
