// The probe module loaded as a host loads it: entry points, factory, classes, a processor's set-up
// and processing, unloading.
#include "host/host_application.h"
#include "host/loaded_module.h"
#include "probe/probe_ids.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using orq::test::LoadedModule;

// Joins the bundle path to the directory of the executable, so the tests don't depend on the
// working directory. lexically_normal() folds any ".." parts as text alone and doesn't need the
// path to exist.
std::filesystem::path probeBundle()
{
    return (orq::test::executableDirectory() / ORQ_PROBE_BUNDLE).lexically_normal();
}

// The 16 bytes a class ID has in a class record, built from its four words as the platform lays
// out a FUID: COM GUID order on Windows, big-endian words elsewhere.
std::array<unsigned char, 16> classIdBytes(const std::array<std::uint32_t, 4>& words)
{
    std::array<unsigned char, 16> bytes{};
    for (std::size_t word = 0; word < 4; ++word) {
        // Takes the word's bytes from the top down. For 0x11223344 the shifts 24, 16, 8 and 0 give
        // 11 22 33 44.
        for (std::size_t i = 0; i < 4; ++i)
            bytes[word * 4 + i] = static_cast<unsigned char>(words[word] >> (24 - 8 * i));
    }
#if defined(_WIN32)
    // A GUID starts with a 32-bit and two 16-bit fields stored little-endian, so the first four
    // bytes are reversed (11 22 33 44 becomes 44 33 22 11) and the next two pairs are swapped. The
    // last eight bytes are a plain byte array and keep their order.
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
#endif
    return bytes;
}

// The TUID parameter decays to a pointer, so the length has to come from the array, which is 16
// bytes. memcmp also avoids any trouble with the signedness of the characters.
bool sameId(const TUID cid, const std::array<unsigned char, 16>& bytes)
{
    return std::memcmp(cid, bytes.data(), bytes.size()) == 0;
}

// Copies up to the terminating zero, so the field must be terminated. The result is a string
// object because EXPECT_STREQ takes no UTF-16 pointers.
std::u16string text(const char16* value)
{
    return std::u16string(reinterpret_cast<const char16_t*>(value));
}

// Turns each char into one UTF-16 unit without decoding, which is right for ASCII names only.
std::u16string widen(const char* value)
{
    return std::u16string(value, value + std::strlen(value));
}

// Loads the module for each test and holds one reference to its factory. Anything obtained from
// the module has to be released before close(), since the code behind those pointers belongs to
// the module.
class ModuleHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here is fatal, so the test body is skipped and never sees a null
        // factory.
        ASSERT_TRUE(module.ok()) << module.error();
        factory = module.factory();
        ASSERT_TRUE(factory);
    }
    void TearDown() override
    {
        // The factory goes first: releasing it after the module is closed would call into code
        // that may no longer be mapped.
        factory = nullptr;
        EXPECT_TRUE(module.close());
    }

    // Declared before the factory pointer, so if members are destroyed with a reference still
    // held, that reference is dropped before the module object goes.
    LoadedModule module{probeBundle()};
    IPtr<IPluginFactory> factory;
};

TEST_F(ModuleHostTest, FactoryDescribesTheVendorInUnicode)
{
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "ORQ");
    EXPECT_STREQ(info.url, orq::probe::kVendorUrl);
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 16);
}

