// The editor window hosted as a DAW hosts it: the controller's view attached to a host window,
// driven by real messages and its frame clock, checked by its pixels at both scales, with live
// packets from a processor, shared class registration, tick pacing, the knob-face cache, bad
// input from the host, and no GDI+ object left behind over many open/close cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "editor/display_mapping.h"
#include "editor/editor_host.h"
#include "editor/expected_look.h"
#include "editor/fake_bridge.h"
#include "editor/native_editor.h"
#include "editor/hosted_controller.h"
#include "host/host_application.h"
#include "plugin/plugin_pair.h"

namespace orq::qelm::test_editor {
namespace {

using namespace Steinberg;
namespace dw = design::win;

NativeEditor& editorOf(IPlugView* view) { return *static_cast<NativeEditor*>(view); }

// One host window for every test: making and closing a top-level window costs seconds under Wine.
EditorHost& sharedHost() {
  static EditorHost host;
  return host;
}

// Pumps until the condition holds or the time runs out; frames are slow under Wine on a busy
// machine, so tests wait for events rather than for fixed times.
template <class Condition>
bool pumpUntil(Condition condition, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (condition()) return true;
    EditorHost::pump(20);
  }
  return condition();
}

// Waits, without handling any message, until the condition holds or the time runs out.
template <class Condition>
bool waitWithoutPumping(Condition condition, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 5) {
    if (condition()) return true;
    Sleep(5);
  }
  return condition();
}


// A view of the bridge opened in the shared host window at a content scale, once its first
// overlay is drawn.
IPtr<IPlugView> attachAtScale(FakeBridge& bridge, float scale) {
  IPtr<IPlugView> view = owned(create_native_editor(bridge));
  auto* editor = static_cast<NativeEditor*>(view.get());
  if (!editor) return view;
  FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
  EXPECT_EQ(scaling->setContentScaleFactor(scale), kResultOk);
  EXPECT_EQ(view->attached(sharedHost().window(), kPlatformTypeHWND), kResultOk);
  EXPECT_TRUE(pumpUntil([&] { return editor->renderStats().overlayBuilds >= 1; }, 5000));
  return view;
}

// A picture the editor kept up to date against one drawn afresh: every pixel within one level.
// On a difference both are saved under the names given, for a look.
void expectSamePicture(const Capture& kept, const Capture& fresh, const wchar_t* keptName,
                       const wchar_t* freshName) {
  ASSERT_EQ(kept.width, fresh.width);
  ASSERT_EQ(kept.height, fresh.height);
  int differing = 0;
  for (int y = 0; y < fresh.height; ++y) {
    for (int x = 0; x < fresh.width; ++x) {
      if (!closeTo(kept.at(x, y), fresh.at(x, y), 1) && differing++ < 5) {
        ADD_FAILURE() << "at " << x << ", " << y << std::hex << ": " << kept.at(x, y)
                      << " instead of " << fresh.at(x, y);
      }
    }
  }
  EXPECT_EQ(differing, 0);
  if (differing > 0) {
    (void)kept.savePng(captureDirectory() + keptName);
    (void)fresh.savePng(captureDirectory() + freshName);
  }
}

class EditorAtScale : public ::testing::TestWithParam<float> {};

TEST_P(EditorAtScale, PanelsCurveAndHandlesWhereTheMappingPutsThem) {
  const float scale = GetParam();
  HostedController c;
  onlyFlatBandOne(c);
  EditorHost& host = sharedHost();
  IPtr<IPlugView> view = c.createView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
  FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
  ASSERT_TRUE(scaling);
  ASSERT_EQ(scaling->setContentScaleFactor(scale), kResultOk);
  ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
  EditorHost::pump(250);

  const Capture image = host.capture();
  ASSERT_EQ(image.width, at(1000, scale));
  ASSERT_EQ(image.height, at(614, scale));
  wchar_t name[64];
  std::swprintf(name, 64, L"editor-scale-%g.png", static_cast<double>(scale));
  EXPECT_TRUE(image.savePng(captureDirectory() + name));

  expectTheEditorLook(image, scale, c.controller->getRaw(nodeFreq[0]));

  EXPECT_EQ(view->removed(), kResultOk);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorAtScale, ::testing::Values(1.0f, 2.0f));

