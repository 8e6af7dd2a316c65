// The patch maker: the actions that build the target in the fewest patch bytes.
//
// The format carries no entropy code, so the patch's size is decided by the
// choice of actions alone. The target is parsed as a shortest path: every
// target position is a node, every action an edge weighted by the bytes it
// takes in the patch, the relative offsets' numbers included. An offset costs
// least when it continues the previous copy of its kind, so each node keeps,
// besides its cost, the offsets its cheapest path leaves behind, in two labels:
// the cheapest path that ends in carried bytes (a TargetRead that the next
// byte extends for one byte) and the cheapest that ends in a copy.
//
// The edges out of a node are its copies: the source at the same offset
// (SourceRead); the source within 63 bytes of where a label's last SourceCopy
// ended, and at that copy's shift (a packed file re-encoded after an edit is
// its old bytes in runs of a dozen or two, each broken by a changed byte or
// three, and such a copy takes one byte of length and one of offset); the
// source wherever an index of its 4-byte-aligned 8-byte keys finds the
// target's bytes; and the target written so far, where an index of the
// positions parsed finds them. Of the copies that reach a node only the
// cheapest is weighed. The parse works through windows of the target, so its
// memory does not grow with the input, and a copy of at least kLongCopy bytes
// is taken at once: nothing shorter could save more than a byte or two beside
// it, and unchanged stretches are passed in one step.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "bps.hpp"
#include "crc32.hpp"
#include "format.hpp"

// A hint to fetch `address` into the cache. A macro, not a function: GCC
// takes a helper that only loads and asks for lines for one without effects
// and drops its calls.
#if defined(__GNUC__) || defined(__clang__)
#define ZV_PREFETCH(address) __builtin_prefetch(address)
#else
#define ZV_PREFETCH(address) static_cast<void>(address)
#endif

namespace zv {

namespace {

// Bytes hashed for an index entry.
constexpr std::size_t kKey = 8;
// The source's index holds every kSourceStep-th position: a match of at least
// kKey + kSourceStep - 1 bytes holds one, and the look-up kSourceStep - 1
// positions ahead of the parse, stretched backward, finds it at its start.
constexpr std::size_t kSourceStep = 4;
// Older positions of a source key looked at, newest first.
constexpr std::size_t kChainDepth = 8;
// The target's index holds the last position of each key among every
// kTargetStep-th position the parse has passed.
constexpr std::size_t kTargetStep = 4;
// A copy this long is taken without weighing the paths around it.
constexpr std::size_t kLongCopy = 64;
// Target positions parsed before the cheapest path through them is written.
constexpr std::size_t kWindow = std::size_t{1} << 15;
// Source offsets this far from where a path's last SourceCopy ended change
// it by a one-byte number: all of them are tried.
constexpr std::size_t kNear = 63;
// How far ahead of its look-up a key's index entries are asked for.
constexpr std::size_t kPrefetchAhead = 8;
// At most this many candidates come from the scans near the paths' last
// SourceCopies (the first found): data of few symbols matches at most offsets.
constexpr std::size_t kNearCandidates = 16;
// The scan near a path's last SourceCopy is made while it ended at most this
// many target bytes before.
constexpr std::size_t kNearRecent = 64;
// Candidates a look-up hands to one node.
constexpr std::size_t kSlotCandidates = 8;

constexpr std::uint32_t kNoCost = std::numeric_limits<std::uint32_t>::max();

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

// The bytes of an action's first number for `length` bytes.
std::size_t word_size(std::size_t length) { return number_size(std::uint64_t{length - 1} << 2); }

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

std::uint64_t key_hash(const std::uint8_t* p) { return load_le64(p) * 0x9E3779B97F4A7C15ull; }

// A table of 32-bit entries, zero until written, whose pages the system
// provides only as they are touched: an index sized for the whole input costs
// memory only where it is used.
class ZeroedTable {
 public:
  explicit ZeroedTable(std::size_t size)
      : entries_(static_cast<std::uint32_t*>(std::calloc(std::max<std::size_t>(size, 1), 4))) {
    if (entries_ == nullptr) throw std::bad_alloc();
  }
  std::uint32_t& operator[](std::size_t i) { return entries_.get()[i]; }
  std::uint32_t operator[](std::size_t i) const { return entries_.get()[i]; }
  const std::uint32_t* at(std::size_t i) const { return entries_.get() + i; }

