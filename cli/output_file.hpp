// One output file of a program: opened, written through a buffered Sink, and
// finished with the reason of the first failure, if any.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io.hpp"

namespace zv {

// "could not write NAME: REASON", the one wording of a failed output.
std::string write_failure(const std::string& name, const std::string& reason);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // an unfinished file is closed; an unfinished replacement is removed

  // Creates or empties `name` at once, as the classic programs do. Refuses a
  // name that leads to one of `inputs`. False with errno set when it fails.
  bool open(const std::string& name, const std::vector<std::string>& inputs = {});

  // Writes to a new temporary file beside `name`, which finish() renames over
  // `name`: until then an existing file stays as it was, and a failure leaves
  // it untouched. A name that leads to a device or a pipe, or lies in /dev,
  // is written directly, never replaced; a symbolic link stays in place and
  // the file it leads to is replaced. Refuses a name that leads to one of `inputs`.
  bool open_replacing(const std::string& name, const std::vector<std::string>& inputs = {});

  // Whether the output goes to a temporary file renamed into place by
  // finish(); false when it is written directly (open(), a device, a pipe).
  bool replaces() const { return !temporary_.empty(); }

  // Why the last open failed, as text for a message.
  const std::string& open_failure() const { return open_failure_; }

  const std::string& name() const { return name_; }
  Sink& sink() { return *sink_; }

  // Writes `bytes` at `offset` of what was written so far (a header completed
  // at the end); the sink goes on appending at the end afterwards.
  void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  // Flushes and closes the file (and renames a replacement into place);
  // nullopt, or the message for the first failure met since open.
  std::optional<std::string> finish();

 private:
  // Remembers `name`; false, with the reason, for an empty name or one of `inputs`.
  bool accepts(const std::string& name, const std::vector<std::string>& inputs);
  void note_failure(int error);
  bool start(const std::string& open_name);

  std::string name_;
  std::string temporary_;  // the replacement's name while it is written; empty otherwise
  std::string replaced_;   // the file the replacement is renamed over
  std::FILE* file_ = nullptr;
  std::optional<FileSink> sink_;
  std::string open_failure_;
  std::string first_failure_;  // the system's reason for the first failure
  bool failed_ = false;
};

}  // namespace zv
