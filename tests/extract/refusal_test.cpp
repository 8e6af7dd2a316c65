// zvextract's refusal codes and the texts of the codes the program never
// raises; the program tests show the texts of codes 1 to 4 as printed.
#include "extraction.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Erratta, CodesTheProgramNeverRaisesHaveTheirOwnTexts) {
  EXPECT_EQ(zv::extract::erratta_message(0), "");
  for (const int code : {5, -1, 1000}) {
    EXPECT_EQ(zv::extract::erratta_message(code), "\nAn unknown error occured") << code;
  }
}

TEST(Erratta, CodesOfTheFirstAndTheGameByte) {
  struct Case {
    int byte;
    int code;
  };
  for (const Case c : {Case{0x80, 0}, Case{0x37, 2}, Case{0x40, 3}, Case{0x81, 1}, Case{-1, 1}}) {
    EXPECT_EQ(zv::extract::byte_order_code(c.byte), c.code) << c.byte;
  }
  for (const Case c : {Case{0x58, 0}, Case{0x5A, 0}, Case{0x59, 4}, Case{-1, 4}}) {
    EXPECT_EQ(zv::extract::game_code(c.byte), c.code) << c.byte;
  }
}

}  // namespace
