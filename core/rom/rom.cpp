/*
 * Recognises a cartridge image from its first bytes, converts between byte orders, and walks the
 * packed files of a region. RegionWalk draws bytes through an ImageSource, finds a header and
 * moves its search start past that file; a StoredFile built from the entry then hands out the
 * file's bytes piece by piece. When both share one source, finish with the StoredFile before
 * calling next() again, since a new read may replace the piece it points into.
 */
#include "rom.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace zv::rom {

std::optional<ByteOrder> byte_order_of(int first_byte) {
  switch (first_byte) {
    case 0x80: return ByteOrder::kNative;
    case 0x37: return ByteOrder::kSwapped16;
    case 0x40: return ByteOrder::kSwapped32;
    default: return std::nullopt;
  }
}

std::optional<Game> game_of(int game_byte) {
  switch (game_byte) {
    case 0x58: return Game::kZorvan;
    case 0x5A: return Game::kZorvanV2;
    default: return std::nullopt;
  }
}

const Profile& profile_of(Game game) {
  static constexpr Profile kZorvan{Game::kZorvan, 0x2E2540, 0x657F14, " ZV.bin", "Zorvan"};
  static constexpr Profile kZorvanV2{Game::kZorvanV2, 0x30B480, 0x980340, " ZVV2.bin", "Zorvan V2"};
  return game == Game::kZorvan ? kZorvan : kZorvanV2;
}

Identity identify(std::span<const std::uint8_t> start) {
  Identity identity;
  if (start.empty()) return identity;
  identity.order = byte_order_of(start[0]);
  // Byte 61 lies at 60 in a kSwapped16 image (61 ^ 1) and at 62 in a kSwapped32 one (61 ^ 3), so
  // 64 bytes hold it in each order.
  const std::uint64_t at =
      stored_offset(identity.order.value_or(ByteOrder::kNative), kGameByteOffset);
  if (at < start.size()) identity.game = game_of(start[static_cast<std::size_t>(at)]);
  return identity;
}

namespace {

// Both swaps are their own inverse.
void swap_in_units(ByteOrder order, std::span<std::uint8_t> bytes) {
  if (order == ByteOrder::kSwapped16) {
    for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  } else if (order == ByteOrder::kSwapped32) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      std::swap(bytes[i], bytes[i + 3]);
      std::swap(bytes[i + 1], bytes[i + 2]);
    }
  }
}

}  // namespace

void to_native(ByteOrder order, std::span<std::uint8_t> bytes) { swap_in_units(order, bytes); }
void from_native(ByteOrder order, std::span<std::uint8_t> bytes) { swap_in_units(order, bytes); }

std::uint64_t stored_offset(ByteOrder order, std::uint64_t offset) {
  switch (order) {
    case ByteOrder::kNative: return offset;
    case ByteOrder::kSwapped16: return offset ^ 1u;
    // The xor mirrors the position inside its word: 0, 1, 2, 3 become 3, 2, 1, 0, and the word
    // itself stays put.
    case ByteOrder::kSwapped32: return offset ^ 3u;
  }
  return offset;
}

std::uint32_t apply_skip_table(std::uint32_t offset) {
  for (const SkipEntry& entry : kSkipTable) {
    if (offset == entry.after) return entry.resume;
  }
  return offset;
}

// ---------------------------------------------------------------------------

std::span<const std::uint8_t> MemoryImage::read_at(std::uint64_t position) {
  if (position >= bytes_.size()) return {};
  return bytes_.subspan(static_cast<std::size_t>(position));
}

// The size comes from seeking to the end. If that fails, size_ stays 0 and the image reads as
// empty. On success stream_at_ records that the stream stands at the end, so a first read at 0
// seeks back.
FileImage::FileImage(std::FILE* file, std::size_t block_size) : file_(file), block_(block_size) {
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    const long length = std::ftell(file_);
    if (length > 0) {
      size_ = static_cast<std::uint64_t>(length);
      stream_at_ = size_;
    }
  }
}

std::span<const std::uint8_t> FileImage::read_at(std::uint64_t position) {
  if (position >= size_) return {};
  if (position >= block_start_ && position < block_start_ + filled_) {
    const auto skip = static_cast<std::size_t>(position - block_start_);
    return {block_.data() + skip, filled_ - skip};
  }
  // The old block is given up before the seek, so a failure leaves filled_ at 0 and no later
  // position is served from stale bytes.
  block_start_ = position;
  filled_ = 0;
  if (stream_at_ != position) {
    stream_at_.reset();
    if (position > static_cast<std::uint64_t>(LONG_MAX) ||
        std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) {
      return {};
    }
  }
  // Never asks for bytes past size_, so a short count below means a failed read, not the normal
  // end. The stream's place is then unknown and the next read outside the block seeks again.
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), size_ - position));
  filled_ = std::fread(block_.data(), 1, wanted, file_);
  if (filled_ == wanted) {
    stream_at_ = position + filled_;
  } else {
    stream_at_.reset();
  }
  return {block_.data(), filled_};
}

// ---------------------------------------------------------------------------

