/*
 * Wraps the toolkit's file and error calls for both commands, so that a failure is reported here
 * and the caller only has to return its exit status.
 */
#include <cerrno>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "files.hpp"

namespace zvscript {

int usage_error(const std::string& message, const char* command) {
  // With "build" the hint reads "see zvscript build --help"; with a null command, "see zvscript
  // --help".
  zv::report_failure(kProgram, message + "; see " + kProgram + " " + (command != nullptr ? command : "") +
                                   (command != nullptr ? " " : "") + "--help");
  return zv::kExitUsage;
}

std::FILE* open_input_file(const std::string& name) {
  // Cleared so that the reason reported belongs to this open and not to an earlier call.
  errno = 0;
  std::FILE* file = zv::open_input(name);
  if (file == nullptr) zv::report_failure(kProgram, zv::read_failure(name, errno));
  return file;
}

bool read_failed(std::FILE* file, const std::string& name) {
  if (std::ferror(file) == 0) return false;
  // The stream's flag tells that a read failed but not why; if errno holds no reason, a general
  // I/O error stands in.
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

}  // namespace zvscript
