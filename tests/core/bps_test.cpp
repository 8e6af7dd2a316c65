/*
 * Tests the BPS patch code from the bottom up: its variable-length numbers, applying a patch, then
 * creating one. Hand-made patches are joined from small builders and closed by sealed(), whose
 * correct checksums let a malformed body reach the check it is meant for. A separate reference
 * applier runs beside the real one, so a mistake shared by the creator and the applier does not
 * pass as a round trip. Created patches are also held to size limits, because a patch that merely
 * carried the whole target would make the right bytes too.
 */
#include "bps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "bps_reference.hpp"
#include "bytes.hpp"
#include "packed_file.hpp"
#include "sample_data.hpp"
#include "sample_image.hpp"

namespace {

using zv::PatchError;
using zvtest::Bytes;
using zvtest::hex;

// The left side is taken by value, so a chain of joins goes on appending to one temporary instead
// of copying it at each step.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  return zvtest::sample(zvtest::Kind::kRandom, size, seed);
}

// ------------------------------------------------------------ numbers

TEST(PatchNumber, SpellsEdgeValuesAndReadsThemBack) {
  // Each byte holds seven bits, lowest first, and 0x80 marks the last. One is subtracted after
  // each earlier byte, so no value has two spellings: 128 gives 00, then 128 >> 7 is 1, less one
  // is 0, which ends the number as 80.
  const struct {
    std::uint64_t value;
    const char* spelling;
  } cases[] = {
      {0, "80"},
      {1, "81"},
      {127, "FF"},
      {128, "00 80"},
      {129, "01 80"},
      {16511, "7F FF"},
      {16512, "00 00 80"},
      {2113663, "7F 7F FF"},
      {2113664, "00 00 00 80"},
      {std::uint64_t{1} << 32, "00 7F 7E 7E 8E"},
      {std::uint64_t{1} << 63, "00 7F 7E 7E 7E 7E 7E 7E FE"},
      {UINT64_MAX, "7F 7E 7E 7E 7E 7E 7E 7E 7E 80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes written = hex("AA");  // numbers are appended
    zv::write_patch_number(written, c.value);
    EXPECT_EQ(zvtest::to_hex(written), zvtest::to_hex(hex("AA") + hex(c.spelling)));

    const Bytes spelled = hex(c.spelling) + hex("83");  // and a second number behind it
    std::size_t pos = 0;
    std::uint64_t value = 0;
    ASSERT_TRUE(zv::read_patch_number(spelled, pos, value));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(pos, spelled.size() - 1);
    ASSERT_TRUE(zv::read_patch_number(spelled, pos, value));
    EXPECT_EQ(value, 3u);

    // Every spelling cut before its last byte is refused.
    for (std::size_t cut = 0; cut + 1 < spelled.size() - 1; ++cut) {
      // The prefixes are 1 to n - 1 bytes long for a spelling of n bytes, so the 83 behind it is
      // never included; a one-byte spelling has none to try.
      const Bytes prefix(spelled.begin(), spelled.begin() + static_cast<std::ptrdiff_t>(cut + 1));
      std::size_t at = 0;
      EXPECT_FALSE(zv::read_patch_number(prefix, at, value)) << "cut after " << cut + 1;
    }
  }
}

TEST(PatchNumber, RefusesValuesBeyond64Bits) {
  for (const char* spelling : {
           "7F 7E 7E 7E 7E 7E 7E 7E 7E 81",     // 2^64 - 1 + 2^63
           "00 7F 7E 7E 7E 7E 7E 7E 7E 80",     // 2^64
           "00 00 00 00 00 00 00 00 00 00 80",  // at least 2^70
           "7F 7E 7E 7E 7E 7E 7E 7E 7F 80",     // 2^64 - 1 + 2^56
       }) {
    SCOPED_TRACE(spelling);
    std::size_t pos = 0;
    std::uint64_t value = 0;
    // Without an overflow check 2^64 would wrap and be read as 0, a plausible size.
    EXPECT_FALSE(zv::read_patch_number(hex(spelling), pos, value));
  }
}

TEST(PatchNumber, RoundTripsValuesAroundEveryLengthBoundary) {
  std::uint64_t boundary = 0;  // the smallest value of each spelling length
  for (int length = 1; length <= 10; ++length) {
    for (std::uint64_t value : {boundary, boundary + 1, boundary - 1}) {
      // For the boundary 0, boundary - 1 wraps to UINT64_MAX, which takes ten bytes and not the
      // zero expected below.
      if (length == 1 && value == UINT64_MAX) continue;
      Bytes bytes;
      zv::write_patch_number(bytes, value);
      std::size_t pos = 0;
      std::uint64_t read = 0;
      ASSERT_TRUE(zv::read_patch_number(bytes, pos, read));
      EXPECT_EQ(read, value);
      EXPECT_EQ(pos, bytes.size());
      // The value just below a boundary is the largest of the shorter length: 127 takes one byte,
      // 128 two.
      EXPECT_EQ(bytes.size(), static_cast<std::size_t>(value == boundary - 1 ? length - 1 : length))
          << value;
    }
    // (0 + 1) * 128 is 128 and (128 + 1) * 128 is 16512. The step stops at ten bytes, as the next
    // boundary would not fit 64 bits.
    if (length < 10) boundary = (boundary + 1) * 128;  // 0, 128, 16512, ...
  }
}

// ------------------------------------------------------------ applying hand-made patches

Bytes num(std::uint64_t value) {
  Bytes b;
  zv::write_patch_number(b, value);
  return b;
}
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
Bytes sizes(std::uint64_t source, std::uint64_t target, const Bytes& metadata = {}) {
  return num(source) + num(target) + num(metadata.size()) + metadata;
}
Bytes action(int command, std::uint64_t length) {
  // The command takes the low two bits and the length less one the rest: source_read(4) is 3 << 2
  // | 0 = 12, written 8C. A length of 0 cannot be written, as length - 1 would wrap.
  return num((length - 1) << 2 | unsigned(command));
}
Bytes offset(std::int64_t change) {
  // The sign goes into the lowest bit and the distance above it: 5 becomes 10, -8 becomes 17.
  // INT64_MIN has no positive counterpart and must not be passed, so the table stops at
  // -INT64_MAX.
  return change < 0 ? num(std::uint64_t(-change) << 1 | 1) : num(std::uint64_t(change) << 1);
}
// Reading in place takes no offset: it uses the source bytes at the position the output has
// reached.
Bytes source_read(std::uint64_t length) { return action(0, length); }
Bytes target_read(const char* data) { return action(1, hex(data).size()) + hex(data); }
// The change is counted from where the last source copy ended, not from the output's position.
Bytes source_copy(std::uint64_t length, std::int64_t change) {
  return action(2, length) + offset(change);
}
// Target copies keep an offset of their own into the output made so far. It may trail the output
// by less than the length, in which case the copy reads bytes it has just written.
Bytes target_copy(std::uint64_t length, std::int64_t change) {
  return action(3, length) + offset(change);
}

// "BPS1", the body, and the checksums of `source`, of `target` and of the patch.
Bytes sealed(const Bytes& body, const Bytes& source, const Bytes& target) {
  // The patch's checksum covers the two before it as well, so it has to be computed last. All
  // three come from the reference code, not from the code under test.
  Bytes patch = zvtest::bytes_of("BPS1") + body +
                le32(zvtest::reference_crc32(source, source.size())) +
                le32(zvtest::reference_crc32(target, target.size()));
  return patch + le32(zvtest::reference_crc32(patch, patch.size()));
}

// Eight different bytes, each 0x10 above its offset, so an expected output shows where it was
// read.
const Bytes kSource = hex("10 11 12 13 14 15 16 17");

// One row of the table. For a refused patch the target is normally left empty, since the error has
// to appear before the target's checksum is compared.
struct HandMade {
  const char* what;
  Bytes body;
  const char* target;  // what the actions make (and what the checksum is of)
  PatchError error;
};

// In the second row the copies start at source offsets 5, 0 and 7: 0 + 5, 8 - 8 and 2 + 5. Where
// an action is too long for both sides, the target's error is the one expected. The last row's
// checksum fits the two bytes made, so only the missing length can refuse it.
const HandMade kHandMade[] = {
    {"read in place, then carried bytes", sizes(8, 6) + source_read(4) + target_read("AA BB"),
     "10 11 12 13 AA BB", PatchError::kNone},
    {"copies forward, back, to the source's last byte and from the output",
     sizes(8, 7) + source_copy(3, 5) + source_copy(2, -8) + source_copy(1, 5) + target_copy(1, 0),
     "15 16 17 10 11 17 15", PatchError::kNone},
    {"a copy one byte behind its output repeats it",
     sizes(8, 8) + target_read("41") + target_copy(7, 0), "41 41 41 41 41 41 41 41",
     PatchError::kNone},
    {"a copy three bytes behind repeats the three",
     sizes(8, 10) + target_read("41 42 43") + target_copy(7, 0), "41 42 43 41 42 43 41 42 43 41",
     PatchError::kNone},
    {"a target copy moves its own offset",
     sizes(8, 9) + target_read("01 02 03 04") + target_copy(2, 2) + target_copy(3, -3),
     "01 02 03 04 03 04 02 03 04", PatchError::kNone},
    {"metadata is skipped", sizes(8, 1, hex("6D 65 74 61")) + source_read(1), "10",
     PatchError::kNone},
    {"an empty target", sizes(8, 0), "", PatchError::kNone},

    {"header cut short", num(8) + num(1), "", PatchError::kBadHeader},
    {"metadata longer than the patch", num(8) + num(0) + num(5) + hex("01 02"), "",
     PatchError::kBadHeader},
    {"target size beyond 64 bits", num(8) + hex("7F 7E 7E 7E 7E 7E 7E 7E 7E 81") + num(0), "",
     PatchError::kBadHeader},
    {"a size without its last byte", num(8) + hex("00 00"), "", PatchError::kBadHeader},
    {"source size differs", sizes(9, 1) + source_read(1), "10", PatchError::kSourceSizeMismatch},
    {"target beyond the limit", sizes(8, std::uint64_t{1} << 40) + source_read(1), "",
     PatchError::kTargetTooLarge},
    {"action without its last byte", sizes(8, 1) + hex("00"), "", PatchError::kTruncatedAction},
    {"carried bytes run past the actions", sizes(8, 3) + action(1, 3) + hex("41"), "",
     PatchError::kTruncatedAction},
    {"source copy without its offset", sizes(8, 1) + action(2, 1), "",
     PatchError::kTruncatedAction},
    {"target copy without its offset", sizes(8, 2) + target_read("41") + action(3, 1), "",
     PatchError::kTruncatedAction},
    {"action longer than the target", sizes(8, 2) + source_read(3), "", PatchError::kTargetOverrun},
    {"the longest action", sizes(8, 2) + num(UINT64_MAX), "", PatchError::kTargetOverrun},
    {"too long for the target and for the source", sizes(8, 4) + source_read(10), "",
     PatchError::kTargetOverrun},
    {"read in place past the source",
     sizes(8, 10) + target_read("01 02 03 04 05 06") + source_read(4), "",
     PatchError::kSourceOutOfRange},
    {"source copy before its start", sizes(8, 1) + source_copy(1, -1), "",
     PatchError::kSourceOutOfRange},
    {"source copy past its end", sizes(8, 2) + source_copy(2, 7), "",
     PatchError::kSourceOutOfRange},
    {"source offset far past its end", sizes(8, 1) + source_copy(1, INT64_MAX), "",
     PatchError::kSourceOutOfRange},
    {"source offset far before its start", sizes(8, 1) + source_copy(1, -INT64_MAX), "",
     PatchError::kSourceOutOfRange},
    {"target copy before anything is written", sizes(8, 1) + target_copy(1, 0), "",
     PatchError::kTargetOutOfRange},
    {"target copy from the byte being written",
     sizes(8, 3) + target_read("41 42") + target_copy(1, 2), "", PatchError::kTargetOutOfRange},
    {"target copy before its start", sizes(8, 3) + target_read("41 42") + target_copy(1, -1), "",
     PatchError::kTargetOutOfRange},
    {"actions end early", sizes(8, 4) + source_read(2), "10 11", PatchError::kTargetIncomplete},
};

TEST(ApplyPatch, CarriesOutHandMadePatchesAndRefusesMalformedOnes) {
  for (const HandMade& c : kHandMade) {
    SCOPED_TRACE(c.what);
    const Bytes patch = sealed(c.body, kSource, hex(c.target));
    const zv::PatchResult got = zv::apply_patch(kSource, patch);
    EXPECT_EQ(got.error, c.error) << got.message;
    EXPECT_EQ(got.ok(), got.message.empty());
    if (c.error == PatchError::kNone) {
      EXPECT_EQ(zvtest::to_hex(got.target), zvtest::to_hex(hex(c.target)));
    } else {
      // Bytes made before the error must not be handed out, since a caller could take them for a
      // result.
      EXPECT_TRUE(got.target.empty());
    }
    const zvtest::ReferencePatchResult oracle = zvtest::reference_apply(kSource, patch);
    // This tests the table too: a wrong expectation shows up as a disagreement with the reference.
    EXPECT_EQ(oracle.error, c.error) << "the reference applier disagrees with the table";
  }
}

// A number of ten bytes or more that does not fit 64 bits is not "cut short".
TEST(ApplyPatch, TellsANumberTooLongFromOneCutShort) {
  const Bytes too_long = hex("00 00 00 00 00 00 00 00 00 00 81");
  // The offset 0x7 is the four bytes of "BPS1" and three one-byte numbers. In the last row the bad
  // number stands at 0x8, but the message names the start of its action.
  const struct {
    const char* what;
    Bytes body;
    std::string message;
  } cases[] = {
      {"header number too long", num(8) + too_long + num(0), "the patch is damaged: its header holds a number too "
                                                             "long for 64 bits"},
      {"header cut short", num(8) + hex("00 00"), "the patch is damaged: its header is cut short"},
      {"action word too long", sizes(8, 1) + too_long,
       "the action at patch offset 0x7 holds a number too long for 64 bits"},
      {"action word cut short", sizes(8, 1) + hex("00"), "the action at patch offset 0x7 runs past the end of the actions"},
      {"copy offset too long", sizes(8, 1) + action(2, 1) + too_long,
       "the action at patch offset 0x7 holds a number too long for 64 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const zv::PatchResult got = zv::apply_patch(kSource, sealed(c.body, kSource, {}));
    EXPECT_FALSE(got.ok());
    EXPECT_EQ(got.message, c.message);
  }
}

TEST(ApplyPatch, ReturnsTheMetadata) {
  const Bytes patch = sealed(sizes(8, 1, hex("6D 65 74 61")) + source_read(1), kSource, hex("10"));
  EXPECT_EQ(zvtest::to_hex(zv::apply_patch(kSource, patch).metadata), "6D 65 74 61");
  const Bytes made = zv::create_patch(kSource, hex("AA"), zvtest::bytes_of("{\"by\":\"us\"}"));
  EXPECT_EQ(zv::apply_patch(kSource, made).metadata, zvtest::bytes_of("{\"by\":\"us\"}"));
}

TEST(ApplyPatch, RefusesAWrongResult) {
  // The action makes 10 11 while the checksum is of 10 12. The patch and the source both pass
  // their checks, so only the target's checksum can notice.
  const Bytes patch = sealed(sizes(8, 2) + source_read(2), kSource, hex("10 12"));
  const zv::PatchResult got = zv::apply_patch(kSource, patch);
  EXPECT_EQ(got.error, PatchError::kTargetCrcMismatch);
  EXPECT_TRUE(got.target.empty());
  EXPECT_EQ(zvtest::reference_apply(kSource, patch).error, PatchError::kTargetCrcMismatch);
}

TEST(ApplyPatch, HonoursTheCallersTargetLimit) {
  const Bytes patch = sealed(sizes(8, 8) + source_read(8), kSource, kSource);
  // The limit is inclusive: a target of 8 bytes is refused at 7 and made at 8.
  EXPECT_EQ(zv::apply_patch(kSource, patch, 7).error, PatchError::kTargetTooLarge);
  EXPECT_EQ(zv::apply_patch(kSource, patch, 8).error, PatchError::kNone);
}

// ------------------------------------------------------------ refusing the wrong file, a damaged
// patch

struct Pair {
  Bytes source;
  Bytes target;
};

// A small pair whose patch holds every kind of action.
Pair small_pair() {
  Pair p{random_bytes(600, 1), {}};
  p.target.assign(p.source.begin(), p.source.begin() + 200);  // read in place
  const Bytes fresh = random_bytes(40, 2);
  p.target = p.target + fresh + fresh + fresh;  // carried, then repeated
  // These bytes stood at 400 in the source and land at 320, behind 200 + 3 * 40 bytes, so reading
  // in place cannot supply them.
  p.target.insert(p.target.end(), p.source.begin() + 400, p.source.end());  // moved
  return p;
}

TEST(ApplyPatch, TheSmallPatchUsesEveryAction) {
  const Pair p = small_pair();
  const zvtest::ReferencePatchResult r =
      zvtest::reference_apply(p.source, zv::create_patch(p.source, p.target));
  ASSERT_EQ(r.error, PatchError::kNone);
  // The index is the command number: 0 read in place, 1 carried, 2 source copy, 3 target copy.
  for (int kind = 0; kind < 4; ++kind) EXPECT_GE(r.actions[kind], 1u) << "action " << kind;
}

TEST(ApplyPatch, RefusesAFileThePatchIsNotFor) {
  const Pair p = small_pair();
  const Bytes patch = zv::create_patch(p.source, p.target);

  Bytes longer = p.source + hex("00");
  zv::PatchResult got = zv::apply_patch(longer, patch);
  EXPECT_EQ(got.error, PatchError::kSourceSizeMismatch);
  EXPECT_EQ(got.message,
            "this patch is not for this file: it was made for a file of 600 bytes, "
            "this one has 601");

  for (std::size_t at : {std::size_t{0}, std::size_t{333}, std::size_t{599}}) {
    Bytes edited = p.source;
    edited[at] ^= 0x20;
    got = zv::apply_patch(edited, patch);
    EXPECT_EQ(got.error, PatchError::kSourceCrcMismatch) << at;
    EXPECT_EQ(got.message.rfind(
                  "this patch is not for this file: it was made for a file with CRC-32 0x", 0),
              0u)
        << got.message;
    EXPECT_TRUE(got.target.empty());
  }
}

TEST(ApplyPatch, ChecksThePatchBeforeTheSourceAndTheSizeBeforeTheChecksum) {
  const Pair p = small_pair();
  Bytes damaged = zv::create_patch(p.source, p.target);
  // Byte 30 lies behind the nine header bytes, 4 + 2 + 2 + 1, and before the checksums. The source
  // is wrong here as well, so the error returned shows which check runs first.
  damaged[30] ^= 1;
  EXPECT_EQ(zv::apply_patch(p.source + hex("00"), damaged).error, PatchError::kPatchCrcMismatch);
  Bytes other = p.source + hex("00");
  // Length and contents are both wrong, and the size has to be the one reported.
  other[0] ^= 1;
  EXPECT_EQ(zv::apply_patch(other, zv::create_patch(p.source, p.target)).error,
            PatchError::kSourceSizeMismatch);
}

TEST(ApplyPatch, CatchesEveryDamagedByteAndEveryCut) {
  const Pair p = small_pair();
  const Bytes patch = zv::create_patch(p.source, p.target);
  ASSERT_EQ(zv::apply_patch(p.source, patch).target, p.target);
  for (std::size_t at = 0; at < patch.size(); ++at) {
    for (int mask : {0x01, 0x80, 0xFF}) {
      Bytes damaged = patch;
      damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ mask);
      const PatchError error = zv::apply_patch(p.source, damaged).error;
      // CRC-32 notices any change confined to one byte, the stored checksums included, so only the
      // first four bytes give another error. The masks flip the lowest bit, the highest and all
      // eight.
      EXPECT_EQ(error, at < 4 ? PatchError::kBadMagic : PatchError::kPatchCrcMismatch)
          << "byte " << at << " ^ " << mask;
    }
  }
  for (std::size_t length = 0; length < patch.size(); ++length) {
    const Bytes cut(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(length));
    // Below the minimum size the length decides, before the magic is looked at. From there on the
    // last four bytes left are taken for the checksum and do not match.
    EXPECT_EQ(zv::apply_patch(p.source, cut).error, length < zv::kPatchMinimumSize
                                                        ? PatchError::kTooShort
                                                        : PatchError::kPatchCrcMismatch)
        << "cut to " << length;
  }
  EXPECT_EQ(zv::apply_patch(p.source, patch + hex("00")).error, PatchError::kPatchCrcMismatch);
  Bytes renamed = patch;
  renamed[3] = '2';
  EXPECT_EQ(zv::apply_patch(p.source, renamed).message,
            "not a BPS patch: it does not begin with \"BPS1\"");
}

// ------------------------------------------------------------ creating

// Applies `patch` with both appliers and expects `target` from each.
void expect_round_trip(const Bytes& source, const Bytes& target, const Bytes& patch) {
  const zv::PatchResult got = zv::apply_patch(source, patch);
  // In a helper ASSERT leaves only the helper, so a caller that has to stop must ask HasFailure()
  // itself.
  ASSERT_TRUE(got.ok()) << got.message;
  // Compared as a bool because EXPECT_EQ would print both byte strings on a failure, and they can
  // be megabytes long.
  EXPECT_TRUE(got.target == target) << "the patch makes other bytes";
  const zvtest::ReferencePatchResult oracle = zvtest::reference_apply(source, patch);
  EXPECT_EQ(oracle.error, PatchError::kNone);
  EXPECT_TRUE(oracle.target == target) << "the reference applier makes other bytes";
}

// The range includes from and excludes to; it must satisfy from <= to <= size, as nothing is
// clamped.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(to));
}

