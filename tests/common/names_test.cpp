/*
 * Checks how an output name is derived from an input path by cutting at a dot and adding an
 * ending.
 */
#include <gtest/gtest.h>

#include "names.hpp"

namespace {

TEST(DerivedName, CutsAtTheFirstDotAfterAnotherCharacter) {
  // In "..\\data.bin" the two leading dots do not count and the cut falls before ".bin"; "..."
  // holds nothing but dots and stays whole.
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"data.bin", "data expanded.bin"},
      {"data.orig.bin", "data expanded.bin"},
      {"data", "data expanded.bin"},
      {"..\\data.bin", "..\\data expanded.bin"},
      {".\\text.bin", ".\\text expanded.bin"},
      {"../text/scene.bin", "../text/scene expanded.bin"},
      {"old.files\\data.bin", "old expanded.bin"},
      {".hidden", ".hidden expanded.bin"},
      {"...", "... expanded.bin"},
      {"", " expanded.bin"},
      {"a..b", "a expanded.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zv::derived_name(c.input, " expanded.bin"), c.output) << c.input;
  }
}

}  // namespace
