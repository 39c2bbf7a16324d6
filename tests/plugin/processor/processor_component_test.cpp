// The processor toward the host: buses, arrangements, sample size, set-up, latency, activation,
// processing switches, state and messages.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "host/host_application.h"
#include "plugin/plugin_ids.h"
#include "plugin/plugin_messages.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/processor/hosted_processor.h"
#include "public.sdk/source/common/memorystream.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Reads up to the terminating zero, so the SDK string must have one. The copy lets the checks
// compare characters; comparing the raw pointers would compare addresses.
std::u16string text(const char16* value) {
  return std::u16string(reinterpret_cast<const char16_t*>(value));
}

TEST(ProcessorComponent, OffersItsBusesAndNamesItsController) {
  // The false leaves starting the processor to the test, so these answers come from a component
  // that has not been set up or activated.
  HostedProcessor hosted({}, false);
  Processor& p = *hosted;
  ASSERT_EQ(p.getBusCount(kAudio, kInput), 2);
  ASSERT_EQ(p.getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(p.getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(p.getBusCount(kEvent, kOutput), 0);

  struct Expected {
    BusDirection direction;
    int32 index;
    const char16_t* name;
    BusType type;
    bool defaultActive;
  };
  const Expected expected[] = {{kInput, 0, u"Main Input", kMain, true},
                               {kInput, 1, u"Sidechain", kAux, false},
                               {kOutput, 0, u"Main Output", kMain, true}};
  for (const Expected& e : expected) {
    BusInfo info{};
    ASSERT_EQ(p.getBusInfo(kAudio, e.direction, e.index, info), kResultOk);
    EXPECT_EQ(text(info.name), e.name);
    EXPECT_EQ(info.busType, e.type);
    EXPECT_EQ(info.channelCount, 2);
    // The flags are a bit set, so the one bit is masked out and other flags may be set without
    // failing the check.
    EXPECT_EQ((info.flags & BusInfo::kDefaultActive) != 0, e.defaultActive);
  }

  TUID controller{};
  ASSERT_EQ(p.getControllerClassId(controller), kResultOk);
  // A TUID is a plain byte array, so its contents are compared; == on two arrays would compare
  // their addresses.
  EXPECT_EQ(std::memcmp(controller, kControllerUID.toTUID(), sizeof(TUID)), 0);
  EXPECT_EQ(p.canProcessSampleSize(kSample32), kResultOk);
  EXPECT_EQ(p.canProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(p.getTailSamples(), 0u);
}

TEST(ProcessorComponent, SetupAcceptsTheFourRatesAnd32BitSamplesOnly) {
  struct Case {
    double rate;
    int32 sampleSize;
    int32 maxBlock;
    tresult result;
    // A refused row must show the latency of the last accepted row. The last one accepted is 96
    // kHz, so every refusal after it expects 4096, even those that ask for 48 kHz.
    uint32 latency;  // after the call
  };
  const Case cases[] = {
      {44100.0, kSample32, 512, kResultOk, 2048},     {48000.0, kSample32, 64, kResultOk, 2048},
      {88200.0, kSample32, 1024, kResultOk, 4096},    {96000.0, kSample32, 1, kResultOk, 4096},
      {192000.0, kSample32, 512, kResultFalse, 4096}, {22050.0, kSample32, 512, kResultFalse, 4096},
      {48000.0, kSample64, 512, kResultFalse, 4096},  {48000.0, kSample32, 0, kResultFalse, 4096},
      {48000.0, kSample32, -256, kResultFalse, 4096},
  };
  // One processor goes through the whole table, which makes the order of the rows part of the
  // test: a row moved or added changes what the refusals after it must report.
  HostedProcessor hosted({}, false);
  Processor& p = *hosted;
  EXPECT_EQ(p.getLatencySamples(), 2048u);  // before any preparation, at the default 48 kHz
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, size " << c.sampleSize << ", block " << c.maxBlock);
    ProcessSetup setup{kRealtime, c.sampleSize, c.maxBlock, c.rate};
    EXPECT_EQ(p.setupProcessing(setup), c.result);
    // A refused set-up stores nothing: the engine prepared last stays ready.
    EXPECT_TRUE(p.isEngineReady());
    EXPECT_EQ(p.getLatencySamples(), c.latency);
  }
}

TEST(ProcessorComponent, RefusedSetupLeavesTheLastAcceptedOneInForce) {
  const Signals main = {noise(256, 7, 0.3f), noise(256, 8, 0.3f)};
  HostedProcessor hosted({}, false);
  Processor& p = *hosted;
  // A host that never calls setupProcessing gets the default set-up (48 kHz, B = 256).
  ASSERT_EQ(p.setActive(true), kResultOk);
  // Filled with 7 so that a block which leaves the buffers untouched can be told from one that
  // writes silence.
  Signals out(2, Signal(256, 7.0f));
  EXPECT_EQ(hosted.processRange(main, nullptr, out, 0, 256), kResultOk);
  ASSERT_EQ(p.setActive(false), kResultOk);

  struct Refused {
    double rate;
    int32 sampleSize;
    int32 maxBlock;
  };
  // Each entry breaks one rule: an unsupported rate, 64-bit samples, an empty block size and a
  // rate far outside the supported ones. The other fields are acceptable, so the refusal can be
  // traced to that one field.
  const Refused refusals[] = {{192000.0, kSample32, 256}, {48000.0, kSample64, 256},
                              {48000.0, kSample32, 0}, {1234567.8, kSample32, 1024}};
  // Before any accepted set-up the default stays; after one, that one does.
  for (const double accepted : {48000.0, 96000.0, 44100.0}) {
    // The first pass makes no set-up call, so it tests the built-in default. The later passes
    // replace it with 96 kHz and then with 44.1 kHz.
    if (accepted != 48000.0) {
      ProcessSetup setup{kRealtime, kSample32, 256, accepted};
      ASSERT_EQ(p.setupProcessing(setup), kResultOk);
    }
    // 44.1 and 48 kHz share a latency of 2048 samples, and 96 kHz has 4096.
    const std::uint32_t latency = accepted > 48000.0 ? 4096u : 2048u;
    for (const Refused r : refusals) {
      SCOPED_TRACE(testing::Message() << "after " << accepted << " Hz: " << r.rate
                                      << " Hz, size " << r.sampleSize << ", block "
                                      << r.maxBlock);
      ProcessSetup setup{kRealtime, r.sampleSize, r.maxBlock, r.rate};
      ASSERT_EQ(p.setupProcessing(setup), kResultFalse);
      EXPECT_EQ(p.getLatencySamples(), latency);
      // Activation must succeed from the set-up kept before the refusal, and the latency told to
      // the host must not move with it.
      ASSERT_EQ(p.setActive(true), kResultOk);
      EXPECT_EQ(p.getLatencySamples(), latency);
      // Latency alone cannot tell 44.1 kHz from 48 kHz, as both give 2048, so the rate is read
      // from the prepared engine itself.
      EXPECT_EQ(hosted->engineAssets().state()->geometry.sample_rate, accepted);
      EXPECT_EQ(hosted.flush(), kResultOk);
      Signals processed(2, Signal(256, 7.0f));
      EXPECT_EQ(hosted.processRange(main, nullptr, processed, 0, 256), kResultOk);
      // One written sample is enough to make the two differ. The 256 samples are shorter than the
      // latency, so the check asks for written output and not for audible sound.
      EXPECT_NE(processed, Signals(2, Signal(256, 7.0f)));
      // The next round calls setupProcessing again, which a VST 3 host does only while the
      // component is inactive.
      ASSERT_EQ(p.setActive(false), kResultOk);
    }
  }
}

TEST(ProcessorComponent, LatencyDependsOnTheRateOnly) {
  HostedProcessor hosted({.sampleRate = 88200.0});
  EXPECT_EQ(hosted->getLatencySamples(), 4096u);
  ASSERT_EQ(hosted.edit(ParameterIndex::Oversample, 2.0f), kResultOk);
  ASSERT_EQ(hosted.edit(ParameterIndex::Resolution, 3.0f), kResultOk);
  // The edits wait in the exchange until a block takes them. Without this flush the geometry below
  // would still be that of the old settings.
  ASSERT_EQ(hosted.flush(), kResultOk);
  // The FFT size is now eight times the latency of 4096, which shows that the larger transform was
  // prepared and still did not add to the delay.
  EXPECT_EQ(hosted->engineAssets().state()->geometry.fft_size, 32768u);
  EXPECT_EQ(hosted->getLatencySamples(), 4096u);
}

TEST(ProcessorComponent, BusArrangements) {
  using namespace SpeakerArr;
  struct Case {
    SpeakerArrangement main, sidechain, output;
    tresult result;
  };
  // The output must match the main input, and the sidechain may be wider than the main input but
  // not narrower: stereo into mono passes, mono into stereo does not. kStereoSurround also has two
  // channels and is still refused, so the arrangement itself decides and not the channel count.
  const Case cases[] = {
      {kStereo, kStereo, kStereo, kResultOk},
      {kMono, kMono, kMono, kResultOk},
      {kMono, kStereo, kMono, kResultOk},
      {kStereo, kMono, kStereo, kResultFalse},
      {kStereo, kStereo, kMono, kResultFalse},
      {kMono, kMono, kStereo, kResultFalse},
      {k51, kStereo, k51, kResultFalse},
      {kStereo, k51, kStereo, kResultFalse},
      {kEmpty, kStereo, kEmpty, kResultFalse},
      {kStereoSurround, kStereo, kStereoSurround, kResultFalse},
  };
  HostedProcessor hosted({}, false);
  Processor& p = *hosted;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.main << " " << c.sidechain << " " << c.output);
    // Read anew for each row, because the buses keep whatever the last accepted row set.
    SpeakerArrangement before[3]{};
    p.getBusArrangement(kInput, 0, before[0]);
    p.getBusArrangement(kInput, 1, before[1]);
    p.getBusArrangement(kOutput, 0, before[2]);
    SpeakerArrangement inputs[] = {c.main, c.sidechain};
    SpeakerArrangement outputs[] = {c.output};
    // The call is all or nothing. With stereo, mono, stereo the main input and output would be
    // fine by themselves, but the sidechain makes the whole request fail.
    ASSERT_EQ(p.setBusArrangements(inputs, 2, outputs, 1), c.result);
    SpeakerArrangement after[3]{};
    p.getBusArrangement(kInput, 0, after[0]);
    p.getBusArrangement(kInput, 1, after[1]);
    p.getBusArrangement(kOutput, 0, after[2]);
    if (c.result == kResultOk) {
      EXPECT_EQ(after[0], c.main);
      EXPECT_EQ(after[1], c.sidechain);
      EXPECT_EQ(after[2], c.output);
      BusInfo info{};
      p.getBusInfo(kAudio, kInput, 1, info);
      // The bus information must follow the new arrangement too: a mono sidechain reports one
      // channel where the initial stereo one reported two.
      EXPECT_EQ(info.channelCount, getChannelCount(c.sidechain));
    } else {  // refused: the buses keep their previous arrangement
      EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    }
  }

  // Counts other than two inputs and one output, or missing arrays, are refused.
  SpeakerArrangement inputs[] = {kStereo, kStereo, kStereo};
  // Both arrays are one longer than a valid call needs, so the calls below that claim three inputs
  // or two outputs still point at real elements.
  SpeakerArrangement outputs[] = {kStereo, kStereo};
  EXPECT_EQ(p.setBusArrangements(inputs, 1, outputs, 1), kResultFalse);
  EXPECT_EQ(p.setBusArrangements(inputs, 3, outputs, 1), kResultFalse);
  EXPECT_EQ(p.setBusArrangements(inputs, 2, outputs, 2), kResultFalse);
  EXPECT_EQ(p.setBusArrangements(nullptr, 2, outputs, 1), kResultFalse);
  EXPECT_EQ(p.setBusArrangements(inputs, 2, nullptr, 1), kResultFalse);
}

