// The built bundle loaded the way a host loads it: entry point, factory and class information,
// the processor created through the factory, buses negotiated, every supported rate set up,
// activated and processed, state saved and restored into a second instance, and unloading.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "host/loaded_module.h"
#include "orq/version.h"
#include "parameters/state_blob.h"
#include "parameters/state_stream.h"
#include "parameters/value_mapping.h"
#include "host/packet_host.h"
#include "plugin/plugin_ids.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/connectionproxy.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using orq::test::LoadedModule;

// The macro's path is joined to the test executable's own directory, so the result does not depend
// on the working directory. lexically_normal folds any ".." as text, without looking at the disk.
std::filesystem::path pluginBundle() {
  return (orq::test::executableDirectory() / ORQ_PLUGIN_BUNDLE).lexically_normal();
}

// The 16 bytes of a class ID in a class record: COM GUID order on Windows, big-endian words
// elsewhere.
std::array<unsigned char, 16> classIdBytes(const std::array<std::uint32_t, 4>& words) {
  // Builds the big-endian form first and then, on Windows, reorders it in place. The result has to
  // match a TUID byte for byte, because sameId compares raw memory.
  std::array<unsigned char, 16> bytes{};
  for (std::size_t word = 0; word < 4; ++word) {
    for (std::size_t i = 0; i < 4; ++i) {
      // Shifts of 24, 16, 8 and 0 put the high byte first: the word 0x01020304 becomes 01 02 03
      // 04.
      bytes[word * 4 + i] = static_cast<unsigned char>(words[word] >> (24 - 8 * i));
    }
  }
#if defined(_WIN32)
  // A GUID starts with one 32-bit and two 16-bit fields, which COM stores little-endian. So 01 02
  // 03 04 becomes 04 03 02 01, and 05 06 07 08 becomes 06 05 08 07. The last eight bytes are a
  // plain byte array and keep their order.
  std::swap(bytes[0], bytes[3]);
  std::swap(bytes[1], bytes[2]);
  std::swap(bytes[4], bytes[5]);
  std::swap(bytes[6], bytes[7]);
#endif
  return bytes;
}

// A TUID parameter decays to a pointer, so the length has to come from the array, never from
// sizeof cid.
bool sameId(const TUID cid, const std::array<unsigned char, 16>& bytes) {
  return std::memcmp(cid, bytes.data(), bytes.size()) == 0;
}

// "VST major.minor.sub" of the SDK headers the module is built with.
std::string compiledSdkVersion() {
  return "VST " + std::to_string(kVstVersionMajor) + "." + std::to_string(kVstVersionMinor) + "." +
         std::to_string(kVstVersionSub);
}

// Reads up to the terminating zero, so the pointer must be non-null and the text terminated. The
// cast gives one string type to compare, whichever 16-bit character type the SDK uses.
std::u16string text(const char16* value) {
  return std::u16string(reinterpret_cast<const char16_t*>(value));
}

// Loads the module afresh for each test. A fatal failure in SetUp skips the test body, so the
// bodies can use the factory without checking it. Interfaces a body holds in local variables are
// released when it returns, before TearDown unloads the module.
class PluginModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.ok()) << module.error();
    factory = module.factory();
    ASSERT_TRUE(factory);
  }
  void TearDown() override {
    // The factory's code lives in the module, so this reference has to go before close; releasing
    // it afterwards would call into unloaded code.
    factory = nullptr;
    EXPECT_TRUE(module.close());
  }

  LoadedModule module{pluginBundle()};
  // Declared after the module so that it is also destroyed first if TearDown has not cleared it.
  IPtr<IPluginFactory> factory;
};