// The top of the reduction area at a frequency, from what the editor shows.
float reductionTopAt(const NativeEditor& editor, double hz) {
  const SpectrumPacket& shown = editor.model().spectrum().displayPacket;
  float deepest = 0.0f;
  for (std::size_t k = 0; k < shown.pointCount; ++k) {
    if (std::fabs(static_cast<double>(shown.frequency[k]) / hz - 1.0) <= 0.02) {
      for (std::size_t ch = 0; ch < shown.channelCount; ++ch) {
        deepest = std::max(deepest, shown.reductionDb[ch][k]);
      }
    }
  }
  return std::min(visual::reductionY(deepest, 18, 38, 512), 550.0f);
}

TEST(EditorWindow, DrawsTheReductionTheProcessorMeasured) {
  using test_plugin::PluginPair;
  using test_plugin::Signals;
  PluginPair pair(true);
  EditorHost& host = sharedHost();
  IPtr<IPlugView> view = owned(pair.controller().createView("editor"));
  ASSERT_TRUE(view);
  ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
  NativeEditor& editor = editorOf(view);
  const double x = visual::frequencyX(3000.0);

  // Before any packet there is no reduction area: the plot below the zero line is plain.
  EditorHost::pump(100);
  EXPECT_FALSE(editor.model().spectrum().haveSpectrum);
  EXPECT_FALSE(closeTo(host.capture().at(at(x, 1), 300), 0x00DCE6, 40));

  // A resonance at 3 kHz over noise: the processor reduces there and the area dips.
  constexpr double kRate = 48000.0;
  const std::size_t length = 72000;
  const Signals resonance = {
      test_plugin::sum(test_plugin::noise(length, 41, 0.1f), test_plugin::sine(length, 3000.0, 0.5f, kRate)),
      test_plugin::sum(test_plugin::noise(length, 42, 0.1f), test_plugin::sine(length, 3000.0, 0.5f, kRate))};
  pair.run(resonance);
  const auto showsLatest = [&] {
    return editor.model().spectrum().haveSpectrum &&
           editor.model().spectrum().latestPacket.sequence == pair.packets().back().sequence;
  };
  ASSERT_TRUE(pumpUntil(showsLatest, 5000));
  EditorHost::pump(300);  // the display eases toward it
  const float dip = reductionTopAt(editor, 3000.0);
  std::printf("[ measured ] reduction area top at 3 kHz: y = %.1f (0 dB line at %.1f)\n",
              static_cast<double>(dip), static_cast<double>(kZeroLevelY));
  ASSERT_GT(dip, kZeroLevelY + 30.0f);
  Capture image = host.capture();
  EXPECT_TRUE(image.savePng(captureDirectory() + L"editor-live.png"));
  const int above = at((kZeroLevelY + dip) / 2.0f, 1);
  EXPECT_FALSE(closeTo(image.at(at(x, 1), above), 0x00DCE6, 40)) << std::hex << image.at(at(x, 1), above);
  if (dip < 540.0f) {
    EXPECT_TRUE(closeTo(image.at(at(x, 1), at(dip + 8.0f, 1)), 0x00DCE6, 40));
  }
  // Where nothing is reduced, the area reaches up to the zero line.
  EXPECT_TRUE(closeTo(image.at(at(visual::frequencyX(100.0), 1), 285), 0x00D0DD, 40))
      << std::hex << image.at(at(visual::frequencyX(100.0), 1), 285);

  // Silence: the packets show no reduction, and the dip is gone.
  const Signals silence(2, test_plugin::Signal(length, 0.0f));
  pair.run(silence);
  ASSERT_TRUE(pumpUntil(showsLatest, 5000));
  EXPECT_TRUE(pumpUntil([&] { return reductionTopAt(editor, 3000.0) < kZeroLevelY + 3.0f; }, 5000));
  image = host.capture();
  EXPECT_TRUE(closeTo(image.at(at(x, 1), above), 0x00DCE6, 40)) << std::hex << image.at(at(x, 1), above);

  EXPECT_EQ(view->removed(), kResultOk);
}

