// The controller toward the host: interfaces, parameter export, values and text by id, state, view
// creation and termination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "controller_test_support.h"
#include "parameters/state_blob.h"
#include "parameters/value_mapping.h"
#include "plugin/controller/controller_text.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/common/memorystream.h"

namespace orq::qelm::test_controller {
namespace {

// TChar is char16_t or, on Windows, wchar_t.
std::u16string text(const TChar* value) {
  // Reads up to the first zero, so the caller must pass terminated text. The result is the same
  // string type on each platform, so it compares directly with u"" literals.
  std::u16string result;
  for (; *value != 0; ++value) result.push_back(static_cast<char16_t>(*value));
  return result;
}

// Copies at most 127 units, so the zero still fits in the 128-unit buffer: for a longer value the
// loop ends with length at 127, the last slot.
void copyTerminated(std::u16string_view value, String128 out) {
  std::size_t length = 0;
  for (; length < value.size() && length < 127; ++length) out[length] = value[length];
  out[length] = 0;
}

std::u16string widened(const char* value) {
  std::u16string result;
  // The cast keeps high bytes intact: where char is signed, 0xE9 would otherwise widen to 0xFFE9
  // instead of 0x00E9.
  for (; *value != '\0'; ++value) result.push_back(static_cast<unsigned char>(*value));
  return result;
}

// A valid state that differs from the factory state in every continuous parameter it can.
RawState changedState() {
  RawState state = factory_raw_state();
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    const ParameterDescriptor& d = parameter_descriptor(index);
    // A stepped parameter goes to its top value; a continuous one goes three quarters up its
    // range, so a range of 0 to 10 gives 7.5.
    const float candidate = d.step > 0.0f ? d.maximum : d.minimum + (d.maximum - d.minimum) * 0.75f;
    // A candidate the model refuses leaves the factory value in place, so that the state can still
    // be encoded.
    if (valid_raw_value(index, candidate)) state[index] = candidate;
  }
  return state;
}

// Copies the bytes out, because the data pointer belongs to the stream. The whole content is
// taken, whatever the current read position.
std::vector<std::byte> streamBytes(MemoryStream& stream) {
  const auto* first = reinterpret_cast<const std::byte*>(stream.getData());
  return {first, first + stream.getSize()};
}

IPtr<MemoryStream> streamOf(const std::vector<std::byte>& bytes) {
  auto stream = owned(new MemoryStream());
  int32 written = 0;
  // IBStream::write takes a non-const pointer although it only reads from it, hence the
  // const_cast.
  stream->write(const_cast<std::byte*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
  // Writing leaves the position at the end; without this rewind the controller would find nothing
  // to read.
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  return stream;
}

std::vector<std::byte> blobOf(const RawState& state) {
  StateBlob blob{};
  // This is EXPECT rather than ASSERT because a fatal assertion returns without a value and does
  // not compile in a function that returns one.
  EXPECT_TRUE(encode_state_bytes(state, blob));
  return {blob.begin(), blob.end()};
}

// Out of line, so the compiler cannot see the null output argument through the call.
[[gnu::noinline]] tresult queryWithoutOutput(FUnknown* object, const TUID iid) {
  return object->queryInterface(iid, nullptr);
}

TEST(ControllerCreation, CreateInstanceHandsOutAnEditControllerWithOneReference) {
  FUnknown* created = Controller::createInstance(nullptr);
  ASSERT_NE(created, nullptr);
  // FUnknown is a base of several of the controller's interfaces, so this downcast is right only
  // when createInstance converted its result by way of IEditController.
  auto* editController = static_cast<IEditController*>(created);
  EXPECT_EQ(editController->addRef(), 2u);
  EXPECT_EQ(editController->release(), 1u);
  // Gives up the reference that came with creation, so neither pointer may be used after this
  // line.
  EXPECT_EQ(editController->release(), 0u);
}

TEST_F(ControllerTest, AnswersItsInterfacesInOneObject) {
  auto* unknown = static_cast<IEditController*>(controller.get());
  EXPECT_EQ(queryWithoutOutput(unknown, IEditController::iid), kInvalidArgument);

  // Each interface base can sit at its own address within the controller. A void* result hides a
  // wrong base from the type system, so the exact address is compared.
  struct Case {
    const FUID* iid;
    void* expected;
  };
  Controller* c = controller.get();
  // IPluginBase is reached both through ComponentBase and through IEditController. The cast names
  // ComponentBase first, since a direct conversion would be ambiguous.
  const std::vector<Case> cases{
      {&IDataExchangeReceiver::iid, static_cast<IDataExchangeReceiver*>(c)},
      {&IEditController::iid, static_cast<IEditController*>(c)},
      {&IEditController2::iid, static_cast<IEditController2*>(c)},
      {&IPluginBase::iid, static_cast<IPluginBase*>(static_cast<ComponentBase*>(c))},
      {&IConnectionPoint::iid, static_cast<IConnectionPoint*>(c)},
  };
  for (const Case& entry : cases) {
    void* object = nullptr;
    ASSERT_EQ(unknown->queryInterface(*entry.iid, &object), kResultOk);
    EXPECT_EQ(object, entry.expected);
    // A successful query adds a reference that the caller must release. One left over here would
    // also spoil the count check at the end of the test.
    static_cast<FUnknown*>(object)->release();
  }
  void* object = nullptr;
  // FUnknown could be answered from more than one base, so only success is checked and no address
  // is expected.
  ASSERT_EQ(unknown->queryInterface(FUnknown::iid, &object), kResultOk);
  static_cast<FUnknown*>(object)->release();
  // The variable still holds the pointer released just above, so the null check proves that a
  // refused query overwrites its output.
  EXPECT_EQ(unknown->queryInterface(IAudioProcessor::iid, &object), kNoInterface);
  EXPECT_EQ(object, nullptr);

  // One reference count for every interface.
  EXPECT_EQ(unknown->addRef(), 2u);
  EXPECT_EQ(unknown->release(), 1u);
}

TEST_F(ControllerTest, ExportsTheParameterTableAndMirrorsTheModel) {
  // Parameters whose values are named choices are lists, so hosts show menus; toggles are not.
  const std::set<ParameterIndex> lists = {
      ParameterIndex::LowCutSlope,       ParameterIndex::Band1Mode,  ParameterIndex::Band2Mode,
      ParameterIndex::Band3Mode,         ParameterIndex::Band4Mode,  ParameterIndex::HighCutSlope,
      ParameterIndex::OfflineOversample, ParameterIndex::OfflineResolution,
      ParameterIndex::Oversample,        ParameterIndex::Resolution};
  ASSERT_EQ(controller->getParameterCount(), static_cast<int32>(kParameterCount));
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(index);
    const ParameterDescriptor& d = parameter_descriptor(index);
    const bool list = lists.contains(static_cast<ParameterIndex>(index));
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(index), info), kResultOk);
    // Ids run in table order from the base: the tests below use id 1004 for index 4 and id 1015
    // for index 15.
    EXPECT_EQ(info.id, kParameterIdBase + index);
    EXPECT_EQ(text(info.title), widened(d.title));
    EXPECT_EQ(text(info.units), widened(d.units));
    EXPECT_EQ(text(info.shortTitle), u"");
    EXPECT_EQ(info.stepCount, d.stepCount);
    EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(d.defaultNormalized));
    // The list flag is added to the descriptor's own flags rather than replacing them.
    EXPECT_EQ(info.flags, d.flags | (list ? ParameterInfo::kIsList : 0));
    EXPECT_EQ(info.unitId, kRootUnitId);
  }
  ParameterInfo bypass{};
  // The flags of index 56 are compared with literal SDK constants, not with the descriptor, so a
  // wrong entry in the table itself would show up here.
  ASSERT_EQ(controller->getParameterInfo(56, bypass), kResultOk);
  EXPECT_EQ(bypass.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  expectSdkMirrorsModel();
}