TEST(ProcessorComponent, MonoMainWithStereoSidechainProcessesMonoBuffers) {
  HostedProcessor hosted({.main = SpeakerArr::kMono, .sidechain = SpeakerArr::kStereo});
  EXPECT_TRUE(hosted->isEngineReady());
  // The engine's channel count follows the main input; the stereo sidechain does not widen it.
  EXPECT_EQ(hosted->engineAssets().state()->geometry.channels, 1u);
  const Signals main{noise(1024, 1, 0.3f)};
  const Signals sidechain{noise(1024, 2, 0.3f), noise(1024, 3, 0.3f)};
  Signals out = hosted.run(main, &sidechain);
  EXPECT_EQ(out.size(), 1u);
}

TEST(ProcessorComponent, NewBusLayoutRebuildsTheEngineBeforeTheNextBlock) {
  HostedProcessor hosted;
  hosted.stop();
  SpeakerArrangement inputs[] = {SpeakerArr::kMono, SpeakerArr::kMono};
  SpeakerArrangement outputs[] = {SpeakerArr::kMono};
  ASSERT_EQ(hosted->setBusArrangements(inputs, 2, outputs, 1), kResultOk);
  // The engine prepared for stereo no longer fits the mono buses, so it must stop counting as
  // ready as soon as the layout changes.
  EXPECT_FALSE(hosted->isEngineReady());
  // A host that goes straight back to processing still gets a mono engine.
  const Signals main{noise(512, 4, 0.3f)};
  Signals out(1, Signal(512));
  EXPECT_EQ(hosted.processRange(main, nullptr, out, 0, 512), kResultOk);
  EXPECT_TRUE(hosted->isEngineReady());
  EXPECT_EQ(hosted->engineAssets().state()->geometry.channels, 1u);
}

