/*
 * Chooses a packing that fits a file's room, writes it over the old file, and checks the new image
 * against the old. The main concern is the region walk, which finds the next file from where the
 * last one ends: a file of another size can send it elsewhere. Placing therefore sometimes keeps
 * the old size in the header, and verify_insert repeats the walk over the new image beside the
 * survey of the old one. When the walks part, mismatch_reason works out from the new header where
 * the inserted file now ends and why that matters.
 */
#include "insert.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "expand.hpp"
#include "format.hpp"
#include "io.hpp"

namespace zv::rom {

// The smallest packer runs only when the first choice is too large, even if that was the user's
// own packed file. With room for 0x100 bytes, an exact packing of 0x120 and a smallest of 0xF8
// give the second; at 0x110 the second is still returned, but with `fits` false. On a tie where
// neither fits, the first is returned.
Fitting fit_into_room(std::span<const std::uint8_t> data, const std::vector<std::uint8_t>* given,
                      std::uint64_t room, const Packer& exact, const Packer& smallest) {
  Fitting first{given != nullptr ? *given : exact(data), given != nullptr ? Packing::kGiven : Packing::kExact,
                false};
  first.fits = first.packed.size() <= room;
  if (first.fits) return first;
  Fitting second{smallest(data), Packing::kSmallest, false};
  second.fits = second.packed.size() <= room;
  if (second.fits || second.packed.size() < first.packed.size()) return second;
  return first;
}

std::uint32_t place_packed_file(std::span<std::uint8_t> image, const SurveyedFile& file,
                                std::span<const std::uint8_t> packed) {
  const auto header = static_cast<std::size_t>(file.entry.header_offset);
  const std::size_t old_size = file.entry.header.packed_size;
  std::copy(packed.begin(), packed.end(), image.begin() + static_cast<std::ptrdiff_t>(header));
  // Going from 0x100 bytes to 0xF0 zeros the last 0x10, so no remains of the old stream stay
  // behind.
  if (packed.size() < old_size) {
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(header + packed.size()),
              image.begin() + static_cast<std::ptrdiff_t>(header + old_size), std::uint8_t{0});
  }
  // A file at the region's end needs its old size only when it got shorter; with the same size or
  // more, its own header stands.
  const bool keeps_end = file.ends_at_skip || (file.ends_region && packed.size() < old_size);
  if (!keeps_end) return static_cast<std::uint32_t>(packed.size());
  // packed_size is the header's first word. The copy above has just overwritten it with the new
  // file's, so restoring the old value has to come after the copy.
  store_be32(image.data() + header, file.entry.header.packed_size);
  return file.entry.header.packed_size;
}

namespace {

// Compares what it is given with `expected`, and fails at the first byte
// that differs, which stops the decoder.
class ComparingSink final : public Sink {
 public:
  explicit ComparingSink(std::span<const std::uint8_t> expected) : Sink(1 << 12), expected_(expected) {}
  // The flush belongs in this destructor: once the base's runs, virtual calls no longer reach this
  // class's drain.
  ~ComparingSink() override { flush_at_end(); }
  // The flush hands over what is still buffered before the count is compared; the count catches
  // output that matches but stops early.
  bool whole() { return flush() && seen_ == expected_.size(); }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    // Output longer than expected fails here, before std::equal could read past the end: with 10
    // bytes expected and 8 seen, a block of 4 exceeds the 2 left. seen_ never passes the size, so
    // the subtraction cannot wrap.
    if (count > expected_.size() - seen_ || !std::equal(data, data + count, expected_.begin() +
                                                                                 static_cast<std::ptrdiff_t>(seen_))) {
      return false;
    }
    seen_ += count;
    return true;
  }
  std::span<const std::uint8_t> expected_;
  std::size_t seen_ = 0;
};

}  // namespace

bool expands_to(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> data) {
  MemorySource in(packed);
  ComparingSink out(data);
  // The decoder must finish before whole() is asked, which && ensures. A truncated stream fails
  // even if all its bytes match; decodes_to ignores that flag.
  return !Expand(in, out).truncated && out.whole();
}

bool decodes_to(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> data) {
  MemorySource in(packed);
  ComparingSink out(data);
  Expand(in, out);
  return out.whole();
}

bool holds_already(std::span<const std::uint8_t> image, const SurveyedFile& file,
                   std::span<const std::uint8_t> data, const std::vector<std::uint8_t>* given) {
  const std::span<const std::uint8_t> stored = stored_bytes(image, file.entry);
  // With a packed file given, `data` plays no part; a difference in length alone makes them
  // unequal.
  if (given != nullptr) return std::ranges::equal(*given, stored);
  return decodes_to(stored, data);
}

const SurveyedFile* locate_file(const Survey& survey, const Profile& profile, std::uint64_t offset, bool by_name) {
  return by_name ? survey.find_by_name(offset, profile.region_start) : survey.find(offset);
}

