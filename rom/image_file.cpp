/*
 * Brings files into memory and back out, with images held in native order in between. load_image
 * reads an image whole and turns it at once, while ImageReader converts only the blocks asked for.
 * Both let identify_image tell the stored order from the first bytes, and a caller hands the order
 * it wants to write_image, which turns the bytes before write_output puts them in place. Failed
 * reads and writes end the command through fail, not through a return value.
 */
#include "image_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "command.hpp"
#include "command_line.hpp"
#include "console.hpp"
#include "dialogue.hpp"
#include "files.hpp"
#include "output_file.hpp"

namespace zvrom {

std::string unreadable_message(const std::string& name, int error) { return zv::read_failure(name, error); }

Bytes read_whole_file(const std::string& name, std::uint64_t limit, std::string_view what) {
  // Cleared first, so that a value left by an earlier call is not reported as the reason the open
  // failed.
  errno = 0;
  std::FILE* file = zv::open_input(name);
  if (file == nullptr) fail(zv::kExitUnreadable, unreadable_message(name, errno));
  // One read of the size the file system gives, then on in blocks should the
  // file have grown or the size be unknown (a pipe).
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(name, size_error);
  // When the size is unknown or above the limit the buffer starts empty and the loop below does
  // the reading, so a far too large file is given up soon after the limit instead of being held
  // whole.
  Bytes bytes(!size_error && size <= limit ? static_cast<std::size_t>(size) : 0);
  std::size_t filled = std::fread(bytes.data(), 1, bytes.size(), file);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // One byte is probed before the buffer grows, so a file of just the expected size ends here at
  // EOF without another block. At filled == limit the probe still runs: that one byte more is what
  // shows the file to be too large.
  for (int next; filled == bytes.size() && filled <= limit && (next = std::fgetc(file)) != EOF;) {
    bytes.resize(filled + 1 + kBlock);
    bytes[filled++] = static_cast<std::uint8_t>(next);
    filled += std::fread(bytes.data() + filled, 1, kBlock, file);
    // Cut back to what was read, which makes size and filled equal again and lets the loop probe
    // for more. A pipe may give short pieces without being at its end.
    bytes.resize(filled);
  }
  // Both are taken before fclose, which may change errno.
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) fail(zv::kExitUnreadable, unreadable_message(name, error));
  if (bytes.size() > limit) {
    fail(zv::kExitDamagedInput, name + " is larger than " + std::string(what) + " can be (" + hex(limit) + " bytes)");
  }
  return bytes;
}

InputBytes::InputBytes(const std::string& name, std::uint64_t limit, std::string_view what)
    : mapped_(zv::MappedFile::map(name, limit)) {
  // A file that was not mapped is no failure yet: read_whole_file tries it again and reports what
  // is wrong, if anything is.
  if (!mapped_.mapped()) read_ = read_whole_file(name, limit, what);
}

// `start` may be just the header while `size` is the whole file's length, so the length is judged
// by `size`. When this returns, identity.order holds a value, and the callers dereference it
// without asking.
zv::rom::Identity identify_image(const std::string& name, std::span<const std::uint8_t> start, std::uint64_t size) {
  const zv::rom::Identity identity = zv::rom::identify(start);
  if (!identity.order) {
    // The word stays for an empty file, which has no first byte to show; with its terminator it
    // fills the buffer exactly.
    char first[8] = "nothing";
    if (!start.empty()) std::snprintf(first, sizeof first, "0x%02X", start[0]);
    fail(zv::kExitDamagedInput, name + " is not a cartridge image: it begins with " + first +
                                    ", where an image begins with 0x80 (z64), 0x37 (v64) or 0x40 (n64)");
  }
  if (size < kHeaderEnd) {
    fail(zv::kExitDamagedInput, name + " is not a cartridge image: it is " + std::to_string(size) +
                                    " bytes long, shorter than the 64-byte header");
  }
  return identity;
}