 private:
  struct Free {
    void operator()(std::uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint32_t[], Free> entries_;
};

// Bits of a table of at most `slots` slots (a power of two, at least 1024).
int slot_bits(std::size_t slots) {
  int bits = 10;
  while (bits < 31 && (std::size_t{2} << bits) <= slots) ++bits;
  return bits;
}

// Entries are position + 1 in 32 bits; positions beyond are not indexed.
constexpr std::size_t kMaxEntries = (std::size_t{1} << 31) - 1;

// The source's kSourceStep-aligned positions by the hash of their kKey bytes,
// each linked to the previous one of the same slot.
class SourceIndex {
 public:
  explicit SourceIndex(std::span<const std::uint8_t> source)
      : source_(source),
        steps_(source.size() < kKey ? 0 : std::min<std::size_t>((source.size() - kKey) / kSourceStep + 1, kMaxEntries)),
        bits_(slot_bits(steps_)),
        step_bits_(std::max(1, static_cast<int>(std::bit_width(steps_)))),
        heads_(std::size_t{1} << bits_),
        links_(steps_) {
    // Slots are far apart and seldom cached: a batch is asked for before any is written.
    constexpr std::size_t kBatch = 16;
    std::uint64_t hashes[kBatch];
    for (std::size_t step = 0; step < steps_; step += kBatch) {
      const std::size_t n = std::min(kBatch, steps_ - step);
      for (std::size_t k = 0; k < n; ++k) {
        hashes[k] = key_hash(source.data() + (step + k) * kSourceStep);
        ZV_PREFETCH(heads_.at(slot(hashes[k])));
      }
      for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t& head = heads_[slot(hashes[k])];
        links_[step + k] = head;
        head = entry_of(step + k, hashes[k]) | (head != 0 ? older_bit() : 0);
      }
    }
  }

  // Calls `found(position)` for the newest positions whose key is the kKey
  // bytes at `bytes`, among the kChainDepth newest of their slot, until it
  // returns false.
  template <typename Found>
  void find(const std::uint8_t* bytes, Found&& found) const {
    const std::uint64_t key = load_le64(bytes);
    const std::uint64_t hash = key_hash(bytes);
    const std::uint32_t tag = tag_of(hash);
    std::uint32_t entry = heads_[slot(hash)];
    for (std::size_t depth = 0; entry != 0 && depth < kChainDepth; ++depth) {
      const std::size_t step = (entry & step_mask()) - std::size_t{1};
      // The tag tells most other keys apart without reading the source there.
      if ((entry >> (step_bits_ + 1)) == tag && load_le64(source_.data() + step * kSourceStep) == key &&
          !found(step * kSourceStep)) {
        return;
      }
      // The last entry of its chain says so: no read of a link that is empty.
      if ((entry & older_bit()) == 0) return;
      entry = links_[step];
    }
  }

  // Asks for the slot of the key at `bytes` before it is needed.
  void prefetch_slot(const std::uint8_t* bytes) const { ZV_PREFETCH(heads_.at(slot(key_hash(bytes)))); }
  // Asks for what a look-up of the key at `bytes` reads after the slot (its
  // newest entry's link and bytes), once the slot has been asked for.
  void prefetch_chain(const std::uint8_t* bytes) const {
    // A volatile read: GCC otherwise takes the read for one whose value no
    // effect needs and drops it with the hints that depend on it.
    const std::uint32_t entry = *static_cast<const volatile std::uint32_t*>(heads_.at(slot(key_hash(bytes))));
    if (entry == 0) return;
    const std::size_t step = (entry & step_mask()) - std::size_t{1};
    if ((entry & older_bit()) != 0) ZV_PREFETCH(links_.at(step));
    ZV_PREFETCH(source_.data() + step * kSourceStep);
  }

 private:
  // An entry is the step number plus one in the low step_bits_, a bit that
  // says whether an older entry follows, and in the bits above as many bits
  // of its key's hash.
  std::uint32_t entry_of(std::size_t step, std::uint64_t hash) const {
    return static_cast<std::uint32_t>(step + 1) | tag_of(hash) << (step_bits_ + 1);
  }
  std::uint32_t older_bit() const { return std::uint32_t{1} << step_bits_; }
  std::uint32_t tag_of(std::uint64_t hash) const {
    return step_bits_ >= 31 ? 0 : static_cast<std::uint32_t>(hash) & (0xFFFFFFFFu >> (step_bits_ + 1));
  }
  std::uint32_t step_mask() const { return older_bit() - 1; }
  std::size_t slot(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> (64 - bits_)); }

