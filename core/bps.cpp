#include "bps.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "crc32.hpp"

namespace zv {

void write_patch_number(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (;;) {
    const auto low = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | low));
      return;
    }
    out.push_back(low);
    value -= 1;
  }
}

bool read_patch_number(std::span<const std::uint8_t> bytes, std::size_t& pos,
                       std::uint64_t& value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t result = 0;
  std::uint64_t shift = 1;
  for (;;) {
    if (pos >= bytes.size()) return false;
    const std::uint8_t x = bytes[pos++];
    const std::uint64_t digit = x & 0x7Fu;
    if (digit > (kMax - result) / shift) return false;
    result += digit * shift;
    if ((x & 0x80) != 0) {
      value = result;
      return true;
    }
    // A value that needs a shift beyond 2^63 is at least 2^70.
    if (shift > (kMax >> 7)) return false;
    shift <<= 7;
    if (shift > kMax - result) return false;
    result += shift;
  }
}

namespace {

// ---------------------------------------------------------------- applying

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string at_offset(std::size_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "the action at patch offset 0x%llX",
                static_cast<unsigned long long>(offset));
  return text;
}

PatchResult refuse(PatchError error, std::string message) {
  PatchResult result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

// Why the number at `bytes`[`from`] could not be read: it runs past the end
// of `bytes` (no byte with the end bit), or it is too long for 64 bits.
bool number_runs_past_end(std::span<const std::uint8_t> bytes, std::size_t from) {
  return std::none_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(),
                      [](std::uint8_t b) { return (b & 0x80) != 0; });
}

// Carries out the actions, which run from the offset given to run() to the end
// of `actions` (the patch before its checksums), into `target`.
class ActionRunner {
 public:
  // `target` grows up to `target_size` bytes as the actions write it.
  ActionRunner(std::span<const std::uint8_t> source, std::span<const std::uint8_t> actions,
               std::vector<std::uint8_t>& target, std::size_t target_size)
      : source_(source), actions_(actions), target_(target), target_size_(target_size) {}

  // kNone when every action was carried out; otherwise the first refusal.
  PatchResult run(std::size_t pos) {
    while (pos < actions_.size()) {
      const std::size_t at = pos;
      std::uint64_t word = 0;
      if (!read_patch_number(actions_, pos, word)) return bad_number(at, at);
      const auto action = static_cast<PatchAction>(word & 3);
      const std::uint64_t length = (word >> 2) + 1;
      if (length > target_size_ - out_) {
        return refuse(PatchError::kTargetOverrun, at_offset(at) + " writes past the end of the " +
                                                      std::to_string(target_size_) +
                                                      "-byte target");
      }
      const auto n = static_cast<std::size_t>(length);
      target_.resize(out_ + n);
      switch (action) {
        case PatchAction::kSourceRead:
          if (n > source_.size() || out_ > source_.size() - n) return outside_source(at);
          std::memcpy(target_.data() + out_, source_.data() + out_, n);
          break;
        case PatchAction::kTargetRead:
          if (n > actions_.size() - pos) return cut_short(at);
          std::memcpy(target_.data() + out_, actions_.data() + pos, n);
          pos += n;
          break;
        case PatchAction::kSourceCopy: {
          std::uint64_t change = 0;
          if (const std::size_t number = pos; !read_patch_number(actions_, pos, change)) return bad_number(at, number);
          if (!move_offset(source_rel_, change, source_.size()) ||
              n > source_.size() - source_rel_) {
            return outside_source(at);
          }
          std::memcpy(target_.data() + out_, source_.data() + source_rel_, n);
          source_rel_ += n;
          break;
        }
        case PatchAction::kTargetCopy: {
          std::uint64_t change = 0;
          if (const std::size_t number = pos; !read_patch_number(actions_, pos, change)) return bad_number(at, number);
          // At least one byte must already be written; the rest follow as they are.
          if (!move_offset(target_rel_, change, out_) || target_rel_ == out_) {
            return refuse(PatchError::kTargetOutOfRange,
                          at_offset(at) + " copies from output not yet written");
          }
          copy_within_target(target_rel_, n);
          target_rel_ += n;
          break;
        }
      }
      out_ += n;
    }
    return {};
  }

  std::size_t written() const { return out_; }

