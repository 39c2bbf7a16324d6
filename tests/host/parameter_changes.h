#pragma once
// The parameter changes a test hands to process(): the SDK's hosting queues, filled with the points
// exactly as given (order and repeated offsets kept, repeated ids kept as separate queues), so a
// test can send what a careless host sends. A queue may also refuse to be read. Build them before
// the process call: filling allocates, reading does not.
#include <utility>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

namespace orq::test {

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class ParameterQueue final : public Steinberg::Vst::ParameterValueQueue {
 public:
  using Point = std::pair<Steinberg::int32, double>;  // sample offset, normalized value

  ParameterQueue(Steinberg::Vst::ParamID id, const std::vector<Point>& points,
                 bool readable = true)
      : ParameterValueQueue(id), readable_(readable) {
    for (const auto& [offset, value] : points) values.emplace_back(value, offset);
  }
  // A copy is a new object with its own reference count.
  ParameterQueue(const ParameterQueue& other)
      : ParameterValueQueue(other.paramID), readable_(other.readable_) {
    values = other.values;
  }
  ParameterQueue& operator=(const ParameterQueue& other) {
    paramID = other.paramID;
    values = other.values;
    readable_ = other.readable_;
    return *this;
  }

  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                         Steinberg::Vst::ParamValue& value) override {
    if (!readable_) return Steinberg::kResultFalse;
    return ParameterValueQueue::getPoint(index, offset, value);
  }

 private:
  bool readable_;
};

class ParameterChanges final : public Steinberg::Vst::ParameterChanges {
 public:
  explicit ParameterChanges(const std::vector<ParameterQueue>& given) {
    queues.reserve(given.size());
    for (const ParameterQueue& queue : given) {
      queues.emplace_back(Steinberg::owned(new ParameterQueue(queue)));
    }
    usedQueueCount = static_cast<Steinberg::int32>(queues.size());
  }
};

#pragma GCC diagnostic pop

}  // namespace orq::test
