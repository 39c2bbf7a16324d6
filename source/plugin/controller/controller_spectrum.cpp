// The spectrum stream and the processor's messages: the stream switch, the data-exchange queue
// and its blocks, packet acceptance, the editor's snapshot and the "RawSnapshot" message.
// Everything here runs on the host's UI thread; blocks offered on a background thread are refused.
#include <cstring>

#include "plugin/controller/controller.h"
#include "plugin/controller_messages.h"
#include "plugin/plugin_messages.h"

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// More blocks than a host could sensibly deliver at once is taken as a broken call.
constexpr uint32 kMostBlocksPerDelivery = 64;

}  // namespace

void Controller::spectrumEnabled(bool enabled) {
  try {
    const IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(messages::kSpectrumEnable);
    if (IAttributeList* attributes = message->getAttributes()) {
      attributes->setInt(messages::kEnabled, enabled ? 1 : 0);
    }
    sendMessage(message);
  } catch (...) {  // a failed switch is silent
  }
}

void PLUGIN_API Controller::queueOpened(DataExchangeUserContextID id, uint32 blockSize,
                                        TBool& dispatchOnBackgroundThread) {
  dispatchOnBackgroundThread = false;
  queueReady = id == kSpectrumQueueContext && blockSize >= sizeof(SpectrumPacket);
}

void PLUGIN_API Controller::queueClosed(DataExchangeUserContextID id) {
  if (id != kSpectrumQueueContext) return;
  queueReady = false;
  const std::lock_guard lock(snapshotMutex);
  snapshotValid = false;
}

void PLUGIN_API Controller::onDataExchangeBlocksReceived(DataExchangeUserContextID id,
                                                         uint32 numBlocks,
                                                         DataExchangeBlock* blocks,
                                                         TBool onBackgroundThread) {
  if (numBlocks < 1 || numBlocks > kMostBlocksPerDelivery || blocks == nullptr ||
      onBackgroundThread != 0 || id != kSpectrumQueueContext || !queueReady) {
    return;
  }
  SpectrumPacket packet;
  for (uint32 i = 0; i < numBlocks; ++i) {
    const DataExchangeBlock& block = blocks[i];
    if (block.data == nullptr || block.size < sizeof(SpectrumPacket)) continue;
    std::memcpy(&packet, block.data, sizeof packet);
    receivePacket(packet);
  }
}

bool Controller::receivePacket(const SpectrumPacket& packet) {
  if (!valid_spectrum_packet(packet)) return false;
  if ((packet.flags & kPacketHasRawState) != 0) {
    if (!model.replaceRaw(followProcessor(packet))) return false;
    // Following the processor is not an edit: the host is not told.
    synchronizeSdk();
  }
  if ((packet.flags & (kPacketHasPoints | kPacketHasPeak)) != 0) {
    const std::lock_guard lock(snapshotMutex);
    snapshot = packet;
    snapshotValid = true;
  }
  return true;
}

RawState Controller::followProcessor(const SpectrumPacket& packet) const {
  RawState values = packet.rawState;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    // Serials wrap: an edit is newer than the packet when the difference is negative. 0 is no
    // serial: no edit of this parameter in flight, or no edit taken by the processor yet.
    const std::uint32_t sent = sentEditSerial[i];
    const bool editNotTaken =
        sent != 0 &&
        (packet.editsTaken == 0 || static_cast<std::int32_t>(packet.editsTaken - sent) < 0);
    if (editNotTaken || openGestures[i] > 0) values[i] = model.getRaw(i);
  }
  return values;
}

bool Controller::readSpectrumSnapshot(SpectrumPacket& out) const {
  const std::lock_guard lock(snapshotMutex);
  if (snapshotValid) out = snapshot;
  return snapshotValid;
}

tresult PLUGIN_API Controller::notify(IMessage* message) {
  if (message == nullptr) return kInvalidArgument;
  // Every handler below reads the id as a string: a message without one is nobody's.
  const char* id = message->getMessageID();
  if (id == nullptr) return kResultFalse;
  if (dataExchangeReceiver.onMessage(message)) return kResultOk;
  if (std::strcmp(id, messages::kRawSnapshot) == 0) {
    return receiveRawSnapshot(*message);
  }
  // The SDK base reads the attribute list of its text message without testing it.
  if (message->getAttributes() == nullptr) return kResultFalse;
  return EditController::notify(message);
}

tresult Controller::receiveRawSnapshot(IMessage& message) {
  IAttributeList* attributes = message.getAttributes();
  if (attributes == nullptr) return kInvalidArgument;
  const void* data = nullptr;
  uint32 size = 0;
  RawState values{};
  if (attributes->getBinary(messages::kRawValues, data, size) != kResultOk || data == nullptr ||
      size != sizeof values) {
    return kInvalidArgument;
  }
  std::memcpy(values.data(), data, sizeof values);  // little-endian floats, as in memory
  if (!model.replaceRaw(values)) return kInvalidArgument;
  synchronizeSdk();
  return kResultOk;
}

}  // namespace orq::qelm
