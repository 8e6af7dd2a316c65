// The outputs of every program against what users and systems do to them:
// names up to the system's limit, links planted where a temporary file might
// go, read-only files and folders in an output's place, signals while an
// output is written, a standard output that cannot be written, and limits on
// file size and processes. Every case checks the status, the message, that
// the inputs are untouched and that no temporary file remains.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixture.hpp"
#include "packed_file.hpp"
#include "sample_image.hpp"

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;

const Bytes kScript = zvtest::bytes_of("Hello");  // a script that builds these same bytes
const Bytes kData = zvtest::bytes_of("abcXabcYabc and abcXabcYabc, abcXabcY");
const Bytes kOld = zvtest::bytes_of("the old output");

class OutputFaults : public zvtest::FaultTest {
 protected:
  // The folder's entries, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void expect_entries(std::vector<std::string> expected) const {
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
  }
  mode_t mode_of(const fs::path& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }
};

// Old outputs of 243 to 251 bytes were written through NAME.tmp, opened
// without O_EXCL: a link planted there led the output elsewhere, and names
// of 252 to 255 bytes failed.
TEST_F(OutputFaults, NamesUpToTheSystemsLimitWorkAndAPlantedLinkIsNeverFollowed) {
  if (zvtest::under_windows()) GTEST_SKIP() << "names of 255 bytes and links as on Linux";
  zvtest::write_file(dir / "ok.txt", kScript);
  zvtest::write_file(dir / "data.bin", kData);
  zvtest::write_file(dir / "victim.bin", kOld);
  const Bytes packed = zv::pack_bytes(kData, zv::greedy_parser(1));
  struct Case {
    std::string program;
    std::vector<std::string> args;  // the output's name follows
    Bytes expected;
  };
  const std::vector<Case> cases = {{"zvscript", {"build", "ok.txt", "-o"}, kScript},
                                   {"zvrom", {"pack", "data.bin", "-o"}, packed}};
  for (const Case& c : cases) {
    for (std::size_t length = 243; length <= 255; ++length) {
      SCOPED_TRACE(c.program + " " + std::to_string(length));
      const std::string name(length, 'n');
      std::vector<std::string> kept = {"ok.txt", "data.bin", "victim.bin", name};
      if (length + 4 <= 255) {
        fs::create_symlink("victim.bin", dir / (name + ".tmp"));
        kept.push_back(name + ".tmp");
      }
      std::vector<std::string> args = c.args;
      args.push_back(name);
      const auto r = run(c.program, args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(zvtest::read_file(dir / name), c.expected);
      EXPECT_EQ(zvtest::read_file(dir / "victim.bin"), kOld);
      expect_entries(kept);
      std::error_code error;
      for (const std::string& made : {name, name + ".tmp"}) fs::remove(dir / made, error);
    }
  }
}

TEST_F(OutputFaults, AReplacedOutputKeepsItsModeAndAReadOnlyOneNeedsForce) {
  if (zvtest::under_windows()) GTEST_SKIP() << "file modes as on Linux";
  zvtest::write_file(dir / "ok.txt", kScript);
  zvtest::write_file(dir / "data.bin", kData);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    unsigned mode;
    bool force;
  };
  const std::vector<Case> cases = {
      {"zvscript", {"build", "ok.txt", "-o", "out.bin"}, 0600, false},
      {"zvscript", {"build", "ok.txt", "-o", "out.bin"}, 0444, false},
      {"zvscript", {"build", "ok.txt", "-o", "out.bin", "--force"}, 0444, true},
      {"zvscript", {"dump", "data.bin", "--force", "-o", "out.bin"}, 0400, true},
      {"zvrom", {"pack", "data.bin", "-o", "out.bin"}, 0640, false},
      {"zvrom", {"pack", "data.bin", "-o", "out.bin"}, 0444, false},
      {"zvrom", {"pack", "--force", "data.bin", "-o", "out.bin"}, 0444, true},
      {"zvrom", {"unpack", "out.bin", "-o", "out.bin"}, 0444, false},  // refused as the input, whatever --force
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args[0] + " " + std::to_string(c.mode) + (c.force ? " --force" : ""));
    zvtest::write_file(dir / "out.bin", kOld);
    fs::permissions(dir / "out.bin", fs::perms(c.mode));
    const bool read_only = (c.mode & 0200) == 0;
    const bool names_input = c.args[0] == "unpack";
    const auto r = run(c.program, c.args);
    if (names_input || (read_only && !c.force)) {
      EXPECT_EQ(r.status, zvtest::kWriteFailed);
      if (!names_input) {
        EXPECT_EQ(r.err, c.program + ": could not write out.bin: it is read-only (--force replaces it)\n");
      }
      EXPECT_EQ(zvtest::read_file(dir / "out.bin"), kOld);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(zvtest::read_file(dir / "out.bin"), kOld);
    }
    EXPECT_EQ(mode_of(dir / "out.bin"), c.mode);
    EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kData);
    expect_entries({"data.bin", "ok.txt", "out.bin"});
    fs::remove(dir / "out.bin");
  }
}

