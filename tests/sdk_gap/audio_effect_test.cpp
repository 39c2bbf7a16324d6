/*
 * Builds an effect with a fixed set of buses and checks what AudioEffect answers to a host:
 * interface queries, bus lists, speaker arrangements, process setup and defaults. The fixture
 * creates a fresh effect for each test, so bus changes made by one test never reach the next.
 * Tests call the effect directly and read the result back through arrangement() or setup(), which
 * shows whether a refused call left the earlier state in place. Bus indices follow the order in
 * which the fixture adds the buses.
 */
#include "public.sdk/source/vst/vstaudioeffect.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class TestEffect : public AudioEffect {
public:
    tresult PLUGIN_API process(ProcessData&) override { return kResultOk; }
    const ProcessSetup& setup() const { return processSetup; }
};

class AudioEffectTest : public ::testing::Test {
protected:
    // Gives input 0 stereo, input 1 mono, output 0 stereo and one event input of 4 channels; the
    // tests rely on these numbers.
    AudioEffectTest()
    {
        effect->addAudioInput(STR16("Main Input"), SpeakerArr::kStereo);
        // The explicit 0 leaves kDefaultActive out of the flags, unlike the main buses, which take
        // the default.
        effect->addAudioInput(STR16("Sidechain"), SpeakerArr::kMono, kAux, 0);
        effect->addAudioOutput(STR16("Main Output"), SpeakerArr::kStereo);
        effect->addEventInput(STR16("Notes"), 4);
    }

    SpeakerArrangement arrangement(BusDirection dir, int32 index)
    {
        SpeakerArrangement arr = 0;
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed query is
        // reported here and the test goes on.
        EXPECT_EQ(effect->getBusArrangement(dir, index, arr), kResultTrue);
        return arr;
    }

    // owned() takes over the reference the new object starts with, so the count is 1 when a test
    // begins.
    IPtr<TestEffect> effect = owned(new TestEffect());
};

TEST_F(AudioEffectTest, AnswersForProcessorInterfacesOnTopOfTheComponent)
{
    auto* base = static_cast<IAudioProcessor*>(effect.get());
    for (const FUID* iid : {&IAudioProcessor::iid, &IProcessContextRequirements::iid,
                            &IComponent::iid, &IPluginBase::iid, &IConnectionPoint::iid,
                            &FUnknown::iid}) {
        void* object = nullptr;
        ASSERT_EQ(base->queryInterface(*iid, &object), kResultOk);
        ASSERT_NE(object, nullptr);
        // A successful query adds a reference; giving it back keeps the count at 1 for the exact
        // checks below.
        static_cast<FUnknown*>(object)->release();
    }
    void* object = nullptr;
    EXPECT_EQ(base->queryInterface(IEditController::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);

    // Every interface shares one reference count.
    void* component = nullptr;
    ASSERT_EQ(base->queryInterface(IComponent::iid, &component), kResultOk);
    // Count so far: 1 from the fixture plus 1 from the query, so addRef() returns 3 and the two
    // releases return 2 and 1.
    EXPECT_EQ(base->addRef(), 3u);
    EXPECT_EQ(static_cast<IComponent*>(component)->release(), 2u);
    EXPECT_EQ(base->release(), 1u);
}

TEST_F(AudioEffectTest, ListsTheAddedBusesWithTheirInfo)
{
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 0);

    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.flags, 0u);
    ASSERT_EQ(effect->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    ASSERT_EQ(effect->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 4);

    EXPECT_NE(effect->getAudioInput(1), nullptr);
    // Inputs 0 and 1 exist, so 2 is the first index past the end; a negative index and an empty
    // bus list also give null.
    EXPECT_EQ(effect->getAudioInput(2), nullptr);
    EXPECT_EQ(effect->getAudioOutput(-1), nullptr);
    EXPECT_NE(effect->getEventInput(0), nullptr);
    EXPECT_EQ(effect->getEventOutput(0), nullptr);
}

