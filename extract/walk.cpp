#include "walk.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "console.hpp"
#include "dialogue.hpp"
#include "expand.hpp"
#include "files.hpp"
#include "filesize.hpp"
#include "format.hpp"
#include "io.hpp"
#include "names.hpp"
#include "output_file.hpp"

namespace zv::extract {

GameProfile zorvan_profile() { return {0x2E2540, 0x657F14, " ZV.bin"}; }
GameProfile zorvan_v2_profile() { return {0x30B480, 0x980340, " ZVV2.bin"}; }

std::optional<GameProfile> profile_for_game_byte(int game_byte) {
  if (game_byte == 0x58) return zorvan_profile();
  if (game_byte == 0x5A) return zorvan_v2_profile();
  return std::nullopt;
}

int byte_order_code(int first_byte) {
  switch (first_byte) {
    case 0x80: return 0;
    case 0x37: return 2;  // bytes swapped within each 16-bit half-word
    case 0x40: return 3;  // bytes reversed within each 32-bit word
    default: return 1;
  }
}

std::string erratta_message(int code) {
  switch (code) {
    case 0: return "";
    case 1: return "\nEither this isn't a ROM or it is a very odd format";
    case 2:
    case 3: {
      // 16 for half-words swapped, 32 for words reversed: 4 shifted by the code.
      const int bits = 4 << code;
      return "\nThis file is " + std::to_string(bits) +
             "-bit byteswapped.\nThe ROM must be unbyteswapped.";
    }
    case 4: return "\nTry using a Zorvan series rom next time ;*)";
    default: return "\nAn unknown error occured";
  }
}

std::uint32_t apply_skip_table(std::uint32_t current) {
  for (const SkipEntry& entry : kSkipTable) {
    if (current == entry.after) return entry.resume;
  }
  return current;
}

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 16;

std::string hex_offset(std::uint64_t offset) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
  return text;
}

// The image read forward in large blocks. A seek inside the block in hand
// costs nothing; the stream itself is repositioned only for a real jump.
class ImageReader {
 public:
  explicit ImageReader(std::FILE* file) : file_(file), block_(kBlockSize) {}

  void seek(std::uint64_t position) {
    if (valid_ && position >= block_start_ && position <= block_start_ + filled_) {
      next_ = static_cast<std::size_t>(position - block_start_);
      return;
    }
    valid_ = true;
    block_start_ = position;
    filled_ = next_ = 0;
    unreachable_ = position > static_cast<std::uint64_t>(LONG_MAX) ||
                   std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0;
  }

  std::uint64_t position() const { return block_start_ + next_; }

  // Up to `most` bytes from the position on, and moves past them; empty at the end.
  // The bytes stay valid until the next call.
  std::span<const std::uint8_t> take(std::uint64_t most) {
    if (next_ == filled_ && !refill()) return {};
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(most, filled_ - next_));
    const std::span<const std::uint8_t> bytes(block_.data() + next_, count);
    next_ += count;
    return bytes;
  }

 private:
  bool refill() {
    block_start_ += filled_;
    next_ = 0;
    filled_ = unreachable_ ? 0 : std::fread(block_.data(), 1, block_.size(), file_);
    return filled_ > 0;
  }

  std::FILE* file_;
  std::vector<std::uint8_t> block_;
  bool valid_ = false;        // false until the first seek: the stream's position is unknown
  bool unreachable_ = false;  // the last seek failed: nothing can be read
  std::uint64_t block_start_ = 0;
  std::size_t filled_ = 0;
  std::size_t next_ = 0;
};

struct FoundHeader {
  std::uint64_t offset = 0;
  std::uint32_t packed_size = 0;  // the first header word, big-endian
};

bool any_non_zero(const std::uint8_t* bytes, std::size_t count) {
  return std::any_of(bytes, bytes + count, [](std::uint8_t b) { return b != 0; });
}

// Reads 4-byte words from the reader's position on until one is not zero and
// leaves the reader at that word. A last word cut short by the image's end
// counts with zeros for its missing bytes. nullopt when the image ends first.
std::optional<FoundHeader> find_header(ImageReader& reader) {
  const std::uint64_t start = reader.position();
  std::uint64_t zero_bytes = 0;
  std::uint8_t word[4] = {};
  std::size_t have = 0;  // bytes of a word split between two blocks
  auto found = [&](const std::uint8_t* w) {
    reader.seek(start + zero_bytes);
    return FoundHeader{start + zero_bytes, load_be32(w)};
  };
  for (;;) {
    const std::span<const std::uint8_t> block = reader.take(kBlockSize);
    if (block.empty()) break;
    std::size_t i = 0;
    if (have > 0) {
      while (have < 4 && i < block.size()) word[have++] = block[i++];
      if (have < 4) continue;
      if (any_non_zero(word, 4)) return found(word);
      zero_bytes += 4;
      have = 0;
    }
    for (; i + 4 <= block.size(); i += 4) {
      if (any_non_zero(block.data() + i, 4)) return found(block.data() + i);
      zero_bytes += 4;
    }
    while (i < block.size()) word[have++] = block[i++];
  }
  if (any_non_zero(word, have)) {
    std::fill(word + have, word + 4, std::uint8_t{0});
    return found(word);
  }
  return std::nullopt;
}

