#include "output_file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "console.hpp"
#include "files.hpp"

namespace zv {

namespace {

std::atomic<bool> force_replacing{false};

std::mutex naming_lock;
TemporaryNaming naming;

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

// A folder, or a name that ends in a path separator and so can only be one:
// no file can be put in its place.
bool names_a_folder(const std::string& name) {
  if (name.back() == '/' || name.back() == kPathSeparator) return true;
  try {
    std::error_code error;
    return std::filesystem::is_directory(name, error);
  } catch (const std::exception&) {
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

// The folder `file` lies in, as a prefix for names beside it: "" for a name
// without a folder, so that the temporary file stays on the same file system
// and the last step is a rename.
std::string folder_prefix(const std::string& file) {
  std::size_t end = file.find_last_of(kPathSeparator == '/' ? "/" : "/\\");
  return end == std::string::npos ? "" : file.substr(0, end + 1);
}

// A short name of its own, whatever the length of the output's name, so that
// outputs with names up to the system's limit have a temporary file too.
std::string random_temporary_name() {
  {
    const std::lock_guard<std::mutex> hold(naming_lock);
    if (naming.next_name) return naming.next_name();
  }
  // random_device may be deterministic on some systems: the time and a
  // counter make names of different runs and threads differ anyway; a clash
  // costs one more try.
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random(std::random_device{}() ^
                                      static_cast<std::uint64_t>(
                                          std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                      (counter++ << 32));
  char name[32];
  std::snprintf(name, sizeof name, ".zv-%08x.tmp", static_cast<unsigned>(random() >> 32));
  return name;
}

constexpr int kNameTries = 100;

#ifdef _WIN32

struct Existing {
  bool exists = false;
  bool read_only = false;
};

Existing existing_file(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  return {true, (attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

// A new file of that name, never one that exists (a link included), open
// for reading and writing; it may be removed while open, so that a console
// event can take it away. nullptr with errno set when it cannot be made.
std::FILE* create_exclusive(const std::string& name, int& error) {
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
            : code == ERROR_ACCESS_DENIED                            ? EACCES
            : code == ERROR_PATH_NOT_FOUND                           ? ENOENT
                                                                     : EIO;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDWR);
  if (fd < 0) {
    CloseHandle(handle);
    error = EIO;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  if (file == nullptr) {
    error = errno;
    _close(fd);
  }
  return file;
}

#else

bool unnamed_files_allowed() {
  const std::lock_guard<std::mutex> hold(naming_lock);
  return naming.unnamed;
}

struct Existing {
  bool exists = false;
  bool read_only = false;
  struct stat status {};
};

// Read-only as the user sees it: no write permission for them, or, for root
// whom permissions do not stop, none for anybody.
Existing existing_file(const std::string& name) {
  Existing existing;
  if (stat(name.c_str(), &existing.status) != 0) return existing;
  existing.exists = true;
  existing.read_only = geteuid() == 0 ? (existing.status.st_mode & 0222) == 0 : access(name.c_str(), W_OK) != 0;
  return existing;
}

std::FILE* open_descriptor(int fd, int& error) {
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    error = errno;
    close(fd);
  }
  return file;
}

// A new file of that name, never one that exists nor through a link.
std::FILE* create_exclusive(const std::string& name, mode_t mode, int& error) {
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  return open_descriptor(fd, error);
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file without a name in `folder`, which not even SIGKILL can leave behind;
// nullptr where the file system or the system has none, or where it could
// not be given a name later (no /proc).
std::FILE* create_unnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  if (access(descriptor_path(fd).c_str(), F_OK) != 0) {
    close(fd);
    return nullptr;
  }
  int error = 0;
  return open_descriptor(fd, error);
#else
  (void)folder;
  (void)mode;
  return nullptr;
#endif
}

// Gives the unnamed file `fd` the name `name`; false (errno set) when it cannot.
bool link_unnamed(int fd, const std::string& name) {
  if (linkat(AT_FDCWD, descriptor_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
#ifdef AT_EMPTY_PATH
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
#else
  return false;
#endif
}

// The replaced file's permissions and, where the user may set it, its group
// (its owner too for root), so that replacing changes the content only.
void keep_access(int fd, const struct stat& replaced) {
  // Refused (EPERM) for a group the user is not in: the file keeps the user's own.
  (void)fchown(fd, geteuid() == 0 ? replaced.st_uid : static_cast<uid_t>(-1), replaced.st_gid);
  (void)fchmod(fd, replaced.st_mode & 07777);
}

#endif

}  // namespace

std::string write_failure(const std::string& name, const std::string& reason) {
  return "could not write " + name + ": " + reason;
}

void OutputFile::replace_read_only_files(bool replace) { force_replacing = replace; }

void set_temporary_naming(TemporaryNaming new_naming) {
  const std::lock_guard<std::mutex> hold(naming_lock);
  naming = std::move(new_naming);
}

OutputFile::~OutputFile() {
  if (file_ == nullptr) return;
  sink_.reset();
  std::fclose(file_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  forget_temporary();
}

void OutputFile::forget_temporary() {
  keep_if_interrupted(interrupt_ticket_);
  interrupt_ticket_ = -1;
  temporary_.clear();
}

bool OutputFile::start(const std::string& open_name) {
  errno = 0;
  file_ = std::fopen(open_name.c_str(), "wb+");
  if (file_ == nullptr) {
    open_failure_ = write_failure(name_, reason_text(errno));
    return false;
  }
#ifndef _WIN32
  struct stat status {};
  if (fstat(fileno(file_), &status) == 0) {
    written_id_[0] = static_cast<std::uint64_t>(status.st_dev);
    written_id_[1] = static_cast<std::uint64_t>(status.st_ino);
  }
#endif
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
  if (names_a_folder(name)) {
    open_failure_ = write_failure(name, "it names a folder, not a file");
    errno = EISDIR;
    return false;
  }
  // A device or a pipe cannot be replaced (renaming over /dev/null would put
  // a file in its place): it is written as it is.
  if (names_other_than_file(name) || names_something_in_dev(name)) return start(name);
  replaced_ = linked_file(name);
  return start_replacement();
}

bool OutputFile::start_replacement() {
  const Existing existing = existing_file(replaced_);
  if (existing.read_only && !force_replacing) {
    open_failure_ = write_failure(name_, "it is read-only (--force replaces it)");
    errno = EACCES;
    return false;
  }
  const std::string folder = folder_prefix(replaced_);
#ifndef _WIN32
  // A new output gets the mode a new file gets (0666 less the umask); a
  // replacement is private until it takes the mode of the file it replaces.
  const mode_t mode = existing.exists ? 0600 : 0666;
  if (unnamed_files_allowed() && (file_ = create_unnamed(folder, mode)) != nullptr) unnamed_ = true;
#endif
  int error = 0;
  for (int attempt = 0; file_ == nullptr && attempt < kNameTries; ++attempt) {
    temporary_ = folder + random_temporary_name();
#ifdef _WIN32
    file_ = create_exclusive(temporary_, error);
#else
    file_ = create_exclusive(temporary_, mode, error);
#endif
    if (file_ == nullptr && error != EEXIST) break;
  }
  if (file_ == nullptr) {
    temporary_.clear();
    open_failure_ = write_failure(name_, reason_text(error));
    errno = error;
    return false;
  }
  if (!unnamed_) interrupt_ticket_ = remove_if_interrupted(temporary_);
#ifndef _WIN32
  if (existing.exists) keep_access(fileno(file_), existing.status);
#endif
  replacing_ = true;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  sink_.emplace(file_);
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

// The complete replacement takes the place of the replaced file in one
// rename, so that the name never leads to a partial file. An unnamed file is
// first given a temporary name of its own: a link cannot replace a file.
bool OutputFile::put_in_place() {
#ifndef _WIN32
  if (unnamed_) {
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameTries && error == EEXIST; ++attempt) {
      temporary_ = folder_prefix(replaced_) + random_temporary_name();
      errno = 0;
      error = link_unnamed(fileno(file_), temporary_) ? 0 : (errno != 0 ? errno : EEXIST);
    }
    if (error != 0) {
      temporary_.clear();
      note_failure(error);
      return false;
    }
    interrupt_ticket_ = remove_if_interrupted(temporary_);
  }
#endif
  return true;
}

std::optional<std::string> OutputFile::finish() {
  if (!sink_->flush()) note_failure(sink_->error());
  sink_.reset();
  if (replacing_ && !failed_) {
    errno = 0;
    if (std::fflush(file_) != 0) note_failure(errno);
    if (!failed_) put_in_place();
  }
  if (!flush_and_close(file_)) note_failure(errno);
  file_ = nullptr;
  if (replacing_) {
    if (!failed_ && !temporary_.empty()) {
#ifdef _WIN32
      // A read-only file (replaced with --force) cannot be renamed over; the
      // new one is made read-only in its place.
      const Existing existing = existing_file(replaced_);
      if (existing.read_only) SetFileAttributesA(replaced_.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
      std::error_code error;
      std::filesystem::rename(temporary_, replaced_, error);
      if (error) {
        failed_ = true;
        first_failure_ = error.message();
      }
#ifdef _WIN32
      if (existing.read_only) {
        const DWORD attributes = GetFileAttributesA(replaced_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
          SetFileAttributesA(replaced_.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
        }
      }
#endif
    }
    if (failed_ && !temporary_.empty()) std::remove(temporary_.c_str());
    forget_temporary();
    replacing_ = false;
  }
  if (!failed_) return std::nullopt;
  return write_failure(name_, first_failure_);
}

bool OutputFile::remove_written() {
  if (file_ != nullptr || replacing_) return false;
#ifdef _WIN32
  std::error_code error;
  const auto status = std::filesystem::symlink_status(name_, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
#else
  struct stat status {};
  if (lstat(name_.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_dev) != written_id_[0] ||
      static_cast<std::uint64_t>(status.st_ino) != written_id_[1]) {
    return false;
  }
#endif
  return std::remove(name_.c_str()) == 0;
}

}  // namespace zv