  std::span<const std::uint8_t> source_;
  std::size_t steps_;
  int bits_;
  int step_bits_;
  ZeroedTable heads_;
  ZeroedTable links_;
};

// The last target position of each key hash among those put. The parse puts
// only the positions it passes, where the target is not a long copy: a slot
// for every 16 target bytes is room enough.
class TargetIndex {
 public:
  explicit TargetIndex(std::size_t target_size)
      : bits_(slot_bits(target_size / 16)), slots_(std::size_t{2} << bits_) {}

  // A slot is the position plus one and 32 bits of its key's hash, which tell
  // most other keys apart without reading the target there.
  void put(const std::uint8_t* bytes, std::size_t position) {
    if (position >= std::numeric_limits<std::uint32_t>::max()) return;
    const std::uint64_t hash = key_hash(bytes);
    slots_[2 * slot(hash)] = static_cast<std::uint32_t>(position + 1);
    slots_[2 * slot(hash) + 1] = static_cast<std::uint32_t>(hash);
  }
  // The last position put whose key hashed as `bytes`' does, or false.
  bool get(const std::uint8_t* bytes, std::size_t& position) const {
    const std::uint64_t hash = key_hash(bytes);
    const std::uint32_t entry = slots_[2 * slot(hash)];
    if (entry == 0 || slots_[2 * slot(hash) + 1] != static_cast<std::uint32_t>(hash)) return false;
    position = entry - std::size_t{1};
    return true;
  }
  void prefetch_slot(const std::uint8_t* bytes) const { ZV_PREFETCH(slots_.at(2 * slot(key_hash(bytes)))); }

 private:
  std::size_t slot(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> (64 - bits_)); }

  int bits_;
  ZeroedTable slots_;
};

// A copy that may start at a node: its kind, where it reads, and how far it
// matches (at most to the window's end, or beyond it when long enough to be
// taken at once).
struct Candidate {
  PatchAction action;
  std::size_t from;
  std::size_t length;
};

// Where a path stands after its last action: what the patch's next offsets
// are counted from.
struct Offsets {
  std::size_t source = 0;   // after the last SourceCopy
  std::size_t target = 0;   // after the last TargetCopy
  std::int64_t shift = 0;   // source minus target position of the last SourceCopy
  std::size_t copied_to = 0;  // the target position where the last SourceCopy ended
};

enum LabelKind : std::uint8_t { kCarried = 0, kCopied = 1 };

// The cheapest known path to a node that ends in carried bytes, or in a copy.
struct Label {
  std::uint32_t cost = kNoCost;  // patch bytes since the window's start
  std::uint32_t back = 0;        // the last edge's length
  std::uint32_t run = 0;         // kCarried: the bytes of the TargetRead so far
  std::uint8_t previous = kCopied;
  PatchAction action = PatchAction::kTargetRead;
  std::size_t from = 0;  // a copy's source or target offset
  Offsets offsets;
};

struct Node {
  Label labels[2];
};

// Writes the actions, joining an action to the one before when it continues
// it (an unchanged stretch parsed in two windows is one SourceRead).
class ActionWriter {
 public:
  ActionWriter(std::span<const std::uint8_t> target, std::vector<std::uint8_t>& out)
      : target_(target), out_(out) {}

  void add(PatchAction action, std::size_t at, std::size_t from, std::size_t length) {
    if (length_ != 0 && action == action_ && at == at_ + length_ &&
        (action == PatchAction::kSourceRead || action == PatchAction::kTargetRead ||
         from == from_ + length_)) {
      length_ += length;
      return;
    }
    flush();
    action_ = action;
    at_ = at;
    from_ = from;
    length_ = length;
  }

  void flush() {
    if (length_ == 0) return;
    write_patch_number(out_, action_word(action_, length_));
    switch (action_) {
      case PatchAction::kSourceRead:
        break;
      case PatchAction::kTargetRead:
        out_.insert(out_.end(), target_.begin() + static_cast<std::ptrdiff_t>(at_),
                    target_.begin() + static_cast<std::ptrdiff_t>(at_ + length_));
        break;
      case PatchAction::kSourceCopy:
        write_patch_number(out_, offset_change(source_rel_, from_));
        source_rel_ = from_ + length_;
        break;
      case PatchAction::kTargetCopy:
        write_patch_number(out_, offset_change(target_rel_, from_));
        target_rel_ = from_ + length_;
        break;
    }
    length_ = 0;
  }

