// Which way the window presents: the display's OpenGL renderer decides,
// unless the user's setting does.
#include <gtest/gtest.h>

#include "platform/internal.h"

namespace {

using plat::PresentPath;
constexpr PresentPath gpu = PresentPath::Gpu, framebuffer = PresentPath::Framebuffer;

TEST(PresentPath, SoftwareGlAndNoGlChooseTheFramebufferAndTheUserSettingWins) {
  struct Case {
    const char* setting;     // BRISOMEL_PRESENT, null when unset
    const char* glRenderer;  // null: no OpenGL on the display
    PresentPath first;
    bool forced, unknownSetting;
  };
  const Case cases[] = {
      {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", framebuffer, false, false},
      {nullptr, "softpipe", framebuffer, false, false},
      {nullptr, "Mesa DRI swrast", framebuffer, false, false},
      {nullptr, "GDI Generic Software Rasterizer", framebuffer, false, false},
      {nullptr, nullptr, framebuffer, false, false},
      {nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", gpu, false, false},
      {nullptr, "NVIDIA GeForce GTX 1060/PCIe/SSE2", gpu, false, false},
      {"auto", "AMD Radeon RX 580 (polaris10, LLVM 15.0.6, DRM 3.49)", gpu, false, false},
      {"", "llvmpipe (LLVM 15.0.6, 256 bits)", framebuffer, false, false},
      {"gpu", "llvmpipe (LLVM 15.0.6, 256 bits)", gpu, true, false},
      {"GPU", nullptr, gpu, true, false},
      {"framebuffer", "NVIDIA GeForce GTX 1060/PCIe/SSE2", framebuffer, true, false},
      {"opengl", "NVIDIA GeForce GTX 1060/PCIe/SSE2", gpu, false, true},
      {"fast", "llvmpipe (LLVM 15.0.6, 256 bits)", framebuffer, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " / " + (c.glRenderer ? c.glRenderer : "(no GL)"));
    const plat::PresentChoice choice = plat::choosePresentPaths(c.setting, c.glRenderer);
    EXPECT_EQ(choice.first, c.first);
    EXPECT_NE(choice.second, choice.first) << "the other way is the one tried next";
    EXPECT_EQ(choice.forced, c.forced);
    EXPECT_EQ(choice.unknownSetting, c.unknownSetting);
  }
}

}  // namespace
