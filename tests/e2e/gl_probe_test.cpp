// The display's OpenGL renderer is asked in a child process: the answer
// arrives, and no OpenGL driver is left in the toy's own process.
#include <gtest/gtest.h>

#include <string>

#include "drivers/xsession.h"
#include "platform/desktop/x11/x11.h"

namespace {

TEST(GlProbe, AsksTheDisplayInAChildAndLoadsNoOpenGlDriverHere) {
  e2e::VirtualDisplay display;
  std::string error;
  ASSERT_TRUE(display.start(error)) << error;
  plat::forkGlProbe();
  char renderer[256] = "";
  ASSERT_TRUE(plat::finishGlProbe(renderer, sizeof renderer)) << "no answer from the probe";
  EXPECT_TRUE(plat::isSoftwareRenderer(renderer)) << "Xvfb's OpenGL is Mesa in software; the probe said: "
                                                  << renderer;
  std::string maps;
  ASSERT_TRUE(e2e::readFile("/proc/self/maps", maps));
  for (const char* driver : {"libGLX", "libEGL", "_dri.so", "libgallium", "libLLVM"}) {
    EXPECT_EQ(maps.find(driver), std::string::npos) << driver << " is mapped into this process";
  }
}

}  // namespace
