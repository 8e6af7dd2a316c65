#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "files.hpp"

namespace zvscript {

namespace {

bool is_folder(const std::string& name) {
  try {
    std::error_code error;
    return std::filesystem::is_directory(name, error);
  } catch (const std::exception&) {
    return false;
  }
}

// A name that leads to something other than a file: a device such as
// /dev/null, a pipe, a folder. Nothing can be renamed over those.
bool names_no_file(const std::string& name) {
  try {
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int usage_error(const std::string& message, const char* command) {
  zv::report_failure(kProgram, message + "; see " + kProgram + " " + (command != nullptr ? command : "") +
                                   (command != nullptr ? " " : "") + "--help");
  return zv::kExitUsage;
}

std::FILE* open_input_file(const std::string& name) {
  errno = 0;
  std::FILE* file = zv::open_input(name);
  if (file != nullptr) return file;
  const std::string reason = is_folder(name) ? "it is a folder"
                             : errno != 0    ? std::strerror(errno)
                                             : "it cannot be opened";
  zv::report_failure(kProgram, "could not read " + name + ": " + reason);
  return nullptr;
}

bool read_failed(std::FILE* file, const std::string& name) {
  if (std::ferror(file) == 0) return false;
  zv::report_failure(kProgram, "could not read " + name + ": " + std::strerror(errno != 0 ? errno : EIO));
  return true;
}

bool open_output_file(zv::OutputFile& out, const std::string& name, const std::vector<std::string>& inputs) {
  const bool opened = names_no_file(name) ? out.open(name, inputs) : out.open_replacing(name, inputs);
  if (!opened) zv::report_failure(kProgram, out.open_failure());
  return opened;
}

bool finish_output(zv::OutputFile& out) {
  const auto failure = out.finish();
  if (failure) zv::report_failure(kProgram, *failure);
  return !failure;
}

}  // namespace zvscript
