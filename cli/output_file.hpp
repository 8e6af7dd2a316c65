// One output file of a program: opened, written through a buffered Sink, and
// finished with the reason of the first failure, if any.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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

  // Writes to a new file of its own in the folder of `name`, which finish()
  // puts in place of `name`: until then an existing file stays as it was, and
  // a failure or a signal leaves it untouched and no file behind. The new
  // file is created exclusively, never through a link: where the system
  // allows it (Linux), unnamed until complete; otherwise as a short hidden
  // name, .zv-XXXXXXXX.tmp. A replaced file's mode (and group, where the
  // user may set it) passes to the new one; a read-only file is refused
  // unless replace_read_only_files(true). A name that leads to a device or a
  // pipe, or lies in /dev, is written directly, never replaced; a symbolic
  // link stays in place and the file it leads to is replaced. Refuses a
  // folder and a name that leads to one of `inputs`.
  bool open_replacing(const std::string& name, const std::vector<std::string>& inputs = {});

  // --force: whether open_replacing() replaces read-only files, for the rest of the run.
  static void replace_read_only_files(bool replace);

  // Whether the output goes to a file of its own put into place by finish();
  // false when it is written directly (open(), a device, a pipe).
  bool replaces() const { return replacing_; }

  // Why the last open failed, as text for a message.
  const std::string& open_failure() const { return open_failure_; }

  const std::string& name() const { return name_; }
  Sink& sink() { return *sink_; }

  // Writes `bytes` at `offset` of what was written so far (a header completed
  // at the end); the sink goes on appending at the end afterwards.
  void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  // Flushes and closes the file (and puts a replacement into place);
  // nullopt, or the message for the first failure met since open.
  std::optional<std::string> finish();

  // After a failed finish() of a file open() wrote: removes it when it is a
  // plain file of its own (not a link, a device or a pipe), so that no
  // partial output stays. True when it was removed.
  bool remove_written();

 private:
  // Remembers `name`; false, with the reason, for an empty name or one of `inputs`.
  bool accepts(const std::string& name, const std::vector<std::string>& inputs);
  void note_failure(int error);
  bool start(const std::string& open_name);
  bool start_replacement();
  bool put_in_place();
  void forget_temporary();

  std::string name_;
  std::string replaced_;   // the file a replacement takes the place of
  std::string temporary_;  // the replacement's name while it has one; empty otherwise
  int interrupt_ticket_ = -1;  // temporary_ is removed should a signal end the program
  bool replacing_ = false;
  bool unnamed_ = false;  // the replacement has no name until put_in_place()
  std::FILE* file_ = nullptr;
  std::optional<FileSink> sink_;
  std::string open_failure_;
  std::string first_failure_;  // the system's reason for the first failure
  bool failed_ = false;
  std::uint64_t written_id_[2] = {0, 0};  // device and file number of what open() wrote
};

// For tests: the names tried for temporary files (nullptr: random ones) and
// whether unnamed files may be used where the system has them.
struct TemporaryNaming {
  std::function<std::string()> next_name;
  bool unnamed = true;
};
void set_temporary_naming(TemporaryNaming naming);

}  // namespace zv
