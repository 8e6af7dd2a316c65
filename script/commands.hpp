// The commands of zvscript and what they share: the command line of one
// command, its help, and the files it reads and writes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output_file.hpp"
#include "script_table.hpp"

namespace zvscript {

inline constexpr const char* kProgram = "zvscript";

// Each runs one command on its arguments (after the command's name) and
// returns the exit status; one message on standard error for a failure.
int dump_command(std::span<const std::string> args);
int build_command(std::span<const std::string> args);
int table_command(std::span<const std::string> args);

// dump IMAGE -d FOLDER: a script for every packed file that holds text
// (`all`: for every one); each starts after its jump word when its kind says
// so, or with `jump` always.
struct ImageDumpOptions {
  bool all = false;
  bool jump = false;
  const zv::ScriptTable* table = nullptr;
};
int dump_image(const std::string& image_name, const std::string& folder, const ImageDumpOptions& options);

extern const char* const kDumpHelp;
extern const char* const kBuildHelp;
extern const char* const kTableHelp;

// Reports a wrong command line with `help` for the command and returns kExitUsage.
int usage_error(const std::string& message, const char* command);

// Opens an input; reports the failure and returns nullptr when it cannot.
std::FILE* open_input_file(const std::string& name);

// True (and a message reported) when reading `file` failed along the way.
bool read_failed(std::FILE* file, const std::string& name);

// Opens an output named `name` that must not be one of `inputs`. A file is
// written beside and renamed over `name` when complete; a device or a pipe
// (nothing to rename over) is written directly. Reports a failure.
bool open_output_file(zv::OutputFile& out, const std::string& name, const std::vector<std::string>& inputs);

// The table file `name`; nullopt with the failure reported and its status
// in `status` (3: it cannot be read; 1: a line is no entry, told by its number).
std::optional<zv::ScriptTable> load_table(const std::string& name, int& status);

// Finishes the output; reports a failure and returns false.
bool finish_output(zv::OutputFile& out);

// The folders that must be made for `folder` to exist, outermost first.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder);

// Makes the folders; false with the failure reported.
bool make_folders(const std::vector<std::filesystem::path>& folders);

// Removes folders made for an output that was not written, innermost first,
// each only while it is empty.
void remove_folders(const std::vector<std::filesystem::path>& folders);

}  // namespace zvscript
