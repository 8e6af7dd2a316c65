// The Python module zvtools: the core's formats for Python scripts, with
// bytes in and out, keyword options and Python exceptions. Every result is
// the bytes the programs write for the same input; long work runs without
// the GIL, on a copy of any input that another thread could change.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bps.hpp"
#include "checksum.hpp"
#include "encoder.hpp"
#include "expand.hpp"
#include "format.hpp"
#include "insert.hpp"
#include "io.hpp"
#include "names.hpp"
#include "packed_file.hpp"
#include "rom.hpp"
#include "smallest_parse.hpp"
#include "survey.hpp"
#include "text_kind.hpp"
#include "text_script.hpp"
#include "threads.hpp"
#include "transpose.hpp"

namespace py = pybind11;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest cartridge; zvrom refuses larger images too.
constexpr std::size_t kLargestImage = std::size_t{64} << 20;
// The length identify() is shown and the least an image may have. The constructor refuses anything
// shorter, so the later read of the game byte at 0x3D lies inside native_.
constexpr std::size_t kHeaderEnd = 0x40;

// ---------------------------------------------------------------------------
// Failures, turned into the module's exceptions by the translator below.

struct Failure {
  // The types derived from this are aggregates, so their throws nest the braces: the inner pair
  // fills the message, what follows fills the type's own fields.
  std::string message;
};
// Translated ahead of Failure, its base, so that .partial reaches the caller.
struct DamagedInput : Failure {
  std::optional<Bytes> partial;  // what could be decoded before the end
};
// Holds a Python reference, so copying or destroying one needs the GIL. That is why the list is
// built after the unlocked part of insert().
struct FileTooLarge {
  py::object file;  // the caller's key: a name or an offset
  std::uint64_t header_offset;
  std::uint64_t size;
  // The excess is computed as size - room in unsigned arithmetic, so an entry belongs here only
  // when size is the larger of the two.
  std::uint64_t room;
  std::string packing;
};
// Must hold at least one file when thrown: the translator reads files[0] for the exception's own
// attributes. refuse_what_does_not_fit() throws it only with a filled list.
struct DoesNotFit : Failure {
  std::vector<FileTooLarge> files;
};
// Line and column are kept as numbers beside the message, which also spells them out, so that a
// script can use them without parsing text.
struct ScriptRefused : Failure {
  std::uint64_t line;
  std::uint64_t column;
};
// Becomes Python's own ValueError, not a class of this module, so "except zvtools.Error" does not
// catch it.
struct BadArgument : Failure {};

// Owned by the module for the life of the process (never released, so that no
// reference is dropped after the interpreter has ended).
py::handle error_type;
py::handle damaged_type;
py::handle does_not_fit_type;
py::handle script_error_type;

// Calls the exception class to make an instance, sets the attributes on it, then makes it the
// current Python error. PyErr_SetObject takes its own references, so the locals may go away on
// return. Needs the GIL.
void raise_with(py::handle type, const std::string& message, const py::dict& attributes) {
  py::object error = type(message);
  for (const auto& [key, value] : attributes) error.attr(key) = value;
  PyErr_SetObject(type.ptr(), error.ptr());
}

// Called by pybind11 with the exception that left a bound function. Rethrowing it lets the catch
// clauses pick by type. An exception that no clause takes, such as py::type_error, leaves this
// function again and pybind11 passes it to the next translator. The derived types must stand
// before Failure, whose clause would match them too and drop their attributes.
void translate_failures(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const DoesNotFit& e) {
    py::list files;
    for (const FileTooLarge& file : e.files) {
      py::dict f;
      f["file"] = file.file;
      f["header_offset"] = file.header_offset;
      f["size"] = file.size;
      f["room"] = file.room;
      // For a size of 0x130 and a room of 0x100 this gives 0x30.
      f["excess"] = file.size - file.room;
      f["packing"] = file.packing;
      files.append(f);
    }
    py::dict attributes;
    attributes["files"] = files;
    // The first file's values are repeated on the exception itself, so a caller inserting a single
    // file need not go through .files.
    for (const char* key : {"file", "header_offset", "size", "room", "excess"}) {
      attributes[key] = files[0][key];
    }
    raise_with(does_not_fit_type, e.message, attributes);
  } catch (const DamagedInput& e) {
    py::dict attributes;
    // Tests whether bytes were handed over, not whether there are some: an expansion cut off
    // before its first byte gives b"", while a refusal that decoded nothing by design gives None.
    // Both branches are made py::object because the conditional needs one common type.
    attributes["partial"] = e.partial ? py::object(py::bytes(reinterpret_cast<const char*>(e.partial->data()),
                                                             e.partial->size()))
                                      : py::object(py::none());
    raise_with(damaged_type, e.message, attributes);
  } catch (const ScriptRefused& e) {
    py::dict attributes;
    attributes["line"] = e.line;
    attributes["column"] = e.column;
    raise_with(script_error_type, e.message, attributes);
  } catch (const BadArgument& e) {
    PyErr_SetString(PyExc_ValueError, e.message.c_str());
  } catch (const Failure& e) {
    // Takes a plain Failure, since the clauses above have already taken the types derived from it.
    raise_with(error_type, e.message, py::dict());
  }
}

// ---------------------------------------------------------------------------
// Bytes in and out

// The bytes of any bytes-like object, held for work without the GIL: an
// immutable bytes object is read in place, anything else is copied first.
class Input {
 public:
  // Runs with the GIL held, as it touches Python objects. Once it is done, bytes() needs no Python
  // call and can be read while the GIL is released.
  explicit Input(const py::object& object) {
    if (PyBytes_Check(object.ptr())) {
      // The reference keeps the bytes object alive as long as this Input, even if the caller drops
      // its own reference while the work runs without the GIL.
      held_ = object;
      view_ = std::span(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(object.ptr())),
                        static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr())));
      return;
    }
    // A str has no buffer to offer and would fail below as well; testing it here gives a message
    // that says what was expected.
    if (PyUnicode_Check(object.ptr())) throw py::type_error("expected bytes, not str");
    // Any other contiguous buffer (bytearray, memoryview, array): copied.
    Py_buffer buffer;
    // PyBUF_SIMPLE asks for one contiguous run of bytes. An object that cannot give that, such as
    // a memoryview with a step, sets a Python error, which is passed on unchanged.
    if (PyObject_GetBuffer(object.ptr(), &buffer, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    const auto* start = static_cast<const std::uint8_t*>(buffer.buf);
    // Copied while the GIL is held, so no other Python thread can change a bytearray halfway.
    // After the release below the owner may resize or alter it without touching this copy.
    copy_.assign(start, start + buffer.len);
    PyBuffer_Release(&buffer);
    // Taken after copy_ is filled, because assign() may allocate new storage and leave an earlier
    // view dangling.
    view_ = copy_;
  }
  std::span<const std::uint8_t> bytes() const { return view_; }

 private:
  py::object held_;
  Bytes copy_;
  // Points into held_ or copy_. Moving an Input keeps it valid, since a moved vector hands over
  // its storage, and so a std::vector<Input> may grow. A copied Input would still point into the
  // storage of the one it was copied from.
  std::span<const std::uint8_t> view_;
};