 private:
  std::span<const std::uint8_t> target_;
  std::vector<std::uint8_t>& out_;
  PatchAction action_ = PatchAction::kTargetRead;
  std::size_t at_ = 0;
  std::size_t from_ = 0;
  std::size_t length_ = 0;
  std::size_t source_rel_ = 0;
  std::size_t target_rel_ = 0;
};

class PatchMaker {
 public:
  PatchMaker(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
             std::vector<std::uint8_t>& out)
      : source_(source),
        target_(target),
        source_index_(source),
        target_index_(target.size()),
        writer_(target, out),
        nodes_(std::min(kWindow, target.size()) + 1) {}

  void run() {
    std::size_t pos = 0;
    Label start;
    start.cost = 0;
    start.previous = kCopied;
    LabelKind start_kind = kCopied;
    while (pos < target_.size()) {
      const std::size_t end = std::min(target_.size(), pos + kWindow);
      const auto [stop, kind, label] = parse_window(pos, end, start, start_kind);
      pos = stop;
      start = label;
      start_kind = kind;
    }
    writer_.flush();
  }

 private:
  struct Stop {
    std::size_t pos;
    LabelKind kind;
    Label label;  // the state to go on from, its cost zero
  };

  Node& node(std::size_t pos) { return nodes_[pos - window_start_]; }

  // Clears the window's nodes up to `last`: no edge parsed so far reaches beyond.
  void prepare_nodes(std::size_t last) {
    for (; ready_ <= last; ++ready_) nodes_[ready_ - window_start_] = Node{};
  }

  // Parses from `begin` until `end` or a long copy, writes the cheapest path
  // there (and the long copy), and says where and how the next window starts.
  Stop parse_window(std::size_t begin, std::size_t end, const Label& start, LabelKind start_kind) {
    window_start_ = begin;
    ready_ = begin;
    prepare_nodes(std::min(end, begin + kLongCopy));
    Label& first = node(begin).labels[start_kind];
    first = start;
    first.cost = 0;
    first.back = 0;
    for (std::size_t& s : slot_owner_) s = kNoOwner;
    looked_up_ = begin;
    covered_until_ = begin;

    for (std::size_t pos = begin; pos < end; ++pos) {
      if ((pos - begin) % kTargetStep == 0 && pos >= kTargetStep) index_target(pos - kTargetStep);
      while (looked_up_ <= pos + kSourceStep - 1 && looked_up_ < target_.size()) look_up(looked_up_++, pos);
      prepare_nodes(std::min(end, pos + kLongCopy));
      gather(pos, end);
      const Candidate* longest = nullptr;
      for (const Candidate& c : candidates_) {
        if (c.length >= kLongCopy && (longest == nullptr || c.length > longest->length)) longest = &c;
        covered_until_ = std::max(covered_until_, pos + c.length);
      }
      if (longest != nullptr) return take_long_copy(begin, pos, *longest);
      relax(pos, end);
    }
    const Node& last = node(end);
    const LabelKind kind = last.labels[kCarried].cost < last.labels[kCopied].cost ? kCarried : kCopied;
    write_path(begin, end, kind);
    Label next = last.labels[kind];
    return {end, kind, next};
  }

  // Ends the window at `pos` on the label from which `copy` costs least,
  // writes both, and goes on after the copy.
  Stop take_long_copy(std::size_t begin, std::size_t pos, const Candidate& copy) {
    const Node& here = node(pos);
    LabelKind best = kCopied;
    std::size_t best_cost = std::numeric_limits<std::size_t>::max();
    for (const LabelKind kind : {kCarried, kCopied}) {
      const Label& label = here.labels[kind];
      if (label.cost == kNoCost) continue;
      const std::size_t cost = label.cost + edge_cost(label, copy, copy.length);
      if (cost < best_cost) {
        best_cost = cost;
        best = kind;
      }
    }
    write_path(begin, pos, best);
    writer_.add(copy.action, pos, copy.from, copy.length);
    Label next = here.labels[best];
    next.offsets = after(next.offsets, copy, pos, copy.length);
    next.run = 0;
    // The parse passes over the copy; what the target holds there came from
    // the source or from target bytes indexed already.
    looked_up_ = pos + copy.length;
    return {pos + copy.length, kCopied, next};
  }