TEST_F(PluginModule, FactoryAndClassInformation) {
  PFactoryInfo info;
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "ORQ");
  EXPECT_STREQ(info.email, "");
  EXPECT_EQ(info.flags, 16);

  // Processor first, then its controller.
  struct ClassRecord {
    const std::array<std::uint32_t, 4>& words;
    const char* category;
    const char* name;
    const char16_t* unicodeName;
    uint32 classFlags;
    const char* subCategories;
  };
  const ClassRecord expected[] = {
      {orq::qelm::kProcessorWords, "Audio Module Class", "ORQ Plyvo(i)", u"ORQ Plyvo(i)", 1u,
       "Fx|Dynamics"},
      {orq::qelm::kControllerWords, "Component Controller Class", "ORQ Plyvo(i) Controller",
       u"ORQ Plyvo(i) Controller", 0u, ""},
  };
  // Fixes the length of the table above: the loop below pairs record and class by index, so both
  // order and count matter.
  ASSERT_EQ(factory->countClasses(), 2);
  auto factory2 = orq::test::queryInterface<IPluginFactory2>(factory);
  auto factory3 = orq::test::queryInterface<IPluginFactory3>(factory);
  ASSERT_TRUE(factory2);
  ASSERT_TRUE(factory3);
  for (int32 index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    const ClassRecord& record = expected[index];
    PClassInfo2 info2;
    ASSERT_EQ(factory2->getClassInfo2(index, &info2), kResultOk);
    EXPECT_TRUE(sameId(info2.cid, classIdBytes(record.words)));
    // The largest int32, the SDK's kManyInstances: the host may create as many instances as it
    // likes.
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, record.category);
    EXPECT_STREQ(info2.name, record.name);
    EXPECT_EQ(info2.classFlags, record.classFlags);
    EXPECT_STREQ(info2.subCategories, record.subCategories);
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, orq::kVersion);  // the project version
    EXPECT_EQ(std::string(info2.sdkVersion), compiledSdkVersion());
    PClassInfoW infoW;
    ASSERT_EQ(factory3->getClassInfoUnicode(index, &infoW), kResultOk);
    EXPECT_EQ(text(infoW.name), record.unicodeName);
    EXPECT_STREQ(infoW.subCategories, record.subCategories);
    const std::string version = compiledSdkVersion();
    // Widening character by character is enough here because the version text is plain ASCII.
    EXPECT_EQ(text(infoW.sdkVersion), std::u16string(version.begin(), version.end()));
  }
  // With two classes the valid indexes are 0 and 1, so 2 is the first one that has to be refused.
  PClassInfo2 beyond;
  EXPECT_NE(factory2->getClassInfo2(2, &beyond), kResultOk);

  // The controller is created through the factory as the host asks for it.
  TUID controllerId;
  // A TUID is a char array and cannot be assigned, hence the copy. The temporary array lives until
  // the end of this statement, long enough for memcpy.
  std::memcpy(controllerId, classIdBytes(orq::qelm::kControllerWords).data(), sizeof controllerId);
  auto controller = orq::test::createInstance<IEditController>(*factory, controllerId);
  ASSERT_TRUE(controller);
  IPtr<IHostApplication> host = orq::test::makeHostApplication();
  EXPECT_EQ(controller->initialize(host), kResultOk);
  EXPECT_EQ(controller->getParameterCount(), 57);
  // The module's controller makes the editor of the platform.
  IPtr<IPlugView> view = owned(controller->createView(ViewType::kEditor));
  ASSERT_TRUE(view);
#if defined(_WIN32)
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
#else
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
#endif
  // The view goes before its controller is terminated.
  view = nullptr;
  EXPECT_EQ(controller->terminate(), kResultOk);

  // Two calls give the same factory.
  IPtr<IPluginFactory> second = module.factory();
  EXPECT_EQ(second.get(), factory.get());
}

