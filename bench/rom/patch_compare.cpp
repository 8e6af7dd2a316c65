// zvrom patch and apply beside the delta tools translators know, on the edits
// a translation makes to an image: the sizes of the patches, the time of each
// program started as a user starts it, and zvrom's peak resident memory.
//
//   A  a 32 MiB Zorvan V2 image (zvrom_bench's) whose 50 head files, packed
//      by the exact encoder from known data, are expanded, edited in one byte
//      and put back with zvrom insert;
//   B  the same image, one of those files edited;
//   C  the same image, five packed files of its region overwritten by random bytes;
//   D  a 12 MiB Zorvan V2 image as zvsample makes it (files of random tokens
//      and of game-like text), 50 files across its region expanded, edited in
//      one byte and repacked.
//
// Each program runs `rounds` times (argument 1, default 5), the programs of a
// case in turns, and the median is printed. The baselines are `xdelta3 -e -9`
// / `xdelta3 -d` and `bsdiff` / `bspatch` (Debian's xdelta3 and bsdiff
// packages, installed by scripts/deps.sh); a missing one is left out.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "checksum.hpp"
#include "expand.hpp"
#include "head_files_image.hpp"
#include "insert.hpp"
#include "io.hpp"
#include "packed_file.hpp"
#include "rom.hpp"
#include "sample_data.hpp"
#include "sample_image.hpp"
#include "survey.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const zv::rom::Profile& sequel() { return zv::rom::profile_of(zv::rom::Game::kZorvanV2); }

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes expand(std::span<const std::uint8_t> packed) {
  Bytes out;
  zv::MemorySource in(packed);
  {
    zv::VectorSink sink(out);
    zv::Expand(in, sink);
  }
  return out;
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int status = 0;
};

// Runs `argv` in `folder` with its output thrown away.
Run run(const std::vector<std::string>& argv, const fs::path& folder) {
  std::vector<char*> raw;
  std::vector<std::string> copy = argv;
  for (std::string& arg : copy) raw.push_back(arg.data());
  raw.push_back(nullptr);
  std::fflush(stdout);  // or the child would print it again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execvp(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4");
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return r;
}

// Before each timed run: its output gone, so that no program replaces a
// file (which some file systems write out at once), and the writes of the
// runs before on disk, so that none waits on them.
void settle(const fs::path& folder, const std::string& output) {
  fs::remove(folder / output);
  sync();
}

bool installed(const std::string& program) {
  return run({"sh", "-c", "command -v " + program}, fs::temp_directory_path()).status == 0;
}

struct Case {
  std::string name;
  std::string source;  // file names in the folder
  std::string target;
};

// The 32 MiB image of zvrom_bench, built the same way, and its three edits.
std::vector<Case> make_large_cases(const fs::path& folder) {
  constexpr std::size_t kImageSize = std::size_t{32} << 20;
  constexpr std::size_t kEdited = 50;
  const zv::rom::Profile& profile = sequel();
  std::mt19937 rng(12);
  zvbench::HeadFilesImage made = zvbench::make_head_files_image(rng, kImageSize, kEdited);
  const Bytes image = std::move(made.image);
  const std::vector<std::uint32_t>& starts = made.starts;
  const std::vector<std::uint32_t>& search_starts = made.search_starts;
  write_file(folder / "rom.z64", image);

  std::vector<std::string> names;
  for (std::size_t i = 0; i < kEdited; ++i) {
    const zv::PackedHeader header = zv::PackedHeader::read(image.data() + starts[i]);
    Bytes data = expand(std::span(image).subspan(starts[i], header.packed_size));
    data[data.size() / 2] ^= 0x01;
    char name[40];
    std::snprintf(name, sizeof name, "%x ZVV2 expanded.bin", search_starts[i]);
    names.push_back(name);
    write_file(folder / name, data);
  }
  const std::string zvrom = std::string(ZV_BIN_DIR) + "/zvrom";
  std::vector<std::string> insert_all{zvrom, "insert", "rom.z64", "-o", "fifty.z64"};
  insert_all.insert(insert_all.end(), names.begin(), names.end());
  if (run(insert_all, folder).status != 0) throw std::runtime_error("zvrom insert of 50 files failed");
  if (run({zvrom, "insert", "rom.z64", "-o", "one.z64", names[kEdited / 2]}, folder).status != 0) {
    throw std::runtime_error("zvrom insert of one file failed");
  }

  Bytes changed = image;
  zv::rom::MemoryImage source(image);
  const zv::rom::Survey survey = zv::rom::survey_region(source, profile);
  for (std::size_t k = 1; k <= 5; ++k) {
    const auto& file = survey.files[k * survey.files.size() / 6];
    zvsample::fill_junk(changed, file.entry.header_offset + 12, file.end(), rng);
  }
  write_file(folder / "five.z64", changed);
  return {{"A: 32 MiB, 50 expanded files edited in one byte, inserted", "rom.z64", "fifty.z64"},
          {"B: 32 MiB, one file edited", "rom.z64", "one.z64"},
          {"C: 32 MiB, five files overwritten by random bytes", "rom.z64", "five.z64"}};
}

