/*
 * Hands raw parameter values between two threads through atomic slots and sequence counters,
 * without a lock. Posting fills the slots; consume() empties them into the model, the host state
 * first and the edits on top, then publishes the model. A counter is odd while its writer is at
 * work, so a reader that finds it odd, or changed after copying, discards the copy. snapshot()
 * retries on this basis until its copy is consistent.
 */
#include "plugin/processor/parameter_exchange.h"

#include <bit>
#include <thread>

namespace orq::qelm {
namespace {

bool odd(std::uint64_t value) noexcept { return (value & 1u) != 0; }

}  // namespace

// Both host state counters start at 0, so the factory values in the pending slots don't count as a
// new state.
ParameterExchange::ParameterExchange() noexcept {
  const RawState factory = factory_raw_state();
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    pendingEdits_[i].store(0, std::memory_order_relaxed);
    publishedState_[i].store(factory[i], std::memory_order_relaxed);
    pendingHostState_[i].store(factory[i], std::memory_order_relaxed);
  }
}

void ParameterExchange::postEdit(std::size_t index, float raw) noexcept {
  if (index >= kParameterCount) return;
  // The marker bit tells a raw 0.0f, whose bits are all zero, from an empty slot: 1.0f is stored
  // as 0x13F800000, 0.0f as 0x100000000.
  pendingEdits_[index].store(kEditPresent | std::bit_cast<std::uint32_t>(raw),
                             std::memory_order_release);
}

void ParameterExchange::postHostState(const RawState& state) noexcept {
  hostStateSequence_.fetch_add(1);
  for (auto& slot : pendingEdits_) slot.store(0, std::memory_order_release);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    pendingHostState_[i].store(state[i], std::memory_order_release);
  }
  hostStateSequence_.fetch_add(1);
}

bool ParameterExchange::consume(ParameterModel& model) noexcept {
  consumeSequence_.fetch_add(1);
  bool changed = false;

  std::uint64_t taken = hostStateSequence_.load();
  if (odd(taken) || taken == consumedHostSequence_.load(std::memory_order_relaxed)) {
    taken = 0;  // no new host state
  } else {
    RawState state{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      state[i] = pendingHostState_[i].load(std::memory_order_acquire);
    }
    // An unchanged counter proves the copy is not a mix of two states. If a post moves it from 2
    // to 3 or 4 meanwhile, the copy is dropped.
    if (hostStateSequence_.load() == taken && model.replaceRaw(state)) {
      changed = true;
    } else {
      taken = 0;  // overwritten meanwhile: taken on a later call
    }
  }

  // Edits apply after, and on top of, a host state taken in the same call.
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    // Reading and emptying in one step loses no edit: one posted just afterwards stays in its slot
    // for the next call.
    const std::uint64_t slot = pendingEdits_[i].exchange(0, std::memory_order_acq_rel);
    if ((slot & kEditPresent) != 0 &&
        model.setRaw(i, std::bit_cast<float>(static_cast<std::uint32_t>(slot)))) {
      changed = true;
    }
  }

  publish(model.snapshot());
  // Stored after publish(), so a reader that sees the counters match finds this state in the
  // published values.
  if (taken != 0) consumedHostSequence_.store(taken, std::memory_order_release);
  consumeSequence_.fetch_add(1);
  return changed;
}

void ParameterExchange::publish(const RawState& values) noexcept {
  publishSequence_.fetch_add(1);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    publishedState_[i].store(values[i], std::memory_order_release);
  }
  publishSequence_.fetch_add(1);
}

RawState ParameterExchange::snapshot() const noexcept {
  RawState copy{};
  for (;; std::this_thread::yield()) {
    const std::uint64_t consumed = consumeSequence_.load();
    if (odd(consumed)) continue;
    const std::uint64_t host = hostStateSequence_.load();
    if (odd(host)) continue;

    if (host == consumedHostSequence_.load(std::memory_order_acquire)) {
      const std::uint64_t published = publishSequence_.load();
      if (odd(published)) continue;
      for (std::size_t i = 0; i < kParameterCount; ++i) {
        copy[i] = publishedState_[i].load(std::memory_order_acquire);
      }
      if (publishSequence_.load() != published) continue;
    } else {
      for (std::size_t i = 0; i < kParameterCount; ++i) {
        copy[i] = pendingHostState_[i].load(std::memory_order_acquire);
      }
      if (hostStateSequence_.load() != host) continue;
    }

    for (std::size_t i = 0; i < kParameterCount; ++i) {
      const std::uint64_t slot = pendingEdits_[i].load(std::memory_order_acquire);
      if ((slot & kEditPresent) != 0) {
        copy[i] = std::bit_cast<float>(static_cast<std::uint32_t>(slot));
      }
    }
    // Without this check, consume() could empty a slot after the published values were copied, and
    // the edit would be missing from both.
    if (hostStateSequence_.load() == host && consumeSequence_.load() == consumed) return copy;
  }
}

}  // namespace orq::qelm