TEST(ProcessorComponent, InitializeAgainStartsFromStereoBuses) {
  // Starts in mono on purpose: buses that survived terminate and initialize would then show up as
  // mono below.
  HostedProcessor hosted({.main = SpeakerArr::kMono, .sidechain = SpeakerArr::kMono});
  hosted.stop();
  ASSERT_EQ(hosted->terminate(), kResultOk);
  auto host = orq::test::makeHostApplication();
  ASSERT_EQ(hosted->initialize(host), kResultOk);
  // Zero is the empty arrangement, so the stereo check passes only if the call fills this in.
  SpeakerArrangement arrangement = 0;
  ASSERT_EQ(hosted->getBusArrangement(kInput, 0, arrangement), kResultOk);
  EXPECT_EQ(arrangement, SpeakerArr::kStereo);
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  ASSERT_EQ(hosted->setupProcessing(setup), kResultOk);
  // The engine must follow the fresh stereo buses and not the mono layout it was prepared for
  // earlier.
  EXPECT_EQ(hosted->engineAssets().state()->geometry.channels, 2u);
}

TEST(ProcessorComponent, StateWrittenBackBeforeAnyAudioCallback) {
  // Not started, so no owner has run yet and a restored state can only be waiting in the exchange.
  HostedProcessor hosted({}, false);
  EXPECT_EQ(hosted.saved(), factory_raw_state());

  RawState restored = factory_raw_state();
  restored[to_index(ParameterIndex::Depth)] = -9.5f;
  restored[to_index(ParameterIndex::Band2Freq)] = 1234.5f;
  restored[to_index(ParameterIndex::HostBypass)] = 1.0f;
  ASSERT_EQ(hosted.restore(restored), kResultOk);
  EXPECT_EQ(hosted.saved(), restored);
  // The model itself changes only when the owner takes the state.
  EXPECT_EQ(hosted->modelValues(), factory_raw_state());
  // Starting is what lets the owner take the waiting state, after which the model and the saved
  // state agree.
  hosted.start();
  EXPECT_EQ(hosted->modelValues(), restored);
  EXPECT_EQ(hosted.saved(), restored);
}