TEST_F(ControllerTest, IdsOutsideTheTableAreRefusedOrZero) {
  // 999 and 1057 lie directly outside the valid ids 1000 to 1056 and catch an off-by-one at either
  // end; 0xFFFFFFFF is the SDK's kNoParamId.
  for (const ParamID id : {ParamID{0}, ParamID{999}, ParamID{1057}, ParamID{0xFFFFFFFF}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(controller->getParamNormalized(id), 0.0);
    EXPECT_EQ(controller->setParamNormalized(id, 0.5), kInvalidArgument);
    String128 out{};
    EXPECT_EQ(controller->getParamStringByValue(id, 0.5, out), kInvalidArgument);
    String128 typed{u'1'};
    // A starting value that is neither 0 nor the typed 1 shows whether the refused call wrote to
    // its output.
    double normalized = 0.25;
    EXPECT_EQ(controller->getParamValueByString(id, typed, normalized), kResultFalse);
    EXPECT_EQ(normalized, 0.25);
    EXPECT_EQ(controller->normalizedParamToPlain(id, 0.3), 0.0);
    EXPECT_EQ(controller->plainParamToNormalized(id, 0.3), 0.0);
  }
  // For known ids the plain value is the normalized one: 0.3 goes in and 0.3 comes out, with no
  // conversion to the parameter's own units.
  EXPECT_EQ(controller->normalizedParamToPlain(1004, 0.3), 0.3);
  EXPECT_EQ(controller->plainParamToNormalized(1056, 0.7), 0.7);
}

TEST_F(ControllerTest, SetParamNormalizedSnapsDiscreteValuesAndTellsNobody) {
  useHandler();
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    const int32 steps = parameter_descriptor(index).stepCount;
    // Zero steps marks a continuous parameter, which has nothing to snap to and would make the
    // division below meaningless.
    if (steps == 0) continue;
    SCOPED_TRACE(index);
    // Between the first two steps, nearer the first.
    const double between = 0.3 / steps;
    const auto id = static_cast<ParamID>(kParameterIdBase + index);
    ASSERT_EQ(controller->setParamNormalized(id, between), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(id), 0.0);
    EXPECT_EQ(sdkValue(index), 0.0);
    // The same distance below the top. With 4 steps this is 0.925, or 3.7 steps, which must round
    // to 4 and give 1.0; cutting off the fraction would give 0.75.
    ASSERT_EQ(controller->setParamNormalized(id, 1.0 - between), kResultOk);
    EXPECT_EQ(sdkValue(index), 1.0);
  }
  // The new value comes from the host, so passing it on to the handler would report the host's own
  // change back to it as an edit.
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_TRUE(processor.received.empty());
}

