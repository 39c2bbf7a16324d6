#pragma once
// A fixture for the controller tests: an initialized controller connected to a recording processor.
// The doubles (recording handler and processor, host contexts that fail to make messages or make
// them without attribute lists) come from the shared test host under this folder's names.
#include <gtest/gtest.h>

#include <cstddef>

#include "host/host_application.h"
#include "host/recording_peers.h"
#include "host/test_messages.h"
#include "plugin/controller/controller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

namespace orq::qelm::test_controller {

using namespace Steinberg;
using namespace Steinberg::Vst;

using ::orq::test::MessageWithoutAttributes;
using ::orq::test::PoorHost;
using ::orq::test::RecordingHandler;
using ::orq::test::RecordingProcessor;

// An initialized controller connected to a recording processor; no component handler until a test
// sets one.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(controller->initialize(host), kResultOk);
    ASSERT_EQ(controller->connect(&processor), kResultOk);
  }

  void useHandler() { ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk); }

  // The normalized value of the SDK parameter object of an index.
  double sdkValue(std::size_t index) {
    Parameter* parameter = controller->getParameterObject(kParameterIdBase +
                                                          static_cast<ParamID>(index));
    return parameter != nullptr ? parameter->getNormalized() : -1.0;
  }

  // Every SDK parameter object shows what the model holds.
  void expectSdkMirrorsModel() {
    for (std::size_t index = 0; index < kParameterCount; ++index) {
      EXPECT_EQ(sdkValue(index), controller->getNormalized(to_parameter(index))) << "index " << index;
    }
  }

  IPtr<IHostApplication> host = test::makeHostApplication();
  RecordingProcessor processor;
  RecordingHandler handler;
  IPtr<Controller> controller = owned(new Controller());  // last: gone before its peers
};

}  // namespace orq::qelm::test_controller