TEST_F(AudioEffectTest, AppliesArrangementsGivenForExistingBuses)
{
    SpeakerArrangement inputs[] = {SpeakerArr::kMono, SpeakerArr::kStereo};
    SpeakerArrangement outputs[] = {SpeakerArr::kMono};
    ASSERT_EQ(effect->setBusArrangements(inputs, 2, outputs, 1), kResultTrue);
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kMono);
    EXPECT_EQ(arrangement(kInput, 1), SpeakerArr::kStereo);
    EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kMono);

    // Fewer arrangements than buses leave the rest as they are.
    SpeakerArrangement stereo[] = {SpeakerArr::kStereo};
    ASSERT_EQ(effect->setBusArrangements(stereo, 1, nullptr, 0), kResultTrue);
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kStereo);
    EXPECT_EQ(arrangement(kInput, 1), SpeakerArr::kStereo);
    EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kMono);
}

TEST_F(AudioEffectTest, RefusesArrangementsThatDoNotFitAndKeepsTheBuses)
{
    // Mono differs from the stereo of both main buses, so an arrangement applied in part would
    // show. In the case with two outputs the inputs fit, yet they must stay untouched as well:
    // both counts have to be checked before anything is written.
    SpeakerArrangement three[] = {SpeakerArr::kMono, SpeakerArr::kMono, SpeakerArr::kMono};
    struct Case {
        const char* what;
        SpeakerArrangement* inputs;
        int32 numIns;
        SpeakerArrangement* outputs;
        int32 numOuts;
        tresult expected;
    };
    // Well-formed requests for too many buses give kResultFalse; a negative count, or a null array
    // with a count above 0, gives kInvalidArgument.
    const Case cases[] = {
        {"more inputs than buses", three, 3, three, 1, kResultFalse},
        {"more outputs than buses", three, 2, three, 2, kResultFalse},
        {"negative count", three, -1, three, 1, kInvalidArgument},
        {"missing input array", nullptr, 2, three, 1, kInvalidArgument},
        {"missing output array", three, 2, nullptr, 1, kInvalidArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effect->setBusArrangements(c.inputs, c.numIns, c.outputs, c.numOuts), c.expected)
            << c.what;
        EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kStereo) << c.what;
        EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kStereo) << c.what;
    }
}

TEST_F(AudioEffectTest, RefusesArrangementQueriesForMissingBuses)
{
    SpeakerArrangement arr = 0;
    EXPECT_EQ(effect->getBusArrangement(kInput, 2, arr), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kOutput, -1, arr), kInvalidArgument);
}

TEST_F(AudioEffectTest, StoresAcceptedProcessSetupOnly)
{
    ProcessSetup setup{kOffline, kSample32, 333, 96000.0};
    ASSERT_EQ(effect->setupProcessing(setup), kResultOk);
    EXPECT_EQ(effect->setup().processMode, kOffline);
    EXPECT_EQ(effect->setup().maxSamplesPerBlock, 333);
    EXPECT_EQ(effect->setup().sampleRate, 96000.0);

    // Mode, block size and rate differ from the accepted setup too, so finding 333 and kSample32
    // afterwards shows that the refusal came before the store.
    ProcessSetup doublePrecision{kRealtime, kSample64, 64, 44100.0};
    EXPECT_EQ(effect->setupProcessing(doublePrecision), kResultFalse);
    EXPECT_EQ(effect->setup().maxSamplesPerBlock, 333);
    EXPECT_EQ(effect->setup().symbolicSampleSize, kSample32);

    EXPECT_EQ(effect->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(effect->canProcessSampleSize(kSample64), kResultFalse);
}

TEST_F(AudioEffectTest, DefaultsToNoLatencyTailOrContextNeeds)
{
    EXPECT_EQ(effect->getLatencySamples(), 0u);
    EXPECT_EQ(effect->getTailSamples(), kNoTail);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);
    EXPECT_EQ(effect->setProcessing(true), kNotImplemented);
}

} // namespace
