// suite_names.h - what the cases of every end-to-end suite write by its short
// name, and the suite's command line (read by its main).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "drivers/screen_reading.h"
#include "window_suite.h"

namespace fs = std::filesystem;
using e2e::Image;
using e2e::Rect;
using namespace e2e::screen;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

inline e2e::SuiteArguments arguments;