TEST(EditorWindow, ViewsShareOneClassRegistration) {
  HostedController c;
  EditorHost& host = sharedHost();
  IPtr<IPlugView> first = c.createView();
  IPtr<IPlugView> second = c.createView();
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW info{};
  info.cbSize = sizeof(WNDCLASSEXW);
  ASSERT_EQ(NativeEditor::classUsersForTesting(), 0);
  ASSERT_EQ(first->attached(host.window(), kPlatformTypeHWND), kResultOk);
  ASSERT_EQ(second->attached(host.window(), kPlatformTypeHWND), kResultOk);
  EXPECT_EQ(NativeEditor::classUsersForTesting(), 2);
  EditorHost::pump(50);
  EXPECT_EQ(first->removed(), kResultOk);
  EXPECT_EQ(NativeEditor::classUsersForTesting(), 1);
  EXPECT_TRUE(GetClassInfoExW(module, kWindowClass, &info));
  EXPECT_EQ(second->removed(), kResultOk);
  EXPECT_EQ(NativeEditor::classUsersForTesting(), 0);
  EXPECT_FALSE(GetClassInfoExW(module, kWindowClass, &info));
  // A removed view can be attached again.
  ASSERT_EQ(first->attached(host.window(), kPlatformTypeHWND), kResultOk);
  EXPECT_EQ(NativeEditor::classUsersForTesting(), 1);
  EXPECT_EQ(first->removed(), kResultOk);
}

TEST(EditorWindow, FailedWindowCreationLeavesNothingHeld) {
  HostedController c;
  EditorHost& host = sharedHost();
  IPtr<IPlugView> held = c.createView();
  ASSERT_EQ(held->attached(host.window(), kPlatformTypeHWND), kResultOk);
  const long live = dw::liveGdiplusObjects();
  IPtr<IPlugView> view = c.createView();
  // A parent that is no window: creation fails.
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(NativeEditor::classUsersForTesting(), 1);
  EXPECT_EQ(editorOf(view).windowHandle(), nullptr);
  EXPECT_FALSE(editorOf(view).holdsGdiplus());
  EXPECT_EQ(dw::liveGdiplusObjects(), live);
  EXPECT_EQ(held->removed(), kResultOk);
  EXPECT_EQ(NativeEditor::classUsersForTesting(), 0);
}

// Removes and counts the frame ticks waiting for the editor, then hands them on.
int takeWaitingTicks(HWND editor) {
  int count = 0;
  MSG message;
  std::vector<MSG> taken;
  while (PeekMessageW(&message, editor, kFrameTickMessage, kFrameTickMessage, PM_REMOVE)) {
    taken.push_back(message);
    ++count;
  }
  for (const MSG& m : taken) DispatchMessageW(&m);
  return count;
}