Image load_image(const std::string& name) {
  Image image{name, zv::rom::ByteOrder::kNative, read_whole_file(name, kLargestImage, "a cartridge image"), {}};
  const zv::rom::Identity identity = identify_image(name, image.bytes, image.bytes.size());
  image.order = *identity.order;
  image.game = identity.game;
  // Comes after identify_image, which must see the bytes as the file stores them.
  zv::rom::to_native(image.order, image.bytes);
  return image;
}

namespace {

// A regular file can be read at any offset; a pipe or a device cannot.
bool readable_at_will(const std::string& name) {
  try {
    std::error_code error;
    // An error, such as a name that does not exist, gives false and so leads to read_whole_file,
    // whose failed open then reports the reason.
    return std::filesystem::is_regular_file(name, error);
  } catch (const std::exception&) {  // a name the system cannot convert: let the open judge it
    return true;
  }
}

}  // namespace

ImageReader::ImageReader(const std::string& name) : name_(name) {
  if (!readable_at_will(name)) {
    held_ = read_whole_file(name, kLargestImage, "a cartridge image");
    stored_ = std::make_unique<zv::rom::MemoryImage>(held_);
  } else {
    errno = 0;
    file_.reset(zv::open_input(name));
    if (file_ == nullptr) fail(zv::kExitUnreadable, unreadable_message(name, errno));
    stored_ = std::make_unique<zv::rom::FileImage>(file_.get());
  }
  if (stored_->size() > kLargestImage) {
    fail(zv::kExitDamagedInput, name + " is larger than a cartridge image can be (" + hex(kLargestImage) + " bytes)");
  }
  std::uint8_t start[kHeaderEnd] = {};
  std::size_t have = 0;
  // read_at may return fewer bytes than the header needs, so the pieces are gathered until it is
  // full or nothing more comes.
  while (have < kHeaderEnd) {
    const std::span<const std::uint8_t> piece = stored_->read_at(have);
    if (piece.empty()) break;
    const std::size_t take = std::min(piece.size(), kHeaderEnd - have);
    std::copy_n(piece.begin(), take, start + have);
    have += take;
  }
  // Fewer bytes than the file should give means that a read failed. A file of 10 bytes read to its
  // end has 10 and passes, to be refused by identify_image for its length.
  if (have < std::min<std::uint64_t>(kHeaderEnd, stored_->size())) {
    fail(zv::kExitUnreadable, unreadable_message(name, errno));
  }
  const zv::rom::Identity identity = identify_image(name, std::span(start, have), stored_->size());
  order_ = *identity.order;
  game_ = identity.game;
}

// In native order the source's own span is passed on. Otherwise the span points into block_, and a
// later call for a position outside that block overwrites it, so use the bytes before asking
// again. It may be shorter than what is left of the image; an empty one means the end or a failed
// read.
std::span<const std::uint8_t> ImageReader::read_at(std::uint64_t position) {
  if (order_ == zv::rom::ByteOrder::kNative) return stored_->read_at(position);
  if (position >= size()) return {};
  if (position < block_start_ || position >= block_start_ + block_.size()) {
    // A block that begins on a word, so that its half-words and words are the image's.
    block_start_ = position & ~std::uint64_t{3};
    block_.clear();
    // kBlock is 0x10000, a multiple of 4, so a full block ends on a word as it began on one. For
    // position 0x10006 the block starts at 0x10004 and the span returned begins 2 bytes into it.
    for (std::uint64_t at = block_start_; block_.size() < kBlock;) {
      std::span<const std::uint8_t> piece = stored_->read_at(at);
      if (piece.empty()) break;
      piece = piece.first(std::min(piece.size(), kBlock - block_.size()));
      block_.insert(block_.end(), piece.begin(), piece.end());
      at += piece.size();
    }
    zv::rom::to_native(order_, block_);
    // The source ended before the position wanted; without this the subspan below would start past
    // the block's end.
    if (position >= block_start_ + block_.size()) return {};
  }
  return std::span(block_).subspan(static_cast<std::size_t>(position - block_start_));
}