// zvsample's 12 MiB image of the sequel, 50 of its files edited and repacked
// by the exact encoder, each in its own room.
Case make_sample_case(const fs::path& folder) {
  const zv::rom::Profile& profile = sequel();
  std::mt19937 rng(1);
  Bytes image = zvsample::blank_image(0x5A, std::size_t{12} << 20);
  zvsample::fill_junk(image, 0x1000, profile.region_start, rng);
  zvsample::fill_region(image, profile.region_start, profile.region_end, rng);
  zvsample::fill_junk(image, profile.region_end, image.size(), rng);
  write_file(folder / "sample.z64", image);

  Bytes edited = image;
  zv::rom::MemoryImage source(image);
  const zv::rom::Survey survey = zv::rom::survey_region(source, profile);
  std::size_t done = 0;
  const std::size_t stride = std::max<std::size_t>(1, survey.files.size() / 60);
  for (std::size_t i = 0; i < survey.files.size() && done < 50; i += stride) {
    const zv::rom::SurveyedFile& file = survey.files[i];
    Bytes data = expand(zv::rom::stored_bytes(image, file.entry));
    if (data.empty()) continue;
    data[data.size() / 2] ^= 0x01;
    const Bytes packed = zv::pack_bytes(data);
    if (packed.size() > file.room) continue;
    zv::rom::place_packed_file(edited, file, packed);
    ++done;
  }
  if (done < 50) throw std::runtime_error("fewer than 50 files of the sample fit their rooms");
  write_file(folder / "sample-edited.z64", edited);
  return {"D: 12 MiB sample, 50 files edited and repacked", "sample.z64", "sample-edited.z64"};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

using CommandLine = std::vector<std::string> (*)(const Case&);

struct Tool {
  Tool(std::string name_, CommandLine create_, CommandLine apply_, std::string patch_)
      : name(std::move(name_)), create(create_), apply(apply_), patch(std::move(patch_)) {}
  std::string name;
  CommandLine create;
  CommandLine apply;
  std::string patch;  // its file name in the folder
  bool present = true;
  std::vector<double> create_times, apply_times;
  long create_peak = 0, apply_peak = 0;
  std::uintmax_t size = 0;
};

std::string zvrom_path() { return std::string(ZV_BIN_DIR) + "/zvrom"; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = fs::temp_directory_path() / "zvrom-patch-compare";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<Case> cases = make_large_cases(folder);
  cases.push_back(make_sample_case(folder));

  std::vector<Tool> tools;
  tools.emplace_back("zvrom", [](const Case& c) { return std::vector<std::string>{zvrom_path(), "patch", c.source, c.target, "-o", "p.bps"}; },
       [](const Case& c) { return std::vector<std::string>{zvrom_path(), "apply", c.source, "p.bps", "-o", "out.bin"}; },
       "p.bps");
  tools.emplace_back("xdelta3", [](const Case& c) { return std::vector<std::string>{"xdelta3", "-e", "-9", "-f", "-s", c.source, c.target, "p.vcdiff"}; },
       [](const Case& c) { return std::vector<std::string>{"xdelta3", "-d", "-f", "-s", c.source, "p.vcdiff", "out.bin"}; },
       "p.vcdiff");
  tools.emplace_back("bsdiff", [](const Case& c) { return std::vector<std::string>{"bsdiff", c.source, c.target, "p.bsdiff"}; },
       [](const Case& c) { return std::vector<std::string>{"bspatch", c.source, "out.bin", "p.bsdiff"}; },
       "p.bsdiff");
  tools[1].present = installed("xdelta3");
  tools[2].present = installed("bsdiff") && installed("bspatch");

  std::printf("%d rounds, medians; sizes in bytes, times in ms; ratios are zvrom's over the tool's\n\n", rounds);
  std::printf("| case | zvrom | xdelta3 -e -9 | bsdiff | create: zvrom, xdelta3, bsdiff | apply: zvrom, xdelta3 -d, bspatch | zvrom peak: create, apply (× image) |\n");
  std::printf("|---|---:|---:|---:|---|---|---|\n");
  for (const Case& c : cases) {
    const Bytes target = read_file(folder / c.target);
    const double image_kib = static_cast<double>(fs::file_size(folder / c.source)) / 1024.0;
    for (Tool& t : tools) {
      t.create_times.clear();
      t.apply_times.clear();
      t.create_peak = t.apply_peak = 0;
    }
    for (int round = 0; round < rounds; ++round) {
      for (Tool& t : tools) {
        if (!t.present) continue;
        settle(folder, t.patch);
        const Run made = run(t.create(c), folder);
        if (made.status != 0) throw std::runtime_error(t.name + " failed to create a patch for " + c.name);
        t.create_times.push_back(made.seconds);
        t.create_peak = std::max(t.create_peak, made.peak_kib);
        t.size = fs::file_size(folder / t.patch);
        settle(folder, "out.bin");
        const Run applied = run(t.apply(c), folder);
        if (applied.status != 0 || read_file(folder / "out.bin") != target) {
          throw std::runtime_error(t.name + "'s patch does not rebuild the target of " + c.name);
        }
        t.apply_times.push_back(applied.seconds);
        t.apply_peak = std::max(t.apply_peak, applied.peak_kib);
      }
    }
    const auto ms = [](const Tool& t, bool create) {
      return t.present ? median(create ? t.create_times : t.apply_times) * 1000 : 0.0;
    };
    const auto size_text = [&](const Tool& t) {
      if (!t.present) return std::string("-");
      char text[64];
      if (&t == &tools[0]) {
        std::snprintf(text, sizeof text, "%ju", t.size);
      } else {
        std::snprintf(text, sizeof text, "%ju (%.2f)", t.size,
                      static_cast<double>(tools[0].size) / static_cast<double>(t.size));
      }
      return std::string(text);
    };
    const auto times_text = [&](bool create) {
      char text[160];
      const double z = ms(tools[0], create), x = ms(tools[1], create), b = ms(tools[2], create);
      std::snprintf(text, sizeof text, "%.0f, %.0f, %.0f (%.2f, %.2f)", z, x, b, x > 0 ? z / x : 0.0,
                    b > 0 ? z / b : 0.0);
      return std::string(text);
    };
    std::printf("| %s | %s | %s | %s | %s | %s | %.1f, %.1f |\n", c.name.c_str(), size_text(tools[0]).c_str(),
                size_text(tools[1]).c_str(), size_text(tools[2]).c_str(), times_text(true).c_str(),
                times_text(false).c_str(), static_cast<double>(tools[0].create_peak) / image_kib,
                static_cast<double>(tools[0].apply_peak) / image_kib);
    std::fflush(stdout);
  }
  if (std::getenv("ZV_BENCH_KEEP") == nullptr) fs::remove_all(folder);
  return 0;
}
