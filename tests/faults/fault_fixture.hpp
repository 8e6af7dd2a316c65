// What the fault tests of every program share: a working folder that the
// unprivileged child can enter, and a check that an input survived untouched.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "program.hpp"

namespace zvtest {

inline constexpr int kDamagedInput = 5;
inline constexpr int kNoMoreInput = 6;
inline constexpr int kWriteFailed = 7;

class FaultTest : public ::testing::Test {
 protected:
  // Open to all, so that an unprivileged child can write where a test allows it.
  FaultTest() { std::filesystem::permissions(dir.path(), std::filesystem::perms(0777)); }

  // A folder that nobody but its owner may write into, holding `name` with `bytes`.
  std::filesystem::path read_only_folder_with(const std::string& name, const Bytes& bytes) {
    const auto folder = dir / "locked";
    std::filesystem::create_directory(folder);
    write_file(folder / name, bytes);
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    return folder;
  }

  // Inputs that no program can read, made beside the readable input `readable`:
  // a folder, a link whose file is gone, a file nobody may read (holding
  // `bytes`), a name longer than any path the system accepts, and a file taken
  // for a folder. All but the last two are named <kind>`extension`.
  std::vector<std::string> make_unreadable_inputs(const std::string& readable,
                                                  const std::string& extension, const Bytes& bytes) {
    std::filesystem::create_directory(dir / ("folder" + extension));
    std::filesystem::create_symlink("deleted" + extension, dir / ("vanished" + extension));
    write_file(dir / ("secret" + extension), bytes);
    std::filesystem::permissions(dir / ("secret" + extension), std::filesystem::perms::owner_write);
    return {"folder" + extension, "vanished" + extension, "secret" + extension,
            std::string(5000, 'x') + extension, readable + "/inner" + extension};
  }

  struct DeepFolder {
    std::filesystem::path path;  // where it is
    std::string relative;        // its path from the working folder, ending in "/"
  };

  // A folder fifteen levels down whose names are 200 characters each: its path
  // is some 3000 characters long.
  DeepFolder make_deep_folder() {
    DeepFolder deep{dir.path(), ""};
    for (int depth = 0; depth < 15; ++depth) {
      const std::string part(200, static_cast<char>('a' + depth));
      deep.path /= part;
      deep.relative += part + "/";
    }
    std::filesystem::create_directories(deep.path);
    return deep;
  }

  ~FaultTest() override {
    // Lets TempDir remove what the tests locked.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(), error)) {
      if (entry.is_directory(error))
        std::filesystem::permissions(entry.path(), std::filesystem::perms(0755), error);
    }
  }

  RunResult run(const std::string& program, std::vector<std::string> args,
                std::optional<std::string> input = "", bool unprivileged = false) {
    RunResult r = run_program(
        program,
        {.args = std::move(args), .cwd = dir.path(), .input = input, .unprivileged = unprivileged});
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.status, 126) << "the program could not be started";
    return r;
  }

  TempDir dir;
};

}  // namespace zvtest