TEST(ProcessorComponent, StateThatFailsToDecodeChangesNothing) {
  HostedProcessor hosted;
  RawState current = factory_raw_state();
  // A state set on purpose and already taken by the model, so a failed decode that fell back to
  // other values would show.
  current[to_index(ParameterIndex::Mix)] = 25.0f;
  ASSERT_EQ(hosted.restore(current), kResultOk);
  ASSERT_EQ(hosted.flush(), kResultOk);

  // Build bad blobs from a good one.
  MemoryStream good;
  ASSERT_EQ(hosted->getState(&good), kResultOk);
  int64 size = 0;
  good.seek(0, IBStream::kIBSeekEnd, &size);
  // 12 bytes come before the values, followed by 57 floats of 4 bytes: 12 + 57 * 4 = 240.
  ASSERT_EQ(size, 240);
  std::vector<char> bytes(240);
  // Seeking to the end for the size moved the stream's position, so it has to go back before the
  // read.
  good.seek(0, IBStream::kIBSeekSet, nullptr);
  int32 read = 0;
  good.read(bytes.data(), 240, &read);

  // Copies the good bytes, cuts or zero-pads them to length and overwrites four bytes at patchAt.
  // An offset of 1000 lies past the end of every blob here, so it means no patch and leaves the
  // length as the only fault.
  const auto blob = [&](std::size_t length, std::size_t patchAt, float value) {
    std::vector<char> b = bytes;
    b.resize(length, 0);
    if (patchAt + 4 <= b.size()) std::memcpy(b.data() + patchAt, &value, 4);
    // owned takes over the reference that new created, so the temporary passed to setState lives
    // until that call has returned and is then released.
    auto stream = owned(new MemoryStream());
    int32 written = 0;
    stream->write(b.data(), static_cast<int32>(b.size()), &written);
    // Writing left the position at the end; without the rewind setState would find nothing to
    // read, and every blob would fail for that reason instead of the intended one.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
  };
  // Values lie in index order after the first 12 bytes, four bytes each, so entry i starts at 12 +
  // 4 * i.
  const std::size_t depthAt = 12 + 4 * to_index(ParameterIndex::Depth);
  const std::size_t oversampleAt = 12 + 4 * to_index(ParameterIndex::Oversample);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(hosted->setState(blob(239, 1000, 0).get()), kResultFalse);
  EXPECT_EQ(hosted->setState(blob(241, 1000, 0).get()), kResultFalse);
  // This and the next two blobs have the right length and fail on a single value: one out of
  // range, one not a number, and one between two Oversample steps.
  EXPECT_EQ(hosted->setState(blob(240, depthAt, 19.0f).get()), kResultFalse);
  EXPECT_EQ(hosted->setState(blob(240, depthAt, nan).get()), kResultFalse);
  EXPECT_EQ(hosted->setState(blob(240, oversampleAt, 1.5f).get()), kResultFalse);
  EXPECT_EQ(hosted->setState(nullptr), kResultFalse);
  EXPECT_EQ(hosted->getState(nullptr), kResultFalse);
  // Checked before the flush to show that no bad state is waiting in the exchange, and after it to
  // show that none reaches the model.
  EXPECT_EQ(hosted.saved(), current);
  ASSERT_EQ(hosted.flush(), kResultOk);
  EXPECT_EQ(hosted->modelValues(), current);
}