TEST_F(PluginModule, ProcessorRunsThroughEverySupportedRate) {
  auto host = orq::test::makeHostApplication();
  auto component = orq::test::createInstance<IComponent>(*factory, orq::qelm::kProcessorUID);
  ASSERT_TRUE(component);
  auto processor = orq::test::queryInterface<IAudioProcessor>(component);
  ASSERT_TRUE(processor);
  EXPECT_TRUE(orq::test::queryInterface<IConnectionPoint>(component));
  TUID controller{};
  ASSERT_EQ(component->getControllerClassId(controller), kResultOk);
  EXPECT_TRUE(sameId(controller, classIdBytes(orq::qelm::kControllerWords)));

  ASSERT_EQ(component->initialize(host), kResultOk);
  ASSERT_EQ(component->getBusCount(kAudio, kInput), 2);
  ASSERT_EQ(component->activateBus(kAudio, kInput, 1, true), kResultOk);
  // A stereo main input with a mono sidechain must be refused; the call after it then sets the
  // all-stereo layout that the buffers below are built for.
  SpeakerArrangement refusedIn[] = {SpeakerArr::kStereo, SpeakerArr::kMono};
  SpeakerArrangement stereo[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
  EXPECT_EQ(processor->setBusArrangements(refusedIn, 2, stereo, 1), kResultFalse);
  ASSERT_EQ(processor->setBusArrangements(stereo, 2, stereo, 1), kResultOk);
  EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);

  constexpr int32 kBlock = 512;
  // One allocation holds four input channels of 512 samples: main left at 0, main right at 512,
  // sidechain at 1024 and 1536. The output holds two channels in the same way.
  std::vector<float> in(kBlock * 4), out(kBlock * 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The sine runs on across the channel boundaries, so the four channels differ. The bump on
    // every seventh sample adds content beyond the single tone, and the magnitude stays within
    // 0.4.
    in[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + (i % 7 == 0 ? 0.1f : 0.0f);
  }
  float* inputs[] = {in.data(), in.data() + kBlock};
  float* sidechain[] = {in.data() + 2 * kBlock, in.data() + 3 * kBlock};
  float* outputs[] = {out.data(), out.data() + kBlock};
  AudioBusBuffers inputBuses[2]{};
  inputBuses[0].numChannels = 2;
  inputBuses[0].channelBuffers32 = inputs;
  inputBuses[1].numChannels = 2;
  inputBuses[1].channelBuffers32 = sidechain;
  AudioBusBuffers outputBus{};
  outputBus.numChannels = 2;
  outputBus.channelBuffers32 = outputs;
  ProcessData data;
  data.symbolicSampleSize = kSample32;
  data.numSamples = kBlock;
  data.numInputs = 2;
  data.inputs = inputBuses;
  data.numOutputs = 1;
  data.outputs = &outputBus;

  // The refused rate comes first, so the supported ones also show that a refusal leaves the
  // processor usable.
  ProcessSetup unsupported{kRealtime, kSample32, kBlock, 192000.0};
  EXPECT_EQ(processor->setupProcessing(unsupported), kResultFalse);
  // One instance goes through all four rates. Each round sets up while inactive, activates,
  // processes, and then undoes this in reverse, since setupProcessing must not be called on an
  // active component.
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
    SCOPED_TRACE(rate);
    ProcessSetup setup{kRealtime, kSample32, kBlock, rate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    // The latency doubles with the rate family: 2048 samples at 44100 and 48000, 4096 at 88200 and
    // 96000. At 48000 and 96000 that is the same time, about 43 ms.
    EXPECT_EQ(processor->getLatencySamples(), rate > 50000.0 ? 4096u : 2048u);
    EXPECT_EQ(processor->setProcessing(true), kResultOk);
    double energy = 0.0;
    // 24 blocks of 512 are 12288 samples, three times the longest latency, so the energy sum
    // covers well more than the initial delay.
    for (int block = 0; block < 24; ++block) {
      ASSERT_EQ(processor->process(data), kResultOk);
      for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        energy += static_cast<double>(v) * static_cast<double>(v);
      }
    }
    EXPECT_GT(energy, 0.0);  // the signal made it through the latency
    // A default ProcessData has no samples and no buses, the form a host uses to pass parameters
    // without audio. The call must succeed without touching any buffer.
    ProcessData flush;
    flush.symbolicSampleSize = kSample32;
    EXPECT_EQ(processor->process(flush), kResultOk);
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    ASSERT_EQ(component->setActive(false), kResultOk);
  }

  // Save, then restore into a second instance, which saves the same bytes.
  auto saved = owned(new MemoryStream());
  ASSERT_EQ(component->getState(saved), kResultOk);
  int64 size = 0;
  // Seeking to the end reports the size but leaves the position there, hence the rewind before the
  // read.
  saved->seek(0, IBStream::kIBSeekEnd, &size);
  EXPECT_EQ(size, static_cast<int64>(orq::qelm::kStateBlobBytes));
  std::vector<char> bytes(static_cast<std::size_t>(size));
  int32 read = 0;
  saved->seek(0, IBStream::kIBSeekSet, nullptr);
  saved->read(bytes.data(), static_cast<int32>(size), &read);
  // Twelve bytes precede the values, and each value takes four, so the value at index 4 starts at
  // byte 28. 3.0 is stored as 00 00 40 40 and 2.0 as 00 00 00 40, so only byte 30 really changes.
  bytes[12 + 4 * 4] = 0;  // Depth 3.0 -> 2.0 (0x40400000 -> 0x40000000), little-endian
  bytes[12 + 4 * 4 + 2] = 0;
  bytes[12 + 4 * 4 + 3] = 0x40;
  auto edited = owned(new MemoryStream());
  int32 written = 0;
  edited->write(bytes.data(), static_cast<int32>(bytes.size()), &written);

  // The first instance still exists, and this one takes its state straight after initialize,
  // without setup or activation.
  auto second = orq::test::createInstance<IComponent>(*factory, orq::qelm::kProcessorUID);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->initialize(host), kResultOk);
  edited->seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(second->setState(edited), kResultOk);
  auto resaved = owned(new MemoryStream());
  ASSERT_EQ(second->getState(resaved), kResultOk);
  std::vector<char> again(bytes.size());
  resaved->seek(0, IBStream::kIBSeekSet, nullptr);
  resaved->read(again.data(), static_cast<int32>(again.size()), &read);
  // Matching the edited bytes shows that the state was really taken over: an instance that ignored
  // setState would save its own Depth, not 2.0.
  EXPECT_EQ(again, bytes);

  EXPECT_EQ(second->terminate(), kResultOk);
  EXPECT_EQ(component->terminate(), kResultOk);
}

