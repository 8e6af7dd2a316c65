// The ROM layer's knowledge of images: byte orders, games, profiles, the
// conversion between orders and the skip table.
#include <gtest/gtest.h>

#include <optional>

#include "bytes.hpp"
#include "rom.hpp"

namespace {

using zv::rom::ByteOrder;
using zv::rom::Game;
using zvtest::Bytes;

// The first 64 bytes of a native image: first word 80 37 12 40, game id "NXZE"
// whose second character (offset 61) is `game`.
Bytes native_start(std::uint8_t game) {
  // Bytes not set below stay zero. 64 is a multiple of both 2 and 4, so converting a whole start
  // to either swapped order leaves no incomplete unit at its end.
  Bytes start(64, 0);
  start[0] = 0x80, start[1] = 0x37, start[2] = 0x12, start[3] = 0x40;
  start[60] = 'N', start[61] = game, start[62] = 'Z', start[63] = 'E';
  return start;
}

// The bytes come in by value because from_native rewrites its buffer in place; the caller's native
// copy stays intact for later comparison.
Bytes stored_in(ByteOrder order, Bytes bytes) {
  zv::rom::from_native(order, bytes);
  return bytes;
}

// resize would pad with zeros if count were above the size, so callers ask for no more bytes than
// they pass in.
Bytes first(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

TEST(Identify, TellsTheOrderAndTheGameInEveryOrder) {
  struct Case {
    const char* what;
    Bytes start;
    std::optional<ByteOrder> order;
    std::optional<Game> game;
  };
  // The first word 80 37 12 40 is stored as 37 80 40 12 with half-words swapped and as 40 12 37 80
  // with words reversed, so its first byte alone tells the three orders apart.
  const Case cases[] = {
      {"native Zorvan", native_start(0x58), ByteOrder::kNative, Game::kZorvan},
      {"native Zorvan V2", native_start(0x5A), ByteOrder::kNative, Game::kZorvanV2},
      {"half-words swapped", stored_in(ByteOrder::kSwapped16, native_start(0x5A)),
       ByteOrder::kSwapped16, Game::kZorvanV2},
      {"words reversed", stored_in(ByteOrder::kSwapped32, native_start(0x58)),
       ByteOrder::kSwapped32, Game::kZorvan},
      {"another game", native_start(0x59), ByteOrder::kNative, std::nullopt},
      {"too short for the game byte", first(native_start(0x58), 61), ByteOrder::kNative,
       std::nullopt},
      {"just long enough", first(native_start(0x58), 62), ByteOrder::kNative, Game::kZorvan},
      // Swapped in words, offset 61 is stored at 62: 62 bytes do not reach it.
      {"words reversed, 62 bytes", first(stored_in(ByteOrder::kSwapped32, native_start(0x58)), 62),
       ByteOrder::kSwapped32, std::nullopt},
      {"not an image, game byte as stored", Bytes{0x81, 0x37, 0x12, 0x40}, std::nullopt,
       std::nullopt},
      {"nothing", Bytes{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zv::rom::Identity identity = zv::rom::identify(c.start);
    EXPECT_EQ(identity.order, c.order);
    EXPECT_EQ(identity.game, c.game);
  }
  // 0x12 occurs in the native first word but leads none of its three stored forms, so no order is
  // found. Offset 61 still holds 0x5A, which shows that the game does not depend on a known order.
  Bytes unknown = native_start(0x5A);
  unknown[0] = 0x12;
  EXPECT_EQ(zv::rom::identify(unknown).game, Game::kZorvanV2)
      << "an unknown order reads offset 61 as stored";
}

TEST(Identify, FirstAndGameBytes) {
  EXPECT_EQ(zv::rom::byte_order_of(0x80), ByteOrder::kNative);
  EXPECT_EQ(zv::rom::byte_order_of(0x37), ByteOrder::kSwapped16);
  EXPECT_EQ(zv::rom::byte_order_of(0x40), ByteOrder::kSwapped32);
  // -1 lies outside the range of a byte and must give no order, just like the bytes that lead no
  // stored form.
  for (const int other : {-1, 0x00, 0x81, 0x12, 0xFF})
    EXPECT_EQ(zv::rom::byte_order_of(other), std::nullopt) << other;
  EXPECT_EQ(zv::rom::game_of(0x58), Game::kZorvan);
  EXPECT_EQ(zv::rom::game_of(0x5A), Game::kZorvanV2);
  // 0x59 and 0x5B are the neighbours of 0x5A, and 0x78 is 0x58 with the ASCII lower-case bit set:
  // 'x' does not count as 'X'.
  for (const int other : {-1, 0x59, 0x5B, 0x78})
    EXPECT_EQ(zv::rom::game_of(other), std::nullopt) << other;
}

// The bounds are spelt out as literals, so a changed profile fails here directly. Checking the
// game field shows that the lookup returned the entry asked for.
TEST(Profiles, RegionsAndSuffixesOfBothGames) {
  const zv::rom::Profile& zorvan = zv::rom::profile_of(Game::kZorvan);
  EXPECT_EQ(zorvan.game, Game::kZorvan);
  EXPECT_EQ(zorvan.region_start, 0x2E2540u);
  EXPECT_EQ(zorvan.region_end, 0x657F14u);
  EXPECT_EQ(zorvan.suffix, " ZV.bin");
  EXPECT_EQ(zorvan.name, "Zorvan");
  const zv::rom::Profile& v2 = zv::rom::profile_of(Game::kZorvanV2);
  EXPECT_EQ(v2.game, Game::kZorvanV2);
  EXPECT_EQ(v2.region_start, 0x30B480u);
  EXPECT_EQ(v2.region_end, 0x980340u);
  EXPECT_EQ(v2.suffix, " ZVV2.bin");
  EXPECT_EQ(v2.name, "Zorvan V2");
}

TEST(ByteOrders, ConvertToNativeAndBackWithIncompleteUnitsLeftAsTheyAre) {
  struct Case {
    ByteOrder order;
    const char* stored;
    const char* native;
  };
  // Seven bytes leave a remainder in both swapped orders: pairs leave 07 alone, words leave 05 06
  // 07, and that remainder keeps its stored order.
  const Case cases[] = {
      {ByteOrder::kNative, "01 02 03 04 05 06 07", "01 02 03 04 05 06 07"},
      {ByteOrder::kSwapped16, "02 01 04 03 06 05 07", "01 02 03 04 05 06 07"},
      {ByteOrder::kSwapped16, "02 01 04 03 06 05 08 07", "01 02 03 04 05 06 07 08"},
      {ByteOrder::kSwapped32, "04 03 02 01 05 06 07", "01 02 03 04 05 06 07"},
      {ByteOrder::kSwapped32, "04 03 02 01 08 07 06 05", "01 02 03 04 05 06 07 08"},
      {ByteOrder::kSwapped32, "01 02 03", "01 02 03"},
      {ByteOrder::kSwapped16, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Bytes bytes = zvtest::hex(c.stored);
    zv::rom::to_native(c.order, bytes);
    // The expected text passes through hex and back, so the spacing used in the table does not
    // matter.
    EXPECT_EQ(zvtest::to_hex(bytes), zvtest::to_hex(zvtest::hex(c.native)));
    // The same buffer is converted back, which shows that from_native undoes to_native, remainder
    // included.
    zv::rom::from_native(c.order, bytes);
    EXPECT_EQ(zvtest::to_hex(bytes), zvtest::to_hex(zvtest::hex(c.stored)));
  }
}

TEST(ByteOrders, StoredOffsetFindsANativeByte) {
  const Bytes native = native_start(0x58);
  for (const ByteOrder order : {ByteOrder::kNative, ByteOrder::kSwapped16, ByteOrder::kSwapped32}) {
    const Bytes stored = stored_in(order, native);
    // Native offset 61, for example, is found at 61, 60 and 62 in the three orders. The words at 0
    // and 60 each hold four different bytes, so a wrong place within either of them shows.
    for (std::uint64_t offset = 0; offset < native.size(); ++offset) {
      ASSERT_EQ(stored[zv::rom::stored_offset(order, offset)], native[offset]) << offset;
    }
  }
}

TEST(SkipTable, JumpsOnlyFromTheExactEndOfAStretch) {
  struct Case {
    std::uint32_t offset;
    std::uint32_t resumes;
  };
  // The first five rows jump. 0x3199F8 and 0x3199F0 lie one word to either side of a jump point
  // and stay put, and 0x31C290, where the first jump resumes, maps to itself, so that jump does
  // not lead on to another.
  const Case cases[] = {
      {0x3199F4, 0x31C290}, {0x3FAE64, 0x41F7D0}, {0x435FB4, 0x44B8B0},
      {0x673CA0, 0x84F930}, {0x897538, 0x8D7300}, {0x3199F8, 0x3199F8},
      {0x3199F0, 0x3199F0}, {0x31C290, 0x31C290}, {0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zv::rom::apply_skip_table(c.offset), c.resumes) << std::hex << c.offset;
}

}  // namespace