TEST_F(OutputFaults, AnOutputThatNamesAFolderIsRefusedAsSuch) {
  zvtest::write_file(dir / "ok.txt", kScript);
  zvtest::write_file(dir / "data.bin", kData);
  fs::create_directory(dir / "folder");
  for (const std::string output : {"folder", "folder/", "missing/"}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"zvscript", "build", "ok.txt", "-o"},
                                                  std::vector<std::string>{"zvrom", "pack", "data.bin", "-o"}}) {
      SCOPED_TRACE(args[0] + " -o " + output);
      std::vector<std::string> rest(args.begin() + 1, args.end());
      rest.push_back(output);
      const auto r = run(args[0], rest);
      EXPECT_EQ(r.status, zvtest::kWriteFailed);
      EXPECT_EQ(r.err, args[0] + ": could not write " + output + ": it names a folder, not a file\n");
      EXPECT_TRUE(fs::is_empty(dir / "folder"));
      expect_entries({"data.bin", "folder", "ok.txt"});
    }
  }
}

// Whether this folder's file system makes files without a name.
bool has_unnamed_files(const fs::path& folder) {
#ifdef O_TMPFILE
  const int fd = open(folder.c_str(), O_RDWR | O_TMPFILE, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#else
  (void)folder;
  return false;
#endif
}

// Waits until process `pid` has a file open in `folder` other than `fifo`:
// its output, named or not.
bool wait_for_output_open(int pid, const fs::path& folder, const fs::path& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fds, error)) {
      const std::string target = fs::read_symlink(entry.path(), error).string();
      if (!error && target.starts_with(folder.string() + "/") && target != fifo.string()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The program reads its input from a FIFO that the test fills only in part,
// so that it waits in the middle of its output when the signal comes.
TEST_F(OutputFaults, ASignalWhileAnOutputIsWrittenLeavesNoFileAndEndsAsTheSignalWould) {
  if (zvtest::under_windows()) GTEST_SKIP() << "POSIX signals and FIFOs";
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
  if (has_unnamed_files(dir.path())) signals.push_back(SIGKILL);  // nothing to remove: the file has no name yet
  const fs::path fifo = dir / "input";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"zvscript", "build", "input", "-o", "out.bin"},
      {"zvscript", "dump", "input", "-o", "out.bin"},
      {"zvrom", "pack", "input", "-o", "out.bin"},
  };
  for (const auto& command : commands) {
    for (int signal_number : signals) {
      SCOPED_TRACE(command[0] + " " + command[1] + " signal " + std::to_string(signal_number));
      zvtest::write_file(dir / "out.bin", kOld);
      int writer = -1;
      bool output_open = false;
      const auto r = zvtest::run_program(
          command[0], {.args = std::vector<std::string>(command.begin() + 1, command.end()),
                       .cwd = dir.path(),
                       .timeout_seconds = 30,
                       .while_running = [&](int pid) {
                         // Opening the FIFO for writing succeeds once the program has opened it.
                         for (int tries = 0; tries < 20000 && writer < 0; ++tries) {
                           writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                           if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         }
                         if (writer >= 0) {
                           const std::string part(5000, 'a');
                           EXPECT_EQ(write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
                           output_open = wait_for_output_open(pid, dir.path(), fifo);
                         }
                         kill(pid, signal_number);
                       }});
      if (writer >= 0) close(writer);
      EXPECT_TRUE(output_open);
      EXPECT_EQ(r.status, 128 + signal_number) << r.err;
      EXPECT_EQ(zvtest::read_file(dir / "out.bin"), kOld);
      expect_entries({"input", "out.bin"});
    }
  }
}

// A packed file of some 40 KB whose output is 1 MiB, as zvpack makes it.
Bytes large_packed_file() { return zv::pack_bytes(Bytes(1 << 20, 0x41), zv::greedy_parser(1)); }

TEST_F(OutputFaults, AFullDiskRemovesZvunpacksPartialOutput) {
  if (zvtest::under_windows()) GTEST_SKIP() << "ulimit -f";
  zvtest::write_file(dir / "data.bin", large_packed_file());
  // Writes past 64 blocks fail, as on a full disk (File too large, not a signal).
  const auto r = zvtest::run_program(
      "zvunpack", {.args = {"data.bin"}, .cwd = dir.path(), .shell_setup = "ulimit -f 64; trap '' XFSZ"});
  EXPECT_EQ(r.status, zvtest::kWriteFailed);
  EXPECT_TRUE(r.err.starts_with("zvunpack: could not write data expanded.bin: ")) << r.err;
  EXPECT_EQ(zvtest::read_file(dir / "data.bin"), large_packed_file());
  expect_entries({"data.bin"});
}

// Every program checks that its standard output took what it printed.
TEST_F(OutputFaults, AStandardOutputThatCannotBeWrittenIsAFailure) {
  if (zvtest::under_windows()) GTEST_SKIP() << "under Wine /dev/full cannot be told from a file";
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  zvtest::write_file(dir / "ok.txt", kScript);
  zvtest::write_file(dir / "data.bin", kData);
  zvtest::write_file(dir / "packed.bin", zv::pack_bytes(kData, zv::greedy_parser(1)));
  Bytes image = zvsample::blank_image(0x58, 0x2E2540);
  zvsample::put(image, 0x2E2540, zvsample::literal_packed_file(kData));
  zvsample::put(image, 0x657F14 - 4, zvsample::literal_packed_file(zvtest::bytes_of("last")));
  zvtest::write_file(dir / "rom.z64", image);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  const std::vector<Case> cases = {
      {"zvunpack", {"missing.bin"}, "packed.bin\n", zvtest::kWriteFailed},  // its prompt is lost
      {"zvunpack", {"missing.bin"}, "", zvtest::kNoMoreInput},              // the first failure's status stays
      {"zvextract", {"rom.z64"}, "", zvtest::kWriteFailed},
      {"zvpack", {"data.bin", "out.bin"}, "", zvtest::kWriteFailed},
      {"zvtext", {}, " ", zvtest::kWriteFailed},
      {"zvrom", {"--version"}, "", zvtest::kWriteFailed},
      {"zvscript", {"--version"}, "", zvtest::kWriteFailed},
      {"zvscript", {"build", "ok.txt", "-o", "out.bin"}, "", zvtest::kWriteFailed},
      {"zvscript", {"dump", "data.bin", "-o", "out.txt"}, "", zvtest::kWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.args.empty() ? "" : " " + c.args[0]));
    const auto r = zvtest::run_program(
        c.program, {.args = c.args, .cwd = dir.path(), .input = c.input, .stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.program + ": could not write standard output"), std::string::npos) << r.err;
    EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kData);
  }
}

// A system that starts no more threads (a process limit) means fewer
// threads, the same bytes; before, the program ended with SIGABRT.
TEST_F(OutputFaults, ThreadsThatCannotBeStartedMeanFewerThreadsAndTheSameBytes) {
  if (zvtest::under_windows()) GTEST_SKIP() << "ulimit -u";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user of its own whose processes can be counted";
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) zvtest::write_file(dir / name, kData);
  const Bytes packed = zv::pack_bytes(kData, zv::greedy_parser(1));
  // The leak check at the end of a sanitized run needs a thread of its own.
  const auto r = zvtest::run_program(
      "zvrom", {.args = {"pack", "a.bin", "b.bin", "c.bin", "-d", "out", "-j", "3"},
                .cwd = dir.path(),
                .unprivileged = true,
                .shell_setup = "ulimit -u 1 2>/dev/null || ulimit -p 1\n"  // bash's name for it, or dash's
                               "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* name : {"a compress.bin", "b compress.bin", "c compress.bin"}) {
    EXPECT_EQ(zvtest::read_file(dir / "out" / name), packed) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);
}

}  // namespace
