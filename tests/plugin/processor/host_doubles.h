#pragma once
// Host-side objects a test hands to the processor: parameter change queues and messages. They
// live on the test's stack, so reference counting is a no-op.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace orq::qelm::test_plugin {

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class ParameterQueue final : public Steinberg::Vst::IParamValueQueue {
 public:
  using Point = std::pair<Steinberg::int32, double>;  // sample offset, normalized value

  ParameterQueue(Steinberg::Vst::ParamID id, std::vector<Point> points, bool readable = true)
      : id_(id), points_(std::move(points)), readable_(readable) {}

  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
  Steinberg::int32 PLUGIN_API getPointCount() override {
    return static_cast<Steinberg::int32>(points_.size());
  }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                         Steinberg::Vst::ParamValue& value) override {
    if (!readable_ || index < 0 || index >= getPointCount()) return Steinberg::kResultFalse;
    offset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                         Steinberg::int32&) override {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  Steinberg::Vst::ParamID id_;
  std::vector<Point> points_;
  bool readable_;
};

class ParameterChanges final : public Steinberg::Vst::IParameterChanges {
 public:
  // Reserve before handing the changes to process(): queues must not move afterwards.
  explicit ParameterChanges(std::vector<ParameterQueue> queues) : queues_(std::move(queues)) {}

  Steinberg::int32 PLUGIN_API getParameterCount() override {
    return static_cast<Steinberg::int32>(queues_.size());
  }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return &queues_[static_cast<std::size_t>(index)];
  }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                Steinberg::int32&) override {
    return nullptr;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  std::vector<ParameterQueue> queues_;
};

// A message whose id and attribute list may each be missing.
class TestMessage final : public Steinberg::Vst::IMessage {
 public:
  explicit TestMessage(std::optional<std::string> id, bool withAttributes = true)
      : id_(std::move(id)) {
    if (withAttributes) attributes_ = Steinberg::Vst::HostAttributeList::make();
  }

  TestMessage& set(const char* name, std::int64_t value) {
    attributes_->setInt(name, value);
    return *this;
  }

  const char* PLUGIN_API getMessageID() override { return id_ ? id_->c_str() : nullptr; }
  void PLUGIN_API setMessageID(const char* id) override {
    id_ = id != nullptr ? std::optional<std::string>(id) : std::nullopt;
  }
  Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes_; }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  std::optional<std::string> id_;
  Steinberg::IPtr<Steinberg::Vst::IAttributeList> attributes_;
};

#pragma GCC diagnostic pop

inline Steinberg::Vst::AudioBusBuffers busBuffers(Steinberg::int32 channels, float** pointers,
                                                  Steinberg::uint64 silenceFlags = 0) {
  Steinberg::Vst::AudioBusBuffers bus;
  bus.numChannels = channels;
  bus.silenceFlags = silenceFlags;
  bus.channelBuffers32 = pointers;
  return bus;
}

}  // namespace orq::qelm::test_plugin