TEST(ProcessorComponent, ExchangeOrderBetweenEditsHostStatesAndCallbacks) {
  HostedProcessor hosted;
  constexpr std::size_t kDepth = to_index(ParameterIndex::Depth);
  constexpr std::size_t kMix = to_index(ParameterIndex::Mix);
  RawState restored = factory_raw_state();
  restored[kMix] = 30.0f;

  // An edit shows in getState before any callback.
  ASSERT_EQ(hosted.edit(ParameterIndex::Depth, 5.0f), kResultOk);
  RawState expected = factory_raw_state();
  expected[kDepth] = 5.0f;
  EXPECT_EQ(hosted.saved(), expected);

  // A host state after an edit not yet taken: the edit is lost.
  ASSERT_EQ(hosted.restore(restored), kResultOk);
  // The edit of Depth to 5 must be gone from the saved state at once, not only after the next
  // callback.
  EXPECT_EQ(hosted.saved(), restored);
  ASSERT_EQ(hosted.flush(), kResultOk);
  EXPECT_EQ(hosted->modelValues(), restored);

  // An edit after a host state, before the callback: applied on top of it.
  restored[kMix] = 60.0f;
  ASSERT_EQ(hosted.restore(restored), kResultOk);
  ASSERT_EQ(hosted.edit(ParameterIndex::Depth, -3.0f), kResultOk);
  ASSERT_EQ(hosted.edit(ParameterIndex::Depth, 7.0f), kResultOk);  // the later value wins
  ASSERT_EQ(hosted.flush(), kResultOk);
  // Mix 60 comes from the host state and Depth 7 from the second edit; the -3 in between never
  // reaches the model.
  expected = restored;
  expected[kDepth] = 7.0f;
  EXPECT_EQ(hosted->modelValues(), expected);
  EXPECT_EQ(hosted.saved(), expected);
}

