// Putting packed files back into an image (native order, in memory): which
// packing fits the room, writing it in place of the old file, and checking
// the new image against the old one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "survey.hpp"

namespace zv::rom {

// Packs data into a whole packed file.
using Packer = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

enum class Packing {
  kGiven,     // the packed file as the user gave it
  kExact,     // the exact encoder, as zvpack packs
  kSmallest,  // the smallest-output packer
};

struct Fitting {
  std::vector<std::uint8_t> packed;  // the packed file that fits, or the smallest one tried
  Packing packing = Packing::kExact;
  bool fits = false;
};

// The packed file to put into `room` bytes: `given` when one is given, else
// the exact packing of `data`; when that is larger than the room, the smallest
// packing of `data`. `fits` is false when neither fits; `packed` then holds
// the smaller of the two, for the message.
Fitting fit_into_room(std::span<const std::uint8_t> data, const std::vector<std::uint8_t>* given,
                      std::uint64_t room, const Packer& exact, const Packer& smallest);

// Writes `packed` (no larger than the file's room) at the file's header and
// zeros the rest of the old file's bytes. A file that ends at a skip stretch
// keeps its old packed_size in its header, so that it still ends there (the
// bytes after its stream are zero; the decoder does not read them as data);
// so does a shorter file in place of one that reaches the region's end, so
// that the walk still ends after it. Returns the packed_size the header now
// holds.
std::uint32_t place_packed_file(std::span<std::uint8_t> image, const SurveyedFile& file,
                                std::span<const std::uint8_t> packed);

// Whether `packed` expands, whole, to exactly `data`.
bool expands_to(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> data);

// Whether the decoder writes exactly `data` for `packed`, as zvextract's
// expanded file of it holds: for a stream cut short, what was decoded before
// the cut.
bool decodes_to(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> data);

// Whether the image holds already what is to go to `file`: a packed file
// (`given`) equal byte for byte to the stored one, or expanded `data` equal to
// what the decoder writes for the stored file (a stream cut short included).
// Such a file is kept as it is: repacking it would change bytes that need not
// change, as the games' files were not packed by our encoder.
bool holds_already(std::span<const std::uint8_t> image, const SurveyedFile& file,
                   std::span<const std::uint8_t> data, const std::vector<std::uint8_t>* given);

// The packed file a FILE goes to: by a name zvextract made from a search
// start (`by_name`), the file that name means across rounds of inserts;
// otherwise the file whose search start or header offset is `offset`.
const SurveyedFile* locate_file(const Survey& survey, const Profile& profile, std::uint64_t offset, bool by_name);

// A file whose search start differs between two images whose walks meet the
// same headers, so that zvextract names it anew.
struct MovedSearchStart {
  std::uint64_t header_offset;
  std::uint32_t old_start;
  std::uint32_t new_start;
};

std::vector<MovedSearchStart> moved_search_starts(const Survey& before, const Survey& after);

struct InsertedFile {
  std::uint64_t header_offset;
  std::span<const std::uint8_t> data;  // what it must expand to
};

enum class Mismatch {
  kWalkDiffers,      // the new image's walk meets other headers or ends otherwise
  kInsertedDiffers,  // an inserted file does not expand to its data
  kOtherFileChanged, // a file not inserted differs from the old image's
};

struct VerifyFailure {
  Mismatch mismatch;
  std::uint64_t header_offset;  // of the first file concerned (the walk: where it first differs)
  // For a walk that differs: the header of the last file it met as before,
  // whose end led it elsewhere (nullopt when it differs at the first file).
  std::optional<std::uint64_t> led_astray_by;
};

// Checks `after` against `before`, whose survey is `old_survey`: the walk of
// `after` meets the same header offsets and ends the same way, every inserted
// file expands to its data, and every other packed file is byte for byte the
// old one.
std::optional<VerifyFailure> verify_insert(std::span<const std::uint8_t> before,
                                           std::span<const std::uint8_t> after, const Profile& profile,
                                           const Survey& old_survey,
                                           std::span<const InsertedFile> inserted);

// What a failed check of the new image `after` means, for a message: "the
// new image's walk differs from the old one's at 0x319D3C: NAME, inserted at
// 0x3144AC, changed it (it now ends at 0x3199F4, where a skip stretch begins,
// so the walk jumps to 0x31C290); give that file a packing of another size
// (REPACK, or a few bytes more or less of data) and insert it again".
// `inserted_name` names the file inserted (not kept unchanged) at a header
// offset, or gives nullopt; `repack` says how the caller's user packs it
// otherwise.
std::string mismatch_reason(const VerifyFailure& failure, std::span<const std::uint8_t> after, const Profile& profile,
                            const std::function<std::optional<std::string>(std::uint64_t)>& inserted_name,
                            std::string_view repack);

}  // namespace zv::rom
