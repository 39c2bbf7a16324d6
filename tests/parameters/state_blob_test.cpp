/*
 * Pins down the byte form of a state: 240 bytes, made of a 12-byte header and 57 four-byte floats,
 * low byte first. The tests encode the factory state, change copies of the result at known offsets
 * and hand them to the decoder. A refused call must leave its output as it was, so outputs are
 * filled with a marker value beforehand. The last test runs encoder and decoder back to back and
 * compares bits.
 */
#include "parameters/state_blob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace orq::qelm {
namespace {

using P = ParameterIndex;

std::vector<std::byte> bytes_of(std::initializer_list<unsigned> values) {
  std::vector<std::byte> bytes;
  for (const unsigned value : values) {
    bytes.push_back(static_cast<std::byte>(value));
  }
  return bytes;
}

// Uses EXPECT because the ASSERT macros need a function that returns void. A failed encode is
// recorded, but the caller still goes on with the blob.
StateBlob factory_blob() {
  StateBlob blob{};
  EXPECT_TRUE(encode_state_bytes(factory_raw_state(), blob));
  return blob;
}

// Writes past the encoder's checks, so a blob can hold a value that encoding would refuse, such as
// NaN. Index 2 lands in bytes 20 to 23.
void put_float(StateBlob& blob, std::size_t index, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    blob[12 + 4 * index + i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFF);
  }
}

TEST(StateBlob, FactoryStateEncodesAsHeaderThenLittleEndianFloats) {
  const StateBlob blob = factory_blob();
  // After the four letters come version 1 in bytes 4 to 7 and the value count, 0x39 = 57, in bytes
  // 8 to 11.
  const auto header = bytes_of({'Q', 'E', 'L', 'M', 1, 0, 0, 0, 0x39, 0, 0, 0});
  EXPECT_TRUE(std::equal(header.begin(), header.end(), blob.begin()));
  // 450 Hz (Low Cut Freq) is 0x43E10000; -1 (Selected Band) is 0xBF800000.
  const auto low_cut_freq = bytes_of({0x00, 0x00, 0xE1, 0x43});
  EXPECT_TRUE(std::equal(low_cut_freq.begin(), low_cut_freq.end(),
                         blob.begin() + 12 + 4 * to_index(P::LowCutFreq)));
  const auto selected_band = bytes_of({0x00, 0x00, 0x80, 0xBF});
  EXPECT_TRUE(std::equal(selected_band.begin(), selected_band.end(),
                         blob.begin() + 12 + 4 * to_index(P::SelectedBand)));

  RawState decoded{};
  ASSERT_TRUE(decode_state_bytes(blob, decoded));
  EXPECT_EQ(decoded, factory_raw_state());
}

TEST(StateBlob, EncodingAnInvalidStateWritesNothing) {
  RawState state = factory_raw_state();
  state[to_index(P::Mix)] = std::numeric_limits<float>::quiet_NaN();
  StateBlob blob{};
  // The marker also exposes an encoder that writes the header first and finds the bad value later.
  blob.fill(std::byte{0xAA});
  EXPECT_FALSE(encode_state_bytes(state, blob));
  for (const std::byte b : blob) {
    ASSERT_EQ(b, std::byte{0xAA});
  }
}