  static Offsets after(Offsets offsets, const Candidate& c, std::size_t pos, std::size_t length) {
    if (c.action == PatchAction::kSourceCopy) {
      offsets.source = c.from + length;
      offsets.shift = static_cast<std::int64_t>(c.from) - static_cast<std::int64_t>(pos);
      offsets.copied_to = pos + length;
    } else if (c.action == PatchAction::kTargetCopy) {
      offsets.target = c.from + length;
    }
    return offsets;
  }

  static std::size_t edge_cost(const Label& label, const Candidate& c, std::size_t length) {
    std::size_t cost = word_size(length);
    if (c.action == PatchAction::kSourceCopy) cost += number_size(offset_change(label.offsets.source, c.from));
    if (c.action == PatchAction::kTargetCopy) cost += number_size(offset_change(label.offsets.target, c.from));
    return cost;
  }

  // Makes the target position `at` findable by later TargetCopies.
  void index_target(std::size_t at) {
    if (at + kKey <= target_.size()) target_index_.put(target_.data() + at, at);
  }

  // Looks up the kKey bytes at target position `at` and hands what matches,
  // stretched backward (not before `first`, the node being parsed), to the
  // node where the match starts.
  void look_up(std::size_t at, std::size_t first) {
    if (at + kKey > target_.size()) return;
    const std::uint8_t* here = target_.data() + at;
    // The slot of a key is asked for two steps ahead of its look-up and the
    // entries it leads to one step ahead: each waits on the one before.
    if (at + 2 * kPrefetchAhead + kKey <= target_.size()) {
      source_index_.prefetch_slot(here + 2 * kPrefetchAhead);
      source_index_.prefetch_chain(here + kPrefetchAhead);
      target_index_.prefetch_slot(here + kPrefetchAhead);
    }
    // A run of one byte is a TargetCopy of the byte before, tried anyway;
    // its key's slot holds every run of the source. Bytes that a copy found
    // already covers are not looked up either: in data of few symbols, most
    // are, and the index would only add copies of the same bytes.
    if (load_le64(here) == here[0] * 0x0101010101010101ull || at + kKey <= covered_until_) return;
    source_index_.find(here, [&](std::size_t from) { return offer(PatchAction::kSourceCopy, from, at, first); });
    std::size_t from = 0;
    if (target_index_.get(here, from) && from < at && load_le64(target_.data() + from) == load_le64(here)) {
      offer(PatchAction::kTargetCopy, from, at, first);
    }
  }

  // False once the node's slot is full.
  bool offer(PatchAction action, std::size_t from, std::size_t at, std::size_t first) {
    const std::uint8_t* base = action == PatchAction::kSourceCopy ? source_.data() : target_.data();
    std::size_t back = 0;
    while (at - back > first && from - back > 0 && base[from - back - 1] == target_[at - back - 1] &&
           back < kSourceStep - 1) {
      ++back;
    }
    const std::size_t start = at - back;
    from -= back;
    if (action == PatchAction::kSourceCopy && from == start) return true;  // a SourceRead, always tried
    Slot& slot = slot_of(start);
    for (std::size_t k = 0; k < slot.count; ++k) {
      if (slot.offers[k].action == action && slot.offers[k].from == from) return true;
    }
    if (slot.count == kSlotCandidates) return false;
    slot.offers[slot.count++] = {action, from, 0};
    return true;
  }

  struct Slot {
    std::array<Candidate, kSlotCandidates> offers;
    std::size_t count = 0;
  };
  static constexpr std::size_t kNoOwner = std::numeric_limits<std::size_t>::max();

  Slot& slot_of(std::size_t pos) {
    const std::size_t i = pos % kSourceStep;
    if (slot_owner_[i] != pos) {
      slot_owner_[i] = pos;
      slots_[i].count = 0;
    }
    return slots_[i];
  }

