#include "image_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "command.hpp"
#include "command_line.hpp"
#include "dialogue.hpp"
#include "files.hpp"
#include "output_file.hpp"

namespace zvrom {

std::string unreadable_message(const std::string& name, int error) {
  std::error_code code;
  if (!name.empty() && std::filesystem::is_directory(name, code)) return "could not read " + name + ": it is a folder";
  return "could not read " + name + ": " + (error != 0 ? std::strerror(error) : "input/output error");
}

Bytes read_whole_file(const std::string& name, std::uint64_t limit, std::string_view what) {
  errno = 0;
  std::FILE* file = zv::open_input(name);
  if (file == nullptr) fail(zv::kExitUnreadable, unreadable_message(name, errno));
  Bytes bytes;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(name, size_error);
  if (!size_error && size <= limit) bytes.reserve(static_cast<std::size_t>(size));
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    if (had > limit) break;
    bytes.resize(had + kBlock);
    const std::size_t got = std::fread(bytes.data() + had, 1, kBlock, file);
    bytes.resize(had + got);
    if (got < kBlock) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) fail(zv::kExitUnreadable, unreadable_message(name, error));
  if (bytes.size() > limit) {
    fail(zv::kExitDamagedInput, name + " is larger than " + std::string(what) + " can be (" + hex(limit) + " bytes)");
  }
  return bytes;
}

Image load_image(const std::string& name) {
  Image image{name, zv::rom::ByteOrder::kNative, read_whole_file(name, kLargestImage, "a cartridge image"), {}};
  const zv::rom::Identity identity = zv::rom::identify(image.bytes);
  if (!identity.order) {
    char first[8] = "nothing";
    if (!image.bytes.empty()) std::snprintf(first, sizeof first, "0x%02X", image.bytes[0]);
    fail(zv::kExitDamagedInput, name + " is not a cartridge image: it begins with " + first +
                                    ", where an image begins with 0x80 (z64), 0x37 (v64) or 0x40 (n64)");
  }
  if (image.bytes.size() < kHeaderEnd) {
    fail(zv::kExitDamagedInput, name + " is not a cartridge image: it is " + std::to_string(image.bytes.size()) +
                                    " bytes long, shorter than the 64-byte header");
  }
  image.order = *identity.order;
  image.game = identity.game;
  zv::rom::to_native(image.order, image.bytes);
  return image;
}

const zv::rom::Profile& game_profile(const Image& image) {
  if (!image.game) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", image.bytes[zv::rom::kGameByteOffset]);
    fail(zv::kExitDamagedInput, image.name + " is not an image of Zorvan or Zorvan V2: its game byte at 0x3D is " +
                                    byte + ", not 0x58 or 0x5A");
  }
  return zv::rom::profile_of(*image.game);
}

void write_output(const std::string& name, std::span<const std::uint8_t> bytes,
                  const std::vector<std::string>& inputs) {
  zv::OutputFile out;
  if (!out.open_replacing(name, inputs)) fail(zv::kExitWriteFailed, out.open_failure());
  out.sink().write(bytes);
  if (auto failure = out.finish()) fail(zv::kExitWriteFailed, *failure);
}

void write_image(const std::string& name, Bytes native, zv::rom::ByteOrder order,
                 const std::vector<std::string>& inputs) {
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
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace zvrom