TEST(StateBlob, DecodingRefusesAnyBlobThatIsNotExactlyOneValidState) {
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
  };
  const StateBlob good = factory_blob();
  const std::vector<std::byte> good_bytes(good.begin(), good.end());
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"239 bytes", {good_bytes.begin(), good_bytes.end() - 1}});
  std::vector<std::byte> longer = good_bytes;
  longer.push_back(std::byte{0});
  cases.push_back({"241 bytes", longer});
  // Changes a single byte of a good blob, so nothing else can be the cause of the refusal.
  const auto with_byte = [&](std::size_t at, unsigned value) {
    std::vector<std::byte> bytes = good_bytes;
    bytes[at] = static_cast<std::byte>(value);
    return bytes;
  };
  cases.push_back({"magic", with_byte(0, 'q')});
  cases.push_back({"version 2", with_byte(4, 2)});
  // Gives version 0x01000001, which a decoder that looks at the low byte alone would take for 1.
  cases.push_back({"version in a high byte", with_byte(7, 1)});
  cases.push_back({"count 56", with_byte(8, 56)});
  const auto with_value = [&](P parameter, float value) {
    StateBlob blob = good;
    put_float(blob, to_index(parameter), value);
    return std::vector<std::byte>(blob.begin(), blob.end());
  };
  // The header and length stay valid from here on, so the refusal must come from checking the
  // values: 1.5 lies between two steps, and 19 is above Depth's maximum of 18.
  cases.push_back({"Oversample 1.5", with_value(P::Oversample, 1.5f)});
  cases.push_back({"Depth 19", with_value(P::Depth, 19.0f)});
  cases.push_back({"Mix NaN", with_value(P::Mix, std::numeric_limits<float>::quiet_NaN())});
  cases.push_back({"Host Bypass infinite",
                   with_value(P::HostBypass, std::numeric_limits<float>::infinity())});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawState out{};
    // A decoder that stores values while it is still checking them would overwrite some of these
    // sevens before it reaches the bad one.
    out.fill(7.0f);
    EXPECT_FALSE(decode_state_bytes(c.bytes, out));
    for (const float value : out) {
      ASSERT_EQ(value, 7.0f);
    }
  }
}

// Only version 1 exists: 0 and every other value are refused, whichever of the four bytes differs.
TEST(StateBlob, DecodingRefusesEveryVersionButTheCurrentOne) {
  const StateBlob good = factory_blob();
  const auto refused = [&](std::uint32_t version) {
    StateBlob blob = good;
    for (std::size_t i = 0; i < 4; ++i) {
      blob[4 + i] = static_cast<std::byte>((version >> (8 * i)) & 0xFFU);
    }
    RawState out{};
    out.fill(7.0f);
    const bool decoded = decode_state_bytes(blob, out);
    return !decoded && std::all_of(out.begin(), out.end(), [](float v) { return v == 7.0f; });
  };
  // Every version in the two low bytes, every single bit away from 1 (0 among them), all ones.
  std::vector<std::uint32_t> versions;
  for (std::uint32_t version = 0; version <= 0xFFFFU; ++version) {
    if (version != kStateVersion) versions.push_back(version);
  }
  // Flipping bit 0 gives 0, bit 1 gives 3 and bit 31 gives 0x80000001. The low bits repeat
  // versions from the loop above, which does no harm.
  for (unsigned bit = 0; bit < 32; ++bit) versions.push_back(kStateVersion ^ (1U << bit));
  versions.push_back(0xFFFFFFFFU);
  for (const std::uint32_t version : versions) {
    ASSERT_TRUE(refused(version)) << "version " << version;
  }
  RawState out{};
  EXPECT_TRUE(decode_state_bytes(good, out));  // the blob they were made from decodes
}

TEST(StateBlob, AnyValidStateSurvivesTheRoundTrip) {
  RawState state = factory_raw_state();
  state[to_index(P::SelectedBand)] = 5.0f;
  state[to_index(P::Band2Freq)] = 1234.5677f;
  // Negative zero compares equal to zero, so a lost sign would pass a comparison of floats. The
  // memcmp below catches it.
  state[to_index(P::Depth)] = -0.0f;
  state[to_index(P::HostBypass)] = 1.0f;
  StateBlob blob{};
  ASSERT_TRUE(encode_state_bytes(state, blob));
  RawState decoded{};
  ASSERT_TRUE(decode_state_bytes(blob, decoded));
  EXPECT_EQ(std::memcmp(decoded.data(), state.data(), sizeof(RawState)), 0);  // bit for bit
}

}  // namespace
}  // namespace orq::qelm