TEST(EditorWindow, AtMostOneTickWaitsWhileTheWindowIsBusy) {
  HostedController c;
  EditorHost& host = sharedHost();
  IPtr<IPlugView> view = c.createView();
  ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
  NativeEditor& editor = editorOf(view);
  ASSERT_TRUE(pumpUntil([&] { return editor.frameClock().posted() >= 3; }, 5000));
  const unsigned long before = editor.frameClock().posted();
  // Twelve frames pass without the window handling any.
  const unsigned long woken = editor.frameClock().wakeups();
  ASSERT_TRUE(waitWithoutPumping([&] { return editor.frameClock().wakeups() - woken >= 12; }, 10000))
      << "the clock did not wake twelve times in 10 s";
  EXPECT_EQ(takeWaitingTicks(editor.windowHandle()), 1);
  // Frames missed are skipped, not queued; the clock goes on once the tick is handled.
  EXPECT_LE(editor.frameClock().posted() - before, 2u);
  EXPECT_TRUE(pumpUntil([&] { return editor.frameClock().posted() - before >= 4; }, 5000));
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST(EditorWindow, RemovedWhileATickWaits) {
  HostedController c;
  EditorHost& host = sharedHost();
  const long live = dw::liveGdiplusObjects();
  IPtr<IPlugView> view = c.createView();
  ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
  ASSERT_TRUE(waitWithoutPumping([&] { return editorOf(view).frameClock().tickPending(); }, 10000))
      << "no tick was posted within 10 s";
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_FALSE(editorOf(view).frameClock().running());
  EditorHost::pump(100);  // the waiting tick finds no window
  EXPECT_EQ(dw::liveGdiplusObjects(), live);
}

// Pixels inside a rectangle of device pixels that differ clearly between two captures.
int differingPixels(const Capture& a, const Capture& b, RectF area) {
  int n = 0;
  for (int y = static_cast<int>(area.y); y < static_cast<int>(area.bottom()); ++y) {
    for (int x = static_cast<int>(area.x); x < static_cast<int>(area.right()); ++x) {
      n += !closeTo(a.at(x, y), b.at(x, y), 24);
    }
  }
  return n;
}

TEST(EditorWindow, KnobFacesAreRenderedOncePerSizeAndTurningDrawsOnlyThePointer) {
  HostedController c;
  EditorHost& host = sharedHost();
  IPtr<IPlugView> view = c.createView();
  ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
  NativeEditor& editor = editorOf(view);
  // DEPTH, SHARPNESS, SELECTIVITY, ATTACK, RELEASE, MIX and TRIM.
  EXPECT_TRUE(pumpUntil([&] { return editor.renderStats().knobFaceRenders >= 7; }, 5000));
  EditorHost::pump(100);
  EXPECT_EQ(editor.renderStats().knobFaceRenders, 7u);
  EXPECT_EQ(editor.renderStats().backgroundBuilds, 1u);
  const Capture before = host.capture();
  const unsigned long regions = editor.renderStats().overlayRegionUpdates;
  c.set(ParameterIndex::Sharpness, 7.5f);
  EXPECT_TRUE(pumpUntil([&] { return editor.renderStats().overlayRegionUpdates > regions; }, 5000))
      << "the turned knob was not drawn again";
  EXPECT_EQ(editor.renderStats().knobFaceRenders, 7u);
  EXPECT_GT(differingPixels(before, host.capture(), {0, 342, 192, 120}), 20) << "its pointer moved";
  // A new size renders every face and the background once more.
  ViewRect larger(0, 0, 1500, 921);
  ASSERT_EQ(view->onSize(&larger), kResultOk);
  EXPECT_TRUE(pumpUntil([&] { return editor.renderStats().knobFaceRenders >= 14; }, 5000));
  EditorHost::pump(100);
  EXPECT_EQ(editor.renderStats().knobFaceRenders, 14u);
  EXPECT_EQ(editor.renderStats().backgroundBuilds, 2u);
  EXPECT_EQ(host.capture().width, 1500);
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST(EditorWindow, SizesAndScalesFromTheHost) {
  HostedController c;
  IPtr<IPlugView> view = c.createView();
  struct SizeCase {
    int32 width;
    int32 height;
    tresult answer;
  };
  const SizeCase sizes[] = {{1000, 613, kResultOk},  {1000, 614, kResultOk}, {1000, 615, kResultOk},
                            {1000, 612, kResultOk}, {499, 306, kResultFalse}, {0, 0, kResultFalse},
                            {-1000, -614, kResultFalse}, {4001, 2457, kResultFalse},
                            {2000000000, 1228000000, kResultFalse}};
  for (const SizeCase& s : sizes) {
    ViewRect r(0, 0, s.width, s.height);
    EXPECT_EQ(view->onSize(&r), s.answer) << s.width << " x " << s.height;
  }
  EXPECT_EQ(view->onSize(nullptr), kResultFalse);
  ViewRect r(0, 0, 300, 10);
  EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
  EXPECT_EQ(r.getWidth(), 500);
  EXPECT_EQ(r.getHeight(), 307);
  r = ViewRect(10, 10, 5010, 20);
  EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
  EXPECT_EQ(r.getWidth(), 4000);
  EXPECT_EQ(r.getHeight(), 2456);
  EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
  EXPECT_EQ(view->canResize(), kResultTrue);

  FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
  for (const float bad : {std::nanf(""), 0.0f, -1.0f, 0.49f, 4.01f, INFINITY}) {
    EXPECT_EQ(scaling->setContentScaleFactor(bad), kResultFalse) << bad;
  }
  EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);
  ViewRect size;
  EXPECT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 2000);
  EXPECT_EQ(size.getHeight(), 1228);
}