std::vector<MovedSearchStart> moved_search_starts(const Survey& before, const Survey& after) {
  std::vector<MovedSearchStart> out;
  // Files are paired by position, not by offset, so the result means something only when both
  // walks met the same headers.
  for (std::size_t i = 0; i < before.files.size() && i < after.files.size(); ++i) {
    const std::uint32_t old_start = before.files[i].entry.search_start;
    const std::uint32_t new_start = after.files[i].entry.search_start;
    if (old_start != new_start) out.push_back({before.files[i].entry.header_offset, old_start, new_start});
  }
  return out;
}

std::optional<VerifyFailure> verify_insert(std::span<const std::uint8_t> before,
                                           std::span<const std::uint8_t> after, const Profile& profile,
                                           const Survey& old_survey,
                                           std::span<const InsertedFile> inserted) {
  MemoryImage image(after);
  // The new walk advances one file for each old one, so the check stops at the first place where
  // they part.
  RegionWalk walk(image, profile);
  std::optional<std::uint64_t> last_met;
  for (const SurveyedFile& old_file : old_survey.files) {
    const std::optional<PackedEntry> entry = walk.next();
    if (!entry || entry->header_offset != old_file.entry.header_offset) {
      return VerifyFailure{Mismatch::kWalkDiffers, old_file.entry.header_offset, last_met};
    }
    last_met = entry->header_offset;
    const auto given = std::find_if(inserted.begin(), inserted.end(), [&](const InsertedFile& file) {
      return file.header_offset == entry->header_offset;
    });
    if (given != inserted.end()) {
      // An inserted file is judged by what it expands to, since its packed bytes are expected to
      // differ from the old ones.
      if (!expands_to(stored_bytes(after, *entry), given->data)) {
        return VerifyFailure{Mismatch::kInsertedDiffers, entry->header_offset, std::nullopt};
      }
    } else if (entry->header.packed_size != old_file.entry.header.packed_size ||
               !std::ranges::equal(stored_bytes(after, *entry), stored_bytes(before, old_file.entry))) {
      return VerifyFailure{Mismatch::kOtherFileChanged, entry->header_offset, std::nullopt};
    }
  }
  // After the last old file the new walk must find nothing more. This extra next() also runs
  // before end() is read, so the end compared is that of a finished walk.
  if (walk.next() || walk.end() != old_survey.end) {
    return VerifyFailure{Mismatch::kWalkDiffers, walk.search_start(), last_met};
  }
  return std::nullopt;
}

namespace {

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Why the walk of `after` went elsewhere after the file whose header lies at `header`.
std::string astray_reason(std::span<const std::uint8_t> after, std::uint64_t header, const Profile& profile) {
  // The end is computed from the header as it now stands in the new image: at 0x3144AC, a
  // packed_size of 0x5548 gives 0x3199F4.
  const std::uint64_t end = header + load_be32(after.data() + header);
  const auto end32 = static_cast<std::uint32_t>(end);
  // A value the skip table changes is the start of a skip stretch; this is tested before the
  // region's end, so it takes precedence in the message.
  if (apply_skip_table(end32) != end32) {
    return "it now ends at " + hex(end) + ", where a skip stretch begins, so the walk jumps to " +
           hex(apply_skip_table(end32));
  }
  if (end >= profile.region_end) {
    return "it now reaches the region's end at " + hex(profile.region_end) + ", so the walk ends after it";
  }
  return "the walk goes on from its new end at " + hex(end);
}

}  // namespace

std::string mismatch_reason(const VerifyFailure& failure, std::span<const std::uint8_t> after, const Profile& profile,
                            const std::function<std::optional<std::string>(std::uint64_t)>& inserted_name,
                            std::string_view repack) {
  switch (failure.mismatch) {
    case Mismatch::kWalkDiffers: {
      std::string text = "the new image's walk differs from the old one's at " + hex(failure.header_offset);
      // Blame needs both a last file met and a name for it as an inserted one; otherwise the
      // message gives only the offset where the walks part.
      if (!failure.led_astray_by) return text;
      const std::uint64_t header = *failure.led_astray_by;
      const std::optional<std::string> name = inserted_name(header);
      if (!name) return text;
      return text + ": " + *name + ", inserted at " + hex(header) + ", changed it (" +
             astray_reason(after, header, profile) + "); give that file a packing of another size (" +
             std::string(repack) + ", or a few bytes more or less of data) and insert it again";
    }
    case Mismatch::kInsertedDiffers:
      return "the file inserted at " + hex(failure.header_offset) + " does not expand to the data given";
    case Mismatch::kOtherFileChanged:
      return "the packed file at " + hex(failure.header_offset) + " changed though nothing was inserted there";
  }
  return "";
}

}  // namespace zv::rom
