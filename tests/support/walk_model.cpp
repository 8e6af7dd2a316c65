/*
 * Works out from the image's bytes alone what a region walk should find, then steps the ROM
 * layer's walk beside that list and names the first difference. model_walk builds the expected
 * files and the way the walk ends, and compare_walk_with_model checks each entry as RegionWalk
 * yields it. Each file is then decoded through a capped sink and compared with the literal
 * decoder's result. An empty string means agreement all the way down, so each check returns as
 * soon as it fails.
 */
#include "walk_model.hpp"

#include <algorithm>
#include <optional>

#include "expand.hpp"
#include "literal_decoder.hpp"
#include "sample_image.hpp"

namespace zvtest {

namespace {

// Big-endian, with zeros for bytes past the end: an image whose last two bytes are 00 01 gives
// 0x00010000 there, which is not zero and so counts as a file size.
std::uint32_t word_at(std::span<const std::uint8_t> image, std::uint64_t at) {
  std::uint32_t word = 0;
  for (std::uint64_t k = 0; k < 4; ++k)
    word = (word << 8) | (at + k < image.size() ? image[at + k] : 0u);
  return word;
}

// Only an offset equal to a stretch's `after` jumps; one that lands anywhere else, even inside a
// stretch, stays as it is.
std::uint32_t after_skip(std::uint32_t offset) {
  for (const auto& stretch : zvsample::kStretches) {
    if (offset == stretch.after) return stretch.resume;
  }
  return offset;
}

}  // namespace

ModelWalk model_walk(std::span<const std::uint8_t> image, std::uint32_t region_start,
                     std::uint32_t region_end) {
  ModelWalk walk;
  std::uint32_t current = region_start;
  while (current < region_end) {
    walk.last_search_start = current;
    // The search is bounded by the image, not by region_end, so a file found from a start inside
    // the region may begin beyond it.
    std::uint64_t at = current;
    while (at < image.size() && word_at(image, at) == 0) at += 4;
    if (at >= image.size()) {
      walk.end = zv::rom::WalkEnd::kImageEnded;
      return walk;
    }
    const std::uint32_t size = word_at(image, at);
    // The sum is taken in 64 bits, so a huge size cannot wrap round and look as if it fits.
    const std::uint64_t stop = std::min<std::uint64_t>(image.size(), at + size);
    ModelFile file;
    file.search_start = current;
    file.header_offset = at;
    file.next_search = after_skip(static_cast<std::uint32_t>(at) + size);
    // The header words come from the image even when size is below 12, so they may then hold bytes
    // that raw does not.
    file.header = {size, word_at(image, at + 4), word_at(image, at + 8)};
    file.raw.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                    image.begin() + static_cast<std::ptrdiff_t>(stop));
    walk.files.push_back(file);
    // Tested after the push, so a cut file is still listed. In a 100-byte image, a file at 88 with
    // size 12 fits; size 13 ends the walk with 12 raw bytes.
    if (at + size > image.size()) {
      walk.end = zv::rom::WalkEnd::kFileRunsPastEnd;
      return walk;
    }
    current = file.next_search;
  }
  walk.last_search_start = current;
  return walk;
}

// The turn advances with each read that returns bytes, so reading one position twice can give
// pieces of different lengths.
std::span<const std::uint8_t> ChunkedImage::read_at(std::uint64_t position) {
  static constexpr std::size_t kPattern[] = {1, 2, 3, 7, 64, 5};
  if (position >= bytes_.size()) return {};
  const auto from = static_cast<std::size_t>(position);
  const std::size_t take = std::min(kPattern[turn_++ % std::size(kPattern)], bytes_.size() - from);
  return bytes_.subspan(from, take);
}

namespace {

// Keeps the first `cap` bytes, then fails: a header may ask for 4 GiB.
class CappedSink final : public zv::Sink {
 public:
  explicit CappedSink(std::size_t cap) : zv::Sink(1 << 12), cap_(cap) {}
  // Flushed here because drain() and kept_ no longer exist once the base destructor runs.
  ~CappedSink() override { flush(); }
  const std::vector<std::uint8_t>& kept() const { return kept_; }