 private:
  // Applies the signed change (low bit the sign) to `offset`; false when the
  // result would fall below 0 or beyond `limit`.
  static bool move_offset(std::size_t& offset, std::uint64_t change, std::size_t limit) {
    const std::uint64_t magnitude = change >> 1;
    if ((change & 1) != 0) {
      if (magnitude > offset) return false;
      offset -= static_cast<std::size_t>(magnitude);
    } else {
      if (magnitude > limit - offset) return false;
      offset += static_cast<std::size_t>(magnitude);
    }
    return true;
  }

  // The output from `from` on, `n` bytes long, as if copied one byte at a
  // time: a copy that overlaps its own output repeats the bytes between.
  void copy_within_target(std::size_t from, std::size_t n) {
    std::uint8_t* t = target_.data();
    std::size_t to = out_;
    const std::size_t end = out_ + n;
    while (to < end) {
      // [from, to) repeats with the copy's period, and to - from stays a
      // multiple of it: each chunk doubles what may be copied at once.
      const std::size_t chunk = std::min(end - to, to - from);
      std::memcpy(t + to, t + from, chunk);
      to += chunk;
    }
  }

  static PatchResult cut_short(std::size_t at) {
    return refuse(PatchError::kTruncatedAction,
                  at_offset(at) + " runs past the end of the actions");
  }
  // The number at `number` of the action at `at` could not be read.
  PatchResult bad_number(std::size_t at, std::size_t number) const {
    if (number_runs_past_end(actions_, number)) return cut_short(at);
    return refuse(PatchError::kTruncatedAction, at_offset(at) + " holds a number too long for 64 bits");
  }
  static PatchResult outside_source(std::size_t at) {
    return refuse(PatchError::kSourceOutOfRange, at_offset(at) + " reads outside the source");
  }

  std::span<const std::uint8_t> source_;
  std::span<const std::uint8_t> actions_;
  std::vector<std::uint8_t>& target_;
  std::size_t target_size_;
  std::size_t out_ = 0;
  std::size_t source_rel_ = 0;
  std::size_t target_rel_ = 0;
};

}  // namespace

PatchResult apply_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                        std::uint64_t max_target_size) {
  if (patch.size() < kPatchMinimumSize) {
    return refuse(PatchError::kTooShort,
                  "too short to be a patch: " + std::to_string(patch.size()) + " bytes");
  }
  if (!std::equal(std::begin(kPatchMagic), std::end(kPatchMagic), patch.begin())) {
    return refuse(PatchError::kBadMagic, "not a BPS patch: it does not begin with \"BPS1\"");
  }
  const std::size_t footer = patch.size() - 12;
  const std::uint32_t patch_crc = crc32(patch.first(patch.size() - 4));
  const std::uint32_t stored_patch_crc = load_le32(patch.data() + footer + 8);
  if (patch_crc != stored_patch_crc) {
    return refuse(PatchError::kPatchCrcMismatch, "the patch is damaged: its checksum is " +
                                                     hex32(stored_patch_crc) + ", its bytes give " +
                                                     hex32(patch_crc));
  }

  const std::span<const std::uint8_t> head = patch.first(footer);
  std::size_t pos = sizeof kPatchMagic;
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  std::uint64_t metadata_size = 0;
  for (std::uint64_t* size : {&source_size, &target_size, &metadata_size}) {
    const std::size_t number = pos;
    if (read_patch_number(head, pos, *size)) continue;
    return refuse(PatchError::kBadHeader, number_runs_past_end(head, number)
                                              ? "the patch is damaged: its header is cut short"
                                              : "the patch is damaged: its header holds a number too long for 64 bits");
  }
  if (metadata_size > head.size() - pos) {
    return refuse(PatchError::kBadHeader, "the patch is damaged: its header is cut short");
  }
  const auto metadata = head.subspan(pos, static_cast<std::size_t>(metadata_size));
  pos += metadata.size();

  if (source_size != source.size()) {
    return refuse(PatchError::kSourceSizeMismatch,
                  "this patch is not for this file: it was made for a file of " +
                      std::to_string(source_size) + " bytes, this one has " +
                      std::to_string(source.size()));
  }
  const std::uint32_t source_crc = crc32(source);
  const std::uint32_t stored_source_crc = load_le32(patch.data() + footer);
  if (source_crc != stored_source_crc) {
    return refuse(PatchError::kSourceCrcMismatch,
                  "this patch is not for this file: it was made for a file with CRC-32 " +
                      hex32(stored_source_crc) + ", this one has " + hex32(source_crc));
  }
  if (target_size > max_target_size || target_size > std::vector<std::uint8_t>().max_size()) {
    return refuse(PatchError::kTargetTooLarge,
                  "the patch would make a file of " + std::to_string(target_size) +
                      " bytes, more than the limit of " + std::to_string(max_target_size));
  }

  PatchResult result;
  // Room at first for what the inputs could make without repeats; more only
  // as the actions build it.
  result.target.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(target_size, source.size() + patch.size())));
  ActionRunner runner(source, head, result.target, static_cast<std::size_t>(target_size));
  PatchResult refused = runner.run(pos);
  if (!refused.ok()) return refused;
  if (runner.written() != target_size) {
    return refuse(PatchError::kTargetIncomplete,
                  "the patch is damaged: its actions make " + std::to_string(runner.written()) +
                      " of the target's " + std::to_string(target_size) + " bytes");
  }
  const std::uint32_t target_crc = crc32(result.target);
  const std::uint32_t stored_target_crc = load_le32(patch.data() + footer + 4);
  if (target_crc != stored_target_crc) {
    return refuse(PatchError::kTargetCrcMismatch, "the result is wrong: its CRC-32 is " +
                                                      hex32(target_crc) + ", the patch expects " +
                                                      hex32(stored_target_crc));
  }
  result.metadata.assign(metadata.begin(), metadata.end());
  return result;
}