const Bytes kBase = random_bytes(256 << 10, 7);  // stands for packed data: nothing repeats
// The magic, three numbers of up to three bytes and three checksums of four. Three bytes reach
// 2113663, enough for these sizes and for the 2 MiB images further down.
const std::size_t kHeaderAndChecksums = 4 + 3 * 3 + 12;

// make() runs inside the test's loop, so just one pair at a time is built and held.
struct Scenario {
  const char* what;
  std::size_t max_patch;  // beyond the header and the checksums
  std::function<Pair()> make;
};

// The limits count action words and carried bytes with a little room. For the change at the start,
// 1000 carried bytes need a word of two, 999 << 2 | 1 = 3997, and the 261144 bytes read in place a
// word of three: 1005 of the 1008 allowed.
const Scenario kScenarios[] = {
    {"identical", 4,
     [] {
       return Pair{kBase, kBase};
     }},
    {"changed at the start", 1000 + 8,
     [] {
       return Pair{kBase, random_bytes(1000, 8) + slice(kBase, 1000, kBase.size())};
     }},
    {"changed at the end", 1000 + 8,
     [] {
       return Pair{kBase, slice(kBase, 0, kBase.size() - 1000) + random_bytes(1000, 9)};
     }},
    {"4 KiB changed in the middle", 4096 + 12,
     [] {
       Bytes t = kBase;
       const Bytes fresh = random_bytes(4096, 10);
       std::copy(fresh.begin(), fresh.end(), t.begin() + 100000);
       return Pair{kBase, t};
     }},
    {"a 64 KiB block moved", 40,
     [] {
       // The 64000 bytes from 10000 trade places with the 76000 behind them. The total stays the
       // same, so the bytes from 150000 on can again be read in place.
       return Pair{kBase, slice(kBase, 0, 10000) + slice(kBase, 74000, 150000) +
                              slice(kBase, 10000, 74000) + slice(kBase, 150000, kBase.size())};
     }},
    {"a block duplicated", 24,
     [] {
       return Pair{kBase, kBase + slice(kBase, 5000, 25000)};
     }},
    {"grown by an insertion", 3000 + 16,
     [] {
       return Pair{kBase, slice(kBase, 0, 100001) + random_bytes(3000, 11) +
                              slice(kBase, 100001, kBase.size())};
     }},
    {"grown by zeros at the end", 40,
     [] {
       // One carried zero and a target copy one byte behind can make all 50000, which is why 40
       // bytes are enough.
       return Pair{kBase, kBase + Bytes(50000, 0)};
     }},
    {"shrunk by a deletion", 16,
     [] {
       return Pair{kBase, slice(kBase, 0, 100003) + slice(kBase, 105000, kBase.size())};
     }},
    {"cut to its first half", 4,
     [] {
       return Pair{kBase, slice(kBase, 0, kBase.size() / 2)};
     }},
    {"a single byte changed every 1000", 263 * 5,
     [] {
       Bytes t = kBase;
       // This makes 262 changes. Each needs a two-byte read word, a one-byte carry word and its
       // byte, four of the five bytes allowed.
       for (std::size_t at = 500; at < t.size(); at += 1000) t[at] ^= 0x55;
       return Pair{kBase, t};
     }},
    {"new data repeated", 4096 + 24,
     [] {
       const Bytes fresh = random_bytes(4096, 12);
       // The first 4096 bytes must be carried, as the source lacks them; one target copy can
       // repeat them for the other five.
       return Pair{kBase, kBase + fresh + fresh + fresh + fresh + fresh + fresh};
     }},
    {"an empty target", 0,
     [] {
       return Pair{kBase, {}};
     }},
    {"an empty source", 1000 + 4,
     [] {
       return Pair{{}, random_bytes(1000, 13)};
     }},
    {"both empty", 0, [] { return Pair{}; }},
    {"unrelated data", 100000 + 8,
     [] {
       return Pair{kBase, random_bytes(100000, 14)};
     }},
    {"text edited in place", 26 * 18,
     [] {
       const Bytes text = zvtest::sample(zvtest::Kind::kText, 200000, 15);
       Bytes t = text;
       // 26 edits fit, the last at 199209, and the limit above allows 18 bytes for each: nine
       // carried, the rest for action words and offsets.
       for (std::size_t at = 1234; at + 10 < t.size(); at += 7919)
         std::fill_n(t.begin() + std::ptrdiff_t(at), 9, std::uint8_t{0x78});
       return Pair{text, t};
     }},
    {"runs shifted by an insertion", 24,
     [] {
       const Bytes runs = zvtest::sample(zvtest::Kind::kRuns, 100000, 16);
       return Pair{runs, slice(runs, 0, 30000) + hex("01 02 03") + slice(runs, 30000, runs.size())};
     }},
};