TEST_F(ControllerTest, SetParamNormalizedRefusesValuesOutsideZeroToOne) {
  const double before = controller->getParamNormalized(1004);
  // NaN needs its own case: it fails every ordered comparison, so a test written as below 0 or
  // above 1 would let it through.
  for (const double value : {-0.1, 1.1, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(controller->setParamNormalized(1004, value), kInvalidArgument) << value;
  }
  EXPECT_EQ(controller->getParamNormalized(1004), before);
  EXPECT_EQ(sdkValue(4), before);
}

// Every parameter's host text reads back to a value with the same text, and discrete parameters
// to the same value.
TEST_F(ControllerTest, HostTextRoundTripsForEveryParameter) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    const auto id = static_cast<ParamID>(kParameterIdBase + index);
    const ParameterDescriptor& d = parameter_descriptor(index);
    for (const double normalized :
         {0.0, 0.2, 0.5, 0.77, 1.0, static_cast<double>(d.defaultNormalized)}) {
      SCOPED_TRACE(testing::Message() << "index " << index << " at " << normalized);
      String128 shown{};
      ASSERT_EQ(controller->getParamStringByValue(id, normalized, shown), kResultOk);
      ASSERT_NE(shown[0], 0);
      // Starts outside the normalized range, so an output that was never written cannot pass for a
      // value that was read.
      double read = -1.0;
      ASSERT_EQ(controller->getParamValueByString(id, shown, read), kResultOk);
      String128 again{};
      ASSERT_EQ(controller->getParamStringByValue(id, read, again), kResultOk);
      // The texts are compared rather than the numbers, because displayed text can be rounded and
      // a continuous value may come back slightly different.
      EXPECT_EQ(text(again), text(shown));
      // Discrete values are compared after mapping to raw, since the input may lie between steps:
      // with a single step, 0.2 and 0.0 name the same choice although the numbers differ.
      if (d.step > 0.0f) {
        float expected = 0.0f;
        float actual = 0.0f;
        ASSERT_TRUE(normalized_to_raw(index, normalized, expected));
        ASSERT_TRUE(normalized_to_raw(index, read, actual));
        EXPECT_EQ(actual, expected);
      }
    }
  }
}

