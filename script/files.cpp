/*
 * Does the file and folder work of the commands and turns failures into one message each, so that
 * a caller only has to pass on a status. The causes of failed opens and reads come from errno, so
 * they must be reported before another call changes it. For folders, the list from missing_folders
 * is taken before make_folders runs and kept, since remove_folders needs the same list to undo the
 * work.
 */
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "files.hpp"
#include "script_table.hpp"

namespace zvscript {

// A null command points to the general help: "see zvscript --help" instead of "see zvscript dump
// --help".
int usage_error(const std::string& message, const char* command) {
  zv::report_failure(kProgram, message + "; see " + kProgram + " " + (command != nullptr ? command : "") +
                                   (command != nullptr ? " " : "") + "--help");
  return zv::kExitUsage;
}

std::FILE* open_input_file(const std::string& name) {
  // Cleared first, so that a failure which sets no errno is not explained by an older one.
  errno = 0;
  std::FILE* file = zv::open_input(name);
  if (file == nullptr) zv::report_failure(kProgram, zv::read_failure(name, errno));
  return file;
}

bool read_failed(std::FILE* file, const std::string& name) {
  if (std::ferror(file) == 0) return false;
  zv::report_failure(kProgram, zv::read_failure(name, errno != 0 ? errno : EIO));
  return true;
}

bool open_output_file(zv::OutputFile& out, const std::string& name, const std::vector<std::string>& inputs) {
  const bool opened = out.open_replacing(name, inputs);
  if (!opened) zv::report_failure(kProgram, out.open_failure());
  return opened;
}

bool finish_output(zv::OutputFile& out) {
  const auto failure = out.finish();
  if (failure) zv::report_failure(kProgram, *failure);
  return !failure;
}

std::optional<zv::ScriptTable> load_table(const std::string& name, int& status) {
  // The status counts only when nullopt is returned; after a successful parse it still holds
  // kExitFoundWrong.
  status = zv::kExitUnreadable;
  std::FILE* in = open_input_file(name);
  if (in == nullptr) return std::nullopt;
  std::string text;
  char block[1 << 14];
  // A table is small; one larger than 64 MiB is no table.
  for (std::size_t got; text.size() <= (std::size_t{64} << 20) && (got = std::fread(block, 1, sizeof block, in)) > 0;) {
    text.append(block, got);
  }
  const bool unreadable = read_failed(in, name);
  std::fclose(in);
  if (unreadable) return std::nullopt;
  zv::TableError error;
  std::optional<zv::ScriptTable> table = zv::ScriptTable::parse(text, error);
  status = zv::kExitFoundWrong;
  if (!table) {
    zv::report_failure(kProgram, name + ":" + std::to_string(error.line) + ": " + error.message);
  }
  return table;
}

std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  // If only a exists, a/b/c gives a/b, then a/b/c. A relative path ends at the empty path, and an
  // empty folder gives an empty list.
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    missing.insert(missing.begin(), at);
    // A root is its own parent, so without this a missing root would loop forever.
    if (at == at.parent_path()) break;
  }
  return missing;
}

bool make_folders(const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    // This makes one level only, which is why the outermost folder must come first.
    std::filesystem::create_directory(folder, error);
    if (error) {
      zv::report_failure(kProgram, "could not create folder " + folder.string() + ": " + error.message());
      return false;
    }
  }
  return true;
}

void remove_folders(const std::vector<std::filesystem::path>& folders) {
  for (auto at = folders.rbegin(); at != folders.rend(); ++at) {
    std::error_code error;
    std::filesystem::remove(*at, error);
  }
}

}  // namespace zvscript
