// What the toolkit knows of the games' cartridge images: how an image is
// recognised (byte order, game, the game's profile), the conversion between
// the three byte orders, the skip table, and the walk over the packed files
// of a game's region. Pure: images are read through ImageSource, nothing is
// printed or written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format.hpp"
#include "io.hpp"

namespace zv::rom {

// ---------------------------------------------------------------------------
// Identification

// How an image's bytes are stored, told by its first byte.
enum class ByteOrder {
  kNative,     // big-endian, as the console reads it: first byte 0x80 (z64)
  kSwapped16,  // bytes swapped within each 16-bit half-word: first byte 0x37 (v64)
  kSwapped32,  // bytes reversed within each 32-bit word: first byte 0x40 (n64)
};

// The order shown by an image's first byte (-1: an empty image); nullopt for
// any byte but 0x80, 0x37 and 0x40.
std::optional<ByteOrder> byte_order_of(int first_byte);

enum class Game { kZorvan, kZorvanV2 };

// The second character of the cartridge's game id, in native order.
inline constexpr std::uint64_t kGameByteOffset = 61;

// The game whose byte at offset 61 is `game_byte` (0x58 Zorvan, 0x5A Zorvan V2;
// -1: the image is too short to have one); nullopt for any other game.
std::optional<Game> game_of(int game_byte);

// Where a game keeps its packed files and how their copies are named.
struct Profile {
  Game game;
  std::uint32_t region_start;
  std::uint32_t region_end;  // the walk goes on while the search start is below it
  std::string_view suffix;   // of a raw copy's name, after the search start in hexadecimal
  std::string_view name;     // the game's name, for people
};

// Zorvan: 0x2E2540 to 0x657F14, " ZV.bin"; Zorvan V2: 0x30B480 to 0x980340, " ZVV2.bin".
const Profile& profile_of(Game game);

struct Identity {
  std::optional<ByteOrder> order;  // nullopt: not a cartridge image
  std::optional<Game> game;        // the byte at native offset 61 in the order found
                                   // (as stored when the order is unknown);
                                   // nullopt: another game, or too few bytes
};

// Identifies an image from its first bytes; 64 are enough, fewer may leave the
// game unknown, none leave both unknown.
Identity identify(std::span<const std::uint8_t> start);

// ---------------------------------------------------------------------------
// Byte orders

// Converts `bytes`, the start of an image stored in `order`, to native order
// in place, and back. The bytes must begin at an offset of the image that is a
// multiple of 4 (so an image may be converted in pieces of such lengths). The
// bytes of an incomplete last half-word (kSwapped16) or word (kSwapped32) are
// left as they are: the length never changes and converting twice gives the
// bytes back.
void to_native(ByteOrder order, std::span<std::uint8_t> bytes);
void from_native(ByteOrder order, std::span<std::uint8_t> bytes);

// Where an image stored in `order` holds the byte at native offset `offset`,
// for an offset within the image's complete words.
std::uint64_t stored_offset(ByteOrder order, std::uint64_t offset);

// ---------------------------------------------------------------------------
// The skip table

// A fixed stretch the walk jumps over: when a packed file ends exactly at
// `after`, the next search starts at `resume`. The same for both games.
struct SkipEntry {
  std::uint32_t after;
  std::uint32_t resume;
};
inline constexpr SkipEntry kSkipTable[] = {
    {0x3199F4, 0x31C290}, {0x3FAE64, 0x41F7D0}, {0x435FB4, 0x44B8B0},
    {0x673CA0, 0x84F930}, {0x897538, 0x8D7300},
};

// `offset` (just past a packed file) after the skip table: the first entry
// that matches applies; no resume offset matches a later entry.
std::uint32_t apply_skip_table(std::uint32_t offset);

// ---------------------------------------------------------------------------
// Reading an image

// An image read at any position, in pieces.
class ImageSource {
 public:
  virtual ~ImageSource() = default;

  // The image's length in bytes.
  virtual std::uint64_t size() const = 0;

