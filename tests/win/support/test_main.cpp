// The entry of every test program under Wine: a child routine when started
// as a child of its own tests, otherwise the tests.
#include <gtest/gtest.h>

#include "child_process.hpp"

int wmain(int argc, wchar_t** argv) {
  if (const auto code = wintest::run_child_routine(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