// ---------------------------------------------------------------- creating

namespace {

// Bytes hashed for an index entry; a match this long is found wherever it lies.
constexpr std::size_t kBlock = 16;
// Every kStep-th position of the source and of the target is indexed: a run of
// at least kBlock + kStep - 1 equal bytes always holds one of them.
constexpr std::size_t kStep = 8;
// The shortest run worth an action of its own; shorter ones stay in a TargetRead.
constexpr std::size_t kMinRun = 4;
// A hint to fetch `address` into the cache. A macro, not a function: GCC
// drops the hint from a helper that does nothing else, taking it for one
// without effects.
#if defined(__GNUC__) || defined(__clang__)
#define ZV_PREFETCH(address) __builtin_prefetch(address)
#else
#define ZV_PREFETCH(address) static_cast<void>(address)
#endif

// How far ahead of the scan the index slots are fetched into the cache.
constexpr std::size_t kPrefetchAhead = 32;

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    v = (v >> 56) | ((v >> 40) & 0xFF00u) | ((v >> 24) & 0xFF0000u) | ((v >> 8) & 0xFF000000u) |
        ((v & 0xFF000000u) << 8) | ((v & 0xFF0000u) << 24) | ((v & 0xFF00u) << 40) | (v << 56);
  }
  return v;
}

std::size_t number_size(std::uint64_t value) {
  std::size_t size = 1;
  while ((value >>= 7) != 0) {
    value -= 1;
    ++size;
  }
  return size;
}

std::uint64_t offset_change(std::size_t from, std::size_t to) {
  return to >= from ? std::uint64_t{to - from} << 1 : (std::uint64_t{from - to} << 1) | 1;
}

std::uint64_t action_word(PatchAction action, std::size_t length) {
  return (std::uint64_t{length - 1} << 2) | static_cast<std::uint64_t>(action);
}

// The length of the common prefix of a[0..limit) and b[0..limit).
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t diff = load_le64(a + n) ^ load_le64(b + n);
    if (diff != 0) return n + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

std::uint64_t block_hash(const std::uint8_t* block) {
  const std::uint64_t a = load_le64(block);
  const std::uint64_t b = load_le64(block + 8);
  return (a ^ std::rotl(b * 0xC2B2AE3D27D4EB4Full, 31)) * 0x9E3779B97F4A7C15ull;
}

// The kStep-aligned positions of one buffer by the hash of the kBlock bytes
// there; a later entry replaces an earlier one of the same slot. A slot holds
// the position's step number and, in the bits that leaves free, more bits of
// the hash, so that most false candidates are told apart without a look at
// their bytes (which would be a cache miss each).
class BlockIndex {
 public:
  // For the blocks that start before `positions`.
  explicit BlockIndex(std::size_t positions) {
    const std::size_t steps = std::min((positions + kStep - 1) / kStep, kMaxSteps);
    limit_ = steps * kStep;
    while ((std::size_t{1} << bits_) < steps && bits_ < 30) ++bits_;
    slots_.assign(std::size_t{1} << bits_, 0);
    tag_bits_ = 32 - std::max(1, static_cast<int>(std::bit_width(steps)));
  }