TEST(ProcessorComponent, RawEditMessagesAreValidatedBeforeTheyAreStored) {
  // An edit message carries the float's 32-bit pattern in a 64-bit integer. Going through the
  // unsigned type fills the upper half with zeros; a sign-extended pattern of a negative float
  // would be refused, as the rawBits -1 row is.
  const auto bits = [](float v) {
    return static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(v));
  };
  const std::int64_t depth = static_cast<std::int64_t>(to_index(ParameterIndex::Depth));
  const std::int64_t oversample = static_cast<std::int64_t>(to_index(ParameterIndex::Oversample));
  struct Case {
    const char* name;
    // An empty optional leaves the attribute out of the message altogether, which is not the same
    // as sending zero.
    std::optional<std::int64_t> index;
    std::optional<std::int64_t> rawBits;
    tresult result;
  };
  // The limits are tested from just outside: valid indices run from 0 to 56, and 2^32 is the first
  // number that no longer fits in 32 bits. Cut down to 32 bits it would become the pattern of 0.0
  // and hide the error.
  const Case cases[] = {
      {"depth 5", depth, bits(5.0f), kResultOk},
      {"index 57", 57, bits(0.0f), kInvalidArgument},
      {"index -1", -1, bits(0.0f), kInvalidArgument},
      {"rawBits 2^32", depth, std::int64_t{1} << 32, kInvalidArgument},
      {"rawBits -1", depth, -1, kInvalidArgument},
      {"NaN", depth, bits(std::numeric_limits<float>::quiet_NaN()), kInvalidArgument},
      {"depth out of range", depth, bits(18.5f), kInvalidArgument},
      {"oversample 1.5", oversample, bits(1.5f), kInvalidArgument},
      {"oversample 2", oversample, bits(2.0f), kResultOk},
      {"no index", std::nullopt, bits(1.0f), kInvalidArgument},
      {"no rawBits", depth, std::nullopt, kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new processor for each row, so an accepted edit cannot show up in the next row's saved
    // state.
    HostedProcessor hosted({}, false);
    TestMessage message(messages::kRawEdit);
    if (c.index) message.set(messages::kIndex, *c.index);
    if (c.rawBits) message.set(messages::kRawBits, *c.rawBits);
    EXPECT_EQ(hosted->notify(&message), c.result);
    if (c.result != kResultOk) {
      EXPECT_EQ(hosted.saved(), factory_raw_state());
    } else {
      RawState expected = factory_raw_state();
      // Only accepted rows get here, and those have both attributes, so the optionals can be read
      // without a check.
      expected[static_cast<std::size_t>(*c.index)] =
          std::bit_cast<float>(static_cast<std::uint32_t>(*c.rawBits));
      EXPECT_EQ(hosted.saved(), expected);
    }
  }
}