TEST_F(ModuleHostTest, FactoryListsProcessorThenController)
{
    struct Expected {
        std::array<std::uint32_t, 4> words;
        const char* category;
        const char* name;
        uint32 classFlags;
        const char* subCategories;
    };
    // The position in this table is the class index passed to the factory, so the loop checks the
    // registration order as well as the contents.
    const Expected expected[] = {
        {orq::probe::kProcessorWords, "Audio Module Class", orq::probe::kProcessorName, 1,
         "Fx|Dynamics"},
        {orq::probe::kControllerWords, "Component Controller Class", orq::probe::kControllerName,
         0, ""},
    };
    auto factory2 = orq::test::queryInterface<IPluginFactory2>(factory);
    auto factory3 = orq::test::queryInterface<IPluginFactory3>(factory);
    ASSERT_TRUE(factory2);
    ASSERT_TRUE(factory3);
    // Fatal on a mismatch, because the loop below uses the fixed indices 0 and 1.
    ASSERT_EQ(factory->countClasses(), 2);

    for (int32 index = 0; index < 2; ++index) {
        const Expected& e = expected[index];
        SCOPED_TRACE(e.name);
        PClassInfo2 info;
        ASSERT_EQ(factory2->getClassInfo2(index, &info), kResultOk);
        EXPECT_TRUE(sameId(info.cid, classIdBytes(e.words)));
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info.category, e.category);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.classFlags, e.classFlags);
        EXPECT_STREQ(info.subCategories, e.subCategories);
        EXPECT_STREQ(info.vendor, "");
        EXPECT_STREQ(info.version, "1.0.0");
        EXPECT_STREQ(info.sdkVersion, "VST 3.8.1");

        PClassInfoW infoW;
        // The Unicode record must carry the same values as the 8-bit one, so both are compared
        // with the same table row.
        ASSERT_EQ(factory3->getClassInfoUnicode(index, &infoW), kResultOk);
        EXPECT_TRUE(sameId(infoW.cid, classIdBytes(e.words)));
        EXPECT_EQ(text(infoW.name), widen(e.name));
        EXPECT_EQ(infoW.classFlags, e.classFlags);
        EXPECT_STREQ(infoW.subCategories, e.subCategories);
        EXPECT_EQ(text(infoW.vendor), u"");
        EXPECT_EQ(text(infoW.version), u"1.0.0");
        EXPECT_EQ(text(infoW.sdkVersion), u"VST 3.8.1");

        PClassInfo info1;
        ASSERT_EQ(factory->getClassInfo(index, &info1), kResultOk);
        EXPECT_STREQ(info1.name, e.name);
    }
    EXPECT_EQ(factory3->setHostContext(orq::test::makeHostApplication()), kResultOk);
}

TEST_F(ModuleHostTest, RepeatedGetPluginFactoryAddsReferencesToTheSameFactory)
{
    // The fixture holds the creating call's reference: one.
    IPtr<IPluginFactory> second = module.factory();
    EXPECT_EQ(second.get(), factory.get());
    // One reference from the fixture, one from the second call and this one make three; the
    // release brings it back to two.
    EXPECT_EQ(factory->addRef(), 3u);
    EXPECT_EQ(factory->release(), 2u);

    // When every reference is gone the next call builds and registers a fresh factory.
    second = nullptr;
    // With the second pointer already cleared this drops the last reference, so the count reaches
    // zero before the next call.
    factory = nullptr;
    factory = module.factory();
    ASSERT_TRUE(factory);
    // Two means the fixture's new reference plus this one, so nothing was carried over from the
    // old factory. The address proves nothing here, as a new object may reuse the old memory.
    EXPECT_EQ(factory->addRef(), 2u);
    factory->release();
    EXPECT_EQ(factory->countClasses(), 2);
}

TEST_F(ModuleHostTest, EntryAndExitNestAndNeverCountBelowZero)
{
    // The load made the first entry call.
    EXPECT_TRUE(module.enter());
    // The load and the entry above make two. These exits take the count to one and then zero, and
    // both succeed.
    EXPECT_TRUE(module.leave());
    EXPECT_TRUE(module.leave());
    // The count is already zero, so both further exits must be refused and leave it there.
    EXPECT_FALSE(module.leave());
    EXPECT_FALSE(module.leave());
    // Had the extra exits counted, this pair would end below zero and fail.
    EXPECT_TRUE(module.enter());
    EXPECT_TRUE(module.leave());
    // Restore the load's own entry for close().
    EXPECT_TRUE(module.enter());
}