TEST_F(ControllerTest, TextThatDoesNotReadLeavesTheValueAlone) {
  String128 out{};
  EXPECT_EQ(controller->getParamStringByValue(1004, 1.5, out), kInvalidArgument);
  EXPECT_EQ(controller->getParamStringByValue(1004, std::nan(""), out), kInvalidArgument);
  EXPECT_EQ(controller->getParamStringByValue(1004, 0.5, nullptr), kInvalidArgument);

  double normalized = 0.125;
  // A missing string is an invalid argument, while a string that is present but cannot be read
  // gives kResultFalse, as in the loop below.
  EXPECT_EQ(controller->getParamValueByString(1011, nullptr, normalized), kInvalidArgument);
  for (const std::u16string_view typed : {u"", u"loud", u"99999 Hz", u"1 dB x"}) {
    String128 copy{};
    copyTerminated(typed, copy);
    EXPECT_EQ(controller->getParamValueByString(1011, copy, normalized), kResultFalse);
    EXPECT_EQ(normalized, 0.125);
  }
}

// A host string that is not terminated within 128 units is read no further (the sanitizers would
// catch a read past the buffer).
TEST_F(ControllerTest, TypedTextIsReadUpTo128Units) {
  // The buffer holds exactly the permitted number of units and no zero. The spaces that follow the
  // seven units of the value must not keep it from being read.
  std::vector<TChar> typed(kHostTextUnits, u' ');
  const std::u16string value = u"1000 Hz";
  std::copy(value.begin(), value.end(), typed.begin());
  double normalized = -1.0;
  ASSERT_EQ(controller->getParamValueByString(1015, typed.data(), normalized), kResultOk);
  double expected = 0.0;
  // The expected value comes from the model's own mapping of 1000 at index 15, which allows an
  // exact comparison.
  ASSERT_TRUE(raw_to_normalized(15, 1000.0f, expected));
  EXPECT_EQ(normalized, expected);
}

TEST(ControllerText, WidensBytesAndCutsAt127Units) {
  String128 out{};
  const std::string longTitle(200, 'x');
  widenToString128(longTitle.c_str(), out);
  EXPECT_EQ(text(out), std::u16string(127, u'x'));

  // Each byte becomes the code unit of the same number, so 0xE9 turns into U+00E9. The buffer
  // still holds 127 units from the step before, so this also shows that the shorter text gets its
  // own terminator.
  widenToString128("caf\xE9 \xFF", out);
  EXPECT_EQ(text(out), u"caf\u00E9 \u00FF");

  // A null source must clear the previous text, not leave it standing.
  widenToString128(nullptr, out);
  EXPECT_EQ(text(out), u"");

  copyToString128(std::wstring(300, L'7'), out);
  EXPECT_EQ(text(out), std::u16string(127, u'7'));
}

TEST_F(ControllerTest, ControllerStateAndComponentStateAreTheSameBlob) {
  const RawState state = changedState();
  // If the two states were equal, a restore that did nothing would pass the checks below.
  ASSERT_NE(state, factory_raw_state());
  const std::vector<std::byte> blob = blobOf(state);

  ASSERT_EQ(controller->setComponentState(streamOf(blob)), kResultOk);
  auto saved = owned(new MemoryStream());
  ASSERT_EQ(controller->getState(saved), kResultOk);
  EXPECT_EQ(streamBytes(*saved), blob);
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    EXPECT_EQ(controller->getRaw(to_parameter(index)), state[index]) << index;
  }
  expectSdkMirrorsModel();

  // A second controller restores the first one's state through setState, and saves it the same.
  IPtr<Controller> other = owned(new Controller());
  ASSERT_EQ(other->initialize(host), kResultOk);
  ASSERT_EQ(other->setState(streamOf(streamBytes(*saved))), kResultOk);
  auto savedAgain = owned(new MemoryStream());
  ASSERT_EQ(other->getState(savedAgain), kResultOk);
  EXPECT_EQ(streamBytes(*savedAgain), blob);
  // The processor hears of the restore only as a mark: no value is sent back to it.
  ASSERT_EQ(processor.received.size(), 1u);
  EXPECT_EQ(processor.received[0].id, "ORQ.QelmCurrent.StateRestored");
}

