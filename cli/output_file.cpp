#include "output_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "console.hpp"
#include "files.hpp"

namespace zv {

namespace {

std::string reason_text(int error) {
  return error != 0 ? std::strerror(error) : "input/output error";
}

bool names_an_input(const std::string& name, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (same_file(name, input)) return true;
  }
  return false;
}

// True when `name` leads to something that exists and is neither a plain
// file nor a folder: a device, a pipe, a socket.
bool names_other_than_file(const std::string& name) {
  try {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
  } catch (const std::exception&) {  // a name the system cannot convert: no such thing
    return false;
  }
}

// Whether `name` lies in /dev, where the devices and the process's own
// streams are (/dev/stdout may lead to a plain file the shell opened): what
// is there is written as it is, never replaced.
bool names_something_in_dev(const std::string& name) {
#ifdef _WIN32
  (void)name;
  return false;
#else
  return name.starts_with("/dev/");
#endif
}

// The file `name` leads to through its symbolic links, so that a replacement
// takes the linked file's place and leaves the links as they were.
std::string linked_file(const std::string& name) {
  std::filesystem::path target = name;
  try {
    std::error_code error;
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(std::filesystem::symlink_status(target, error)); ++hop) {
      const std::filesystem::path link = std::filesystem::read_symlink(target, error);
      if (error) break;
      target = link.is_absolute() ? link : target.parent_path() / link;
    }
  } catch (const std::exception&) {  // a name the system cannot convert: taken as it is
    return name;
  }
  return target.string();
}

// A name beside `name` that no file has yet: the same folder, so that the
// rename at the end stays on one file system.
std::string temporary_beside(const std::string& name) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[32];
    std::snprintf(tail, sizeof tail, ".%08x.tmp", static_cast<unsigned>(random()));
    std::string candidate = name + tail;
    std::error_code error;
    if (!std::filesystem::exists(candidate, error) && !error) return candidate;
  }
  return name + ".tmp";
}

}  // namespace

std::string write_failure(const std::string& name, const std::string& reason) {
  return "could not write " + name + ": " + reason;
}

OutputFile::~OutputFile() {
  if (file_ == nullptr) return;
  sink_.reset();
  std::fclose(file_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

bool OutputFile::start(const std::string& open_name) {
  errno = 0;
  file_ = std::fopen(open_name.c_str(), "wb+");
  if (file_ == nullptr) {
    open_failure_ = write_failure(name_, reason_text(errno));
    return false;
  }
  // The sink buffers; the stream's own buffer would only split every large
  // block into two system calls and copy part of it once more.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  sink_.emplace(file_);
  return true;
}

bool OutputFile::accepts(const std::string& name, const std::vector<std::string>& inputs) {
  name_ = name;
  if (name.empty()) {
    open_failure_ = write_failure(name, "the name is empty");
    errno = ENOENT;
    return false;
  }
  if (names_an_input(name, inputs)) {
    open_failure_ = write_failure(name, "it is an input of this run, which is left as it is");
    errno = EEXIST;
    return false;
  }
  return true;
}

bool OutputFile::open(const std::string& name, const std::vector<std::string>& inputs) {
  return accepts(name, inputs) && start(name);
}

bool OutputFile::open_replacing(const std::string& name, const std::vector<std::string>& inputs) {
  if (!accepts(name, inputs)) return false;
  // A device or a pipe cannot be replaced (renaming over /dev/null would put
  // a file in its place): it is written as it is.
  if (names_other_than_file(name) || names_something_in_dev(name)) return start(name);
  replaced_ = linked_file(name);
  temporary_ = temporary_beside(replaced_);
  if (!start(temporary_)) {
    temporary_.clear();
    return false;
  }
  return true;
}

void OutputFile::note_failure(int error) {
  if (failed_) return;
  failed_ = true;
  first_failure_ = reason_text(error);
}

void OutputFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!sink_->flush()) return note_failure(sink_->error());
  errno = 0;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fseek(file_, 0, SEEK_END) != 0) {
    note_failure(errno);
  }
}

std::optional<std::string> OutputFile::finish() {
  if (!sink_->flush()) note_failure(sink_->error());
  sink_.reset();
  if (!flush_and_close(file_)) note_failure(errno);
  file_ = nullptr;
  if (!temporary_.empty()) {
    std::error_code error;
    if (!failed_) {
      std::filesystem::rename(temporary_, replaced_, error);
      if (error) {
        failed_ = true;
        first_failure_ = error.message();
      }
    }
    if (failed_) std::remove(temporary_.c_str());
    temporary_.clear();
  }
  if (!failed_) return std::nullopt;
  return write_failure(name_, first_failure_);
}

}  // namespace zv
