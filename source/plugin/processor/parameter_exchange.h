#pragma once
// The lock-free exchange of raw parameter values between the host's UI thread and the thread that
// owns the processor's model (the audio thread, or the set-up thread while processing is stopped).
//
// The UI side only stores into atomic mailboxes (single edits, whole host states) and reads a
// consistent copy by retrying; the owning side takes the mailboxes into its model and publishes
// the result. Neither side ever waits for the other.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "parameters/parameter_model.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

class ParameterExchange {
 public:
  // Both the published and the pending host state start as the factory values.
  ParameterExchange() noexcept;

  ParameterExchange(const ParameterExchange&) = delete;
  ParameterExchange& operator=(const ParameterExchange&) = delete;

  // UI thread. A valid raw value for index (the caller checks); a later edit of the same index
  // that is not yet taken replaces it.
  void postEdit(std::size_t index, float raw) noexcept;
  // UI thread. A valid state (the caller decoded it); cancels the edits not yet taken.
  void postHostState(const RawState& state) noexcept;
  // UI thread. The state the model will hold once it has taken everything posted so far: the
  // newest host state if it is still waiting, else the published values, with every waiting edit
  // laid over it.
  [[nodiscard]] RawState snapshot() const noexcept;

  // Owning thread. Takes a waiting host state, then the waiting edits, into model and publishes
  // it. True when the model was given any value.
  bool consume(ParameterModel& model) noexcept;
  // Owning thread. Makes values what snapshot() reports when nothing is waiting.
  void publish(const RawState& values) noexcept;

 private:
  static constexpr std::uint64_t kEditPresent = std::uint64_t{1} << 32;

  // Slot i: 0 when empty, else kEditPresent plus the bit pattern of the raw float.
  std::array<std::atomic<std::uint64_t>, kParameterCount> pendingEdits_;
  std::array<std::atomic<float>, kParameterCount> publishedState_;
  std::array<std::atomic<float>, kParameterCount> pendingHostState_;
  // Odd while postHostState writes; grows by 2 per state.
  std::atomic<std::uint64_t> hostStateSequence_{0};
  // The hostStateSequence_ value whose state the model has taken. Written inside a consume window
  // only; atomic because snapshot() reads it on the UI thread.
  std::atomic<std::uint64_t> consumedHostSequence_{0};
  // Odd while publishedState_ is written.
  std::atomic<std::uint64_t> publishSequence_{0};
  // Odd while consume() runs.
  std::atomic<std::uint64_t> consumeSequence_{0};

  static_assert(std::atomic<float>::is_always_lock_free);
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

}  // namespace orq::qelm