TEST_F(ControllerTest, StateThatDoesNotDecodeChangesNothing) {
  // The bad blobs start from a changed state, so one that was applied in spite of its damage would
  // move Depth away from its default.
  const std::vector<std::byte> good = blobOf(changedState());
  std::vector<std::vector<std::byte>> bad;
  bad.emplace_back(good.begin(), good.end() - 1);  // short
  bad.push_back(good);
  bad.back().push_back(std::byte{0});  // trailing byte
  bad.push_back(good);
  bad.back()[0] = std::byte{'X'};  // magic
  bad.push_back(good);
  bad.back()[4] = std::byte{0};  // version 0
  bad.push_back(good);
  const float outOfRange = 1000.0f;  // Depth, index 4
  // Values are four-byte floats stored in index order after the header, so index 4 begins 16 bytes
  // past it. The header and the other values stay valid, which leaves the range as the only reason
  // to refuse.
  std::memcpy(bad.back().data() + kStateHeaderBytes + 4 * 4, &outOfRange, 4);

  // Both entry points get all five blobs, ten cases in total, and must refuse them alike.
  for (const bool component : {true, false}) {
    for (std::size_t i = 0; i < bad.size(); ++i) {
      SCOPED_TRACE(testing::Message() << (component ? "component " : "controller ") << i);
      // A new stream is made for each case because reading moves the position.
      auto stream = streamOf(bad[i]);
      EXPECT_EQ(component ? controller->setComponentState(stream) : controller->setState(stream),
                kResultFalse);
      EXPECT_EQ(controller->getRaw(ParameterIndex::Depth), parameter_descriptor(to_index(ParameterIndex::Depth)).defaultRaw);
    }
  }
  EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
  EXPECT_EQ(controller->getState(nullptr), kResultFalse);
  expectSdkMirrorsModel();
  // A failed restore must not send the StateRestored mark either.
  EXPECT_TRUE(processor.received.empty());
}

TEST_F(ControllerTest, OnlyTheEditorViewIsMadeAndOtherNamesSendNothing) {
  // The name must match exactly, including case; "editor2" would slip past a comparison that stops
  // after six characters. The cast on nullptr is needed for the list to have a single element
  // type.
  for (const char* name : {"", "Editor", "editor2", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(controller->createView(name), nullptr);
  }
  EXPECT_TRUE(processor.received.empty());
  // Two independent views; the stream stays on until both are released.
  IPtr<IPlugView> first = owned(controller->createView("editor"));
  IPtr<IPlugView> second = owned(controller->createView("editor"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  auto enables = processor.withId("ORQ.QelmCurrent.SpectrumEnable");
  // Each view sends its own enable message, even while the stream is already on.
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[1].enabled, 1);
  first = nullptr;
  // Releasing one of two views sends nothing, so the count stays at 2; the disable message goes
  // out only with the last view.
  EXPECT_EQ(processor.withId("ORQ.QelmCurrent.SpectrumEnable").size(), 2u);
  second = nullptr;
  enables = processor.withId("ORQ.QelmCurrent.SpectrumEnable");
  ASSERT_EQ(enables.size(), 3u);
  EXPECT_EQ(enables[2].enabled, 0);
}

TEST_F(ControllerTest, TerminateStopsTheStreamThenForgetsTheSnapshotAndTheQueue) {
  TBool background = true;
  // The block size announced is that of one whole packet, and the flag is passed by reference, so
  // the call may change it.
  controller->queueOpened(kSpectrumQueueContext, sizeof(SpectrumPacket), background);
  SpectrumPacket packet;
  packet.flags = kPacketHasPeak;
  ASSERT_TRUE(controller->receivePacket(packet));
  SpectrumPacket out;
  // A snapshot must exist before termination; otherwise its absence afterwards would prove
  // nothing.
  ASSERT_TRUE(controller->readSpectrumSnapshot(out));

  ASSERT_EQ(controller->terminate(), kResultOk);
  const auto sent = processor.withId("ORQ.QelmCurrent.SpectrumEnable");
  // No view was created in this test, so the single message, a disable, comes from terminate
  // itself.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].enabled, 0);
  EXPECT_FALSE(controller->readSpectrumSnapshot(out));

  // The queue is no longer ready: a delivered block is ignored.
  DataExchangeBlock block{&packet, sizeof packet, 0};
  // Delivers the same packet that was accepted before termination, so its content cannot be the
  // reason that no snapshot appears.
  controller->onDataExchangeBlocksReceived(kSpectrumQueueContext, 1, &block, false);
  EXPECT_FALSE(controller->readSpectrumSnapshot(out));
}

}  // namespace
}  // namespace orq::qelm::test_controller