  // Positions at or beyond this are not indexed (all of them are below 32 GiB).
  std::size_t limit() const { return limit_; }

  // Puts the positions from `begin` (a multiple of kStep) below `end`, of
  // which the blocks are in `data`. The slots are far apart and seldom
  // cached: a batch of them is asked for before the first is written.
  void put(const std::uint8_t* data, std::size_t begin, std::size_t end) {
    constexpr std::size_t kBatch = 32;
    std::uint64_t hashes[kBatch];
    while (begin < end) {
      const std::size_t n = std::min(kBatch, (end - begin + kStep - 1) / kStep);
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = block_hash(data + begin + i * kStep);
        ZV_PREFETCH(slot_of(hashes[i]));
      }
      for (std::size_t i = 0; i < n; ++i) {
        slots_[slot(hashes[i])] =
            static_cast<std::uint32_t>((begin / kStep + i + 1) << tag_bits_ | tag(hashes[i]));
      }
      begin += n * kStep;
    }
  }
  // The last position put with the same hash, or false.
  bool get(std::uint64_t hash, std::size_t& position) const {
    const std::uint32_t entry = slots_[slot(hash)];
    if (entry == 0 || (entry & tag_mask()) != tag(hash)) return false;
    position = ((entry >> tag_bits_) - std::size_t{1}) * kStep;
    return true;
  }
  // Where get() and put() will look for `hash`.
  const std::uint32_t* slot_of(std::uint64_t hash) const { return &slots_[slot(hash)]; }

 private:
  static constexpr std::size_t kMaxSteps = std::numeric_limits<std::uint32_t>::max();

  std::size_t slot(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash >> (64 - bits_));
  }
  std::uint32_t tag_mask() const {
    return tag_bits_ == 0 ? 0 : std::numeric_limits<std::uint32_t>::max() >> (32 - tag_bits_);
  }
  std::uint32_t tag(std::uint64_t hash) const {
    return static_cast<std::uint32_t>(hash) & tag_mask();
  }

  std::vector<std::uint32_t> slots_;
  int bits_ = 10;
  int tag_bits_ = 0;
  std::size_t limit_ = 0;
};

struct Match {
  PatchAction action = PatchAction::kTargetRead;  // kTargetRead: none
  std::size_t start = 0;                          // in the target
  std::size_t from = 0;                           // in the source, or in the target
  std::size_t length = 0;
};

// Walks the target once, at every position taking the copy that saves most
// over carrying the bytes, or carrying the byte when none saves anything.
class PatchMaker {
 public:
  PatchMaker(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
             std::vector<std::uint8_t>& out)
      : source_(source),
        target_(target),
        out_(out),
        source_index_(source.size() < kBlock ? 0 : source.size() - kBlock + 1),
        target_index_(target.size() < kBlock ? 0 : target.size() - kBlock + 1) {
    source_index_.put(source.data(), 0, source_index_.limit());
  }

  void run() {
    std::size_t pos = 0;
    std::size_t literal = 0;  // the first byte not yet written to the patch
    while (pos < target_.size()) {
      index_target(pos);
      Match m = best_match(pos);
      if (m.length == 0) {
        // Through new data the scan moves a byte at a time, and every step
        // looks up two slots far apart: ask for them early.
        if (pos + kPrefetchAhead + kBlock <= target_.size()) {
          const std::uint64_t hash = block_hash(target_.data() + pos + kPrefetchAhead);
          ZV_PREFETCH(source_index_.slot_of(hash));
          ZV_PREFETCH(target_index_.slot_of(hash));
        }
        ++pos;
        continue;
      }
      extend_backward(m, literal);
      write_target_read(literal, m.start);
      write(m);
      pos = literal = m.start + m.length;
    }
    write_target_read(literal, target_.size());
  }

 private:
  // What the match costs in the patch, plus the command of the TargetRead
  // that resumes after it.
  std::size_t cost(const Match& m) const {
    std::size_t bytes = number_size(action_word(m.action, m.length)) + 1;
    if (m.action == PatchAction::kSourceCopy)
      bytes += number_size(offset_change(source_rel_, m.from));
    if (m.action == PatchAction::kTargetCopy)
      bytes += number_size(offset_change(target_rel_, m.from));
    return bytes;
  }

