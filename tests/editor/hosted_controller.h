#pragma once
// The plug-in's controller as a host creates it, for the editor tests of every shell, and the
// node setting their pictures are checked in.
#include <gtest/gtest.h>

#include "editor/widget_layout.h"
#include "host/host_application.h"
#include "plugin/controller/controller.h"

namespace orq::qelm::test_editor {

// A controller as the host creates it, and its view released at the end.
struct HostedController {
  HostedController()
      : host(orq::test::makeHostApplication()), controller(Steinberg::owned(new Controller())) {
    EXPECT_EQ(controller->initialize(host), Steinberg::kResultOk);
  }
  ~HostedController() { controller->terminate(); }
  Steinberg::IPtr<Steinberg::IPlugView> createView() {
    return Steinberg::owned(controller->createView("editor"));
  }
  void set(ParameterIndex index, float raw) { ASSERT_TRUE(controller->editRaw(index, raw)); }

  Steinberg::IPtr<Steinberg::Vst::IHostApplication> host;
  Steinberg::IPtr<Controller> controller;
};

// Every node off but band 1, a flat bell at 1 kHz.
inline void onlyFlatBandOne(HostedController& c) {
  for (const ParameterIndex on : nodeOn) c.set(on, 0.0f);
  c.set(nodeOn[1], 1.0f);
  c.set(bandType[0], 1.0f);
  c.set(nodeFreq[1], 1000.0f);
  c.set(bandSens[0], 0.0f);
}

}  // namespace orq::qelm::test_editor