// The mark of a restore counts like an edit's serial: reported once a block has taken what came
// before it. A mark without a serial is refused and reports nothing.
TEST(ProcessorComponent, TheMarkOfARestoreIsReportedOnceTaken) {
  HostedProcessor hosted({}, false);
  Processor& p = *hosted;
  TestMessage noSerial(messages::kStateRestored);
  EXPECT_EQ(p.notify(&noSerial), kInvalidArgument);
  // The false makes a message with no attribute list at all, a different failure from a list that
  // lacks the serial.
  TestMessage noList(messages::kStateRestored, false);
  EXPECT_EQ(p.notify(&noList), kInvalidArgument);
  // Even after a block has run, a refused mark must not count, so the serial stays at 0.
  ASSERT_EQ(hosted.flush(), kResultOk);
  EXPECT_EQ(p.takenEditSerial(), 0u);

  RawState restored = factory_raw_state();
  restored[to_index(ParameterIndex::Mix)] = 30.0f;
  ASSERT_EQ(hosted.restore(restored), kResultOk);
  TestMessage mark(messages::kStateRestored);
  // Any serial other than 0 would do, since 0 is what the processor reports before it has taken
  // one.
  mark.set(messages::kSerial, 7);
  EXPECT_EQ(p.notify(&mark), kResultOk);
  // The mark has been accepted but no block has taken the state before it, so reporting 7 here
  // would be too early.
  EXPECT_EQ(p.takenEditSerial(), 0u);
  ASSERT_EQ(hosted.flush(), kResultOk);
  // By the time 7 is reported the model must already hold the restored values, as the next check
  // confirms.
  EXPECT_EQ(p.takenEditSerial(), 7u);
  EXPECT_EQ(p.modelValues(), restored);
}

TEST(ProcessorComponent, MalformedMessagesAndTheSpectrumSwitch) {
  HostedProcessor hosted({}, false);
  Processor& p = *hosted;
  EXPECT_EQ(p.notify(nullptr), kInvalidArgument);
  TestMessage noId(std::nullopt);
  EXPECT_EQ(p.notify(&noId), kInvalidArgument);
  TestMessage editWithoutList(messages::kRawEdit, false);
  EXPECT_EQ(p.notify(&editWithoutList), kInvalidArgument);

  EXPECT_FALSE(p.spectrumIsRequested());
  TestMessage enable(messages::kSpectrumEnable);
  enable.set(messages::kEnabled, 1);
  EXPECT_EQ(p.notify(&enable), kResultOk);
  EXPECT_TRUE(p.spectrumIsRequested());
  // Without the attribute, or without a list, the stream stays as it was.
  TestMessage noEnabled(messages::kSpectrumEnable);
  EXPECT_EQ(p.notify(&noEnabled), kInvalidArgument);
  TestMessage noList(messages::kSpectrumEnable, false);
  EXPECT_EQ(p.notify(&noList), kInvalidArgument);
  // The stream was switched on before the two refused messages, so one that was read as a zero
  // would have turned it off.
  EXPECT_TRUE(p.spectrumIsRequested());
  TestMessage disable(messages::kSpectrumEnable);
  disable.set(messages::kEnabled, 0);
  EXPECT_EQ(p.notify(&disable), kResultOk);
  EXPECT_FALSE(p.spectrumIsRequested());

  // Disconnecting stops the stream.
  EXPECT_EQ(p.notify(&enable), kResultOk);
  // No peer was ever connected in this test; the stream has to stop all the same.
  p.disconnect(nullptr);
  EXPECT_FALSE(p.spectrumIsRequested());

  // Other messages go to the component base, which does not know them.
  TestMessage other("ORQ.QelmCurrent.Unknown");
  // Which error comes back is left to the base class, so only success is ruled out.
  EXPECT_NE(p.notify(&other), kResultOk);
  // The base reads the list of its text message unchecked: one without a list never reaches it.
  TestMessage textWithoutList("TextMessage", false);
  EXPECT_EQ(p.notify(&textWithoutList), kResultFalse);
  // None of the messages above may have changed a parameter.
  EXPECT_EQ(hosted.saved(), factory_raw_state());
}