// Makes a new Python object with its own copy of the bytes, so it must be called with the GIL
// held. The functions here call it after their unlocked block has ended.
py::bytes to_python(std::span<const std::uint8_t> bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Upper-case digits without leading zeros: 3024192 gives "0x2E2540". The longest result is "0x",
// 16 digits and the terminator, 19 characters, which fits the buffer.
std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// hardware_concurrency() may return 0 when the number is not known, hence the floor of 1. A given
// number below 1 is refused before the conversion to unsigned, which would turn -1 into a huge
// count.
unsigned thread_count(const std::optional<int>& threads) {
  if (!threads) return std::max(1u, std::thread::hardware_concurrency());
  if (*threads < 1) throw BadArgument{{"threads must be 1 or more, not " + std::to_string(*threads)}};
  return static_cast<unsigned>(*threads);
}

// ---------------------------------------------------------------------------
// expand and pack

struct Expanded {
  Bytes data;
  bool truncated = false;
};

// Uses no Python object, so it may run with or without the GIL. The inner block ends the sink's
// life before the vector it writes into is handed on. A truncated input is not an error here: the
// flag and the bytes decoded so far go to the caller, who decides.
Expanded expand_bytes(std::span<const std::uint8_t> packed) {
  Expanded result;
  zv::MemorySource in(packed);
  {
    zv::VectorSink out(result.data);
    result.truncated = zv::Expand(in, out).truncated;
  }
  return result;
}

// The flag is turned into an exception only after the unlocked block, so the translation to Python
// happens with the GIL held again.
py::bytes expand(const py::object& data) {
  const Input input(data);
  Expanded result;
  {
    py::gil_scoped_release unlocked;
    result = expand_bytes(input.bytes());
  }
  if (result.truncated) {
    // Braced initialisers are evaluated from left to right, so the message reads the size before
    // the move empties the vector. The order of the two must stay as it is.
    throw DamagedInput{{"the input is damaged: it ends before the end its header gives; the " +
                        std::to_string(result.data.size()) + " bytes decoded before the end are in .partial"},
                       std::move(result.data)};
  }
  return to_python(result.data);
}

// Shared choice between the two packers. It touches no Python object, as pack() calls it without
// the GIL.
Bytes pack_with(std::span<const std::uint8_t> data, bool smallest, unsigned threads) {
  if (smallest) return zv::pack_smallest(data, {.threads = threads});
  return zv::pack_bytes(data, zv::greedy_parser(threads));
}

py::bytes pack(const py::object& data, bool smallest, const std::optional<int>& threads) {
  const Input input(data);
  // Checked before the packing starts, so a bad number raises at once and not after long work.
  const unsigned count = thread_count(threads);
  Bytes packed;
  {
    py::gil_scoped_release unlocked;
    packed = pack_with(input.bytes(), smallest, count);
  }
  return to_python(packed);
}

// ---------------------------------------------------------------------------
// Images

std::string_view order_name(zv::rom::ByteOrder order) {
  switch (order) {
    case zv::rom::ByteOrder::kNative: return "z64";
    case zv::rom::ByteOrder::kSwapped16: return "v64";
    case zv::rom::ByteOrder::kSwapped32: return "n64";
  }
  return "z64";
}

// The inverse of order_name(): the names must match exactly, in lower case. Other spellings raise
// ValueError.
zv::rom::ByteOrder parse_order(const std::string& name) {
  if (name == "z64") return zv::rom::ByteOrder::kNative;
  if (name == "v64") return zv::rom::ByteOrder::kSwapped16;
  if (name == "n64") return zv::rom::ByteOrder::kSwapped32;
  throw BadArgument{{"a byte order is z64, v64 or n64, not " + name}};
}

// Compares with both names a chip goes by, so either one gives the same chip. kUnknown is not
// among the candidates, and a caller that gets a result may count on a known chip.
zv::BootChip parse_chip(const std::string& name) {
  for (const zv::BootChip chip :
       {zv::BootChip::k6101, zv::BootChip::k6102, zv::BootChip::k6103, zv::BootChip::k6105, zv::BootChip::k6106}) {
    if (name == zv::boot_chip_name(chip) || name == zv::boot_chip_twin(chip)) return chip;
  }
  throw BadArgument{{"a boot chip is 6101, 6102, 6103, 6105 or 6106 (or 7101, 7103, 7105, 7106), not " + name}};
}

// "2e2540 ZV.bin" (packed), "2e2540 ZV expanded.bin" (expanded) and zvpack's
// "2e2540 ZV expanded compress.bin" (packed), ZVV2 likewise, in any folder:
// the names zvrom insert places by their search start.
struct NamedFile {
  // The hexadecimal number at the front of the name.
  std::uint64_t search_start = 0;
  bool packed = false;
  // Views a string literal of the table below, not the file name parsed, so it stays valid after
  // that string is gone.
  std::string_view suffix;
};

// "out/2e2540 ZV expanded.bin" loses its folder, the first blank is found at index 6, "2e2540" is
// read as 0x2E2540, and the rest, " ZV expanded.bin", is looked up in the table: expanded data,
// suffix " ZV.bin". A name that fails at one of these steps gives nullopt, and locate() words the
// refusal.
std::optional<NamedFile> parse_extracted_name(const std::string& file) {
  // Either slash ends a folder, whatever the system, so a Windows path is understood elsewhere
  // too.
  const std::size_t slash = file.find_last_of("/\\");
  const std::string_view name = std::string_view(file).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t blank = name.find(' ');
  // A blank at index 0 would leave no digits to read.
  if (blank == std::string_view::npos || blank == 0) return std::nullopt;
  std::uint64_t offset = 0;
  // from_chars stops at the first character that is no digit, so the end must be compared with the
  // blank: "2e25xy ZV.bin" stops at the x and is refused. So is "0x2e2540 ZV.bin", as a prefix is
  // not accepted. A number over 64 bits sets the error.
  const auto [end, error] = std::from_chars(name.data(), name.data() + blank, offset, 16);
  if (error != std::errc() || end != name.data() + blank) return std::nullopt;
  struct Form {
    std::string_view tail;
    std::string_view suffix;
    bool packed;
  };
  // The tail is compared as a whole, so the order of the rows does not matter. The second column
  // is the game's suffix for packed files, also for expanded forms, because locate() compares it
  // with the profile's suffix.
  static constexpr Form kForms[] = {
      {" ZV.bin", " ZV.bin", true},           {" ZV expanded.bin", " ZV.bin", false},
      {" ZV expanded compress.bin", " ZV.bin", true}, {" ZVV2.bin", " ZVV2.bin", true},
      {" ZVV2 expanded.bin", " ZVV2.bin", false},     {" ZVV2 expanded compress.bin", " ZVV2.bin", true},
  };
  for (const Form& form : kForms) {
    // Starts at the blank, which is why the tails in the table begin with one.
    if (name.substr(blank) == form.tail) return NamedFile{offset, form.packed, form.suffix};
  }
  return std::nullopt;
}

struct Checksums {
  std::uint32_t boot_crc = 0;
  zv::BootChip chip = zv::BootChip::kUnknown;
  zv::HeaderChecksums stored;
  // Empty when no checksums could be computed for the chip. report() reads it without a test
  // whenever chip is not kUnknown, so a known chip must come with a value.
  std::optional<zv::HeaderChecksums> computed;
};

// The bytes must already be in native order. The stored pair is read and the computed pair is
// calculated; nothing is written, so the caller decides whether to store the result.
Checksums check_checksums(std::span<const std::uint8_t> native, zv::BootChip chip) {
  Checksums sums;
  sums.boot_crc = zv::boot_code_crc(native);
  sums.chip = chip;
  sums.stored = zv::stored_checksums(native);
  sums.computed = zv::compute_checksums(native, chip);
  return sums;
}

// One file of an insert: where it goes, its data, and the packing chosen.
struct Insertion {
  std::string label;  // the key as the caller gave it, for messages
  py::object key;
  // Points into the survey made in insert(), so that survey must outlive the insertions and its
  // list must not change. Set by locate(), and not null once locate() has returned.
  const zv::rom::SurveyedFile* file = nullptr;
  Bytes data;                  // the expanded data
  // Set only for a packed file. The data field then holds its expansion, so both forms are at hand
  // for the comparison with the image and for the fitting.
  std::optional<Bytes> given;  // the packed file as given
  bool unchanged = false;      // the image holds it already: its bytes are kept
  zv::rom::Fitting fitting;
  // The value place_packed_file() returned. It stays 0 for a file kept unchanged, for which
  // report() gives the image's own packed_size instead.
  std::uint32_t header_size = 0;

  // An unchanged file is not packed again and its fitting is left empty, so its size must come
  // from the image's header.
  std::uint64_t new_size() const { return unchanged ? file->entry.header.packed_size : fitting.packed.size(); }
};

std::string_view packing_name(zv::rom::Packing packing) {
  switch (packing) {
    case zv::rom::Packing::kGiven: return "as given";
    case zv::rom::Packing::kExact: return "exact";
    case zv::rom::Packing::kSmallest: return "smallest";
  }
  return "";
}

// The failed check in words, naming the file inserted where the walk went astray.
std::string mismatch_message(const zv::rom::VerifyFailure& failure, const std::vector<Insertion>& insertions,
                             std::span<const std::uint8_t> changed, const zv::rom::Profile& profile) {
  // Leaves out unchanged files: their bytes were not replaced, so they are not named as the
  // insertion that led the walk astray.
  const auto inserted_name = [&insertions](std::uint64_t header) -> std::optional<std::string> {
    for (const Insertion& insertion : insertions) {
      if (!insertion.unchanged && insertion.file->entry.header_offset == header) return insertion.label;
    }
    return std::nullopt;
  };
  return zv::rom::mismatch_reason(failure, changed, profile, inserted_name, "pack(data, smallest=True)");
}

// A packed file given whole: its packed_size its length, its stream complete.
void take_packed(Insertion& insertion, std::span<const std::uint8_t> packed) {
  // Must come first: the header read below takes its 12 bytes from the start without knowing the
  // length.
  if (packed.size() < zv::kHeaderSize) {
    throw DamagedInput{{insertion.label + " is not a packed file: it is shorter than the 12-byte header"}, {}};
  }
  const zv::PackedHeader header = zv::PackedHeader::read(packed.data());
  // packed_size counts the header too, so it must equal the whole length: a file of 0x100 bytes
  // whose header says 0x104 has lost its last word and is refused. The length must also be a whole
  // number of 32-bit words.
  if (header.packed_size != packed.size() || packed.size() % 4 != 0) {
    throw DamagedInput{{insertion.label + " is not a whole packed file: its packed_size says " +
                        hex(header.packed_size) + " bytes, it holds " + hex(packed.size())},
                       {}};
  }
  // A right length does not prove the stream complete, so the file is expanded once. The result is
  // not wasted: it becomes the data the insertion is compared and verified with.
  Expanded expanded = expand_bytes(packed);
  if (expanded.truncated) {
    throw DamagedInput{{insertion.label + " is damaged: it ends before the end its header gives"}, {}};
  }
  insertion.data = std::move(expanded.data);
  insertion.given = Bytes(packed.begin(), packed.end());
}

class Image {
 public:
  // Takes its own copy of the bytes, turned to native order, so the image does not depend on the
  // caller's object afterwards. The steps depend on each other: the order must be known before the
  // conversion, and the conversion done before the boot chip is detected.
  explicit Image(const py::object& data) {
    const Input input(data);
    const std::span<const std::uint8_t> bytes = input.bytes();
    // Exactly 0x4000000 bytes, 64 MiB, still passes.
    if (bytes.size() > kLargestImage) {
      throw DamagedInput{{"the image is larger than a cartridge image can be (" + hex(kLargestImage) + " bytes)"}, {}};
    }
    // The length is cut to what is there, because first() must not be asked for more than the span
    // holds.
    const zv::rom::Identity identity = zv::rom::identify(bytes.first(std::min(bytes.size(), kHeaderEnd)));
    // The length is tested apart from the order: a few bytes with a good first byte could still
    // name an order, yet hold no whole header.
    if (!identity.order || bytes.size() < kHeaderEnd) {
      throw DamagedInput{{"this is not a cartridge image: its first byte is not 0x80, 0x37 or 0x40, or it is "
                          "shorter than the 64-byte header"},
                         {}};
    }
    order_ = *identity.order;
    game_ = identity.game;
    native_.assign(bytes.begin(), bytes.end());
    zv::rom::to_native(order_, native_);
    chip_ = zv::detect_boot_chip(native_);
  }

  std::string byte_order() const { return std::string(order_name(order_)); }

  // None for another game is no failure here. Only files() and insert() need a known game, and
  // they ask profile(), which throws.
  std::optional<std::string> game() const {
    if (!game_) return std::nullopt;
    return std::string(zv::rom::profile_of(*game_).name);
  }

  std::optional<std::string> boot_chip() const {
    if (chip_ == zv::BootChip::kUnknown) return std::nullopt;
    return std::string(zv::boot_chip_name(chip_));
  }

  std::uint32_t boot_code_crc() const { return zv::boot_code_crc(native_); }

  // The two words share one computed pair, so with an unknown chip both have None for computed and
  // good. None keeps "cannot tell" apart from False, which means a wrong checksum.
  py::dict checksums() const {
    const Checksums sums = check_checksums(native_, chip_);
    py::dict result;
    const auto word = [](std::uint32_t stored, std::optional<std::uint32_t> computed) {
      py::dict w;
      w["stored"] = stored;
      w["computed"] = computed ? py::object(py::int_(*computed)) : py::object(py::none());
      w["good"] = computed ? py::object(py::bool_(*computed == stored)) : py::object(py::none());
      return w;
    };
    result["crc1"] = word(sums.stored.crc1, sums.computed ? std::optional(sums.computed->crc1) : std::nullopt);
    result["crc2"] = word(sums.stored.crc2, sums.computed ? std::optional(sums.computed->crc2) : std::nullopt);
    return result;
  }

  // stored_as() receives a copy of native_, so the image keeps its bytes whatever order is asked
  // for.
  py::bytes to_bytes(const std::optional<std::string>& order) const {
    return stored_as(native_, order ? parse_order(*order) : order_);
  }

  // Works on a copy and leaves the image as it was. A chip given here wins even over a detected
  // one, unlike in insert(), where choose_chip() refuses a contradiction.
  py::bytes fix_checksums(const std::optional<std::string>& chip_name) const {
    const zv::BootChip chip = chip_name ? parse_chip(*chip_name) : chip_;
    if (chip == zv::BootChip::kUnknown) {
      throw Failure{"the boot chip is unknown (boot code CRC-32 " + hex(boot_code_crc()) +
                    "): give it as fix_checksums(chip=\"6102\")"};
    }
    Bytes fixed = native_;
    // The result may be dereferenced because the unknown chip was refused above. It is computed
    // before the call stores anything into the copy.
    zv::store_checksums(fixed, *zv::compute_checksums(fixed, chip));
    return stored_as(std::move(fixed), order_);
  }

  // One dict per packed file, with the fields of zvrom list --json.
  py::list files() const {
    const zv::rom::Profile& profile = this->profile();
    zv::rom::MemoryImage source(native_);
    zv::rom::Survey survey;
    std::vector<zv::TextKind> kinds;
    {
      // The walk and the expansions need no Python object, and native_ does not change after the
      // constructor, so other Python threads may run meanwhile. The dicts are built after this
      // block, where the GIL is held again.
      py::gil_scoped_release unlocked;
      survey = zv::rom::survey_region(source, profile);
      kinds.reserve(survey.files.size());
      for (const zv::rom::SurveyedFile& file : survey.files) {
        zv::rom::StoredFile stored(source, file.entry);
        // The sink receives the expanded bytes and gives a verdict on their kind, so the files
        // need not be kept in memory. The kinds are pushed in survey order, and the loop below
        // pairs them with the files by index.
        zv::TextKindSink sink(file.entry.header.expanded_size);
        zv::Expand(stored, sink);
        kinds.push_back(sink.finish());
      }
    }
    py::list list;
    for (std::size_t i = 0; i < survey.files.size(); ++i) {
      const zv::rom::SurveyedFile& file = survey.files[i];
      // Built from the search start, not the header offset: that is the number
      // parse_extracted_name() reads back when the file is inserted.
      const std::string raw = zv::raw_copy_name(file.entry.search_start, profile.suffix);
      py::dict f;
      f["search_start"] = file.entry.search_start;
      f["header_offset"] = file.entry.header_offset;
      f["packed_size"] = file.entry.header.packed_size;
      f["tail_size"] = file.entry.header.tail_size;
      f["expanded_size"] = file.entry.header.expanded_size;
      f["room"] = file.room;
      f["ends_at_skip"] = file.ends_at_skip;
      f["runs_past_end"] = file.entry.runs_past_end;
      f["raw_name"] = raw;
      f["expanded_name"] = zv::expanded_name(raw);
      f["kind"] = std::string(zv::text_kind_name(kinds[i]));
      list.append(f);
    }
    return list;
  }

  // Runs in three stages. With the GIL held, keys are located and data is read. Without it, the
  // files are fitted, placed in a copy and the copy is verified. With it again, failures are
  // thrown or the report is built. The middle stage leaves its outcome in the variables declared
  // before it, because messages and reports touch Python objects. The image itself stays
  // unchanged.
  py::tuple insert(const py::object& mapping, const std::optional<std::string>& to,
                   const std::optional<int>& threads, const std::optional<std::string>& chip_name) const {
    const py::dict files(mapping);
    const zv::rom::ByteOrder order = to ? parse_order(*to) : order_;
    const unsigned count = thread_count(threads);
    // Decided before the walk and the packing, so a contradicting chip is refused without long
    // work.
    const zv::ChipChoice chip = choose_chip(chip_name);
    if (files.empty()) throw BadArgument{{"insert needs at least one file"}};
    const zv::rom::Profile& profile = this->profile();
    zv::rom::MemoryImage source(native_);
    // The insertions keep pointers into this survey, so it must stay alive and unmodified to the
    // end of the function.
    const zv::rom::Survey survey = zv::rom::survey_region(source, profile);

    std::vector<Insertion> insertions;
    std::vector<Input> inputs;
    std::vector<bool> packed;
    for (const auto& [key, value] : files) {
      // The reference holds for this round only: the next emplace_back may move the elements.
      Insertion& insertion = insertions.emplace_back();
      // Takes a reference of its own, so the key stays alive for messages and the report even if
      // the caller's dict changes while the GIL is released.
      insertion.key = py::reinterpret_borrow<py::object>(key);
      packed.push_back(locate(insertion, profile, survey));
      inputs.emplace_back(py::reinterpret_borrow<py::object>(value));
      // Compares the files found, not the keys, as different keys can lead to one file: a name and
      // a number, or the search start and the header offset of the same file. Two insertions into
      // one place would overwrite each other.
      for (std::size_t j = 0; j + 1 < insertions.size(); ++j) {
        if (insertions[j].file == insertion.file) {
          throw BadArgument{{insertions[j].label + " and " + insertion.label + " both go to the packed file at " +
                             hex(insertion.file->entry.header_offset)}};
        }
      }
    }
    // A second loop, so that a key that leads nowhere is refused before any packed file is
    // expanded. The three lists run in step by index.
    for (std::size_t i = 0; i < insertions.size(); ++i) {
      if (packed[i]) {
        take_packed(insertions[i], inputs[i].bytes());
      } else {
        insertions[i].data.assign(inputs[i].bytes().begin(), inputs[i].bytes().end());
      }
    }

    Bytes changed;
    Checksums sums;
    bool fixed = false;
    std::optional<zv::rom::VerifyFailure> mismatch;
    std::vector<zv::rom::MovedSearchStart> moved;
    {
      py::gil_scoped_release unlocked;
      fit_all(insertions, native_, count);
      bool all_fit = true;
      // An unchanged file was not fitted, so its fitting says nothing and must not be asked.
      for (const Insertion& insertion : insertions) all_fit = all_fit && (insertion.unchanged || insertion.fitting.fits);
      // One file that does not fit stops the whole insert: nothing is placed, changed stays empty,
      // and refuse_what_does_not_fit() throws below.
      if (all_fit) {
        changed = native_;
        std::vector<zv::rom::InsertedFile> inserted;
        for (Insertion& insertion : insertions) {
          // Neither placed nor listed among the inserted files, so its stored bytes stay as they
          // are.
          if (insertion.unchanged) continue;
          insertion.header_size = zv::rom::place_packed_file(changed, *insertion.file, insertion.fitting.packed);
          inserted.push_back({insertion.file->entry.header_offset, insertion.data});
        }
        // Must follow the last placement, since the checksums are taken over the changed bytes.
        sums = check_checksums(changed, chip.chip);
        // False when the chip is unknown or the stored pair already agrees; the header then keeps
        // its words. After a fix, sums.stored still holds the old pair, so report() gives the
        // computed one.
        fixed = sums.computed && *sums.computed != sums.stored;
        if (fixed) zv::store_checksums(changed, *sums.computed);
        // Done after the checksums are stored, so what is verified is the very image that will be
        // returned. native_ is still the old image to compare with.
        mismatch = zv::rom::verify_insert(native_, changed, profile, survey, inserted);
        if (!mismatch) {
          // The new image is walked again, because the names depend on search starts and a changed
          // file can move the start of another. This is worth doing only for an image that passed
          // the check.
          zv::rom::MemoryImage result(changed);
          moved = zv::rom::moved_search_starts(survey, zv::rom::survey_region(result, profile));
        }
      }
    }
    // Comes before the mismatch test and outside the unlocked block: the exception holds the
    // callers' keys, and copying those needs the GIL.
    refuse_what_does_not_fit(insertions);
    if (mismatch) throw Failure{"the new image was not made: " + mismatch_message(*mismatch, insertions, changed, profile)};
    py::dict result = report(insertions, sums, chip.given, fixed);
    result["renamed"] = renamed(moved, profile);
    // The image is moved out last; the mismatch message above still needed it. It leaves in the
    // order asked for by to, or else in the order it came in.
    return py::make_tuple(stored_as(std::move(changed), order), result);
  }

 private:
  // The one gate for work that needs a known game. The game byte can be read for the message
  // because the constructor demands 0x40 bytes.
  const zv::rom::Profile& profile() const {
    if (!game_) {
      throw Failure{"this image is neither Zorvan nor Zorvan V2 (its game byte at 0x3D is " +
                    hex(native_[zv::rom::kGameByteOffset]) + ")"};
    }
    return zv::rom::profile_of(*game_);
  }

  // The chip of the new image's checksums: the boot code's, or chip= for a
  // boot code no chip has; chip= naming another than the boot code's is refused.
  zv::ChipChoice choose_chip(const std::optional<std::string>& chip_name) const {
    const zv::ChipChoice choice =
        zv::choose_chip(chip_, chip_name ? std::optional(parse_chip(*chip_name)) : std::nullopt);
    // The message reads *chip_name, so it counts on a contradiction arising only when a chip was
    // given.
    if (choice.contradicts) {
      throw BadArgument{{"chip=\"" + *chip_name + "\" does not hold for this image: its boot code is that of the " +
                         std::string(zv::boot_chip_name(chip_)) + " (leave chip out)"}};
    }
    return choice;
  }

  // Every file whose search start moved, with its names before and after.
  static py::list renamed(const std::vector<zv::rom::MovedSearchStart>& moved, const zv::rom::Profile& profile) {
    py::list list;
    for (const zv::rom::MovedSearchStart& file : moved) {
      py::dict entry;
      entry["header_offset"] = file.header_offset;
      entry["old_name"] = zv::raw_copy_name(file.old_start, profile.suffix);
      entry["new_name"] = zv::raw_copy_name(file.new_start, profile.suffix);
      list.append(entry);
    }
    return list;
  }

  // Takes the image by value and converts it in place: a const method passes native_ and gets a
  // copy, while a caller done with its bytes moves them in and saves one.
  static py::bytes stored_as(Bytes native, zv::rom::ByteOrder order) {
    zv::rom::from_native(order, native);
    return to_python(native);
  }

  // Where an insert's key goes; true when its data is a packed file.
  bool locate(Insertion& insertion, const zv::rom::Profile& profile, const zv::rom::Survey& survey) const {
    std::uint64_t offset = 0;
    bool by_name = false;
    bool packed = false;
    if (py::isinstance<py::int_>(insertion.key)) {
      // A number carries no hint of the form of its data, so packed stays false and the data is
      // taken as expanded.
      offset = insertion.key.cast<std::uint64_t>();
      insertion.label = hex(offset);
    } else if (py::isinstance<py::str>(insertion.key)) {
      insertion.label = insertion.key.cast<std::string>();
      const std::optional<NamedFile> named = parse_extracted_name(insertion.label);
      if (!named) {
        throw BadArgument{{"cannot tell where " + insertion.label +
                           " goes: name it as zvextract names its files (\"2e2540 ZV.bin\", \"2e2540 ZV "
                           "expanded.bin\") or give its offset as a number"}};
      }
      // Tested before the lookup, because the same offset could lead to an unrelated file in the
      // other game's image.
      if (named->suffix != profile.suffix) {
        throw BadArgument{{insertion.label + " is named for the other game: this image is " +
                           std::string(profile.name) + ", whose files end in \"" + std::string(profile.suffix) +
                           "\""}};
      }
      offset = named->search_start;
      by_name = true;
      packed = named->packed;
    } else {
      throw py::type_error("insert takes names (str) or offsets (int) as keys");
    }
    // by_name tells the lookup which rule applies, since a name and a bare number are matched in
    // different ways.
    const zv::rom::SurveyedFile* file = zv::rom::locate_file(survey, profile, offset, by_name);
    if (file == nullptr) {
      throw BadArgument{{by_name ? insertion.label + ": no packed file of the image has its search start at " +
                                       hex(offset) + ", nor its header after the file before it"
                                 : "no packed file of the image has its search start or header at " + hex(offset)}};
    }
    // Refused before file is set: the end of such a file lies outside the image, so its place
    // cannot be filled.
    if (file->entry.runs_past_end) {
      throw DamagedInput{{"the packed file at " + hex(file->entry.header_offset) +
                          " runs past the image's end; nothing can be put in its place"},
                         {}};
    }
    insertion.file = file;
    return packed;
  }

  // The comparisons with what the image holds and the packings of what
  // differs, side by side; threads left over go to each file's packing.
  static void fit_all(std::vector<Insertion>& insertions, std::span<const std::uint8_t> image, unsigned threads) {
    // Two levels share the threads: run_parallel() spreads the files, and each packing gets this
    // many for itself.
    const unsigned per_file = zv::threads_per_file(insertions.size(), threads);
    const zv::rom::Packer exact = [per_file](std::span<const std::uint8_t> data) {
      return zv::pack_bytes(data, zv::greedy_parser(per_file));
    };
    const zv::rom::Packer smallest = [per_file](std::span<const std::uint8_t> data) {
      return zv::pack_smallest(data, {.threads = per_file});
    };
    // The calls may run at the same time and without the GIL. That works because call i writes
    // only insertions[i], the vector does not grow meanwhile, and the Python key in it is left
    // alone.
    zv::run_parallel(insertions.size(), threads, [&](std::size_t i) {
      Insertion& insertion = insertions[i];
      insertion.unchanged = zv::rom::holds_already(image, *insertion.file, insertion.data,
                                                   insertion.given ? &*insertion.given : nullptr);
      // Leaves fitting at its defaults, so every later reader has to test unchanged first.
      if (insertion.unchanged) return;
      // The packed file as given is offered along with the data, or null when there is none, and
      // the two packers serve as further choices.
      insertion.fitting = zv::rom::fit_into_room(insertion.data, insertion.given ? &*insertion.given : nullptr,
                                                 insertion.file->room, exact, smallest);
    });
  }

  // Goes through the whole list before throwing, so the caller learns of every file that is too
  // large in one go. Returns quietly when there is none.
  static void refuse_what_does_not_fit(const std::vector<Insertion>& insertions) {
    DoesNotFit failure;
    for (const Insertion& insertion : insertions) {
      if (insertion.unchanged || insertion.fitting.fits) continue;
      const std::uint64_t size = insertion.fitting.packed.size();
      const std::uint64_t room = insertion.file->room;
      // The key is copied as a Python object, so .files gives back the name or number exactly as
      // the caller wrote it.
      failure.files.push_back({insertion.key, insertion.file->entry.header_offset, size, room,
                               std::string(packing_name(insertion.fitting.packing))});
      if (!failure.message.empty()) failure.message += "; ";
      failure.message += insertion.label + " does not fit at " + hex(insertion.file->entry.header_offset) +
                         ": packed it takes " + hex(size) + " bytes (" +
                         std::string(packing_name(insertion.fitting.packing)) +
                         ", the smallest packing tried too), its room is " + hex(room) + " bytes, " +
                         hex(size - room) + " bytes too many";
    }
    if (!failure.files.empty()) throw failure;
  }

  // One row per insertion, in the order of the caller's mapping, unchanged files included. Called
  // only after the checks have passed, so each changed file has been placed and has its
  // header_size.
  static py::dict report(const std::vector<Insertion>& insertions, const Checksums& sums, bool chip_given,
                         bool fixed) {
    py::list rows;
    for (const Insertion& insertion : insertions) {
      const zv::rom::SurveyedFile& file = *insertion.file;
      py::dict row;
      row["file"] = insertion.key;
      row["header_offset"] = file.entry.header_offset;
      row["old"] = file.entry.header.packed_size;
      row["new"] = insertion.new_size();
      row["room"] = file.room;
      row["packing"] = insertion.unchanged ? "unchanged" : std::string(packing_name(insertion.fitting.packing));
      // Reported apart from "new", which is the length of the packed bytes: this is the value
      // placing the file returned for its header.
      row["packed_size"] = insertion.unchanged ? file.entry.header.packed_size : insertion.header_size;
      row["ends_at_skip"] = file.ends_at_skip;
      rows.append(row);
    }
    py::dict checksums;
    const bool known = sums.chip != zv::BootChip::kUnknown;
    checksums["boot_chip"] = known ? py::object(py::str(std::string(zv::boot_chip_name(sums.chip)))) : py::none();
    checksums["chip_given"] = chip_given;
    checksums["boot_code_crc"] = sums.boot_crc;
    // With a known chip the computed word is what the new image holds, whether it was just stored
    // or agreed already. With an unknown one the header was left alone, so the stored word is the
    // true one.
    checksums["crc1"] = known ? py::object(py::int_(sums.computed->crc1)) : py::object(py::int_(sums.stored.crc1));
    checksums["crc2"] = known ? py::object(py::int_(sums.computed->crc2)) : py::object(py::int_(sums.stored.crc2));
    checksums["fixed"] = fixed;
    py::dict result;
    result["files"] = rows;
    result["checksums"] = checksums;
    return result;
  }

  // In native order from the end of the constructor on, whatever the input's order was. No method
  // changes it afterwards, which lets the methods read it without the GIL.
  Bytes native_;
  // The order the bytes came in, used for output when no other is asked for.
  zv::rom::ByteOrder order_ = zv::rom::ByteOrder::kNative;
  std::optional<zv::rom::Game> game_;
  zv::BootChip chip_ = zv::BootChip::kUnknown;
};

// ---------------------------------------------------------------------------
// bps, script, text

py::bytes bps_create(const py::object& source, const py::object& target) {
  const Input from(source);
  const Input to(target);
  Bytes patch;
  {
    py::gil_scoped_release unlocked;
    // Reads only the two views and writes a local vector, so both Inputs must stay alive until
    // this block ends.
    patch = zv::create_patch(from.bytes(), to.bytes());
  }
  return to_python(patch);
}

py::bytes bps_apply(const py::object& source, const py::object& patch) {
  const Input from(source);
  const Input with(patch);
  zv::PatchResult result;
  {
    py::gil_scoped_release unlocked;
    result = zv::apply_patch(from.bytes(), with.bytes());
  }
  // A failure comes back as a result, not as an exception, and is raised here under the GIL. No
  // partial target is handed out, so .partial is None.
  if (!result.ok()) throw DamagedInput{{"the patch cannot be applied: " + result.message}, {}};
  return to_python(result.target);
}

py::str script_dump(const py::object& data, bool jump) {
  const Input input(data);
  std::string script;
  {
    py::gil_scoped_release unlocked;
    script = zv::dump_script(input.bytes(), jump);
  }
  // The conversion decodes the text as UTF-8, and it makes a Python object, so it waits until the
  // GIL is back.
  return py::str(script);
}

py::bytes script_build(const py::object& text) {
  std::string script;
  if (py::isinstance<py::str>(text)) {
    // Gives the string's UTF-8 bytes, so a str and the same text as UTF-8 bytes build the same
    // result.
    script = text.cast<std::string>();
  } else {
    const Input input(text);
    script.assign(input.bytes().begin(), input.bytes().end());
  }
  zv::BuiltScript built;
  {
    py::gil_scoped_release unlocked;
    built = zv::build_script(script);
  }
  if (built.error) {
    throw ScriptRefused{{std::to_string(built.error->line) + ":" + std::to_string(built.error->column) + ": " +
                         built.error->message},
                        built.error->line,
                        built.error->column};
  }
  return to_python(built.bytes);
}

void append(Bytes& page, std::string_view text) { page.insert(page.end(), text.begin(), text.end()); }

// zvtext's page of one game text file, as written into "NAME new.htm".
py::bytes text_page(const py::object& data, bool color, bool tags, bool jump, const std::optional<std::string>& name) {
  const Input input(data);
  // The colour bit is inverted: it is set when colour is off. With the defaults, colour on and the
  // rest off, the options are therefore 0.
  const int options = (color ? 0 : zv::kColourOffBit) | (tags ? zv::kMessagesBit : 0) | (jump ? zv::kJumpBit : 0);
  Bytes page;
  {
    py::gil_scoped_release unlocked;
    append(page, "<HTML lang=ja><HEAD><TITLE>");
    // Without a name the title element stays in the page, but empty.
    if (name) append(page, zv::page_name(*name, options));
    append(page, "</TITLE>\n<META http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">\n</HEAD>");
    std::span<const std::uint8_t> text = input.bytes();
    if (jump) {
      // The big-endian word in bytes 8 to 11 says where the text starts; a
      // shorter text has none and starts at its first byte.
      if (text.size() >= 12) {
        std::uint32_t start = 0;
        for (std::size_t i = 8; i < 12; ++i) start = (start << 8) | text[i];
        // Clamped because subspan() must not start past the end. Bytes 00 00 00 20 start the text
        // at byte 32; in a text of 20 bytes that becomes 20, and the page body is made from an
        // empty text.
        text = text.subspan(std::min<std::size_t>(start, text.size()));
      }
      append(page, "<body bgcolor=333388 text=FFFFFF>");
    } else {
      append(page, "<body bgcolor=FFFFFF text=000000>");
    }
    {
      // The sink writes into the same vector as append(). Its block ends before the closing tags
      // are added, so the two do not write in turns and the tags come last.
      zv::MemorySource in(text);
      zv::VectorSink out(page);
      zv::transpose(in, out, options);
    }
    append(page, "</body></html>");
  }
  return to_python(page);
}

}  // namespace

// Runs once when Python imports the module. The exception types come first, because the translator
// reads them through the handles above.
PYBIND11_MODULE(_native, m) {
  m.doc() = "The packed files, images, patches and texts of Zorvan and Zorvan V2.";
  m.attr("__version__") = ZV_VERSION;  // the toolkit's, as the programs' --version gives it

  // Must be made before the three below, which name it as their base; "except zvtools.Error"
  // therefore catches them as well.
  error_type = py::handle(
      PyErr_NewExceptionWithDoc("zvtools.Error", "A failure of zvtools: the message says what and where.",
                                PyExc_Exception, nullptr));
  damaged_type = py::handle(PyErr_NewExceptionWithDoc(
      "zvtools.DamagedInputError",
      "The input is damaged or not what was asked for. .partial holds what could be decoded, or None.",
      error_type.ptr(), nullptr));
  does_not_fit_type = py::handle(PyErr_NewExceptionWithDoc(
      "zvtools.DoesNotFitError",
      "A file does not fit its room. .files lists every such file (file, header_offset, size, room, excess, "
      "packing); .file, .header_offset, .size, .room and .excess are the first one's.",
      error_type.ptr(), nullptr));
  script_error_type = py::handle(PyErr_NewExceptionWithDoc(
      "zvtools.ScriptError", "The script cannot be built; .line and .column (from 1) say where.",
      error_type.ptr(), nullptr));
  // Setting an attribute takes a further reference, so the handles keep theirs even if a script
  // deletes the name from the module.
  m.attr("Error") = error_type;
  m.attr("DamagedInputError") = damaged_type;
  m.attr("DoesNotFitError") = does_not_fit_type;
  m.attr("ScriptError") = script_error_type;
  py::register_exception_translator(translate_failures);

  m.def("expand", &expand, py::arg("data"),
        "The expanded bytes of a packed file, as zvunpack writes them. A file that ends before its header "
        "says raises DamagedInputError, whose .partial holds the bytes decoded before the end.");
  // Options after the keyword-only mark must be named: pack(data, True) is a TypeError, so a bare
  // flag cannot be mistaken for something else.
  m.def("pack", &pack, py::arg("data"), py::kw_only(), py::arg("smallest") = false,
        py::arg("threads") = py::none(),
        "The packed file of data: zvpack's bytes, or with smallest=True the smallest packed file the format "
        "allows. threads (default: the processors) never changes the bytes.");

  // The class offers no way to change an image: its properties are read-only, and fix_checksums
  // and insert return new bytes. A caller who wants to go on with the result makes a new Image
  // from it.
  py::class_<Image>(m, "Image",
                    "A cartridge image of Zorvan or Zorvan V2 in any byte order (z64, v64, n64), held in memory.")
      .def(py::init<const py::object&>(), py::arg("data"))
      .def_property_readonly("byte_order", &Image::byte_order, "\"z64\", \"v64\" or \"n64\", as stored.")
      .def_property_readonly("game", &Image::game, "\"Zorvan\", \"Zorvan V2\", or None for another game.")
      .def_property_readonly("boot_chip", &Image::boot_chip, "\"6101\" ... \"6106\", or None when unknown.")
      .def_property_readonly("boot_code_crc", &Image::boot_code_crc, "The CRC-32 of bytes 0x40..0xFFF.")
      .def_property_readonly("checksums", &Image::checksums,
                             "{\"crc1\": {\"stored\", \"computed\", \"good\"}, \"crc2\": ...}, as zvrom info --json "
                             "gives them; computed and good are None for an unknown boot chip.")
      .def_property_readonly("files", &Image::files,
                             "The packed files of the region in walk order, one dict each with the fields of "
                             "zvrom list --json.")
      .def("to_bytes", &Image::to_bytes, py::kw_only(), py::arg("order") = py::none(),
           "The image in its own byte order, or in order (\"z64\", \"v64\", \"n64\").")
      .def("__bytes__", [](const Image& image) { return image.to_bytes(std::nullopt); })
      .def("fix_checksums", &Image::fix_checksums, py::arg("chip") = py::none(),
           "The image with the computed checksums, as zvrom crc --fix writes it; chip (\"6102\", ...) "
           "overrides the detected boot chip. An unknown chip without chip= raises Error.")
      .def("insert", &Image::insert, py::arg("files"), py::kw_only(), py::arg("to") = py::none(),
           py::arg("threads") = py::none(), py::arg("chip") = py::none(),
           "Puts files back, as zvrom insert does: {name_or_offset: data}. A name as zvextract gives it "
           "(\"2e2540 ZV.bin\" packed, \"2e2540 ZV expanded.bin\" expanded) goes to the first packed file "
           "whose header lies at or after its offset and after the header of the file before, so the names "
           "of one extraction hold in every image inserted from it; an offset (search start or header, int) "
           "takes expanded data. Data the image holds already (the stored packed file, or its expansion as "
           "zvextract writes it) is kept byte for byte, reported as \"unchanged\". chip (\"6102\", ...) "
           "gives the checksums' chip when the boot code is no known chip's. Returns (new image bytes, "
           "report dict); report[\"renamed\"] lists every file whose search start, and so its name, moved. "
           "Raises DoesNotFitError when a file does not fit its room.");

  py::module_ bps = m.def_submodule("bps", "Patches in the BPS format, as zvrom patch and apply make them.");
  bps.def("create", &bps_create, py::arg("source"), py::arg("target"),
          "The patch that makes target from source, as zvrom patch writes it.");
  bps.def("apply", &bps_apply, py::arg("source"), py::arg("patch"),
          "The target the patch makes from source; a patch for another file or a damaged patch raises "
          "DamagedInputError.");

  py::module_ script = m.def_submodule("script", "Game text as an editable script, as zvscript writes it.");
  script.def("dump", &script_dump, py::arg("data"), py::kw_only(), py::arg("jump") = false,
             "The script of a game text (str), as zvscript dump writes it; jump=True starts the text where "
             "the word in bytes 8 to 11 says.");
  script.def("build", &script_build, py::arg("text"),
             "The bytes a script (str, or UTF-8 bytes) stands for, as zvscript build writes them; a script that "
             "cannot be built raises ScriptError with its line and column.");

  py::module_ text = m.def_submodule("text", "zvtext's Shift_JIS HTML pages.");
  // The defaults here decide what a plain call gives: colour on, no tags, the text from its first
  // byte, and an empty title.
  text.def("page", &text_page, py::arg("data"), py::kw_only(), py::arg("color") = true, py::arg("tags") = false,
           py::arg("jump") = false, py::arg("name") = py::none(),
           "The page zvtext writes for a game text with its options; name, the text file's name, gives the "
           "page's title as zvtext gives it (\"msg new.htm\" for msg.bin).");
}