TEST(CreatePatch, RoundTripsAndStaysSmall) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    const Pair p = s.make();
    const Bytes patch = zv::create_patch(p.source, p.target);
    expect_round_trip(p.source, p.target, patch);
    EXPECT_LE(patch.size(), kHeaderAndChecksums + s.max_patch);
  }
}

TEST(CreatePatch, IdenticalInputsGiveOneReadInPlace) {
  const zvtest::ReferencePatchResult r =
      zvtest::reference_apply(kBase, zv::create_patch(kBase, kBase));
  ASSERT_EQ(r.error, PatchError::kNone);
  EXPECT_EQ(r.actions[0], 1u);
  EXPECT_EQ(r.actions[1] + r.actions[2] + r.actions[3], 0u);
}

TEST(CreatePatch, HoldsTheSizesAndTheChecksums) {
  const Pair p = small_pair();
  const Bytes patch = zv::create_patch(p.source, p.target);
  EXPECT_EQ(zvtest::to_hex(slice(patch, 0, 4)), "42 50 53 31");
  // Starts behind the magic; each read moves pos on, so the order of the three reads is the order
  // of the header.
  std::size_t pos = 4;
  std::uint64_t value = 0;
  ASSERT_TRUE(zv::read_patch_number(patch, pos, value));
  EXPECT_EQ(value, p.source.size());
  ASSERT_TRUE(zv::read_patch_number(patch, pos, value));
  EXPECT_EQ(value, p.target.size());
  ASSERT_TRUE(zv::read_patch_number(patch, pos, value));
  EXPECT_EQ(value, 0u);
  const std::size_t footer = patch.size() - 12;
  EXPECT_EQ(slice(patch, footer, footer + 4),
            le32(zvtest::reference_crc32(p.source, p.source.size())));
  EXPECT_EQ(slice(patch, footer + 4, footer + 8),
            le32(zvtest::reference_crc32(p.target, p.target.size())));
  // The patch's checksum covers everything before itself, the other two included, which is footer
  // + 8 bytes.
  EXPECT_EQ(slice(patch, footer + 8, patch.size()),
            le32(zvtest::reference_crc32(patch, footer + 8)));
}