  // The copies that may start at `pos`, each with its length.
  void gather(std::size_t pos, std::size_t end) {
    candidates_.clear();
    const std::uint8_t* here = target_.data() + pos;
    if (pos < source_.size() && source_[pos] == *here) {
      candidates_.push_back({PatchAction::kSourceRead, pos, match_length(source_.data(), source_.size(), pos, pos, end)});
    }
    // Every source offset near a label's last SourceCopy whose two bytes
    // match: one byte of offset each.
    Range near[2];
    std::size_t ranges = 0;
    for (const LabelKind kind : {kCarried, kCopied}) {
      const Label& label = node(pos).labels[kind];
      // Near a copy long past (new data, or data unrelated to the source) the
      // scan seldom finds more than chance: it is left out.
      if (label.cost != kNoCost && pos - label.offsets.copied_to <= kNearRecent) {
        near[ranges++] = near_source(label.offsets.source);
      }
    }
    if (ranges == 2 && near[1].begin <= near[0].end && near[0].begin <= near[1].end) {
      near[0] = {std::min(near[0].begin, near[1].begin), std::max(near[0].end, near[1].end)};
      ranges = 1;
    }
    if (pos + 1 < target_.size()) {
      for (std::size_t r = 0; r < ranges; ++r) {
        find_pairs(near[r], here[0], here[1], [&](std::size_t from) {
          if (from != pos && candidates_.size() < kNearCandidates) {
            candidates_.push_back({PatchAction::kSourceCopy, from,
                                   match_length(source_.data(), source_.size(), from, pos, end)});
          }
        });
      }
    }
    const std::size_t scanned = candidates_.size();
    const auto add = [&](PatchAction action, std::size_t from) {
      const bool copies_target = action == PatchAction::kTargetCopy;
      const std::uint8_t* base = copies_target ? target_.data() : source_.data();
      const std::size_t available = copies_target ? pos : source_.size();
      if (from >= available || base[from] != *here) return;
      if (!copies_target && (from == pos || (ranges > 0 && near[0].holds(from)) ||
                             (ranges > 1 && near[1].holds(from)))) {
        return;  // a SourceRead, or found by the scan
      }
      for (std::size_t k = scanned; k < candidates_.size(); ++k) {
        if (candidates_[k].action == action && candidates_[k].from == from) return;
      }
      const std::size_t size = copies_target ? target_.size() : source_.size();
      candidates_.push_back({action, from, match_length(base, size, from, pos, end)});
    };
    for (const LabelKind kind : {kCarried, kCopied}) {
      const Label& label = node(pos).labels[kind];
      if (label.cost == kNoCost) continue;
      const std::int64_t shifted = static_cast<std::int64_t>(pos) + label.offsets.shift;
      if (shifted >= 0) add(PatchAction::kSourceCopy, static_cast<std::size_t>(shifted));
      add(PatchAction::kTargetCopy, label.offsets.target);
    }
    if (pos > 0) add(PatchAction::kTargetCopy, pos - 1);
    if (slot_owner_[pos % kSourceStep] == pos) {
      const Slot& slot = slots_[pos % kSourceStep];
      for (std::size_t k = 0; k < slot.count; ++k) add(slot.offers[k].action, slot.offers[k].from);
    }
  }

  struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool holds(std::size_t at) const { return at >= begin && at < end; }
  };

  // The source offsets whose change from `rel` takes one byte.
  Range near_source(std::size_t rel) const {
    const std::size_t begin = rel - std::min(rel, kNear);
    const std::size_t end = std::min(source_.size(), rel + kNear + 1);
    return {std::min(begin, end), end};
  }

