// A program without the icon resource (this test program) gets no default
// window icon, and no error.
#include <gtest/gtest.h>

#include "kerangka/backend.hpp"

namespace {

TEST(WindowIcon, IsAbsentWithoutTheIconResource) { EXPECT_FALSE(kerangka::platform::load_window_icon({}).has_value()); }

}  // namespace