TEST_F(ModuleHostTest, CreatesTheClassesWithTheRequestedInterfaces)
{
    auto component = orq::test::createInstance<IComponent>(*factory, orq::probe::kProcessorUID);
    ASSERT_TRUE(component);
    EXPECT_TRUE(orq::test::queryInterface<IAudioProcessor>(component));
    EXPECT_TRUE(orq::test::queryInterface<IProcessContextRequirements>(component));
    EXPECT_TRUE(orq::test::queryInterface<IConnectionPoint>(component));

    TUID controllerClass{};
    // A host learns from this ID which class to create as the controller, so it must match the
    // controller's record in the factory.
    ASSERT_EQ(component->getControllerClassId(controllerClass), kResultOk);
    EXPECT_TRUE(sameId(controllerClass, classIdBytes(orq::probe::kControllerWords)));

    auto controller =
        orq::test::createInstance<IEditController>(*factory, orq::probe::kControllerUID);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(orq::test::queryInterface<IConnectionPoint>(controller));

    // Starts as a non-null address, so the null check afterwards proves that the failed call
    // cleared it.
    void* object = &controllerClass;
    // The class exists but doesn't offer the edit controller interface.
    EXPECT_NE(factory->createInstance(orq::probe::kProcessorUID, IEditController::iid, &object),
              kResultOk);
    EXPECT_EQ(object, nullptr);
    object = &controllerClass;
    // Here the interface is ordinary and the class ID is the unknown part. The pointer was set
    // again beforehand, as the previous call had cleared it.
    EXPECT_NE(factory->createInstance(FUID(1, 2, 3, 4), IComponent::iid, &object), kResultOk);
    EXPECT_EQ(object, nullptr);
}

// Adds an initialised processor to the loaded module. SetUp creates the component, queries it for
// its processing interface and then initialises it; TearDown terminates it and releases both
// pointers before the base class closes the module.
class ProcessorHostTest : public ModuleHostTest {
protected:
    void SetUp() override
    {
        ModuleHostTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the code below would dereference a null factory.
        if (HasFatalFailure())
            return;
        component = orq::test::createInstance<IComponent>(*factory, orq::probe::kProcessorUID);
        ASSERT_TRUE(component);
        processor = orq::test::queryInterface<IAudioProcessor>(component);
        ASSERT_TRUE(processor);
        ASSERT_EQ(component->initialize(host), kResultOk);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, so the component may be null.
        if (component) {
            EXPECT_EQ(component->terminate(), kResultOk);
        }
        // Both pointers refer to the module's object and must go before the base TearDown closes
        // the module.
        processor = nullptr;
        component = nullptr;
        ModuleHostTest::TearDown();
    }

    // Kept as a member so that the host object outlives the component, which is given it in
    // initialize().
    IPtr<IHostApplication> host = orq::test::makeHostApplication();
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
};

