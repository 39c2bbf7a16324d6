#pragma once
// Host-side doubles and a fixture for the controller tests: a component handler and a processor
// connection point that record what the controller sends, host contexts that fail to make messages
// or make them without attribute lists, and an initialized, connected controller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "plugin/controller/controller.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace orq::qelm::test_controller {

using namespace Steinberg;
using namespace Steinberg::Vst;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // interfaces are released, never deleted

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

// A message without an attribute list that counts its references.
class MessageWithoutAttributes final : public IMessage {
 public:
  FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
  void PLUGIN_API setMessageID(FIDString newId) override { id = newId != nullptr ? newId : ""; }
  IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++references; }
  uint32 PLUGIN_API release() override { return --references; }

  std::string id;
  std::atomic<uint32> references{0};
};

// A host context whose messages are missing (none made) or have no attribute list.
class PoorHost final : public IHostApplication {
 public:
  explicit PoorHost(MessageWithoutAttributes* messageToHandOut) : message(messageToHandOut) {}

  tresult PLUGIN_API getName(String128 name) override {
    name[0] = 0;
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
    *obj = message;
    if (message == nullptr) return kResultFalse;
    message->addRef();
    return kResultOk;
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
    if (FUnknownPrivate::iidEqual(queried, IHostApplication::iid) ||
        FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

 private:
  MessageWithoutAttributes* message;
};

#pragma GCC diagnostic pop

// An initialized controller connected to a recording processor; no component handler until a test
// sets one.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(controller->initialize(host), kResultOk);
    ASSERT_EQ(controller->connect(&processor), kResultOk);
  }

  void useHandler() { ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk); }

  // The normalized value of the SDK parameter object of an index.
  double sdkValue(std::size_t index) {
    Parameter* parameter = controller->getParameterObject(kParameterIdBase +
                                                          static_cast<ParamID>(index));
    return parameter != nullptr ? parameter->getNormalized() : -1.0;
  }

  // Every SDK parameter object shows what the model holds.
  void expectSdkMirrorsModel() {
    for (std::size_t index = 0; index < kParameterCount; ++index) {
      EXPECT_EQ(sdkValue(index), controller->getNormalized(index)) << "index " << index;
    }
  }

  IPtr<IHostApplication> host = test::makeHostApplication();
  RecordingProcessor processor;
  RecordingHandler handler;
  IPtr<Controller> controller = owned(new Controller());  // last: gone before its peers
};

}  // namespace orq::qelm::test_controller
