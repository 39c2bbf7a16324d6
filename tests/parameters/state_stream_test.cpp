/*
 * Checks how a state is saved to and loaded from a host stream that may move fewer bytes per call
 * than asked. Saving has to continue until the 240 bytes of the blob are written; loading has to
 * collect as many and then make sure that the stream has ended. ScriptedStream supplies the short
 * transfers, errors and false counts, while the SDK's memory stream shows the same code at work on
 * a real implementation. Loads that fail must leave the caller's state alone.
 */
#include "parameters/state_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "parameters/scripted_stream.h"
#include "parameters/state_blob.h"
#include "public.sdk/source/common/memorystream.h"

namespace orq::qelm {
namespace {

using P = ParameterIndex;
using test::ScriptedStream;

std::vector<std::byte> blob_bytes(const RawState& state) {
  StateBlob blob{};
  EXPECT_TRUE(encode_state_bytes(state, blob));
  return {blob.begin(), blob.end()};
}

// Both edits are valid values, so encoding accepts them, and a decode that merely produced the
// factory state would not compare equal.
RawState edited_state() {
  RawState state = factory_raw_state();
  state[to_index(P::Oversample)] = 2.0f;
  state[to_index(P::Band3Freq)] = 777.0f;
  return state;
}

// Every failing decode must leave the caller's state as it was.
constexpr float kUntouched = 3.0f;
RawState untouched_state() {
  RawState state{};
  state.fill(kUntouched);
  return state;
}

TEST(StateStream, RoundTripsThroughTheSdkMemoryStream) {
  Steinberg::MemoryStream stream;
  ASSERT_TRUE(encode_state(&stream, edited_state()));
  Steinberg::int64 size = 0;
  ASSERT_EQ(stream.tell(&size), Steinberg::kResultOk);
  EXPECT_EQ(size, 240);
  // Writing left the position at the end. Without this rewind the decoder would find no bytes.
  ASSERT_EQ(stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr), Steinberg::kResultOk);
  RawState decoded{};
  ASSERT_TRUE(decode_state(&stream, decoded));
  EXPECT_EQ(decoded, edited_state());
}

TEST(StateStream, EncodeWritesExactlyTheBlob) {
  ScriptedStream stream;
  ASSERT_TRUE(encode_state(&stream, edited_state()));
  EXPECT_EQ(stream.contents(), blob_bytes(edited_state()));
}

TEST(StateStream, EncodeTakesAStreamThatAcceptsSmallPieces) {
  ScriptedStream stream;
  stream.chunk = 7;
  ASSERT_TRUE(encode_state(&stream, edited_state()));
  EXPECT_EQ(stream.contents(), blob_bytes(edited_state()));
  // 34 calls move 7 bytes each, 238 in total, and a 35th moves the last 2. The exact count also
  // shows that no call follows once the blob is complete.
  EXPECT_EQ(stream.calls(), (240 + 6) / 7);
}

TEST(StateStream, EncodeRefusesNullStreamsAndInvalidStates) {
  EXPECT_FALSE(encode_state(nullptr, factory_raw_state()));
  RawState state = factory_raw_state();
  state[to_index(P::Depth)] = std::numeric_limits<float>::quiet_NaN();
  ScriptedStream stream;
  EXPECT_FALSE(encode_state(&stream, state));
  // The state has to be checked before the stream is touched, so that an invalid one leaves no
  // partial blob behind.
  EXPECT_EQ(stream.calls(), 0);
  EXPECT_TRUE(stream.contents().empty());
}

TEST(StateStream, EncodeFailsOnAStreamThatStopsOrMisreports) {
  struct Case {
    const char* name;
    std::size_t chunk;
    std::size_t fail_after;
    Steinberg::tresult success_result;
    Steinberg::int32 report_extra;
    std::size_t written;  // what the stream holds afterwards
  };
  // In the first case the calls move 32, 32, 32 and 4 bytes, and the next one fails at 100. A
  // stream that reports success but moves nothing must end the save, or it would loop forever.
  // kResultFalse counts as failure here even though the bytes arrived, whereas decoding accepts
  // it.
  const Case cases[] = {
      {"fails part-way", 32, 100, Steinberg::kResultOk, 0, 100},
      {"fails on the first call", 240, 0, Steinberg::kResultOk, 0, 0},
      {"writes nothing", 0, SIZE_MAX, Steinberg::kResultOk, 0, 0},
      {"answers kResultFalse", 240, SIZE_MAX, Steinberg::kResultFalse, 0, 240},
      {"claims more than asked", 240, SIZE_MAX, Steinberg::kResultOk, 1, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream;
    stream.chunk = c.chunk;
    stream.fail_after = c.fail_after;
    stream.success_result = c.success_result;
    stream.report_extra = c.report_extra;
    EXPECT_FALSE(encode_state(&stream, edited_state()));
    // A failed save is not rolled back: what the stream took before the failure stays in it.
    EXPECT_EQ(stream.contents().size(), c.written);
  }
}

TEST(StateStream, DecodeTakesAStreamThatHandsOutSmallPieces) {
  // Size 1 needs 240 reads for the blob, and 239 leaves a single byte for the second read.
  for (const std::size_t chunk : {1u, 7u, 100u, 239u}) {
    SCOPED_TRACE(chunk);
    ScriptedStream stream(blob_bytes(edited_state()));
    stream.chunk = chunk;
    RawState decoded{};
    ASSERT_TRUE(decode_state(&stream, decoded));
    EXPECT_EQ(decoded, edited_state());
  }
  // Short reads may come with kResultFalse, as some hosts' streams answer.
  ScriptedStream stream(blob_bytes(edited_state()));
  stream.chunk = 50;
  stream.success_result = Steinberg::kResultFalse;
  RawState decoded{};
  ASSERT_TRUE(decode_state(&stream, decoded));
  EXPECT_EQ(decoded, edited_state());
}

TEST(StateStream, DecodeRefusesShortLongBrokenAndInvalidStreams) {
  struct Case {
    const char* name;
    std::vector<std::byte> contents;
    std::size_t chunk = SIZE_MAX;
    std::size_t fail_after = SIZE_MAX;
    Steinberg::tresult success_result = Steinberg::kResultOk;
    Steinberg::int32 report_extra = 0;
  };
  const std::vector<std::byte> good = blob_bytes(edited_state());
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"239 bytes", {good.begin(), good.end() - 1}});
  std::vector<std::byte> longer = good;
  longer.push_back(std::byte{0});
  // The first 240 bytes form a valid blob, so the surplus shows up only if the decoder tries to
  // read beyond them.
  cases.push_back({"241 bytes", longer});
  std::vector<std::byte> twice = good;
  twice.insert(twice.end(), good.begin(), good.end());
  cases.push_back({"two blobs", twice});
  StateBlob version_two{};
  ASSERT_TRUE(encode_state_bytes(edited_state(), version_two));
  version_two[4] = std::byte{2};
  cases.push_back({"version 2", {version_two.begin(), version_two.end()}});
  Case failing{"fails part-way", good};
  // Seven reads of 16 bytes and one of 8 reach the limit of 120; the read after that fails.
  failing.chunk = 16;
  failing.fail_after = 120;
  cases.push_back(failing);
  Case failing_at_end{"fails at the end probe", good};
  // The whole blob arrives, but the read that looks for the end fails. An error there must not
  // pass for the end of the data.
  failing_at_end.fail_after = 240;
  cases.push_back(failing_at_end);
  Case lying{"claims more than asked", good};
  // Each read reports one byte more than it delivered, so the count cannot be taken at face value.
  lying.report_extra = 1;
  cases.push_back(lying);
  Case unexpected{"answers an error with data", good};
  unexpected.success_result = Steinberg::kInvalidArgument;
  cases.push_back(unexpected);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream(c.contents);
    stream.chunk = c.chunk;
    stream.fail_after = c.fail_after;
    stream.success_result = c.success_result;
    stream.report_extra = c.report_extra;
    RawState out = untouched_state();
    EXPECT_FALSE(decode_state(&stream, out));
    EXPECT_EQ(out, untouched_state());
  }
  RawState out = untouched_state();
  EXPECT_FALSE(decode_state(nullptr, out));
  EXPECT_EQ(out, untouched_state());
}

TEST(StateStream, DecodeRefusesTrailingDataInTheSdkMemoryStream) {
  Steinberg::MemoryStream stream;
  ASSERT_TRUE(encode_state(&stream, edited_state()));
  std::byte extra{0x42};
  Steinberg::int32 written = 0;
  // Encoding left the position at the end, so this byte is appended as number 241.
  ASSERT_EQ(stream.write(&extra, 1, &written), Steinberg::kResultOk);
  ASSERT_EQ(stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr), Steinberg::kResultOk);
  RawState out = untouched_state();
  EXPECT_FALSE(decode_state(&stream, out));
  EXPECT_EQ(out, untouched_state());
}

}  // namespace
}  // namespace orq::qelm
