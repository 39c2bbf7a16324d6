// The host's floating-point state: every call a host makes into the plug-in (set-up, activation,
// processing, state), and on Windows the editor's frames, leaves the calling thread's MXCSR
// control bits (rounding, flush-to-zero, denormals-are-zero, exception masks) as it found them,
// whatever the host set and whether the call succeeds or fails inside. The exception flags are
// sticky records of what arithmetic did, not state a host sets, and are not compared.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <vector>

#include "parameters/scripted_stream.h"
#include "parameters/state_stream.h"
#include "plugin/processor/hosted_processor.h"
#include "support/host_float_modes.h"
#include "public.sdk/source/common/memorystream.h"

#if defined(_WIN32)
#include "host/host_application.h"
#include "host/loaded_module.h"
#include "plugin/host_window.h"
#include "plugin/plugin_ids.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#endif

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

using ::orq::test::HostMode;
using ::orq::test::kExceptionFlags;
using ::orq::test::kHostModes;

class HostFloatingPointState : public ::testing::TestWithParam<HostMode> {
 protected:
  void TearDown() override { _mm_setcsr(original_); }

  // Runs `call` on this thread with the host's MXCSR set and expects the control bits unchanged
  // afterwards; returns what the call returned.
  template <typename Call>
  auto underHostMode(const char* what, Call&& call) {
    const unsigned host = GetParam().mxcsr;
    _mm_setcsr(host);
    auto result = call();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(original_);
    EXPECT_EQ(after & ~kExceptionFlags, host) << what;
    return result;
  }

  unsigned original_ = _mm_getcsr();
  Signals input{noise(256, 5, 0.3f), noise(256, 6, 0.3f)};
  Signals output{Signal(256), Signal(256)};
};