 private:
  // With a cap of 10 and 8 bytes kept, 2 more succeed, while 5 more keep 2 and report failure.
  bool drain(const std::uint8_t* data, std::size_t count) override {
    const std::size_t take = std::min(count, cap_ - kept_.size());
    kept_.insert(kept_.end(), data, data + take);
    return take == count;
  }
  std::size_t cap_;
  std::vector<std::uint8_t> kept_;
};

std::string at_file(std::size_t index, const std::string& what) {
  return "file " + std::to_string(index) + ": " + what;
}

// The decoding of one file's bytes as read through the walk against the model.
std::string compare_decoding(std::size_t index, zv::rom::StoredFile& stored,
                             const std::vector<std::uint8_t>& raw, std::size_t output_cap) {
  CappedSink out(output_cap);
  const zv::ExpandResult result = zv::Expand(stored, out);
  out.flush();
  const LiteralDecoding model = literal_decode(raw, output_cap);
  if (result.truncated != model.truncated) return at_file(index, "damage flag");
  if (result.overstated != model.overstated) return at_file(index, "overstated flag");
  if (out.kept() != model.output) return at_file(index, "expanded bytes");
  // Beyond the cap the sink is expected to fail, so the length is compared only when the whole
  // output fits.
  if (model.length <= output_cap && (out.failed() || result.written != model.length)) {
    return at_file(index, "expanded length");
  }
  return "";
}

}  // namespace

std::string compare_walk_with_model(std::span<const std::uint8_t> image,
                                    zv::rom::ImageSource& source, std::uint32_t region_start,
                                    std::uint32_t region_end, std::size_t output_cap) {
  const ModelWalk expected = model_walk(image, region_start, region_end);
  zv::rom::RegionWalk walk(source, region_start, region_end);
  for (std::size_t i = 0; i < expected.files.size(); ++i) {
    const ModelFile& file = expected.files[i];
    if (walk.end()) return at_file(i, "the walk ended before it");
    if (walk.search_start() != file.search_start) return at_file(i, "search start");
    const std::optional<zv::rom::PackedEntry> entry = walk.next();
    if (!entry) return at_file(i, "not found");
    if (entry->search_start != file.search_start) return at_file(i, "entry's search start");
    if (entry->header_offset != file.header_offset) return at_file(i, "header offset");
    if (entry->header.packed_size != file.header.packed_size ||
        entry->header.tail_size != file.header.tail_size ||
        entry->header.expanded_size != file.header.expanded_size) {
      return at_file(i, "header words");
    }
    if (entry->next_search != file.next_search) return at_file(i, "next search");
    // The model stops at a file that runs past the end, so only its last one can.
    const bool past_end =
        expected.end == zv::rom::WalkEnd::kFileRunsPastEnd && i + 1 == expected.files.size();
    if (entry->runs_past_end != past_end) return at_file(i, "runs past the end");

    // The copy gets every byte the decoder reads and, after it, the rest of the file.
    std::vector<std::uint8_t> copied;
    std::string differs;
    {
      zv::VectorSink copy(copied);
      zv::rom::StoredFile stored(source, *entry, &copy);
      if (stored.stored_size() != file.raw.size()) return at_file(i, "stored size");
      differs = compare_decoding(i, stored, file.raw, output_cap);
      stored.skip_rest();
    }
    if (!differs.empty()) return differs;
    if (copied != file.raw) return at_file(i, "raw copy");
  }
  // The model meets the image's end in a search that yields no file, so the walk needs this
  // further call before the ends can be compared.
  if (walk.next()) return "a file after the model's last";
  if (walk.end() != expected.end) return "how the walk ended";
  if (walk.search_start() != expected.last_search_start) return "the search start at the end";
  return "";
}

}  // namespace zvtest