TEST_F(PluginModule, ProcessorAndControllerPairThroughTheHost) {
  // The host offers its queue; the two halves meet only through its proxies and its queue.
  ::orq::test::PacketQueueHost host(true);
  auto component = orq::test::createInstance<IComponent>(*factory, orq::qelm::kProcessorUID);
  auto controller = orq::test::createInstance<IEditController>(*factory, orq::qelm::kControllerUID);
  ASSERT_TRUE(component);
  ASSERT_TRUE(controller);
  auto processor = orq::test::queryInterface<IAudioProcessor>(component);
  auto processorPoint = orq::test::queryInterface<IConnectionPoint>(component);
  auto controllerPoint = orq::test::queryInterface<IConnectionPoint>(controller);
  auto receiver = orq::test::queryInterface<IDataExchangeReceiver>(controller);
  ASSERT_TRUE(processor && processorPoint && controllerPoint && receiver);
  host.receiver = receiver.get();
  // The cast through IHostApplication picks which of the host's interfaces supplies the FUnknown.
  FUnknown* context = static_cast<IHostApplication*>(&host);
  ASSERT_EQ(component->initialize(context), kResultOk);
  ASSERT_EQ(controller->initialize(context), kResultOk);
  // The SDK's proxies: each connects its source to the proxy and forwards to the other side.
  Steinberg::Vst::ConnectionProxy toController(processorPoint);
  Steinberg::Vst::ConnectionProxy toProcessor(controllerPoint);
  // Each proxy carries one direction, so a two-way connection needs both. They are connected after
  // both initialize calls and before activation, and disconnected after deactivation and before
  // either terminate.
  ASSERT_EQ(toController.connect(controllerPoint), kResultOk);
  ASSERT_EQ(toProcessor.connect(processorPoint), kResultOk);

  // Activation opens the spectrum queue, and the controller takes its blocks on this thread.
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(component->setActive(true), kResultOk);
  EXPECT_EQ(host.opened, 1);
  EXPECT_EQ(host.openedBlockSize, sizeof(orq::qelm::SpectrumPacket));
  EXPECT_EQ(host.openedContext, orq::qelm::kSpectrumQueueContext);
  EXPECT_FALSE(host.backgroundAsked);

  // A project: the component state goes to the processor and to the controller.
  orq::qelm::RawState values = orq::qelm::factory_raw_state();
  values[orq::qelm::to_index(orq::qelm::ParameterIndex::Depth)] = 2.0f;
  auto stream = owned(new MemoryStream());
  ASSERT_TRUE(orq::qelm::encode_state(stream, values));
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(component->setState(stream), kResultOk);
  // The processor's read moved the stream's position, so it is rewound for the controller to
  // decode the same bytes from the start.
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(controller->setComponentState(stream), kResultOk);
  const ParamID depth = 1000 + orq::qelm::to_index(orq::qelm::ParameterIndex::Depth);
  // Normalized values lie between 0 and 1, so -1 cannot pass for a result. The parameter ID is the
  // index plus 1000, and the mapping takes the bare index.
  double expected = -1.0;
  ASSERT_TRUE(orq::qelm::raw_to_normalized(depth - 1000, 2.0f, expected));
  EXPECT_EQ(controller->getParamNormalized(depth), expected);

  // Deactivation must close the queue that activation opened, exactly once.
  ASSERT_EQ(component->setActive(false), kResultOk);
  EXPECT_EQ(host.closed, 1);
  EXPECT_TRUE(toController.disconnect());
  EXPECT_TRUE(toProcessor.disconnect());
  EXPECT_EQ(controller->terminate(), kResultOk);
  EXPECT_EQ(component->terminate(), kResultOk);
  host.receiver = nullptr;
}

// Works without the fixture because it needs two complete load and unload cycles in one test. The
// second round fails if the first leaves the module unable to load or create a processor again.
TEST(PluginModuleLoading, LoadsAgainAfterUnloading) {
  for (int round = 0; round < 2; ++round) {
    LoadedModule module{pluginBundle()};
    ASSERT_TRUE(module.ok()) << module.error();
    IPtr<IPluginFactory> factory = module.factory();
    ASSERT_TRUE(factory);
    auto component = orq::test::createInstance<IComponent>(*factory, orq::qelm::kProcessorUID);
    EXPECT_TRUE(component);
    // Released from the inside out, object before factory and factory before module, since each
    // release runs code that close unloads.
    component = nullptr;
    factory = nullptr;
    EXPECT_TRUE(module.close());
  }
}

}  // namespace
