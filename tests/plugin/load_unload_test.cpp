// The module loaded and unloaded as a DAW does while projects open and close: 200 cycles of
// loading the bundle, creating a processor and its controller (connected through host proxies),
// restoring a state, processing a little, on Windows opening the editor in a real window for a few
// frames, then releasing everything and unloading.
//
// After the cycles the process holds what it held before them: natively the same file
// descriptors and threads and no mapping of the binary (LeakSanitizer, in the sanitizer run, sees
// any leaked memory); on Windows the same kernel handles, GDI objects and windows, and the editor's
// window class is gone once its last view is.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "host/loaded_module.h"
#include "parameters/state_blob.h"
#include "parameters/state_stream.h"
#include "host/packet_host.h"
#include "plugin/plugin_ids.h"
#include "plugin/process_resources.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/common/memorystream.h"

#if defined(_WIN32)
#include "plugin/host_window.h"
#endif

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using orq::test::LoadedModule;

constexpr int kCycles = 200;
constexpr int32 kBlock = 256;

std::filesystem::path pluginBundle() {
  return (orq::test::executableDirectory() / ORQ_PLUGIN_BUNDLE).lexically_normal();
}

#if defined(_WIN32)
// The editor's window class as the module registers it, looked up under the module's instance.
bool editorClassRegistered(const LoadedModule& module) {
  HMODULE instance = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(module.symbol("GetPluginFactory")), &instance);
  WNDCLASSEXW found{};
  found.cbSize = sizeof found;
  return GetClassInfoExW(instance, L"ORQQelmCurrentNativeEditor01", &found) != 0;
}

// The host's window stays open across the cycles, as a DAW's does while projects come and go
// (opening and closing a top-level window also costs Wine seconds in a display without a window
// manager).
HostWindow& hostWindow() {
  static HostWindow window;
  return window;
}

// The editor open in the host's window for a few of its frames, then closed as a host closes it.
void showEditor(IEditController& controller, const LoadedModule& module) {
  IPtr<IPlugView> view = owned(controller.createView(ViewType::kEditor));
  ASSERT_TRUE(view);
  HostWindow& window = hostWindow();
  ASSERT_NE(window.handle(), nullptr);
  ASSERT_EQ(view->attached(window.handle(), kPlatformTypeHWND), kResultOk);
  EXPECT_TRUE(editorClassRegistered(module));
  HostWindow::pump(40);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_FALSE(editorClassRegistered(module));
}
#endif

// One cycle: load, create, connect, restore, process, (show the editor), release, unload.
void loadUseAndUnload() {
  LoadedModule module{pluginBundle()};
  ASSERT_TRUE(module.ok()) << module.error();
  {
    IPtr<IPluginFactory> factory = module.factory();
    ASSERT_TRUE(factory);
    ::orq::test::PacketQueueHost host(false);
    auto component = orq::test::createInstance<IComponent>(*factory, kProcessorUID);
    auto controller = orq::test::createInstance<IEditController>(*factory, kControllerUID);
    ASSERT_TRUE(component && controller);
    auto processor = orq::test::queryInterface<IAudioProcessor>(component);
    auto processorPoint = orq::test::queryInterface<IConnectionPoint>(component);
    auto controllerPoint = orq::test::queryInterface<IConnectionPoint>(controller);
    ASSERT_TRUE(processor && processorPoint && controllerPoint);
    FUnknown* context = static_cast<IHostApplication*>(&host);
    ASSERT_EQ(component->initialize(context), kResultOk);
    ASSERT_EQ(controller->initialize(context), kResultOk);
    ::orq::test::RecordingProxy toController(controllerPoint.get());
    ::orq::test::RecordingProxy toProcessor(processorPoint.get());
    ASSERT_EQ(processorPoint->connect(&toController), kResultOk);
    ASSERT_EQ(controllerPoint->connect(&toProcessor), kResultOk);

    RawState values = factory_raw_state();
    values[to_index(ParameterIndex::Depth)] = 6.0f;
    MemoryStream state;
    ASSERT_TRUE(encode_state(&state, values));
    state.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(component->setState(&state), kResultOk);
    state.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(controller->setComponentState(&state), kResultOk);

    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    std::vector<float> in(2 * kBlock), out(2 * kBlock);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.25f * std::sin(0.03f * static_cast<float>(i));
    float* inputs[] = {in.data(), in.data() + kBlock};
    float* outputs[] = {out.data(), out.data() + kBlock};
    AudioBusBuffers inputBus{};
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputs;
    AudioBusBuffers outputBus{};
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputs;
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.inputs = &inputBus;
    data.numOutputs = 1;
    data.outputs = &outputBus;
    for (int block = 0; block < 4; ++block) ASSERT_EQ(processor->process(data), kResultOk);
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(component->setActive(false), kResultOk);

#if defined(_WIN32)
    showEditor(*controller, module);
#endif

    EXPECT_EQ(processorPoint->disconnect(&toController), kResultOk);
    EXPECT_EQ(controllerPoint->disconnect(&toProcessor), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
  }
  EXPECT_TRUE(module.close());
}

TEST(ModuleLoadAndUnload, TwoHundredCyclesLeaveTheProcessAsTheyFoundIt) {
  const std::filesystem::path binary = orq::test::bundleBinary(pluginBundle());
  // The first cycles load what stays for the process's lifetime (system libraries, fonts, the
  // graphics library); the count starts after them.
  for (int cycle = 0; cycle < 2; ++cycle) {
    loadUseAndUnload();
    if (HasFatalFailure()) return;
  }
  const ProcessResources before = countProcessResources(binary);
#if defined(_WIN32)
  EXPECT_GT(before.gdiObjects, 0);
  EXPECT_GT(before.handles, 0);
#else
  EXPECT_EQ(before.fileMappings, 0);
  EXPECT_GT(before.descriptors, 0);
#endif
  const auto started = std::chrono::steady_clock::now();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    loadUseAndUnload();
    if (HasFatalFailure()) return;
    if (cycle % 20 == 19) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
      std::printf("[ measured ] %d cycles in %.1f s\n", cycle + 1, elapsed.count());
      std::fflush(stdout);
    }
  }
  ProcessResources after = countProcessResources(binary);
  const std::string counts = "before: " + describe(before) + "\nafter:  " + describe(after);
  std::printf("[ measured ] %s\n", counts.c_str());
#if defined(_WIN32)
  // The system libraries may open a handle or two for good on their first use in a process; a
  // handle that a cycle leaves behind would show 200 times.
  constexpr long kHandlesOpenedOnce = 6;
  EXPECT_LE(after.handles - before.handles, kHandlesOpenedOnce) << counts;
  after.handles = before.handles;
#endif
  EXPECT_EQ(after, before) << counts;
}

#if defined(_WIN32)
// The GDI count works where GetGuiResources answers nothing: it sees objects come and go.
TEST(ModuleLoadAndUnload, GdiHandleTableCountsObjects) {
  const long before = gdiObjectsInHandleTable();
  ASSERT_GT(before, 0);
  HBRUSH brushes[3] = {CreateSolidBrush(RGB(1, 2, 3)), CreateSolidBrush(RGB(4, 5, 6)),
                       CreateSolidBrush(RGB(7, 8, 9))};
  EXPECT_EQ(gdiObjectsInHandleTable(), before + 3);
  for (HBRUSH brush : brushes) DeleteObject(brush);
  EXPECT_EQ(gdiObjectsInHandleTable(), before);
}
#endif

}  // namespace
}  // namespace orq::qelm::test_plugin
