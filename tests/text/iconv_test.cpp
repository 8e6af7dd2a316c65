// The double-byte recoding against the system's own EUC-JP to Shift_JIS converter.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io.hpp"
#include "transpose.hpp"

namespace {

// Owns one iconv descriptor for its lifetime. Callers check ok() before convert, since opening
// fails where the system lacks the conversion.
class Converter {
 public:
  Converter() : cd_(iconv_open("SHIFT_JIS", "EUC-JP")) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The Shift_JIS bytes of one EUC-JP character; nullopt where iconv has none.
  std::optional<std::string> convert(std::string euc) {
    // Returns the descriptor to its initial state, so a failed character leaves nothing behind for
    // the next.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in_ptr = euc.data();
    char* out_ptr = out;
    std::size_t in_left = euc.size();
    std::size_t out_left = sizeof out;
    // Unread input counts as failure too, so a result stands for the whole character.
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
      return std::nullopt;
    }
    return std::string(out, static_cast<std::size_t>(out_ptr - out));
  }

 private:
  iconv_t cd_;
};

std::string transposed(const std::string& input) {
  zv::MemorySource in({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  std::vector<std::uint8_t> out;
  {
    // The sink's block closes before out is read.
    zv::VectorSink sink(out);
    zv::transpose(in, sink, 0);
  }
  return {out.begin(), out.end()};
}

std::string pair(int lead, int trail) {
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

// The pairs where the two converters are expected to differ; the sweep skips them and the second
// test pins them down.
bool departs(int lead, int trail) {
  return lead == 0xA7 || lead == 0xA8 || (lead == 0xA2 && trail == 0xAE);
}

TEST(RecodingAgainstIconv, AgreesOnEveryCharacterIconvDefines) {
  Converter iconv_euc_to_sjis;
  ASSERT_TRUE(iconv_euc_to_sjis.ok()) << "iconv lacks EUC-JP to SHIFT_JIS";
  int compared = 0;
  // 47 lead bytes by 94 trail bytes make 4418 pairs; those that iconv rejects are passed over,
  // hence the count of real comparisons.
  for (int lead = 0xA1; lead <= 0xCF; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      if (departs(lead, trail)) continue;
      const std::optional<std::string> expected = iconv_euc_to_sjis.convert(pair(lead, trail));
      if (!expected) continue;
      ++compared;
      EXPECT_EQ(transposed(pair(lead, trail)), *expected) << std::hex << lead << " " << trail;
    }
  }
  // Rows 16 to 47 alone hold far more than this; fewer means iconv compared nothing real.
  EXPECT_GT(compared, 2000);
}

TEST(RecodingAgainstIconv, RowsSevenAndEightAndOneSymbolDepart) {
  Converter iconv_euc_to_sjis;
  ASSERT_TRUE(iconv_euc_to_sjis.ok());
  // Cyrillic rows: iconv gives lead 0x84, the games' pages use 0x87 with the same trail.
  for (int lead : {0xA7, 0xA8}) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::optional<std::string> standard = iconv_euc_to_sjis.convert(pair(lead, trail));
      if (!standard) continue;
      ASSERT_EQ(standard->size(), 2u);
      EXPECT_EQ(static_cast<unsigned char>((*standard)[0]), 0x84);
      // Only the lead byte changes: for A7 A1 iconv gives 84 40, and 87 40 is expected here.
      std::string departed = "\x87";
      departed += (*standard)[1];
      EXPECT_EQ(transposed(pair(lead, trail)), departed);
    }
  }
  // For this symbol both bytes differ, so swapping the lead byte would not do.
  const std::optional<std::string> standard = iconv_euc_to_sjis.convert("\xA2\xAE");
  ASSERT_TRUE(standard.has_value());
  EXPECT_EQ(*standard, "\x81\xAC");
  EXPECT_EQ(transposed("\xA2\xAE"), "\x87\x55");
}

}  // namespace