  // Calls `found(from)` for every `from` in `range` where the source holds
  // `first` and then `second`, eight offsets a step.
  template <typename Found>
  void find_pairs(Range range, std::uint8_t first, std::uint8_t second, Found&& found) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint8_t* s = source_.data();
    std::size_t from = range.begin;
    for (; from + 8 <= range.end && from + 9 <= source_.size(); from += 8) {
      const std::uint64_t diff = (load_le64(s + from) ^ (first * kOnes)) | (load_le64(s + from + 1) ^ (second * kOnes));
      // The high bit of every byte that is zero, and of no other.
      std::uint64_t equal = ~(((diff & kLow7) + kLow7) | diff | kLow7);
      for (; equal != 0; equal &= equal - 1) found(from + static_cast<std::size_t>(std::countr_zero(equal)) / 8);
    }
    for (; from < range.end && from + 1 < source_.size(); ++from) {
      if (s[from] == first && s[from + 1] == second) found(from);
    }
  }

  // How far the bytes at `from` of `base` match the target's at `pos`: up to
  // the window's `end`, or on to the target's end once kLongCopy bytes match.
  std::size_t match_length(const std::uint8_t* base, std::size_t available, std::size_t from,
                           std::size_t pos, std::size_t end) const {
    const std::size_t limit = std::min(available - from, target_.size() - pos);
    const std::uint8_t* a = base + from;
    const std::uint8_t* b = target_.data() + pos;
    const std::size_t near = common_length(a, b, std::min({limit, kLongCopy, end - pos}));
    if (near < kLongCopy) return near;
    return common_length(a, b, limit);
  }

  // The edges out of `pos`: one more carried byte, and every length of every copy.
  void relax(std::size_t pos, std::size_t end) {
    Node& here = node(pos);
    for (const LabelKind kind : {kCarried, kCopied}) {
      const Label& label = here.labels[kind];
      if (label.cost == kNoCost) continue;
      const std::uint32_t run = kind == kCarried ? label.run + 1 : 1;
      const std::size_t header = kind == kCarried ? word_size(run) - word_size(run - 1) : word_size(1);
      Label& next = node(pos + 1).labels[kCarried];
      const std::size_t cost = label.cost + 1 + header;
      if (cost < next.cost) {
        next = label;
        next.cost = static_cast<std::uint32_t>(cost);
        next.back = 1;
        next.run = run;
        next.previous = kind;
        next.action = PatchAction::kTargetRead;
      }
    }
    // Of the copies that reach a node, only the cheapest (of those, the
    // longest) is weighed there: the others leave the same cost, and the
    // longest the offset that goes on furthest.
    // The candidates by length, each bucket a list through next_in_bucket_.
    std::size_t longest = 0;
    bucket_head_.fill(kNoCandidate);
    next_in_bucket_.resize(candidates_.size());
    for (std::size_t k = candidates_.size(); k-- > 0;) {
      const std::size_t length = std::min(candidates_[k].length, end - pos);
      next_in_bucket_[k] = bucket_head_[length];
      bucket_head_[length] = k;
      longest = std::max(longest, length);
    }
    for (const LabelKind kind : {kCarried, kCopied}) {
      const Label& label = here.labels[kind];
      if (label.cost == kNoCost) continue;
      const Candidate* best = nullptr;
      std::size_t best_offset = 0;
      for (std::size_t length = longest; length >= 1; --length) {
        for (std::size_t k = bucket_head_[length]; k != kNoCandidate; k = next_in_bucket_[k]) {
          const Candidate& c = candidates_[k];
          const std::size_t offset = edge_cost(label, c, 1) - word_size(1);
          if (best == nullptr || offset < best_offset) {
            best = &c;
            best_offset = offset;
          }
        }
        if (best == nullptr) continue;
        const std::size_t cost = label.cost + best_offset + word_size(length);
        Label& next = node(pos + length).labels[kCopied];
        if (cost < next.cost) {
          next.cost = static_cast<std::uint32_t>(cost);
          next.back = static_cast<std::uint32_t>(length);
          next.run = 0;
          next.previous = kind;
          next.action = best->action;
          next.from = best->from;
          next.offsets = after(label.offsets, *best, pos, length);
        }
      }
    }
  }

  // Writes the cheapest path from `begin` to the label `kind` of `end`.
  void write_path(std::size_t begin, std::size_t end, LabelKind kind) {
    path_.clear();
    std::size_t pos = end;
    while (pos > begin) {
      const Label& label = node(pos).labels[kind];
      path_.push_back({label.action, label.from, label.back});
      pos -= label.back;
      kind = static_cast<LabelKind>(label.previous);
    }
    for (auto step = path_.rbegin(); step != path_.rend(); ++step) {
      writer_.add(step->action, pos, step->from, step->length);
      pos += step->length;
    }
  }

  std::span<const std::uint8_t> source_;
  std::span<const std::uint8_t> target_;
  SourceIndex source_index_;
  TargetIndex target_index_;
  ActionWriter writer_;
  std::vector<Node> nodes_;
  std::size_t window_start_ = 0;
  std::size_t ready_ = 0;      // the first node of the window not cleared yet
  std::size_t looked_up_ = 0;  // the next target position to look up
  std::size_t covered_until_ = 0;  // the furthest end of a copy found in this window
  std::array<Slot, kSourceStep> slots_{};
  std::array<std::size_t, kSourceStep> slot_owner_{};
  std::vector<Candidate> candidates_;
  static constexpr std::size_t kNoCandidate = std::numeric_limits<std::size_t>::max();
  std::array<std::size_t, kLongCopy> bucket_head_{};  // the first candidate of each length below kLongCopy
  std::vector<std::size_t> next_in_bucket_;
  std::vector<Candidate> path_;
};

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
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
