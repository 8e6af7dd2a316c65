// The extraction walk on arbitrary small images, with the region moved to the
// image's start: every raw copy, every expanded file, the progress lines and
// the way the walk ends are compared with a plain model of it. Files are
// capped in size by the process's file-size limit, so a header that asks for
// gigabytes ends the walk as a failed write instead of filling the disk.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format.hpp"
#include "fuzz_support.hpp"
#include "literal_decoder.hpp"
#include "walk.hpp"

namespace {

namespace fs = std::filesystem;
using zv::extract::WalkEnd;

constexpr std::uint64_t kFileLimit = 1u << 20;
const std::string kSuffix = " ZV.bin";

struct Pass {
  std::uint32_t search_start = 0;
  zvfuzz::Bytes raw;
  bool write_fails = false;  // the expanded file would pass the file-size limit
};

struct Walk {
  std::vector<Pass> passes;
  WalkEnd end = WalkEnd::kRegionDone;
};

// Word by word from each search start (a word cut by the image's end counts
// with zeros for its missing bytes), the raw copy cut at the image's end.
Walk model_walk(const zvfuzz::Bytes& image, std::uint32_t end) {
  Walk walk;
  std::uint64_t current = 0;
  while (current < end) {
    Pass pass;
    pass.search_start = static_cast<std::uint32_t>(current);
    std::uint64_t header = current;
    std::uint32_t word = 0;
    for (;; header += 4) {
      if (header >= image.size()) break;
      std::uint8_t bytes[4] = {};
      for (std::uint64_t i = 0; i < 4 && header + i < image.size(); ++i)
        bytes[i] = image[header + i];
      word = zv::load_be32(bytes);
      if (word != 0) break;
    }
    if (header >= image.size()) {
      walk.passes.push_back(pass);
      walk.end = WalkEnd::kImageEnded;
      return walk;
    }
    const std::uint64_t stop = header + word;
    const bool cut = stop > image.size();
    pass.raw.assign(image.begin() + static_cast<std::ptrdiff_t>(header),
                    image.begin() + static_cast<std::ptrdiff_t>(cut ? image.size() : stop));
    pass.write_fails = zvtest::literal_decode(pass.raw, 0).expanded_size > kFileLimit;
    walk.passes.push_back(pass);
    if (pass.write_fails) {
      walk.end = WalkEnd::kWriteFailed;
      return walk;
    }
    if (cut) {
      walk.end = WalkEnd::kFileRunsPastEnd;
      return walk;
    }
    current = zv::extract::apply_skip_table(static_cast<std::uint32_t>(stop));
  }
  return walk;
}

zvfuzz::Bytes contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) zvfuzz::mismatch(("missing output " + path.string()).c_str());
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string hex_name(std::uint32_t search_start) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%x", search_start);
  return digits;
}

const fs::path& work_folder() {
  // Never destroyed, so that the clean-up at exit can still name it.
  static const fs::path* const folder = [] {
    // A header may ask for any size: writes past the limit fail with EFBIG
    // instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileLimit, kFileLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto* path =
        new fs::path(fs::temp_directory_path() / ("zvfuzz-walk-" + std::to_string(getpid())));
    fs::create_directories(*path);
    return path;
  }();
  static const bool cleaned_at_exit = std::atexit([] {
                                        std::error_code error;
                                        fs::remove_all(*folder, error);
                                      }) == 0;
  (void)cleaned_at_exit;
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zvfuzz::Bytes image(data, data + size);
  const fs::path& base = work_folder();
  fs::remove_all(base / "binaries");
  fs::remove_all(base / "decompressed");
  const fs::path image_path = base / "image.z64";
  {
    std::ofstream file(image_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  // The region ends three quarters in, so walks that pass its end and walks
  // that run into the image's end both occur.
  const zv::extract::GameProfile profile{0, static_cast<std::uint32_t>(size * 3 / 4), kSuffix};
  zv::extract::WalkFolders folders;
  folders.base = base.string();

  std::FILE* in = std::fopen(image_path.c_str(), "rb");
  std::FILE* progress = std::tmpfile();
  if (in == nullptr || progress == nullptr)
    zvfuzz::mismatch("cannot open the image or the progress file");
  const zv::extract::WalkResult result =
      zv::extract::walk(in, image_path.string(), profile, folders, progress);
  std::fclose(in);

  const Walk expected = model_walk(image, profile.region_end);
  if (result.end != expected.end) {
    zvfuzz::mismatch("how the walk ended", expected.passes.size(), static_cast<int>(expected.end),
                     static_cast<int>(result.end));
  }

  std::string lines;
  for (const Pass& pass : expected.passes) {
    char line[16];
    std::snprintf(line, sizeof line, "%X\n", pass.search_start);
    lines += line;
    if (pass.write_fails) continue;
    const std::string raw_name = hex_name(pass.search_start) + kSuffix;
    const std::string expanded_name = hex_name(pass.search_start) + " ZV expanded.bin";
    const zvfuzz::Bytes raw = contents(base / "binaries" / raw_name);
    const zvfuzz::Bytes expanded = contents(base / "decompressed" / expanded_name);
    zvfuzz::expect_same_bytes("raw copy", pass.raw, raw);
    zvfuzz::expect_same_bytes("expanded file", zvtest::literal_decode(pass.raw).output, expanded);
  }
  std::string printed(static_cast<std::size_t>(std::ftell(progress)), '\0');
  std::rewind(progress);
  if (!printed.empty() &&
      std::fread(printed.data(), 1, printed.size(), progress) != printed.size()) {
    zvfuzz::mismatch("cannot read the progress lines");
  }
  std::fclose(progress);
  zvfuzz::expect_same_bytes(
      "progress lines",
      std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()),
      std::span(reinterpret_cast<const std::uint8_t*>(printed.data()), printed.size()));
  return 0;
}