  // The bytes from `position` on, as many as come in one piece: at least one
  // while `position` is below size(), none at or past it (fewer than size()
  // promises only when the stream fails). They stay valid until the next call.
  virtual std::span<const std::uint8_t> read_at(std::uint64_t position) = 0;
};

// An image held in memory, which must outlive the source.
class MemoryImage final : public ImageSource {
 public:
  explicit MemoryImage(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::span<const std::uint8_t> read_at(std::uint64_t position) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// An open stream, read in blocks of `block_size`. Reading on from the end of
// the block in hand reads the next block without a seek; the stream is moved
// only for a jump. Positions beyond what the stream's seek reaches (2 GiB
// where long has 32 bits) read as the image's end. Does not close the stream.
class FileImage final : public ImageSource {
 public:
  explicit FileImage(std::FILE* file, std::size_t block_size = std::size_t{1} << 16);
  std::uint64_t size() const override { return size_; }
  std::span<const std::uint8_t> read_at(std::uint64_t position) override;

 private:
  std::FILE* file_;
  std::vector<std::uint8_t> block_;
  std::uint64_t size_ = 0;
  std::uint64_t block_start_ = 0;
  std::size_t filled_ = 0;
  std::optional<std::uint64_t> stream_at_;  // where the stream stands, once known
};

// ---------------------------------------------------------------------------
// The walk over a region

// One packed file found by the walk.
struct PackedEntry {
  std::uint32_t search_start = 0;   // where its search began: what its output names carry
  std::uint64_t header_offset = 0;  // the first non-zero 4-byte word at or after it
  PackedHeader header;              // the image's 12 bytes at header_offset, 0 past its end
                                    // (a decoder of the StoredFile sees only packed_size of them)
  std::uint32_t next_search = 0;    // header_offset + packed_size (32 bits), after the skip table
  bool runs_past_end = false;       // packed_size reaches past the image's end: the walk ends here
};

enum class WalkEnd {
  kRegionDone,       // the search start reached the region end
  kImageEnded,       // the image ended while the next header was sought
  kFileRunsPastEnd,  // a packed file's size reaches past the image's end
};

// The packed files of a region, in the order the games' walk meets them: from
// each search start, 4-byte words are read until one is not zero (a word cut
// by the image's end counts its missing bytes as 0); that word is the
// header's packed_size, trusted as it is; the next search starts just past
// the file, after the skip table. The walk is tested only before a search, so
// a file found from below the region end counts wherever it ends.
class RegionWalk {
 public:
  RegionWalk(ImageSource& image, std::uint32_t region_start, std::uint32_t region_end);
  RegionWalk(ImageSource& image, const Profile& profile)
      : RegionWalk(image, profile.region_start, profile.region_end) {}

  // Where the next search starts (once the image ended during a search: where
  // that search started).
  std::uint32_t search_start() const { return search_start_; }

  // nullopt while the walk goes on, then why it ended. The region is done as
  // soon as the search start reaches the region end, before any search.
  std::optional<WalkEnd> end() const;

  // Searches from search_start() and returns the packed file found, moving the
  // search start on; nullopt once the walk has ended (end() tells why).
  std::optional<PackedEntry> next();

 private:
  std::optional<std::uint64_t> find_header(std::uint64_t from);

  ImageSource& image_;
  std::uint32_t search_start_;
  std::uint32_t region_end_;
  std::optional<WalkEnd> stopped_;  // an end met by a search or a file
};

// The bytes of one packed file as the image stores them, from its header on:
// packed_size bytes, or fewer when the image ends first. When `copy` is given,
// every block is written to it as it is handed out, so that the copy holds
// exactly what the reader has seen.
class StoredFile final : public Source {
 public:
  StoredFile(ImageSource& image, const PackedEntry& entry, Sink* copy = nullptr);

  // Moves past the bytes not yet read (writing them to the copy), up to the
  // file's end; stops early when the copy fails.
  void skip_rest();

  // The bytes the image holds of the file: packed_size, or up to the image's end.
  std::uint64_t stored_size() const { return end_offset_ - header_offset_; }

 private:
  bool refill() override;

  ImageSource& image_;
  Sink* copy_;
  std::uint64_t header_offset_;
  std::uint64_t next_offset_;  // the image offset of the next block
  std::uint64_t end_offset_;
};

}  // namespace zv::rom
