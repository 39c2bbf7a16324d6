#pragma once
// The host's recording stand-ins: a component handler and a processor connection point that keep
// what a controller sends them. They live on the test's stack, so reference counting is a no-op.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace orq::test {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // interfaces are released, never deleted

namespace recording {
using namespace Steinberg;
using namespace Steinberg::Vst;

class RecordingHandler final : public IComponentHandler {
 public:
  struct Call {
    std::string what;  // "begin", "perform" or "end"
    ParamID id;
    ParamValue value;
  };
  std::vector<Call> calls;
  tresult answer = kResultOk;

  tresult PLUGIN_API beginEdit(ParamID id) override {
    calls.push_back({"begin", id, 0.0});
    return answer;
  }
  tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
    calls.push_back({"perform", id, value});
    return answer;
  }
  tresult PLUGIN_API endEdit(ParamID id) override {
    calls.push_back({"end", id, 0.0});
    return answer;
  }
  tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

  // No edit outside a begin/end pair of its parameter, no end without a begin, nothing left open.
  [[nodiscard]] bool editsBalanced() const {
    std::set<ParamID> open;
    for (const Call& call : calls) {
      if (call.what == "begin" && !open.insert(call.id).second) return false;
      if (call.what == "perform" && !open.contains(call.id)) return false;
      if (call.what == "end" && open.erase(call.id) != 1) return false;
    }
    return open.empty();
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
    if (FUnknownPrivate::iidEqual(queried, IComponentHandler::iid) ||
        FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
};

// The processor's end of the connection: records every message with the attributes the
// controller's messages carry.
class RecordingProcessor final : public IConnectionPoint {
 public:
  struct Message {
    std::string id;
    bool hasAttributes = false;
    std::optional<std::int64_t> index;
    std::optional<std::int64_t> rawBits;
    std::optional<std::int64_t> enabled;
    std::optional<std::int64_t> serial;
  };
  std::vector<Message> received;
  tresult answer = kResultOk;

  std::vector<Message> withId(const std::string& id) const {
    std::vector<Message> matching;
    for (const auto& message : received) {
      if (message.id == id) matching.push_back(message);
    }
    return matching;
  }

  tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
  tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
  tresult PLUGIN_API notify(IMessage* message) override {
    Message copy;
    copy.id = message->getMessageID() != nullptr ? message->getMessageID() : "";
    if (IAttributeList* attributes = message->getAttributes()) {
      copy.hasAttributes = true;
      int64 value = 0;
      if (attributes->getInt("index", value) == kResultOk) copy.index = value;
      if (attributes->getInt("rawBits", value) == kResultOk) copy.rawBits = value;
      if (attributes->getInt("enabled", value) == kResultOk) copy.enabled = value;
      if (attributes->getInt("serial", value) == kResultOk) copy.serial = value;
    }
    received.push_back(copy);
    return answer;
  }
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
};

}  // namespace recording

#pragma GCC diagnostic pop

using recording::RecordingHandler;
using recording::RecordingProcessor;

}  // namespace orq::test
