// Replays saved inputs through a fuzz target without libFuzzer: every file
// named on the command line, and every file in every folder named there (a
// missing folder holds nothing). A mismatch aborts, after the name of the
// input has been printed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs_under(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) found.push_back(entry.path());
    }
  } else if (std::filesystem::is_regular_file(path, error)) {
    found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::uint8_t> contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& path : inputs_under(argv[i])) {
      std::printf("replaying %s\n", path.string().c_str());
      std::fflush(stdout);
      const std::vector<std::uint8_t> bytes = contents(path);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  // A replay that found nothing to run checked nothing: the seed folder must not be empty.
  return replayed > 0 ? 0 : 1;
}
