#pragma once
// Host-side objects that sit between a processor and its controller as a real host's do, where the
// test watches what passes: a host context (the SDK's HostApplication for messages) that may offer
// a data-exchange queue over a fixed pool of blocks, counts the queue calls and hands the sent
// blocks to the controller on the test's (UI) thread; and a connection proxy that records the
// messages it forwards. The SDK's ConnectionProxy drops messages from other threads and records
// nothing, so the proxy here stays our own. They live on the test's stack, so reference counting is
// a no-op.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "plugin/spectrum_packet.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace orq::test {
namespace packets {
using qelm::SpectrumPacket;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // interfaces are released, never deleted

class PacketQueueHost final : public Steinberg::Vst::IHostApplication,
                              public Steinberg::Vst::IDataExchangeHandler {
 public:
  static constexpr Steinberg::Vst::DataExchangeQueueID kQueue = 11;
  static constexpr Steinberg::Vst::DataExchangeBlockID kFirstBlockID = 500;

  explicit PacketQueueHost(bool offerQueue) : offersQueue_(offerQueue) {}

  // Told of the queue and given the blocks, as a host tells the processor's controller.
  Steinberg::Vst::IDataExchangeReceiver* receiver = nullptr;

  int opened = 0;
  int closed = 0;
  Steinberg::uint32 openedBlockSize = 0;
  Steinberg::uint32 openedBlockCount = 0;
  Steinberg::Vst::DataExchangeUserContextID openedContext = 0;
  bool backgroundAsked = true;  // the receiver's answer in queueOpened
  // Every block handed to the receiver, as a packet, in order.
  std::vector<SpectrumPacket> delivered;

  // The UI thread's turn: blocks sent since the last call go to the receiver, then are free.
  void deliver() {
    for (std::size_t index : sentOrder_) {
      Steinberg::Vst::DataExchangeBlock block{memory_[index].data(), blockSize_,
                                             kFirstBlockID + static_cast<Steinberg::uint32>(index)};
      SpectrumPacket packet;
      std::memcpy(&packet, block.data, std::min<std::size_t>(sizeof packet, blockSize_));
      delivered.push_back(packet);
      if (receiver != nullptr) receiver->onDataExchangeBlocksReceived(openedContext, 1, &block, 0);
      state_[index] = Block::Free;
    }
    sentOrder_.clear();
  }

  // IHostApplication: messages come from the ordinary test host.
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override {
    return messages_->getName(name);
  }
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                               void** obj) override {
    return messages_->createInstance(cid, iid, obj);
  }

  // IDataExchangeHandler
  Steinberg::tresult PLUGIN_API openQueue(Steinberg::Vst::IAudioProcessor*,
                                          Steinberg::uint32 blockSize, Steinberg::uint32 numBlocks,
                                          Steinberg::uint32,
                                          Steinberg::Vst::DataExchangeUserContextID context,
                                          Steinberg::Vst::DataExchangeQueueID* outID) override {
    ++opened;
    openedBlockSize = blockSize;
    openedBlockCount = numBlocks;
    openedContext = context;
    if (outID == nullptr || blockSize == 0 || numBlocks == 0) return Steinberg::kInvalidArgument;
    blockSize_ = blockSize;
    memory_.assign(numBlocks, std::vector<std::byte>(blockSize));
    state_.assign(numBlocks, Block::Free);
    sentOrder_.clear();
    sentOrder_.reserve(numBlocks);  // freeBlock runs on the audio thread: no allocation there
    open_ = true;
    *outID = kQueue;
    if (receiver != nullptr) {
      Steinberg::TBool background = 1;
      receiver->queueOpened(context, blockSize, background);
      backgroundAsked = background != 0;
    }
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API closeQueue(Steinberg::Vst::DataExchangeQueueID id) override {
    if (!open_ || id != kQueue) return Steinberg::kInvalidArgument;
    deliver();
    ++closed;
    open_ = false;
    if (receiver != nullptr) receiver->queueClosed(openedContext);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API lockBlock(Steinberg::Vst::DataExchangeQueueID id,
                                          Steinberg::Vst::DataExchangeBlock* block) override {
    if (!open_ || id != kQueue || block == nullptr) return Steinberg::kInvalidArgument;
    for (std::size_t index = 0; index < state_.size(); ++index) {
      if (state_[index] == Block::Free) {
        state_[index] = Block::Locked;
        *block = {memory_[index].data(), blockSize_,
                  kFirstBlockID + static_cast<Steinberg::uint32>(index)};
        return Steinberg::kResultOk;
      }
    }
    return Steinberg::kOutOfMemory;
  }
  Steinberg::tresult PLUGIN_API freeBlock(Steinberg::Vst::DataExchangeQueueID id,
                                          Steinberg::Vst::DataExchangeBlockID blockID,
                                          Steinberg::TBool send) override {
    const std::size_t index = blockID - kFirstBlockID;
    if (!open_ || id != kQueue || index >= state_.size() || state_[index] != Block::Locked) {
      return Steinberg::kInvalidArgument;
    }
    if (send != 0) {
      state_[index] = Block::Sent;
      sentOrder_.push_back(index);
    } else {
      state_[index] = Block::Free;
      ++discarded;
    }
    return Steinberg::kResultOk;
  }
  int discarded = 0;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    using namespace Steinberg;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, Vst::IHostApplication::iid)) {
      *obj = static_cast<Vst::IHostApplication*>(this);
      return kResultOk;
    }
    if (offersQueue_ && FUnknownPrivate::iidEqual(iid, Vst::IDataExchangeHandler::iid)) {
      *obj = static_cast<Vst::IDataExchangeHandler*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  enum class Block { Free, Locked, Sent };
  bool offersQueue_;
  bool open_ = false;
  Steinberg::uint32 blockSize_ = 0;
  std::vector<std::vector<std::byte>> memory_;
  std::vector<Block> state_;
  std::vector<std::size_t> sentOrder_;
  Steinberg::IPtr<Steinberg::Vst::IHostApplication> messages_ = ::orq::test::makeHostApplication();
};

// The host's stand-in for one side of a connection: what one component sends reaches the other
// through it. It counts the messages by id and keeps the packets of the data-exchange message form.
class RecordingProxy final : public Steinberg::Vst::IConnectionPoint {
 public:
  explicit RecordingProxy(Steinberg::Vst::IConnectionPoint* destination)
      : destination_(destination) {}

  std::vector<std::string> ids;
  std::vector<SpectrumPacket> packets;  // from "DataExchange" messages

  [[nodiscard]] std::size_t count(const std::string& id) const {
    std::size_t n = 0;
    for (const auto& seen : ids) n += seen == id ? 1u : 0u;
    return n;
  }

  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override {
    if (message == nullptr) return Steinberg::kInvalidArgument;
    const char* id = message->getMessageID();
    ids.emplace_back(id != nullptr ? id : "");
    Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
    if (ids.back() == "DataExchange" && attributes != nullptr) {
      const void* data = nullptr;
      Steinberg::uint32 size = 0;
      if (attributes->getBinary("Data", data, size) == Steinberg::kResultOk &&
          data != nullptr && size >= sizeof(SpectrumPacket)) {
        SpectrumPacket packet;
        std::memcpy(&packet, data, sizeof packet);
        packets.push_back(packet);
      }
    }
    return destination_->notify(message);
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  Steinberg::Vst::IConnectionPoint* destination_;
};

}  // namespace packets

#pragma GCC diagnostic pop

using packets::PacketQueueHost;
using packets::RecordingProxy;

}  // namespace orq::test