// An image of packed files behind each other, some with zero words between.
struct Image {
  Bytes bytes;
  std::vector<std::uint32_t> offsets;
};

// The position after a file comes from put(), so a file of another packed size can shift all that
// follow it. Files 0, 3, 6 and so on get 16 bytes of space behind them.
Image image_of(const std::vector<Bytes>& files) {
  Image image;
  std::uint32_t at = 0x1000;
  image.bytes.assign(at, 0x20);
  for (std::size_t i = 0; i < files.size(); ++i) {
    image.offsets.push_back(at);
    at = zvsample::put(image.bytes, at, files[i]);
    if (i % 3 == 0) at += 16;
  }
  // resize would also cut a longer image, so the files must end before 2 MiB. Equal lengths keep
  // the end of both images aligned.
  image.bytes.resize(2 << 20, 0xFF);  // the cartridge's unused end
  return image;
}

TEST(CreatePatch, ImagesDifferingInOnePackedFileGiveAPatchOfThatFilesSize) {
  std::mt19937 rng(99);
  std::vector<Bytes> files;
  for (int i = 0; i < 40; ++i)
    files.push_back(zvsample::random_packed_file(rng, 10000 + 997 * std::uint32_t(i)));
  const Image source = image_of(files);
  for (std::uint32_t expanded : {9000u, 30000u, 60000u}) {  // shrunk, about the same, grown
    SCOPED_TRACE(expanded);
    std::vector<Bytes> edited = files;
    edited[17] = zvsample::random_packed_file(rng, expanded);
    const Image target = image_of(edited);
    const Bytes patch = zv::create_patch(source.bytes, target.bytes);
    expect_round_trip(source.bytes, target.bytes, patch);
    // Later files move with the new one's size, so they have to be found at their new places:
    // reading in place and carrying the rest would far exceed these 100 spare bytes.
    EXPECT_LE(patch.size(), edited[17].size() + 100)
        << "the file is " << edited[17].size() << " bytes";
  }
}