  void consider(Match& best, std::size_t& best_gain, const Match& m) const {
    if (m.length < kMinRun) return;
    const std::size_t c = cost(m);
    if (m.length > c && m.length - c > best_gain) {
      best = m;
      best_gain = m.length - c;
    }
  }

  Match best_match(std::size_t pos) const {
    Match best;
    std::size_t best_gain = 0;
    const std::size_t remaining = target_.size() - pos;
    const std::uint8_t* here = target_.data() + pos;
    const auto from_source = [&](PatchAction action, std::size_t from) {
      const std::size_t limit = std::min(remaining, source_.size() - from);
      return Match{action, pos, from, common_length(source_.data() + from, here, limit)};
    };
    if (pos < source_.size()) consider(best, best_gain, from_source(PatchAction::kSourceRead, pos));
    // The shift of the last SourceCopy: data after an insertion keeps it.
    const std::size_t shifted = pos + shift_;  // wraps when below 0, and is then out of range
    if (shift_ != 0 && shifted < source_.size()) {
      consider(best, best_gain, from_source(PatchAction::kSourceCopy, shifted));
    }
    if (remaining >= kBlock) {
      const std::uint64_t hash = block_hash(here);
      std::size_t at = 0;
      if (source_index_.get(hash, at) && at != pos && at != shifted) {
        consider(best, best_gain, from_source(PatchAction::kSourceCopy, at));
      }
      if (target_index_.get(hash, at)) {
        consider(best, best_gain,
                 Match{PatchAction::kTargetCopy, pos, at,
                       common_length(target_.data() + at, here, remaining)});
      }
    }
    return best;
  }

  // Takes back into the match the carried bytes before it that it also covers.
  void extend_backward(Match& m, std::size_t literal) const {
    const std::uint8_t* base =
        m.action == PatchAction::kTargetCopy ? target_.data() : source_.data();
    while (m.start > literal && m.from > 0 && base[m.from - 1] == target_[m.start - 1]) {
      --m.start;
      --m.from;
      ++m.length;
    }
  }

  void write(const Match& m) {
    write_patch_number(out_, action_word(m.action, m.length));
    if (m.action == PatchAction::kSourceCopy) {
      write_patch_number(out_, offset_change(source_rel_, m.from));
      source_rel_ = m.from + m.length;
      shift_ = m.from - m.start;
    } else if (m.action == PatchAction::kTargetCopy) {
      write_patch_number(out_, offset_change(target_rel_, m.from));
      target_rel_ = m.from + m.length;
    }
  }

  void write_target_read(std::size_t begin, std::size_t end) {
    if (begin == end) return;
    write_patch_number(out_, action_word(PatchAction::kTargetRead, end - begin));
    out_.insert(out_.end(), target_.begin() + static_cast<std::ptrdiff_t>(begin),
                target_.begin() + static_cast<std::ptrdiff_t>(end));
  }

  // Indexes the target's positions below `pos`: those are the ones a
  // TargetCopy at `pos` may start from.
  void index_target(std::size_t pos) {
    const std::size_t end = std::min(pos, target_index_.limit());
    if (indexed_ >= end) return;
    target_index_.put(target_.data(), indexed_, end);
    indexed_ = (end + kStep - 1) / kStep * kStep;
  }

  std::span<const std::uint8_t> source_;
  std::span<const std::uint8_t> target_;
  std::vector<std::uint8_t>& out_;
  BlockIndex source_index_;
  BlockIndex target_index_;
  std::size_t source_rel_ = 0;
  std::size_t target_rel_ = 0;
  std::size_t shift_ = 0;    // source minus target position of the last SourceCopy, modulo 2^N
  std::size_t indexed_ = 0;  // the next target position to index, a multiple of kStep
};

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> create_patch(std::span<const std::uint8_t> source,
                                       std::span<const std::uint8_t> target,
                                       std::span<const std::uint8_t> metadata) {
  std::vector<std::uint8_t> patch(std::begin(kPatchMagic), std::end(kPatchMagic));
  write_patch_number(patch, source.size());
  write_patch_number(patch, target.size());
  write_patch_number(patch, metadata.size());
  patch.insert(patch.end(), metadata.begin(), metadata.end());
  PatchMaker(source, target, patch).run();
  put_le32(patch, crc32(source));
  put_le32(patch, crc32(target));
  put_le32(patch, crc32(patch));
  return patch;
}

}  // namespace zv

#undef ZV_PREFETCH