Bytes ImageReader::read(std::uint64_t from, std::size_t count) {
  Bytes bytes;
  bytes.reserve(count);
  // Each piece is copied before the next read_at, which may refill the block it points into. The
  // result is shorter than `count` when the image ends first.
  while (bytes.size() < count) {
    std::span<const std::uint8_t> piece = read_at(from + bytes.size());
    if (piece.empty()) break;
    piece = piece.first(std::min(piece.size(), count - bytes.size()));
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

const zv::rom::Profile& game_profile(const std::string& name, const std::optional<zv::rom::Game>& game,
                                     std::uint8_t game_byte) {
  if (!game) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", game_byte);
    fail(zv::kExitDamagedInput,
         name + " is not an image of Zorvan or Zorvan V2: its game byte at 0x3D is " + byte + ", not 0x58 or 0x5A");
  }
  return zv::rom::profile_of(*game);
}

void write_output(const std::string& name, std::span<const std::uint8_t> bytes,
                  const std::vector<std::string>& inputs) {
  zv::OutputFile out;
  if (!out.open_replacing(name, inputs)) fail(zv::kExitWriteFailed, out.open_failure());
  out.sink().write(bytes);
  // Whether the bytes arrived is learned here, from finish, not from the write above.
  if (auto failure = out.finish()) fail(zv::kExitWriteFailed, *failure);
}

void require_length_for_order(const std::string& name, std::uint64_t size, zv::rom::ByteOrder order) {
  std::uint64_t unit = 1;
  if (order == zv::rom::ByteOrder::kSwapped16) unit = 2;
  if (order == zv::rom::ByteOrder::kSwapped32) unit = 4;
  if (size % unit != 0) {
    fail(zv::kExitDamagedInput, name + " is " + hex(size) + " bytes long, not a multiple of " + std::to_string(unit) +
                                    ": it cannot be in " + std::string(byte_order_name(order)) + " order");
  }
}

void refuse_input_as_output(const std::string& name, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (zv::same_file(name, input)) {
      fail(zv::kExitWriteFailed, zv::write_failure(name, "it is an input of this run, which is left as it is"));
    }
  }
}

void write_image(const std::string& name, Bytes native, zv::rom::ByteOrder order,
                 const std::vector<std::string>& inputs) {
  // `native` is this function's own copy, or was moved in, so it can be turned in place.
  zv::rom::from_native(order, native);
  write_output(name, native, inputs);
}

std::optional<zv::rom::ByteOrder> parse_byte_order(std::string_view name) {
  if (name == "z64") return zv::rom::ByteOrder::kNative;
  if (name == "v64") return zv::rom::ByteOrder::kSwapped16;
  if (name == "n64") return zv::rom::ByteOrder::kSwapped32;
  return std::nullopt;
}

std::string_view byte_order_name(zv::rom::ByteOrder order) {
  switch (order) {
    case zv::rom::ByteOrder::kNative: return "z64";
    case zv::rom::ByteOrder::kSwapped16: return "v64";
    case zv::rom::ByteOrder::kSwapped32: return "n64";
  }
  return "z64";
}

std::string_view byte_order_description(zv::rom::ByteOrder order) {
  switch (order) {
    case zv::rom::ByteOrder::kNative: return "z64 (native, big-endian)";
    case zv::rom::ByteOrder::kSwapped16: return "v64 (16-bit swapped)";
    case zv::rom::ByteOrder::kSwapped32: return "n64 (32-bit swapped)";
  }
  return "z64";
}

std::optional<zv::rom::ByteOrder> order_option(const Command& command, const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::optional<zv::rom::ByteOrder> order = parse_byte_order(*value);
  if (!order) usage_error(command, "--to takes z64, v64 or n64, not " + *value);
  return *order;
}

std::string hex(std::uint64_t value) { return "0x" + bare_hex(value); }

std::string bare_hex(std::uint64_t value) {
  // A 64-bit value has at most 16 hexadecimal digits, which fit with the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace zvrom
