// Files as the commands of zvrom read and write them: whole in memory, images
// identified and turned to native order, outputs through a temporary file
// beside them that is renamed into place only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "rom.hpp"

namespace zvrom {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kLargestImage = std::uint64_t{64} << 20;  // the largest cartridge
inline constexpr std::size_t kHeaderEnd = 0x40;  // the cartridge header; an image has at least this

// "could not read NAME: REASON" for a failed open or read with errno `error`.
std::string unreadable_message(const std::string& name, int error);

// The whole of a file; fails with status 3 when it cannot be read, and with
// status 5 when it holds more than `limit` bytes (`what` names the kind of file).
Bytes read_whole_file(const std::string& name, std::uint64_t limit, std::string_view what);

// The whole of a file as read_whole_file gives it, mapped from the file where
// it can be (zv::MappedFile), read otherwise: for the large inputs that are
// only read (the files of patch and apply).
class InputBytes {
 public:
  InputBytes(const std::string& name, std::uint64_t limit, std::string_view what);
  std::span<const std::uint8_t> bytes() const { return mapped_.mapped() ? mapped_.bytes() : std::span<const std::uint8_t>(read_); }

 private:
  zv::MappedFile mapped_;
  Bytes read_;
};

struct Image {
  std::string name;
  zv::rom::ByteOrder order = zv::rom::ByteOrder::kNative;  // as stored in the file
  Bytes bytes;                                             // in native order
  std::optional<zv::rom::Game> game;
};

// Reads an image in any of the three orders and turns it to native order.
// Fails with status 5 when it is not a cartridge image (its first byte, or
// shorter than the header) or larger than 64 MiB.
Image load_image(const std::string& name);

// The order and game of an image whose first bytes are `start` and whose
// length is `size`; fails with status 5 when it is not a cartridge image.
zv::rom::Identity identify_image(const std::string& name, std::span<const std::uint8_t> start, std::uint64_t size);

// An image read from its file as needed, in native order: for the commands
// that read only part of it (the header, the checksums' stretch, the region).
// A pipe or a device, which cannot be read at will, is read whole first, as
// load_image reads it. Fails as load_image does.
class ImageReader final : public zv::rom::ImageSource {
 public:
  explicit ImageReader(const std::string& name);
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  const std::string& name() const { return name_; }
  zv::rom::ByteOrder order() const { return order_; }
  std::optional<zv::rom::Game> game() const { return game_; }

  std::uint64_t size() const override { return stored_->size(); }
  std::span<const std::uint8_t> read_at(std::uint64_t position) override;

  // The native bytes from `from` on, `count` of them or up to the image's end.
  Bytes read(std::uint64_t from, std::size_t count);

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::string name_;
  std::unique_ptr<std::FILE, Closer> file_;
  Bytes held_;  // the whole image, when its file cannot be read at will (a pipe)
  std::unique_ptr<zv::rom::ImageSource> stored_;  // destroyed before the file closes
  zv::rom::ByteOrder order_ = zv::rom::ByteOrder::kNative;
  std::optional<zv::rom::Game> game_;
  Bytes block_;  // converted to native order, from block_start_ on
  std::uint64_t block_start_ = 0;
};

// The profile of the image's game; fails with status 5 for another game
// (`game_byte` is shown in the message).
const zv::rom::Profile& game_profile(const std::string& name, const std::optional<zv::rom::Game>& game,
                                     std::uint8_t game_byte);
inline const zv::rom::Profile& game_profile(const Image& image) {
  return game_profile(image.name, image.game, image.bytes[zv::rom::kGameByteOffset]);
}

// Writes `bytes` to `name` through a temporary file renamed into place when
// complete; a name that leads to one of `inputs` is refused. Status 7.
void write_output(const std::string& name, std::span<const std::uint8_t> bytes,
                  const std::vector<std::string>& inputs);

// Refuses (status 5) an image `name` of `size` bytes that `order` cannot hold:
// v64 swaps 2-byte units, n64 4-byte ones, and a unit cut short at the end
// would stay unswapped.
void require_length_for_order(const std::string& name, std::uint64_t size, zv::rom::ByteOrder order);

// Refuses (status 7) an output name that leads to one of `inputs`, before
// any work is done for it (write_output checks again when it opens).
void refuse_input_as_output(const std::string& name, const std::vector<std::string>& inputs);

// Converts `native` to `order` and writes it as write_output does.
void write_image(const std::string& name, Bytes native, zv::rom::ByteOrder order,
                 const std::vector<std::string>& inputs);

// "z64", "v64" or "n64", and back.
std::optional<zv::rom::ByteOrder> parse_byte_order(std::string_view name);
std::string_view byte_order_name(zv::rom::ByteOrder order);
// "z64 (native, big-endian)", "v64 (16-bit swapped)", "n64 (32-bit swapped)".
std::string_view byte_order_description(zv::rom::ByteOrder order);

// The order that --to asks for, nullopt when it is not given; a usage error
// names a wrong value.
struct Command;
std::optional<zv::rom::ByteOrder> order_option(const Command& command, const std::optional<std::string>& value);

// "0x2E2540": offsets and words for people.
std::string hex(std::uint64_t value);
// "2E2540", for columns.
std::string bare_hex(std::uint64_t value);

}  // namespace zvrom