namespace {

bool any_non_zero(const std::uint8_t* bytes, std::size_t count) {
  return std::any_of(bytes, bytes + count, [](std::uint8_t b) { return b != 0; });
}

// Up to `count` bytes of the image from `position` on; the rest of `dst` stays as it was.
void read_bytes(ImageSource& image, std::uint64_t position, std::uint8_t* dst, std::size_t count) {
  while (count > 0) {
    const std::span<const std::uint8_t> piece = image.read_at(position);
    if (piece.empty()) return;
    const std::size_t take = std::min(count, piece.size());
    std::copy_n(piece.data(), take, dst);
    dst += take;
    count -= take;
    position += take;
  }
}

}  // namespace

RegionWalk::RegionWalk(ImageSource& image, std::uint32_t region_start, std::uint32_t region_end)
    : image_(image), search_start_(region_start), region_end_(region_end) {}

std::optional<WalkEnd> RegionWalk::end() const {
  if (stopped_) return stopped_;
  if (search_start_ >= region_end_) return WalkEnd::kRegionDone;
  return std::nullopt;
}

// The offset of the first non-zero word from `from` on, reading the image in
// the pieces it comes in; a word may be split between two pieces.
std::optional<std::uint64_t> RegionWalk::find_header(std::uint64_t from) {
  // word_start is the word under test, position the next byte to fetch. Words are counted from
  // `from`, not from multiples of 4: a search from 0x102 tests 0x102, then 0x106.
  std::uint64_t word_start = from;
  std::uint64_t position = from;
  std::uint8_t word[4] = {};
  std::size_t have = 0;  // bytes of a word begun in the piece before
  for (;;) {
    const std::span<const std::uint8_t> piece = image_.read_at(position);
    if (piece.empty()) break;
    position += piece.size();
    std::size_t i = 0;
    // Completes the split word first. With 3 bytes kept, one byte of this piece finishes it and
    // the loop below starts at i = 1; a piece too short to finish it only adds to word.
    if (have > 0) {
      while (have < 4 && i < piece.size()) word[have++] = piece[i++];
      if (have < 4) continue;
      if (any_non_zero(word, 4)) return word_start;
      word_start += 4;
      have = 0;
    }
    for (; i + 4 <= piece.size(); i += 4) {
      if (any_non_zero(piece.data() + i, 4)) return word_start;
      word_start += 4;
    }
    while (i < piece.size()) word[have++] = piece[i++];
  }
  // One to three bytes may be left at the image's end; a non-zero one among them still makes a
  // header. With none left the test is false.
  if (any_non_zero(word, have)) return word_start;
  return std::nullopt;
}

std::optional<PackedEntry> RegionWalk::next() {
  if (end()) return std::nullopt;
  const std::optional<std::uint64_t> header_offset = find_header(search_start_);
  if (!header_offset) {
    stopped_ = WalkEnd::kImageEnded;
    return std::nullopt;
  }
  // Must start as zeros: read_bytes leaves the tail untouched when the image ends inside the
  // header.
  std::uint8_t bytes[kHeaderSize] = {};
  read_bytes(image_, *header_offset, bytes, kHeaderSize);

  PackedEntry entry;
  entry.search_start = search_start_;
  entry.header_offset = *header_offset;
  entry.header = PackedHeader::read(bytes);
  entry.next_search =
      apply_skip_table(static_cast<std::uint32_t>(*header_offset) + entry.header.packed_size);
  // Summed in 64 bits so that a huge size cannot wrap and seem to fit: 0x30B480 + 0xFFFFFFFF is
  // 0x10030B47F here, but 0x30B47F in 32 bits.
  entry.runs_past_end = *header_offset + entry.header.packed_size > image_.size();
  if (entry.runs_past_end) {
    stopped_ = WalkEnd::kFileRunsPastEnd;
  } else {
    // Moves on only past a file that fits. One that runs past the end is still returned, once, and
    // search_start() keeps the offset its search began at.
    search_start_ = entry.next_search;
  }
  return entry;
}

// ---------------------------------------------------------------------------

StoredFile::StoredFile(ImageSource& image, const PackedEntry& entry, Sink* copy)
    : image_(image),
      copy_(copy),
      header_offset_(entry.header_offset),
      next_offset_(entry.header_offset),
      end_offset_(std::min(entry.header_offset + entry.header.packed_size, image.size())) {}

// Points next_ and end_ straight into the image's piece without copying it, so another read_at on
// the same image can invalidate them.
bool StoredFile::refill() {
  if (next_offset_ >= end_offset_) return false;
  std::span<const std::uint8_t> piece = image_.read_at(next_offset_);
  if (piece.empty()) {
    end_offset_ = next_offset_;  // the stream failed: the file ends where reading stopped
    return false;
  }
  // A piece may reach into whatever follows the file: with 0x300 bytes left, a 0x10000-byte piece
  // is cut to 0x300, for the reader and the copy alike.
  piece = piece.first(
      static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end_offset_ - next_offset_)));
  if (copy_ != nullptr) copy_->write(piece);
  next_offset_ += piece.size();
  next_ = piece.data();
  end_ = piece.data() + piece.size();
  return true;
}

void StoredFile::skip_rest() {
  // The block in hand went to the copy when it was fetched, so it is simply dropped; each further
  // refill writes one more block.
  next_ = end_;
  while ((copy_ == nullptr || !copy_->failed()) && refill()) next_ = end_;
}

}  // namespace zv::rom
