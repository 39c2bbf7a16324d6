#pragma once
// A host stream for tests that moves at most a fixed number of bytes per call (or a cycle of
// sizes), answers with a chosen result code, and can stop working after a given number of bytes.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace orq::qelm::test {

// The SDK's interfaces are released through release(), never deleted through a base pointer, so
// they have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ScriptedStream : public Steinberg::IBStream {
 public:
  explicit ScriptedStream(std::vector<std::byte> contents = {}) : contents_(std::move(contents)) {}

  // Bytes moved per call at most.
  std::size_t chunk = std::numeric_limits<std::size_t>::max();
  // Further limits per call, taken in turn and cycled (call n moves at most pieces[n % size]);
  // empty: none.
  std::vector<std::size_t> pieces;
  // After this many bytes have moved in total, calls fail with failure_result and move nothing.
  std::size_t fail_after = std::numeric_limits<std::size_t>::max();
  Steinberg::tresult failure_result = Steinberg::kInternalError;
  // Result of calls that move bytes.
  Steinberg::tresult success_result = Steinberg::kResultOk;
  // Added to the reported count: lies about how much moved.
  Steinberg::int32 report_extra = 0;

  const std::vector<std::byte>& contents() const { return contents_; }
  int calls() const { return calls_; }

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override {
    ++calls_;
    const std::size_t count = allowed(numBytes, contents_.size() - cursor_);
    if (moved_ >= fail_after) {
      return failure_result;
    }
    if (count > 0) {
      std::memcpy(buffer, contents_.data() + cursor_, count);
    }
    cursor_ += count;
    moved_ += count;
    report(numBytesRead, count);
    return success_result;
  }

  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override {
    ++calls_;
    const std::size_t count = allowed(numBytes, std::numeric_limits<std::size_t>::max());
    if (moved_ >= fail_after) {
      return failure_result;
    }
    const auto* bytes = static_cast<const std::byte*>(buffer);
    contents_.insert(contents_.end(), bytes, bytes + count);
    moved_ += count;
    report(numBytesWritten, count);
    return success_result;
  }

  Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32,
                                     Steinberg::int64*) override {
    return Steinberg::kNotImplemented;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64*) override {
    return Steinberg::kNotImplemented;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  std::size_t allowed(Steinberg::int32 requested, std::size_t available) const {
    const std::size_t wanted = requested > 0 ? static_cast<std::size_t>(requested) : 0;
    // calls_ already counts this call.
    const std::size_t piece = pieces.empty()
                                  ? chunk
                                  : pieces[static_cast<std::size_t>(calls_ - 1) % pieces.size()];
    return std::min({wanted, available, chunk, piece, fail_after - std::min(fail_after, moved_)});
  }
  void report(Steinberg::int32* out, std::size_t count) const {
    if (out != nullptr) {
      *out = static_cast<Steinberg::int32>(count) + report_extra;
    }
  }

  std::vector<std::byte> contents_;
  std::size_t cursor_ = 0;
  std::size_t moved_ = 0;
  int calls_ = 0;
};
#pragma GCC diagnostic pop

}  // namespace orq::qelm::test