bool finite(const Signals& signals) {
  for (const Signal& channel : signals) {
    for (float v : channel) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

TEST_P(HostFloatingPointState, LifecycleAndProcessingLeaveItAsFound) {
  HostedProcessor hosted({}, false);
  SpeakerArrangement stereo[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  EXPECT_EQ(underHostMode("setBusArrangements",
                          [&] { return hosted->setBusArrangements(stereo, 2, stereo, 1); }),
            kResultOk);
  EXPECT_EQ(underHostMode("setupProcessing", [&] { return hosted->setupProcessing(setup); }),
            kResultOk);
  EXPECT_EQ(underHostMode("setActive(true)", [&] { return hosted->setActive(true); }), kResultOk);
  EXPECT_EQ(underHostMode("setProcessing", [&] { return hosted->setProcessing(true); }), kResultOk);
  for (int block = 0; block < 12; ++block) {
    EXPECT_EQ(underHostMode("process",
                            [&] { return hosted.processRange(input, nullptr, output, 0, 256); }),
              kResultOk);
  }
  EXPECT_TRUE(finite(output));
  // A quality change prepares the engine again inside process.
  ASSERT_EQ(hosted.edit(ParameterIndex::Resolution, 2.0f), kResultOk);
  EXPECT_EQ(underHostMode("process with a quality change",
                          [&] { return hosted.processRange(input, nullptr, output, 0, 256); }),
            kResultOk);
  // Subnormal and huge input.
  Signals extreme{Signal(256, std::numeric_limits<float>::denorm_min()),
                  Signal(256, std::numeric_limits<float>::max())};
  EXPECT_EQ(underHostMode("process with extreme input",
                          [&] { return hosted.processRange(extreme, nullptr, output, 0, 256); }),
            kResultOk);
  EXPECT_TRUE(finite(output));

  MemoryStream saved;
  EXPECT_EQ(underHostMode("getState", [&] { return hosted->getState(&saved); }), kResultOk);
  saved.seek(0, IBStream::kIBSeekSet, nullptr);
  EXPECT_EQ(underHostMode("setState", [&] { return hosted->setState(&saved); }), kResultOk);
  EXPECT_EQ(underHostMode("setProcessing(false)", [&] { return hosted->setProcessing(false); }),
            kResultOk);
  EXPECT_EQ(underHostMode("setActive(false)", [&] { return hosted->setActive(false); }), kResultOk);
}

TEST_P(HostFloatingPointState, FailuresInsideLeaveItAsFound) {
  HostedProcessor hosted;  // set up, active and processing
  ASSERT_EQ(hosted.processRange(input, nullptr, output, 0, 256), kResultOk);

  // A block the processor refuses: more channels than the bus has.
  Signals mono{input[0]};
  EXPECT_EQ(underHostMode("process refused",
                          [&] { return hosted.processRange(mono, nullptr, output, 0, 256); }),
            kResultFalse);
  // A state that ends early, and a stream that stops taking bytes.
  MemoryStream good;
  ASSERT_TRUE(encode_state(&good, factory_raw_state()));
  int64 size = 0;
  good.seek(0, IBStream::kIBSeekEnd, &size);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  good.seek(0, IBStream::kIBSeekSet, nullptr);
  good.read(bytes.data(), static_cast<int32>(size), nullptr);
  bytes.resize(bytes.size() / 2);
  orq::qelm::test::ScriptedStream truncated(bytes);
  EXPECT_EQ(underHostMode("setState refused", [&] { return hosted->setState(&truncated); }),
            kResultFalse);
  orq::qelm::test::ScriptedStream full;
  full.fail_after = 20;
  EXPECT_EQ(underHostMode("getState failed", [&] { return hosted->getState(&full); }),
            kResultFalse);

  // A set-up the processor cannot run, and what the host tries after it: the last accepted set-up
  // stays in force, so activation and processing go on with it.
  EXPECT_EQ(underHostMode("setActive(false)", [&] { return hosted->setActive(false); }), kResultOk);
  ProcessSetup unsupported{kRealtime, kSample32, 256, 192000.0};
  EXPECT_EQ(underHostMode("setupProcessing refused",
                          [&] { return hosted->setupProcessing(unsupported); }),
            kResultFalse);
  EXPECT_EQ(underHostMode("setActive after a refused set-up",
                          [&] { return hosted->setActive(true); }),
            kResultOk);
  EXPECT_EQ(underHostMode("process after a refused set-up",
                          [&] { return hosted.processRange(input, nullptr, output, 0, 256); }),
            kResultOk);
  ProcessData negative;
  negative.numSamples = -1;
  negative.symbolicSampleSize = kSample32;
  EXPECT_EQ(underHostMode("process refused", [&] { return hosted->process(negative); }),
            kResultFalse);
}

INSTANTIATE_TEST_SUITE_P(HostModes, HostFloatingPointState, ::testing::ValuesIn(kHostModes),
                         [](const auto& mode) { return std::string(mode.param.name); });

#if defined(_WIN32)
std::filesystem::path pluginBundle() {
  return (orq::test::executableDirectory() / ORQ_PLUGIN_BUNDLE).lexically_normal();
}

// The editor's frames run inside the host's message dispatch on its UI thread: the thread's MXCSR
// is the host's before and after every message, including a second attach the view refuses.
TEST(EditorFloatingPointState, FramesLeaveTheUiThreadAsFound) {
  orq::test::LoadedModule module{pluginBundle()};
  ASSERT_TRUE(module.ok()) << module.error();
  IPtr<IPluginFactory> factory = module.factory();
  auto controller = orq::test::createInstance<IEditController>(*factory, kControllerUID);
  ASSERT_TRUE(controller);
  IPtr<IHostApplication> host = orq::test::makeHostApplication();
  ASSERT_EQ(controller->initialize(host), kResultOk);
  const unsigned original = _mm_getcsr();
  {
    IPtr<IPlugView> view = owned(controller->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    HostWindow window;
    for (const HostMode& mode : kHostModes) {
      SCOPED_TRACE(mode.name);
      _mm_setcsr(mode.mxcsr);
      EXPECT_EQ(view->attached(window.handle(), kPlatformTypeHWND), kResultOk);
      EXPECT_EQ(_mm_getcsr() & ~kExceptionFlags, mode.mxcsr) << "attached";
      EXPECT_EQ(view->attached(window.handle(), kPlatformTypeHWND), kResultFalse);
      EXPECT_EQ(_mm_getcsr() & ~kExceptionFlags, mode.mxcsr) << "attached again";
      ViewRect larger{0, 0, 1500, 921};
      EXPECT_EQ(view->onSize(&larger), kResultOk);
      int messages = 0;
      const ULONGLONG end = GetTickCount64() + 150;
      while (GetTickCount64() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
          ++messages;
          EXPECT_EQ(_mm_getcsr() & ~kExceptionFlags, mode.mxcsr) << "message " << message.message;
        }
        Sleep(1);
      }
      EXPECT_GT(messages, 0);
      EXPECT_EQ(view->removed(), kResultOk);
      EXPECT_EQ(_mm_getcsr() & ~kExceptionFlags, mode.mxcsr) << "removed";
    }
  }
  _mm_setcsr(original);
  EXPECT_EQ(controller->terminate(), kResultOk);
  controller = nullptr;
  factory = nullptr;
  EXPECT_TRUE(module.close());
}
#endif

}  // namespace
}  // namespace orq::qelm::test_plugin