// Hands the decoder the packed file's bytes straight from the image, up to its
// packed size, and writes each block to the raw copy as it goes, so that the
// decoder sees exactly what the raw copy holds.
class CopyingSource final : public Source {
 public:
  CopyingSource(ImageReader& image, std::uint32_t size, Sink& copy)
      : image_(image), left_(size), copy_(copy) {}

  // Copies what the decoder did not read, up to the packed size.
  void copy_rest() {
    next_ = end_;
    while (!copy_.failed() && refill()) next_ = end_;
  }

  bool image_ended() const { return image_ended_; }

 private:
  bool refill() override {
    if (left_ == 0) return false;
    const std::span<const std::uint8_t> block = image_.take(left_);
    if (block.empty()) {
      image_ended_ = true;
      return false;
    }
    copy_.write(block);
    left_ -= block.size();
    next_ = block.data();
    end_ = block.data() + block.size();
    return true;
  }

  ImageReader& image_;
  std::uint64_t left_;
  Sink& copy_;
  bool image_ended_ = false;
};

// One output file of a pass; the ROM image itself is refused.
std::optional<std::string> open_output(OutputFile& file, const std::string& path,
                                       const std::string& image_name) {
  if (same_file(path, image_name)) {
    return write_failure(path, "it is the ROM image being read, which is left as it is");
  }
  if (!file.open(path)) return file.open_failure();
  return std::nullopt;
}

std::string in_folder(const std::string& base, const std::string& folder) {
  return base.empty() ? folder : join_path(base, folder);
}

std::optional<std::string> make_folder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
  if (error) return "could not create folder " + path + ": " + error.message();
  return std::nullopt;
}

// Closes both outputs, the raw copy first; the first failure wins.
std::optional<std::string> close_both(OutputFile& raw, OutputFile& expanded) {
  std::optional<std::string> raw_failure = raw.finish();
  std::optional<std::string> expanded_failure = expanded.finish();
  return raw_failure ? raw_failure : expanded_failure;
}

}  // namespace

WalkResult walk(std::FILE* image, const std::string& image_name, const GameProfile& profile,
                const WalkFolders& folders, std::FILE* progress) {
  const std::string binaries = in_folder(folders.base, folders.binaries);
  const std::string decompressed = in_folder(folders.base, folders.decompressed);
  for (const std::string& folder : {binaries, decompressed}) {
    if (auto failure = make_folder(folder)) return {WalkEnd::kWriteFailed, *failure};
  }

  ImageReader reader(image);
  std::uint32_t current = profile.region_start;
  while (current < profile.region_end) {
    if (progress != nullptr) std::fprintf(progress, "%X\n", current);
    const std::string raw_name = raw_copy_name(current, profile.suffix);
    const std::string raw_path = join_path(binaries, raw_name);
    const std::string expanded_path = join_path(decompressed, expanded_name(raw_name));

    OutputFile raw;
    OutputFile expanded;
    if (auto failure = open_output(raw, raw_path, image_name)) return {WalkEnd::kWriteFailed, *failure};
    if (auto failure = open_output(expanded, expanded_path, image_name)) {
      return {WalkEnd::kWriteFailed, *failure};
    }

    reader.seek(current);
    const std::optional<FoundHeader> header = find_header(reader);
    if (!header) {
      if (auto failure = close_both(raw, expanded)) return {WalkEnd::kWriteFailed, *failure};
      return {WalkEnd::kImageEnded,
              "the image ends at " + hex_offset(filesize(image)) +
                  " during the search for a packed file from " + hex_offset(current) + "; " +
                  raw_path + " and " + expanded_path + " stay empty"};
    }

    CopyingSource packed(reader, header->packed_size, raw.sink());
    Expand(packed, expanded.sink());
    packed.copy_rest();
    if (auto failure = close_both(raw, expanded)) return {WalkEnd::kWriteFailed, *failure};
    if (packed.image_ended()) {
      return {WalkEnd::kFileRunsPastEnd,
              "the packed file at " + hex_offset(header->offset) + " (" + raw_path +
                  ") runs past the end of the image at " + hex_offset(reader.position()) +
                  "; its raw copy holds the image's bytes up to there"};
    }

    current = static_cast<std::uint32_t>(header->offset) + header->packed_size;
    current = apply_skip_table(current);
  }
  return {};
}

}  // namespace zv::extract
