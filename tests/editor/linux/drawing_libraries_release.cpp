// At the end of a test program, cairo's and fontconfig's process-wide caches are released, as a
// program that owns its process does (a plug-in never does: its host may use them), so that
// LeakSanitizer reports only what the editor itself leaves behind.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace {

class DrawingLibrariesRelease : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

[[maybe_unused]] ::testing::Environment* const kRelease =
    ::testing::AddGlobalTestEnvironment(new DrawingLibrariesRelease);

}  // namespace
