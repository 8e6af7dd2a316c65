/*
 * Checks the ordered list of file names to be tried for one given name, starting with its exact
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.hpp"

namespace {

TEST(NamesToTry, AsGivenThenWithoutTrailingBlanksThenWithoutOnePairOfQuotes) {
  using Names = std::vector<std::string>;
  // A step that changes nothing adds no name. Leading blanks stay, and a lone quote is not a pair,
  // while two quotes leave an empty name.
  const struct {
    const char* given;
    Names names;
  } cases[] = {
      {"a b.bin", {"a b.bin"}},
      {"\"a b.bin\"", {"\"a b.bin\"", "a b.bin"}},
      {"a b.bin  \t", {"a b.bin  \t", "a b.bin"}},
      {"\"a b.bin\" ", {"\"a b.bin\" ", "\"a b.bin\"", "a b.bin"}},
      {"\"\"a\"\"", {"\"\"a\"\"", "\"a\""}},
      {"\"a b.bin", {"\"a b.bin"}},
      {"\"", {"\""}},
      {"\"\"", {"\"\"", ""}},
      {" a", {" a"}},
      {"   ", {"   ", ""}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(zv::names_to_try(c.given), c.names) << c.given;
}

}  // namespace
