/*
 * Connects a processor and a controller through two recording proxies and drives them the way a
 * host would. Construction connects both directions and starts processing, and destruction undoes
 * that before the processor is released. Audio goes in through run(), which gives the UI thread a
 * turn after each accepted block so that spectrum packets reach the controller while the signal is
 * still being processed. hostQueue_ decides both how packets are moved and which record of them
 * packets() returns.
 */
#include "plugin/plugin_pair.h"

#include <gtest/gtest.h>

#include <chrono>

#include "host/manual_timers.h"
#include "parameters/state_stream.h"
#include "public.sdk/source/common/memorystream.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace orq::qelm::test_plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The proxies take raw pointers to both objects, which works because the header declares hosted_
// and controller_ ahead of them and members are initialised in declaration order.
PluginPair::PluginPair(bool hostQueue, const Layout& layout, std::uint32_t lastEditSerial)
    : host(hostQueue),
      hostQueue_(hostQueue),
      hosted_(std::make_unique<HostedProcessor>(layout, false, &host)),
      controller_(owned(new Controller(lastEditSerial))),
      toController(static_cast<IConnectionPoint*>(controller_.get())),
      toProcessor(static_cast<IConnectionPoint*>(&**hosted_)) {
  orq::test::installManualTimers();
  EXPECT_EQ(controller_->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
  EXPECT_EQ(controller_->setComponentHandler(&handler), kResultOk);
  host.receiver = controller_.get();
  EXPECT_EQ(processor()->connect(&toController), kResultOk);
  EXPECT_EQ(controller_->connect(&toProcessor), kResultOk);
  processor().start();
}

// The explicit reset releases the processor while host, controller and proxies still exist; left
// to member order, the proxies and controller would go first.
PluginPair::~PluginPair() {
  processor().stop();
  EXPECT_EQ(processor()->disconnect(&toController), kResultOk);
  EXPECT_EQ(controller_->disconnect(&toProcessor), kResultOk);
  EXPECT_EQ(controller_->terminate(), kResultOk);
  host.receiver = nullptr;
  hosted_.reset();
}

// A refusal by the processor returns before the controller is touched.
bool PluginPair::restore(const RawState& state) {
  if (processor().restore(state) != kResultOk) return false;
  MemoryStream stream;
  if (!encode_state(&stream, state)) return false;
  // Encoding leaves the position at the end, so without the rewind the controller would read
  // nothing.
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  return controller_->setComponentState(&stream) == kResultOk;
}

void PluginPair::serviceUiThread() {
  if (hostQueue_) {
    host.deliver();
    return;
  }
#if defined(_WIN32)
  // The handler's thread timer sends the filled blocks when this thread dispatches its messages.
  // The bound is only there to turn a lost packet into a clear failure: on a loaded machine the
  // timer may be late by far more than its period.
  const auto bound = std::chrono::seconds(60);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!packetsLost_ && toController.packets.size() < processor()->spectrumSequence()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the UI thread received " << toController.packets.size() << " of the "
                    << processor()->spectrumSequence() << " spectrum packets sent within "
                    << bound.count() << " s";
      packetsLost_ = true;  // failed once: later turns do not wait again
      return;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until a message arrives or 5 ms pass, so the packet count and deadline are rechecked
    // without spinning.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
#else
  orq::test::fireManualTimers();
#endif
}

void PluginPair::pumpUiThread() {
  if (hostQueue_) {
    host.deliver();
    return;
  }
#if defined(_WIN32)
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
#else
  orq::test::fireManualTimers();
#endif
}

const std::vector<SpectrumPacket>& PluginPair::packets() const {
  return hostQueue_ ? host.delivered : toController.packets;
}

// With 600 samples and blocks of 256 the counts are 256, 256 and 88. `block` must be positive, or
// t would not advance. After a failed call the rest of the output stays zero.
Signals PluginPair::run(const Signals& main, int32 block) {
  const std::size_t length = main.empty() ? 0 : main[0].size();
  Signals out(processor().channels(), Signal(length, 0.0f));
  for (std::size_t t = 0; t < length; t += static_cast<std::size_t>(block)) {
    const auto count = static_cast<int32>(std::min(static_cast<std::size_t>(block), length - t));
    const tresult result = processor().processRange(main, nullptr, out, t, count);
    EXPECT_EQ(result, kResultOk) << "block at " << t;
    if (result != kResultOk) break;
    serviceUiThread();
  }
  return out;
}

}  // namespace orq::qelm::test_plugin