TEST(ProcessorComponent, ProcessingOffKeepsTheDelayLinesAndOnClearsThem) {
  // With the host's bypass the output is the input delayed by F: an impulse shows what the delay
  // line still holds.
  HostedProcessor hosted;
  ASSERT_EQ(hosted.edit(ParameterIndex::HostBypass, 1.0f), kResultOk);
  const std::size_t f = hosted.frameSize();
  // The signals are exactly one delay long. After the impulse run the whole input sits in the
  // delay line, and the next run plays it back at the same positions: sample 10 goes in at 10 and
  // comes out at f + 10, which is index 10 of the second output.
  Signals impulse(2, Signal(f, 0.0f));
  impulse[0][10] = 1.0f;
  // Another position and value than on the left, so each channel's delay line is checked
  // separately.
  impulse[1][20] = -0.5f;
  const Signals silence(2, Signal(f, 0.0f));

  for (bool clearBetween : {false, true}) {
    SCOPED_TRACE(clearBetween ? "processing switched on again" : "processing switched off");
    hosted.run(impulse);
    ASSERT_EQ(hosted->setProcessing(false), kResultOk);
    if (clearBetween) {
      // Switching on is the step that clears; switching off alone keeps what the line holds.
      ASSERT_EQ(hosted->setProcessing(true), kResultOk);
    }
    // In the first pass processing is still switched off here, yet the block must run and play out
    // the held impulse.
    const Signals out = hosted.run(silence);
    EXPECT_EQ(out[0][10], clearBetween ? 0.0f : 1.0f);
    EXPECT_EQ(out[1][20], clearBetween ? 0.0f : -0.5f);
    if (!clearBetween) {
      // Switches processing on again, so that the second pass starts in the normal state and with
      // cleared delay lines.
      ASSERT_EQ(hosted->setProcessing(true), kResultOk);
    }
  }
}

TEST(ProcessorComponent, CreateInstanceHandsOutTheAudioProcessor) {
  FUnknown* created = Processor::createInstance(nullptr);
  ASSERT_NE(created, nullptr);
  // The factory function returns a plain FUnknown, and the downcast is valid only because that
  // pointer stands for the IAudioProcessor interface. owned adopts the reference it came with, so
  // the instance is released when the test ends.
  IPtr<IAudioProcessor> processor = owned(static_cast<IAudioProcessor*>(created));
  // FUnknownPtr asks the object for the interface and stays null if it is not supported, which is
  // what the checks look for.
  IPtr<IComponent> component = FUnknownPtr<IComponent>(processor);
  EXPECT_TRUE(component);
  IPtr<IConnectionPoint> connection = FUnknownPtr<IConnectionPoint>(processor);
  EXPECT_TRUE(connection);
}

}  // namespace
}  // namespace orq::qelm::test_plugin
