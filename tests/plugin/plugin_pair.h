#pragma once
// A processor and its controller connected as a host connects them: one host context for both,
// messages through host-side connection proxies, the spectrum queue either offered by the host
// (blocks handed to the controller on the test's thread) or carried by the message form, and a
// component handler that records the controller's edits.
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/controller/controller.h"
#include "plugin/controller/controller_test_support.h"
#include "host/packet_host.h"
#include "plugin/processor/hosted_processor.h"

namespace orq::qelm::test_plugin {

class PluginPair {
 public:
  // Connected, then set up and running. lastEditSerial is where the controller's edit numbering
  // continues from.
  explicit PluginPair(bool hostQueue, const Layout& layout = {}, std::uint32_t lastEditSerial = 0);
  ~PluginPair();
  PluginPair(const PluginPair&) = delete;
  PluginPair& operator=(const PluginPair&) = delete;

  HostedProcessor& processor() { return *hosted_; }
  Controller& controller() { return *controller_; }
  [[nodiscard]] bool hostQueue() const { return hostQueue_; }

  // The host restores a project: the same state to the processor's setState, then to the
  // controller's setComponentState. False when either refuses it.
  bool restore(const RawState& state);

  // The host's UI thread gets its turn: the host queue delivers its sent blocks, or the message
  // form sends its filled ones (the UI timer's messages on Windows, flush() elsewhere). On
  // Windows it waits until every packet sent so far has arrived, and fails the test if that takes
  // a minute.
  void serviceUiThread();
  // Dispatches what the UI thread has pending without waiting for packets still to come, for
  // tests whose audio thread keeps sending meanwhile.
  void pumpUiThread();
  // Every packet that went to the controller, in order.
  [[nodiscard]] const std::vector<SpectrumPacket>& packets() const;

  // The signal in blocks of `block` samples, the UI thread serviced after every call.
  Signals run(const Signals& main, Steinberg::int32 block = 256);

  ::orq::test::PacketQueueHost host;
  test_controller::RecordingHandler handler;

 private:
  bool hostQueue_;
  bool packetsLost_ = false;  // serviceUiThread gave up waiting once
  std::unique_ptr<HostedProcessor> hosted_;
  Steinberg::IPtr<Controller> controller_;

 public:
  ::orq::test::RecordingProxy toController;  // the processor's peer
  ::orq::test::RecordingProxy toProcessor;   // the controller's peer
};

}  // namespace orq::qelm::test_plugin
