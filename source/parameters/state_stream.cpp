/*
 * Moves the state blob through a host stream that may transfer it in pieces. Saving builds the
 * complete blob in memory and then writes it; loading reads a complete blob, checks that the
 * stream has ended and then decodes. The two transfer loops share one progress test, which
 * guarantees that they finish and stay inside the buffer.
 */
#include "parameters/state_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "parameters/state_blob.h"
#include "pluginterfaces/base/ibstream.h"

namespace orq::qelm {
namespace {

using Steinberg::int32;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;

// Each call may move fewer bytes than asked, but never none and never more.
bool moved_some(std::int32_t moved, std::size_t requested) noexcept {
  // A count of 0 would keep the loops running forever, and one above the request would move
  // subspan past the end of the buffer.
  return moved > 0 && static_cast<std::size_t>(moved) <= requested;
}

bool write_all(Steinberg::IBStream& stream, std::span<std::byte> bytes) noexcept {
  while (!bytes.empty()) {
    // Starting from 0 means that a stream which reports success without setting the count is
    // treated as having moved nothing.
    int32 written = 0;
    const tresult result =
        stream.write(bytes.data(), static_cast<int32>(bytes.size()), &written);
    if (result != kResultOk || !moved_some(written, bytes.size())) {
      return false;
    }
    // Continues behind the bytes already taken: if 100 of 240 were written, the next call offers
    // the remaining 140.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Streams that stop short may answer kResultFalse together with the bytes they did deliver.
bool read_result_accepted(tresult result) noexcept {
  return result == kResultOk || result == kResultFalse;
}

bool read_all(Steinberg::IBStream& stream, std::span<std::byte> bytes) noexcept {
  while (!bytes.empty()) {
    int32 read = 0;
    const tresult result = stream.read(bytes.data(), static_cast<int32>(bytes.size()), &read);
    // A short read with kResultFalse therefore continues the loop, while the same answer with no
    // bytes ends it as a failure.
    if (!read_result_accepted(result) || !moved_some(read, bytes.size())) {
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(read));
  }
  return true;
}

// Finds the end by asking for one more byte, so when data does follow, that byte has been
// consumed. A result other than the two accepted ones does not count as the end.
bool at_end(Steinberg::IBStream& stream) noexcept {
  std::byte probe{};
  int32 read = 0;
  const tresult result = stream.read(&probe, 1, &read);
  return read_result_accepted(result) && read == 0;
}

}  // namespace

bool encode_state(Steinberg::IBStream* stream, const RawState& state) noexcept {
  StateBlob blob{};
  // Encoding comes before any write, so an invalid state puts nothing into the stream.
  if (stream == nullptr || !encode_state_bytes(state, blob)) {
    return false;
  }
  return write_all(*stream, blob);
}

bool decode_state(Steinberg::IBStream* stream, RawState& out) noexcept {
  if (stream == nullptr) {
    return false;
  }
  StateBlob blob{};
  // The order matters: the end can be probed only after the whole blob has been read.
  if (!read_all(*stream, blob) || !at_end(*stream)) {
    return false;
  }
  return decode_state_bytes(blob, out);
}

}  // namespace orq::qelm