TEST_F(ProcessorHostTest, OffersTheBusesWithTheirDefaults)
{
    ASSERT_EQ(component->getBusCount(kAudio, kInput), 2);
    ASSERT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);

    BusInfo info{};
    ASSERT_EQ(component->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
    EXPECT_EQ(text(info.name), u"Sidechain");
    EXPECT_EQ(info.busType, kAux);
    // Only this bit is tested, so other flags may be set. The sidechain must be inactive until a
    // host switches it on.
    EXPECT_EQ(info.flags & BusInfo::kDefaultActive, 0u);
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(text(info.name), u"Main Output");
    EXPECT_EQ(info.channelCount, 2);

    SpeakerArrangement arr = 0;
    ASSERT_EQ(processor->getBusArrangement(kInput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kStereo);

    // The main input and output are both mono while the sidechain stays stereo, so the sidechain
    // need not follow the main bus.
    SpeakerArrangement inputs[] = {SpeakerArr::kMono, SpeakerArr::kStereo};
    SpeakerArrangement outputs[] = {SpeakerArr::kMono};
    ASSERT_EQ(processor->setBusArrangements(inputs, 2, outputs, 1), kResultTrue);
    // Reading the output back shows that the accepted arrangement replaced the stereo default.
    ASSERT_EQ(processor->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kMono);

    // These answers must agree with setupProcessing(), which refuses a 64-bit set-up in the next
    // test.
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(processor->getTailSamples(), 0u);
    auto requirements = orq::test::queryInterface<IProcessContextRequirements>(component);
    ASSERT_TRUE(requirements);
    // Zero means that the processor asks for no field of the process context.
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
}

TEST_F(ProcessorHostTest, RunsThroughSetupActivationAndProcessing)
{
    // A refused set-up must not prevent the valid one that follows.
    ProcessSetup doublePrecision{kRealtime, kSample64, 256, 48000.0};
    EXPECT_EQ(processor->setupProcessing(doublePrecision), kResultFalse);
    // The order from here on is the one VST 3 prescribes: set-up while inactive, then activation,
    // then processing. The end of the test undoes the last two in reverse.
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    processor->setProcessing(true); // hosts ignore kNotImplemented here

    // A block with no samples and no buffers, as hosts send to flush parameter changes.
    ProcessData empty;
    // The default constructor leaves the sample and bus counts at zero and the buffer pointers
    // null, so only the mode and sample size need setting.
    empty.processMode = kRealtime;
    empty.symbolicSampleSize = kSample32;
    EXPECT_EQ(processor->process(empty), kResultOk);

    // One block of audio through the bus buffers.
    constexpr int32 kSamples = 8;
    // The outputs start at 9, a value that occurs in neither input, so a processor that writes
    // nothing fails the comparison.
    std::vector<float> left(kSamples), right(kSamples), outLeft(kSamples, 9.0f),
        outRight(kSamples, 9.0f);
    // The left channel runs from 0 to 7 and the right from 0 to -7, so swapped or merged channels
    // show from the second sample on.
    for (int32 i = 0; i < kSamples; ++i) {
        left[static_cast<std::size_t>(i)] = static_cast<float>(i);
        right[static_cast<std::size_t>(i)] = static_cast<float>(-i);
    }
    float* inChannels[] = {left.data(), right.data()};
    float* outChannels[] = {outLeft.data(), outRight.data()};
    AudioBusBuffers inputs[2]{};
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers32 = inChannels;
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = outChannels;
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kSamples;
    // Two input structures exist but only the main one is announced, as the sidechain was never
    // activated. The processor must cope with fewer buses than it offers.
    data.numInputs = 1;
    data.inputs = inputs;
    data.numOutputs = 1;
    data.outputs = &output;
    ASSERT_EQ(processor->process(data), kResultOk);
    // Compared exactly, without a tolerance: the samples must pass through unchanged.
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);

    processor->setProcessing(false);
    EXPECT_EQ(component->setActive(false), kResultOk);
}

TEST_F(ProcessorHostTest, ConnectsToItsControllerBothWays)
{
    auto connection = orq::test::queryInterface<IConnectionPoint>(component);
    ASSERT_TRUE(connection);
    // This pointer and the connection pointers are locals, so they are released when the test body
    // returns, before TearDown closes the module.
    auto controller =
        orq::test::createInstance<IEditController>(*factory, orq::probe::kControllerUID);
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->initialize(host), kResultOk);
    auto controllerConnection = orq::test::queryInterface<IConnectionPoint>(controller);
    ASSERT_TRUE(controllerConnection);
    EXPECT_EQ(connection->connect(controllerConnection), kResultOk);
    EXPECT_EQ(controllerConnection->connect(connection), kResultOk);
    // Both directions are undone while both objects are still initialised; the component is
    // terminated later, in TearDown.
    EXPECT_EQ(connection->disconnect(controllerConnection), kResultOk);
    EXPECT_EQ(controllerConnection->disconnect(connection), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
}

TEST(ModuleLoading, LoadsAgainAfterUnloading)
{
    // The second round passes only if unloading left nothing behind that stops a new load, a new
    // factory or the registration of its two classes.
    for (int round = 0; round < 2; ++round) {
        LoadedModule module{probeBundle()};
        ASSERT_TRUE(module.ok()) << module.error();
        IPtr<IPluginFactory> factory = module.factory();
        ASSERT_TRUE(factory);
        EXPECT_EQ(factory->countClasses(), 2);
        // Cleared by hand because the local would otherwise live until the end of the round, after
        // close().
        factory = nullptr;
        EXPECT_TRUE(module.close());
    }
}

TEST(ModuleLoading, ReportsAMissingBundle)
{
    // Names a bundle in the probe's own directory, so only the last path component is wrong.
    LoadedModule module{probeBundle().parent_path() / "Missing.vst3"};
    EXPECT_FALSE(module.ok());
    EXPECT_FALSE(module.error().empty());
    // Asking a failed module for its factory is allowed and gives null.
    EXPECT_FALSE(module.factory());
}

} // namespace