TEST(EditorWindow, TheUndoButtonWakesAsSoonAsADragEnds) {
  HostedController c;
  EditorHost& host = sharedHost();
  IPtr<IPlugView> view = c.createView();
  ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
  NativeEditor& editor = editorOf(view);
  ASSERT_TRUE(pumpUntil([&] { return editor.renderStats().knobFaceRenders >= 7 && !editor.model().repaintPending(); }, 5000));
  editor.buildWidgets();
  RectF undo;
  PointF mix;
  for (const Widget& w : editor.model().widgets()) {
    if (w.kind == WidgetKind::Undo) undo = w.rect;
    if (w.kind == WidgetKind::Knob && w.parameter == layout_parameter::mix) mix = w.centre;
  }
  ASSERT_FALSE(undo.empty());
  const Capture asleep = host.capture();
  const auto point = [](PointF p) { return MAKELPARAM(std::lround(p.x), std::lround(p.y)); };
  SendMessageW(editor.windowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, point(mix));
  // MIX starts at its top: the drag turns it down.
  SendMessageW(editor.windowHandle(), WM_MOUSEMOVE, MK_LBUTTON, point({mix.x, mix.y + 60}));
  // The frame showing the turned knob is painted while the button is still down.
  const unsigned long regions = editor.renderStats().overlayRegionUpdates;
  ASSERT_TRUE(pumpUntil([&] { return editor.renderStats().overlayRegionUpdates > regions && !editor.model().repaintPending(); }, 5000));
  EXPECT_EQ(differingPixels(asleep, host.capture(), undo), 0) << "nothing to undo during the drag";
  SendMessageW(editor.windowHandle(), WM_LBUTTONUP, 0, point({mix.x, mix.y + 60}));
  EXPECT_TRUE(pumpUntil([&] { return differingPixels(asleep, host.capture(), undo) > 20; }, 3000))
      << "the undo button still looks disabled after the drag ended";
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST(EditorWindow, AWindowOfAnotherShapeShowsTheWholeDesignCentredOnTheBackground) {
  struct Shape {
    int width;
    int height;
    int left;  // where the design lands, at scale 1
    int top;
  };
  for (const Shape shape : {Shape{1000, 800, 0, 93}, Shape{1600, 614, 300, 0}}) {
    HostedController c;
    EditorHost& host = sharedHost();
    IPtr<IPlugView> view = c.createView();
    ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
    NativeEditor& editor = editorOf(view);
    ViewRect other(0, 0, shape.width, shape.height);
    ASSERT_EQ(view->onSize(&other), kResultOk) << shape.width << " x " << shape.height;
    RECT client{};
    GetClientRect(editor.windowHandle(), &client);
    EXPECT_EQ(client.right, shape.width);
    EXPECT_EQ(client.bottom, shape.height);
    const Capture image = host.capture();
    ASSERT_EQ(image.width, shape.width);
    ASSERT_EQ(image.height, shape.height);
    wchar_t name[64];
    std::swprintf(name, 64, L"editor-shape-%dx%d.png", shape.width, shape.height);
    EXPECT_TRUE(image.savePng(captureDirectory() + name));
    // The margins around the design are the editor's background, not left unpainted.
    if (shape.top > 0) {
      for (const int x : {10, 500, 990}) {
        EXPECT_TRUE(closeTo(image.at(x, shape.top / 2), 0xE5E7E6, 3)) << x;
        EXPECT_TRUE(closeTo(image.at(x, shape.height - shape.top / 2), 0xE5E7E6, 3)) << x;
      }
    }
    if (shape.left > 0) {
      for (const int y : {10, 300, 600}) {
        EXPECT_TRUE(closeTo(image.at(shape.left / 2, y), 0xE5E7E6, 3)) << y;
        EXPECT_TRUE(closeTo(image.at(shape.width - shape.left / 2, y), 0xE5E7E6, 3)) << y;
      }
    }
    // The design itself sits in the middle at its full scale.
    EXPECT_TRUE(closeTo(image.at(shape.left + 600, shape.top + 10), 0xEFF2F0, 3)) << "header";
    EXPECT_TRUE(closeTo(image.at(shape.left + 180, shape.top + 20), 0xE1E5E2, 3)) << "left panel";
    // Clicks land where the design is drawn: a node handle there selects its node.
    editor.buildWidgets();
    PointF node;
    for (const Widget& w : editor.model().widgets()) {
      if (w.kind == WidgetKind::Node && w.node == 3) node = w.centre;
    }
    const LPARAM at = MAKELPARAM(std::lround(node.x) + shape.left, std::lround(node.y) + shape.top);
    SendMessageW(editor.windowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(editor.windowHandle(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(c.controller->getRaw(layout_parameter::selectedBand), 3.0f);
    EXPECT_EQ(view->removed(), kResultOk);
  }
}

// Redrawing only the regions that changed gives the picture a complete redraw gives.
class RegionRedraws : public ::testing::TestWithParam<float> {};

TEST_P(RegionRedraws, MatchACompleteRedraw) {
  const float scale = GetParam();
  FakeBridge bridge;
  EditorHost& host = sharedHost();
  const auto attach = [&] {
    IPtr<IPlugView> view = attachAtScale(bridge, scale);
    EditorHost::pump(100);
    return view;
  };
  IPtr<IPlugView> view = attach();
  auto* attached = static_cast<NativeEditor*>(view.get());
  ASSERT_NE(attached, nullptr);
  NativeEditor& editor = *attached;
  const unsigned long full = editor.renderStats().overlayBuilds;

  struct Change {
    const char* what;
    ParameterIndex index;
    float raw;
  };
  const Change changes[] = {
      {"a knob", ParameterIndex::Sharpness, 9.0f},
      {"a band's frequency, moving the curve and its handle", nodeFreq[2], 3000.0f},
      {"the mode buttons", layout_parameter::mode, 1.0f},
      {"the sidechain tab's colour", layout_parameter::sidechain, 1.0f},
      {"a knob in the footer", layout_parameter::trim, -6.5f},
  };
  for (const Change& c : changes) {
    const unsigned long partial = editor.renderStats().overlayRegionUpdates;
    bridge.raw[c.index] = c.raw;
    EXPECT_TRUE(pumpUntil([&] { return editor.renderStats().overlayRegionUpdates > partial; }, 5000)) << c.what;
  }
  EditorHost::pump(100);
  EXPECT_EQ(editor.renderStats().overlayBuilds, full) << "every change was drawn in regions";
  const Capture updated = host.capture();
  EXPECT_EQ(view->removed(), kResultOk);

  IPtr<IPlugView> fresh = attach();
  const Capture complete = host.capture();
  EXPECT_EQ(fresh->removed(), kResultOk);

  expectSamePicture(updated, complete, L"editor-regions-updated.png",
                    L"editor-regions-complete.png");
}

INSTANTIATE_TEST_SUITE_P(Scales, RegionRedraws, ::testing::Values(1.0f, 2.0f));

// What the editor keeps between frames (knob faces, value texts as drawn once, redraws of the
// changed parts only) follows every change: after values turned back and forth, a new size, the
// mode's colours and a node panel with its dark texts opened, the window shows what a fresh window
// in the same state shows.
TEST(EditorWindow, KeptDrawingFollowsValuesSizesAndColours) {
  FakeBridge bridge;
  EditorHost& host = sharedHost();
  const auto settled = [&](NativeEditor& editor) {
    EditorHost::pump(50);
    return pumpUntil([&] { return !editor.model().repaintPending(); }, 5000);
  };
  // A click on band 2's handle selects it and opens its panel.
  const auto selectBandTwo = [&](NativeEditor& editor) {
    const PointF p = nodePosition(bridge, 2);
    const LPARAM at = MAKELPARAM(std::lround(2.0f * p.x), std::lround(2.0f * p.y));
    SendMessageW(editor.windowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(editor.windowHandle(), WM_LBUTTONUP, 0, at);
    EditorHost::pump(600);  // the hover settles
    EXPECT_TRUE(settled(editor));
  };
  const auto depth = static_cast<std::size_t>(ParameterIndex::Depth);

  // Opened at one and a half times, then taken to twice the design size.
  IPtr<IPlugView> view = attachAtScale(bridge, 1.5f);
  ASSERT_TRUE(view);
  NativeEditor& editor = editorOf(view);
  ASSERT_TRUE(settled(editor));
  for (const float value : {3.0f, 7.5f, 3.0f, 12.0f, 7.5f}) {
    bridge.raw[depth] = value;
    ASSERT_TRUE(settled(editor)) << value;
  }
  ViewRect larger(0, 0, 2000, 1228);
  ASSERT_EQ(view->onSize(&larger), kResultOk);
  ASSERT_TRUE(settled(editor));
  bridge.raw[depth] = 3.0f;
  ASSERT_TRUE(settled(editor));
  bridge.raw[depth] = 7.5f;
  bridge.raw[layout_parameter::mode] = 1.0f;
  ASSERT_TRUE(settled(editor));
  selectBandTwo(editor);
  const Capture kept = host.capture();
  EXPECT_EQ(view->removed(), kResultOk);

  IPtr<IPlugView> fresh = attachAtScale(bridge, 2.0f);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(settled(editorOf(fresh)));
  selectBandTwo(editorOf(fresh));
  const Capture complete = host.capture();
  EXPECT_EQ(fresh->removed(), kResultOk);

  ASSERT_EQ(kept.width, 2000);
  expectSamePicture(kept, complete, L"editor-kept.png", L"editor-kept-fresh.png");
}

TEST(EditorWindow, RefusesBadAttachAndIgnoresUnusablePackets) {
  FakeBridge bridge;
  EditorHost& host = sharedHost();
  const long live = dw::liveGdiplusObjects();
  {
    IPtr<IPlugView> view = owned(create_native_editor(bridge));
    EXPECT_EQ(bridge.owners, 1);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported("NSView"), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->attached(host.window(), nullptr), kResultFalse);
    EXPECT_EQ(view->attached(host.window(), "X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(view->removed(), kResultOk);  // without attach: nothing to do
    EXPECT_EQ(NativeEditor::classUsersForTesting(), 0);
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);

    // A packet whose flags say nothing is valid is read and ignored.
    SpectrumPacket nothing;
    nothing.flags = 0;
    nothing.pointCount = 768;
    nothing.channelCount = 2;
    nothing.sampleRate = 48000.0;
    bridge.packet = nothing;
    ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk);
    EXPECT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultFalse);  // twice
    EXPECT_TRUE(pumpUntil([&] { return bridge.snapshotReads > 3; }, 5000));
    EXPECT_FALSE(editorOf(view).model().spectrum().haveSpectrum);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
  }
  EXPECT_EQ(bridge.owners, 0);
  EXPECT_EQ(dw::liveGdiplusObjects(), live);
}

TEST(EditorWindow, HundredOpenCloseCyclesLeaveNoObjectBehind) {
  FakeBridge bridge;
  bridge.packet = SpectrumPacket{};
  bridge.packet->flags = kPacketHasPoints;
  bridge.packet->pointCount = 768;
  bridge.packet->channelCount = 2;
  bridge.packet->sampleRate = 48000.0;
  for (std::size_t k = 0; k < 768; ++k) {
    bridge.packet->frequency[k] = 20.0f * std::pow(1000.0f, static_cast<float>(k) / 767.0f);
    bridge.packet->reductionDb[0][k] = 1.5f;
  }
  EditorHost& host = sharedHost();
  const long live = dw::liveGdiplusObjects();
  for (int cycle = 0; cycle < 100; ++cycle) {
    IPtr<IPlugView> view = owned(create_native_editor(bridge));
    ASSERT_EQ(view->attached(host.window(), kPlatformTypeHWND), kResultOk) << cycle;
    bridge.packet->sequence = static_cast<std::uint64_t>(cycle + 1);
    // Once painted, the window holds its bitmaps.
    ASSERT_TRUE(pumpUntil([&] { return dw::liveGdiplusObjects() > live; }, 5000)) << cycle;
    ASSERT_EQ(view->removed(), kResultOk);
  }
  EXPECT_EQ(dw::liveGdiplusObjects(), live);
  EXPECT_EQ(NativeEditor::classUsersForTesting(), 0);
  EXPECT_EQ(bridge.owners, 0);
}

}  // namespace
}  // namespace orq::qelm::test_editor