// Pairs made by random edits of small sources of few symbols, where the
// matcher meets many equal blocks and short repeats.
TEST(CreatePatch, RoundTripsRandomEditsOfSmallInputs) {
  std::mt19937 rng(5);
  // The check for 0 keeps the remainder from dividing by zero, which an empty source or target
  // would otherwise cause.
  auto below = [&rng](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = below(300);
    Bytes source =
        zvtest::alphabet_sample(size, 1 + unsigned(round % 4), 'a', std::uint32_t(round));
    Bytes target = source;
    for (int edit = int(below(6)); edit > 0; --edit) {
      // at may equal the size, so an edit can also append, and it works on an empty target.
      const std::size_t at = below(target.size() + 1);
      const std::size_t length = below(40);
      switch (rng() % 4) {
        case 0:
          target.insert(target.begin() + std::ptrdiff_t(at), length, std::uint8_t(rng()));
          break;
        case 1:
          target.erase(target.begin() + std::ptrdiff_t(at),
                       target.begin() + std::ptrdiff_t(std::min(target.size(), at + length)));
          break;
        case 2: {
          const std::size_t from = below(source.size() + 1);
          // The end is clamped to the source, so a piece may come out shorter than length, or
          // empty.
          const Bytes piece = slice(source, from, std::min(source.size(), from + length));
          target.insert(target.begin() + std::ptrdiff_t(at), piece.begin(), piece.end());
          break;
        }
        default: {
          const Bytes piece = random_bytes(length, std::uint32_t(rng()));
          target.insert(target.begin() + std::ptrdiff_t(at), piece.begin(), piece.end());
        }
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expect_round_trip(source, target, zv::create_patch(source, target));
    // Ends the run at the first bad round, whose number is in the trace, instead of repeating the
    // failure up to 3000 times.
    if (HasFailure()) break;
  }
}

// A packed file re-encoded after a one-byte edit of its data falls back into
// step within a few items, but its flag bytes fall elsewhere: the new file is
// the old one's bytes in runs of a dozen or two, each broken by a byte or
// three. The patch must copy those runs instead of carrying the file.
TEST(CreatePatch, ARepackedFileIsCopiedInShortRunsNotCarried) {
  for (const auto kind : {zvtest::Kind::kText, zvtest::Kind::kBinary}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Bytes data = zvtest::sample(kind, 40000, 21);
    const Bytes before = zv::pack_bytes(data);
    data[data.size() / 4] ^= 0x01;
    const Bytes after = zv::pack_bytes(data);
    // Random bytes around the packed file stand for its neighbours; where the packed size changes,
    // the tail shifts as well.
    const Bytes head = random_bytes(4096, 22);
    const Bytes tail = random_bytes(4096, 23);
    const Bytes source = head + before + tail;
    const Bytes target = head + after + tail;
    std::size_t differing = 0;  // bytes not equal in place: what a patch of reads in place and carried bytes holds
    // The length is tested first, since target may be longer than source and source[i] would then
    // be out of range.
    for (std::size_t i = 0; i < target.size(); ++i) differing += i >= source.size() || source[i] != target[i];
    // If most bytes still matched in place, the two limits below would say nothing about finding
    // shifted runs.
    ASSERT_GT(differing, after.size() / 2) << "the edit must shift the stream";

    const Bytes patch = zv::create_patch(source, target);
    expect_round_trip(source, target, patch);
    const zvtest::ReferencePatchResult r = zvtest::reference_apply(source, patch);
    EXPECT_LT(r.carried_bytes, differing / 4);
    EXPECT_LT(patch.size(), differing / 2) << differing << " bytes differ in place";
  }
}

// The old bytes in runs of 6 to 30, each a few bytes (up to 40) before or
// after where the run before ended, some with a fresh byte between: every
// run must cost a copy with a one-byte offset, not its bytes.
TEST(CreatePatch, ShortRunsNearThePreviousCopyCostAFewBytesEach) {
  const Bytes source = random_bytes(128 << 10, 24);
  std::mt19937 rng(25);
  Bytes target;
  std::size_t runs = 0;
  std::size_t fresh = 0;
  // The margin of 100 covers a run's 30 bytes, so the copy never reads past the source.
  for (std::size_t at = 100; at + 100 < source.size(); ++runs) {
    // With at most 30 bytes a copy's word is at most 29 << 2 | 3 = 119, and with jumps of at most
    // 40 its offset is at most 40 << 1 | 1 = 81. Both stay below 128, so each takes one byte.
    const std::size_t length = 6 + rng() % 25;
    target.insert(target.end(), source.begin() + std::ptrdiff_t(at),
                  source.begin() + std::ptrdiff_t(at + length));
    if (rng() % 2 == 0) {
      // Carrying a byte leaves the source offset where the last copy ended, so the next jump is no
      // longer for it.
      target.push_back(static_cast<std::uint8_t>(rng()));
      ++fresh;
    }
    at += length;
    // One jump in four goes back, by no more than at so that it cannot wrap below 0. Forward steps
    // prevail, so the loop ends.
    at = rng() % 4 == 0 ? at - std::min<std::size_t>(at, rng() % 41) : at + rng() % 41;
  }
  const Bytes patch = zv::create_patch(source, target);
  expect_round_trip(source, target, patch);
  // A copy takes its length and offset in a byte each, a fresh byte two.
  EXPECT_LE(patch.size(), kHeaderAndChecksums + 4 + runs * 2 + fresh * 2 + runs / 20)
      << runs << " runs, " << fresh << " fresh bytes";
}

}  // namespace
