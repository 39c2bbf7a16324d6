#pragma once
// Messages and host contexts that the SDK's HostMessage and HostApplication cannot stand in for: a
// message without id or attribute list, and a host context that makes no messages or only such
// messages.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace orq::test {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // interfaces are released, never deleted

// The SDK's HostMessage (and its HostAttributeList) with the id and the attribute list each
// possibly missing. It lives on the test's stack, so reference counting is a no-op.
class TestMessage final : public Steinberg::Vst::IMessage {
 public:
  explicit TestMessage(std::optional<std::string> id, bool withAttributes = true)
      : withAttributes_(withAttributes) {
    message_->setMessageID(id ? id->c_str() : nullptr);
  }

  TestMessage& set(const char* name, std::int64_t value) {
    getAttributes()->setInt(name, value);
    return *this;
  }

  const char* PLUGIN_API getMessageID() override { return message_->getMessageID(); }
  void PLUGIN_API setMessageID(const char* id) override { message_->setMessageID(id); }
  Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override {
    return withAttributes_ ? message_->getAttributes() : nullptr;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  Steinberg::IPtr<Steinberg::Vst::IMessage> message_ =
      Steinberg::owned(static_cast<Steinberg::Vst::IMessage*>(new Steinberg::Vst::HostMessage()));
  bool withAttributes_;
};

// A message without an attribute list that counts its references.
class MessageWithoutAttributes final : public Steinberg::Vst::IMessage {
 public:
  Steinberg::FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
  void PLUGIN_API setMessageID(Steinberg::FIDString newId) override {
    id = newId != nullptr ? newId : "";
  }
  Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
  Steinberg::uint32 PLUGIN_API release() override { return --references; }

  std::string id;
  std::atomic<Steinberg::uint32> references{0};
};

// A host context whose messages are missing (none made) or have no attribute list.
class PoorHost final : public Steinberg::Vst::IHostApplication {
 public:
  explicit PoorHost(MessageWithoutAttributes* messageToHandOut) : message(messageToHandOut) {}

  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override {
    name[0] = 0;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID, Steinberg::TUID,
                                               void** obj) override {
    *obj = message;
    if (message == nullptr) return Steinberg::kResultFalse;
    message->addRef();
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override {
    using Steinberg::FUnknownPrivate::iidEqual;
    if (iidEqual(queried, Steinberg::Vst::IHostApplication::iid) ||
        iidEqual(queried, Steinberg::FUnknown::iid)) {
      *obj = this;
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  MessageWithoutAttributes* message;
};

#pragma GCC diagnostic pop

}  // namespace orq::test
