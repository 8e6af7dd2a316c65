// The greedy parse on several threads. The match at a position depends only
// on the data, so the parse from any position on is the same whoever makes it:
// the data is cut into regions, each parsed greedily from its own start on a
// thread of its own, and the parses are joined in order. Where the parse
// coming from the previous regions arrives (the end of its last item, at most
// 17 bytes into the region) the region's own parse continues it exactly if an
// item of it starts there; otherwise the items from there are parsed again,
// one at a time, until one ends where an item of the region's parse starts,
// or, if none ever does, to the region's end. Only a few regions are in
// memory at a time, whatever the length of the data.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "encoder.hpp"
#include "level_search.hpp"

namespace zv {

namespace {

constexpr std::uint32_t kRegionSize = 1 << 16;
// Below this the data is parsed on one thread.
constexpr std::size_t kParallelThreshold = 256 << 10;
// Whether threads are likely to pay is judged from samples of this many
// bytes, every kSampleStep bytes over the first kSampledHead (see
// threads_likely_pay).
constexpr std::size_t kSampleLength = 1024 + kMaxMatch;
constexpr std::size_t kSampleStep = 8 << 10;
constexpr std::size_t kSampledHead = 32 << 10;
constexpr std::uint32_t kLookahead = kMaxMatch - 1;  // bytes past a region that its last item may use

// An item of a parse: a literal (length 1) or a reference of 3 to 18 bytes
// from `distance` (1 to 4095) back.
struct Item {
  std::uint32_t packed;
  static Item literal() { return {1u << 12}; }
  static Item reference(std::uint32_t length, std::uint32_t distance) { return {length << 12 | distance}; }
  std::uint32_t length() const { return packed >> 12; }
  std::uint32_t distance() const { return packed & kRingMask; }
};

// One region: its bytes with the window before it and the lookahead after
// it, and its own parse, its items as the stream holds them: their bytes one
// after the other (a literal's byte, a reference's two) and a bit for each,
// set for a literal. The joiner, whose work is the part that does not run in
// parallel, copies them into the output a whole group at a time (one item at
// a time, its emission of 16 regions of x86 code was a fifth of the time).
struct Region {
  static constexpr std::size_t kCapacity = kMaxWindow + kRegionSize + kLookahead + detail::kViewSlack;
  // The last region may run on to the data's end, 17 positions more at most.
  static constexpr std::size_t kMostItems = kRegionSize + kLookahead;
  // Each item 2 bytes at most, and the 16 past the last that a group's copy may read.
  static constexpr std::size_t kCodedCapacity = 2 * kMostItems + 16;
  static constexpr std::size_t kBitWords = kMostItems / 64 + 1;  // the last one partly used
  std::uint8_t* bytes = nullptr;  // kCapacity bytes
  std::uint32_t base = 0;   // absolute position of bytes[0]
  std::uint32_t start = 0;  // the region's first position
  std::uint32_t end = 0;    // one past its last position
  std::uint32_t limit = 0;  // one past the last byte held: end + 17, or the data's end
  std::uint8_t* coded = nullptr;          // its items' bytes, from `start`: kCodedCapacity
  std::uint64_t* literal_bits = nullptr;  // kBitWords
  std::size_t item_count = 0;
  std::uint32_t parse_end = 0;  // where its last item ends
  std::atomic<bool> parsed{false};  // its own parse is done
  bool joined = false;              // the joiner is done with it
  bool handed_out = false;          // queued for a thread
  bool taken = false;               // a thread has begun its parse

  detail::View view() const { return {bytes, base, limit}; }
  std::uint8_t byte(std::uint32_t position) const { return bytes[position - base]; }
};

// Appends the items of a region's own parse in its coded form.
class CodedWriter {
 public:
  explicit CodedWriter(Region& region) : region_(region), to_(region.coded) {}

  void literal(std::uint8_t byte) {
    *to_++ = byte;
    add(1);
  }
  void reference(std::uint32_t source, std::uint32_t length) {
    GroupEmitter::put_reference(to_, source, length);
    add(0);
  }
  void finish() {
    region_.literal_bits[count_ / 64] = bits_;
    region_.item_count = count_;
  }

 private:
  void add(std::uint64_t literal) {
    bits_ |= literal << (count_ % 64);
    if (++count_ % 64 == 0) {
      region_.literal_bits[count_ / 64 - 1] = bits_;
      bits_ = 0;
    }
  }

  Region& region_;
  std::uint8_t* to_;
  std::size_t count_ = 0;
  std::uint64_t bits_ = 0;
};

// Writes the item found at `p` to `out`, a GroupEmitter or a CodedWriter.
template <class Out>
void write_item(Out& out, const Region& region, std::uint32_t p, Item item) {
  if (item.length() == 1) {
    out.literal(region.byte(p));
  } else {
    out.reference(p - item.distance(), item.length());
  }
}

// The greedy item at `p` (below the view's limit).
Item parse_one(detail::Search& search, const detail::View& view, std::uint32_t p) {
  const std::uint32_t searchx = std::min(kMaxMatch, view.limit - p);
  const Match match = searchx >= kMinMatch ? search.find(view, p, searchx) : Match{};
  return match.length >= kMinMatch ? Item::reference(match.length, p - match.position) : Item::literal();
}

// `hint`: the set the joiner's own search has settled on, or -1 before it
// has; then the region begins with the 5- and 3-byte indexes, never far from
// the best (at most 1.8 times the best set's time on the benchmark's kinds,
// 4.5 on two symbols), and goes over to the joiner's set as soon as there is
// one, within a few thousand positions. No trials here: each thread would try
// every set on its first region, most of the work of a short region.
void parse_region(detail::Search& search, Region& region, const std::atomic<int>& hint) {
  const detail::View view = region.view();
  search.start_at(view, region.start);
  int levels = hint.load(std::memory_order_relaxed);
  search.fix_levels(levels < 0 ? detail::LevelSet::k53 : static_cast<detail::LevelSet>(levels), view);
  CodedWriter out(region);
  bool after_literal = false;
  std::uint32_t p = region.start;
  for (std::uint32_t count = 0; p < region.end; ++count) {
    if (levels < 0 && count % 1024 == 0) {
      levels = hint.load(std::memory_order_relaxed);
      if (levels >= 0) search.fix_levels(static_cast<detail::LevelSet>(levels), view);
    }
    const Item item = parse_one(search, view, p);
    write_item(out, region, p, item);
    p += item.length();
    // Two literals in a row: as in the one-thread parse.
    if (item.length() == 1 && after_literal && p < region.end) {
      for (std::uint32_t n = search.unmatched(view, p, region.end); n > 0; --n) out.literal(region.byte(p++));
    }
    after_literal = item.length() == 1;
  }
  out.finish();
  region.parse_end = p;
}

// The reader and joiner run on the calling thread, the region parses on
// `workers` others. Every region but the first is queued for a thread as soon
// as it is read; the joiner parses the first itself, and any queued region no
// thread has begun by the time the joiner reaches it. While the region it has
// reached is being parsed, the joiner parses the next queued one rather than
// wait, when more are queued than there are threads. Once the parses have
// failed to meet over a whole region (runs, short periods), the joiner parses
// on by itself and only every eighth region is still queued, to find out
// whether they meet again; so such data goes about as fast as a parse on one
// thread.
class ParallelParse {
 public:
  // Obtains the memory of the reader and the joiner, so that a failure to get
  // it comes before anything is written, and the threads' searches, as many
  // as it can. Two regions for each thread, and two more: while the joiner
  // parses the first region, a thread that is done with its first finds the
  // next one read (with one each, the threads stood idle through much of the
  // joiner's first region on 1 MiB).
  ParallelParse(Source& data, GroupEmitter& out, unsigned workers)
      : data_(data),
        out_(out),
        regions_(2 * workers + 2),
        // One block for all the regions' bytes, one for their items and one
        // for the items' bits, not value-initialised: only what is written is read.
        bytes_(new std::uint8_t[regions_.size() * Region::kCapacity]),
        coded_(new std::uint8_t[regions_.size() * Region::kCodedCapacity]),
        literal_bits_(new std::uint64_t[regions_.size() * Region::kBitWords]),
        max_workers_(workers),
        in_flight_limit_(regions_.size()) {
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      regions_[i].bytes = bytes_.get() + i * Region::kCapacity;
      regions_[i].coded = coded_.get() + i * Region::kCodedCapacity;
      regions_[i].literal_bits = literal_bits_.get() + i * Region::kBitWords;
      free_.push_back(&regions_[i]);
    }
    reparse_.reserve();
    helper_.reserve();
    reserve_thread_searches();
    carry_.reserve(kMaxWindow + kLookahead);
  }

  ~ParallelParse() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    if (spawner_.joinable()) spawner_.join();
    for (std::thread& worker : workers_) worker.join();
  }

  void run() {
    // The joiner starts one thread, which starts the others before it parses,
    // so that the joiner begins its parse at once: each start takes tens of
    // microseconds, more on a busy machine.
    try {
      spawner_ = std::thread([this] {
        announce_spawner();
        spawn_workers();
        work();
      });
    } catch (const std::system_error&) {
      threads_ = false;  // the joiner parses alone
    }
    await_spawner();
    std::uint32_t arrival = kPrefill;  // where the joined parse has got to
    for (;;) {
      Region* head = next_region();
      if (head == nullptr) break;
      arrival = join(*head, arrival);
      release(head);
    }
  }

 private:
  // On a busy machine a new thread was seen to wait milliseconds before it
  // ran while the joiner kept parsing, and then the workers it starts began
  // as late. So the joiner sleeps until the first thread runs, for a little
  // while at most: a start slower than that is left to overlap its parse.
  void announce_spawner() {
    {
      const std::lock_guard lock(mutex_);
      spawner_running_ = true;
    }
    spawner_running_changed_.notify_one();
  }
  void await_spawner() {
    if (!spawner_.joinable()) return;
    constexpr auto kLongestWait = std::chrono::milliseconds(2);
    std::unique_lock lock(mutex_);
    spawner_running_changed_.wait_for(lock, kLongestWait, [this] { return spawner_running_; });
  }

  // As many more threads as the system gives, up to max_workers_ with the
  // first; workers_ is the first thread's alone until it is joined.
  void spawn_workers() {
    try {
      for (std::size_t i = 1; i < max_workers_ && !nothing_left(); ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }

  // The oldest region not yet joined, reading more while there is room. When
  // it is the joiner's own to parse, as soon as every thread has a region
  // queued: the joiner reads the rest as it parses (read_ahead), rather than
  // begin its long parse late.
  Region* next_region() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (in_order_.empty() && !ended_) {
          // Every region is still being parsed by a thread after its join.
          freed_.wait(lock, [this] { return !free_.empty(); });
        }
        if (!in_order_.empty() && !in_order_.front()->handed_out && in_order_.size() > searches_.size()) {
          return in_order_.front();
        }
      }
      if (!read_ahead()) {
        const std::lock_guard lock(mutex_);
        return in_order_.empty() ? nullptr : in_order_.front();
      }
    }
  }

  // Reads one more region and queues it, unless the regions in flight are
  // all taken or the data has ended; says whether it did.
  bool read_ahead() {
    Region* region = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (ended_ || free_.empty() || in_order_.size() >= in_flight_limit_) return false;
      region = free_.front();
      free_.pop_front();
    }
    if (!read_region(*region)) {
      {
        const std::lock_guard lock(mutex_);
        free_.push_front(region);
        ended_ = true;
      }
      work_ready_.notify_all();
      return false;
    }
    // The first region, and most while the parses do not meet, are left to the joiner.
    const bool handed_out = threads_ && region->start != kPrefill && (!racing_ || ++since_probe_ % 8 == 0);
    {
      const std::lock_guard lock(mutex_);
      in_order_.push_back(region);
      if (handed_out) pending_.push_back(region);
      region->handed_out = handed_out;
      ended_ = carry_ended_;  // that was the last region
    }
    if (carry_ended_) {
      work_ready_.notify_all();
    } else if (handed_out) {
      work_ready_.notify_one();
    }
    return true;
  }

  // The next region's bytes: the window and the lookahead it shares with the
  // region before (kept in carry_), then new data. False when the data has
  // ended before it.
  bool read_region(Region& region) {
    std::size_t wanted = 0;
    std::size_t got = 0;
    if (!started_) {
      started_ = true;
      region.base = 0;
      region.start = kPrefill;
      std::memset(region.bytes, 0, kPrefill);
      wanted = kRegionSize + kLookahead;
      got = data_.read(region.bytes + kPrefill, wanted);
      region.limit = kPrefill + static_cast<std::uint32_t>(got);
    } else {
      if (carry_ended_) return false;
      region.start = carry_end_;
      region.base = region.start - kMaxWindow;
      std::memcpy(region.bytes, carry_.data(), carry_.size());
      wanted = kRegionSize;
      got = data_.read(region.bytes + carry_.size(), wanted);
      region.limit = carry_limit_ + static_cast<std::uint32_t>(got);
    }
    if (region.limit <= region.start) return false;
    // Word loads may read past the last byte; they find zeros there.
    std::memset(region.bytes + (region.limit - region.base), 0, detail::kViewSlack);
    // A short read is the end of the data: the region takes the rest.
    const bool last = got < wanted;
    region.end = last ? region.limit : region.start + kRegionSize;
    region.parsed.store(false, std::memory_order_relaxed);
    region.joined = false;
    region.handed_out = false;
    region.taken = false;
    carry_ended_ = last;
    carry_end_ = region.end;
    carry_limit_ = region.limit;
    const std::uint32_t carry_from = region.end - kMaxWindow;
    carry_.assign(region.bytes + (carry_from - region.base), region.bytes + (region.limit - region.base));
    return true;
  }

  // A thread parses with a search made for it before; one left without a
  // search leaves the regions to the others and the joiner. It ends as soon
  // as the data has all been read and no region is left queued: its end then
  // overlaps the joiner's last joins instead of following them.
  void work() {
    if (nothing_left()) return;
    detail::Search* search = take_search();
    if (search == nullptr) return;  // the regions queued are parsed by the others or the joiner
    for (;;) {
      Region* region = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [this] { return stopping_ || ended_ || !pending_.empty(); });
        if (stopping_ || pending_.empty()) return;
        region = take_pending();
      }
      parse_queued(*search, *region);
    }
  }

  // The threads' searches, obtained before any thread starts: once threads
  // run, a change of the process's memory map waits on all of them, and on
  // a virtual machine a new thread's first allocation was seen to wait for
  // milliseconds so. Their tables are touched only by the threads, in
  // parallel. As many as the memory allows.
  void reserve_thread_searches() {
    try {
      while (searches_.size() < max_workers_) {
        searches_.push_back(std::make_unique<detail::Search>());
        searches_.back()->reserve();
      }
    } catch (const std::bad_alloc&) {
    }
  }

  detail::Search* take_search() {
    const std::lock_guard lock(mutex_);
    if (searches_taken_ == searches_.size()) return nullptr;
    return searches_[searches_taken_++].get();
  }

  // Whether a thread starting now would find no region left to parse.
  bool nothing_left() {
    const std::lock_guard lock(mutex_);
    return stopping_ || (ended_ && pending_.empty());
  }

  // The oldest region queued, now begun; under the lock.
  Region* take_pending() {
    Region* region = pending_.front();
    pending_.pop_front();
    region->taken = true;
    return region;
  }

  // A queued region's own parse, on whichever thread took it.
  void parse_queued(detail::Search& search, Region& region) {
    parse_region(search, region, levels_hint_);
    bool freed = false;
    {
      const std::lock_guard lock(mutex_);
      region.parsed.store(true, std::memory_order_release);
      if (region.joined) {
        free_.push_back(&region);
        freed = true;
      }
    }
    parsed_.notify_all();
    if (freed) freed_.notify_one();
  }

  // A queued region that no thread has begun becomes the joiner's to parse.
  // One being parsed is waited for when `wait`, while the joiner parses the
  // next queued regions if more are queued than there are threads: fewer,
  // the threads take them as they finish, and a region the joiner took would
  // hold back every join behind it (on 1 MiB of x86 code it took the last
  // but one while the region it waited for had a tenth of its parse left).
  void claim_or_await(Region& region, bool wait) {
    std::unique_lock lock(mutex_);
    if (!region.taken) {
      pending_.erase(std::find(pending_.begin(), pending_.end(), &region));
      region.handed_out = false;
      return;
    }
    const auto worth_helping = [this] { return pending_.size() > searches_taken_; };
    while (wait && !region.parsed.load(std::memory_order_acquire)) {
      if (!worth_helping()) {
        parsed_.wait(lock, [&] { return region.parsed.load(std::memory_order_acquire) || worth_helping(); });
        continue;
      }
      Region* other = take_pending();
      lock.unlock();
      parse_queued(helper_, *other);
      lock.lock();
    }
  }

  // Done with the joined region: it is read into again once its own parse,
  // which may still run, is done too.
  void release(Region* region) {
    const std::lock_guard lock(mutex_);
    in_order_.pop_front();
    region->joined = true;
    if (!region->handed_out || region->parsed.load(std::memory_order_acquire)) free_.push_back(region);
  }

  // Emits the items from `arrival` (inside the region's first 18 bytes) to
  // the region's end; returns where the last of them ends.
  std::uint32_t join(Region& region, std::uint32_t arrival) {
    // While the parses meet, the region's own parse is worth waiting for;
    // while they do not, the joiner parses on and takes it only if it comes.
    if (region.handed_out) claim_or_await(region, !racing_);
    // The region's own parse, once done: the first of its items not before p.
    bool have_items = region.handed_out && region.parsed.load(std::memory_order_acquire);
    std::size_t next = 0;
    std::size_t offset = 0;  // where the bytes of the item `next` begin
    std::uint32_t at = region.start;
    const auto catch_up = [&](std::uint32_t p) {
      while (next < region.item_count && at < p) {
        const bool literal = GroupEmitter::is_literal(region.literal_bits, next++);
        at += literal ? 1 : GroupEmitter::reference_length(region.coded + offset);
        offset += literal ? 1 : 2;
      }
    };
    const detail::View view = region.view();
    bool started = false;
    std::uint32_t p = arrival;
    for (std::uint32_t count = 0; p < region.end; ++count) {
      if (!have_items && region.handed_out && count % 32 == 0) {
        have_items = region.parsed.load(std::memory_order_acquire);
      }
      if (count % 1024 == 0) {
        publish_levels();
        read_ahead();
      }
      if (have_items) {
        catch_up(p);
        if (at == p && next < region.item_count) break;
      }
      // The parses have not met, or the region's is not done: parse on here.
      if (!started) {
        // Going on from the previous region's last item, the index is right
        // as it is: it holds positions, and the new region holds the same
        // bytes at them.
        if (p != reparse_end_) reparse_.start_at(view, p);
        started = true;
      }
      const Item item = parse_one(reparse_, view, p);
      write_item(out_, region, p, item);
      p += item.length();
    }
    reparse_end_ = started ? p : 0;
    publish_levels();
    // Met inside the region, or not though the region's parse was there to
    // meet; or its parse came too late to tell.
    if (p < region.end || have_items) {
      racing_ = p >= region.end;
      in_flight_limit_ = racing_ ? 2 : regions_.size();
    }
    return emit_own_items(region, p, next, offset);
  }

  // Tells the threads the set the joiner's search has settled on, once it has:
  // they go over to it from then on.
  void publish_levels() {
    if (const auto settled = reparse_.settled_levels()) {
      levels_hint_.store(static_cast<int>(*settled), std::memory_order_relaxed);
    }
  }

  // Emits the region's own items from the one at `next`, which begins at `p`
  // and whose bytes at `offset`, to the region's end; returns where the last
  // of them ends.
  std::uint32_t emit_own_items(const Region& region, std::uint32_t p, std::size_t next, std::size_t offset) {
    // Past the region's end the joiner's own parse has covered it all.
    if (p >= region.end || next == region.item_count) return p;
    out_.coded_items(region.coded + offset, region.literal_bits, next, region.item_count - next, region.parse_end - p);
    return region.parse_end;
  }

  Source& data_;
  GroupEmitter& out_;
  std::vector<Region> regions_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::unique_ptr<std::uint8_t[]> coded_;
  std::unique_ptr<std::uint64_t[]> literal_bits_;
  std::thread spawner_;  // the first thread, which starts the others
  std::vector<std::thread> workers_;
  bool threads_ = true;  // whether any thread may parse queued regions
  detail::Search reparse_;
  detail::Search helper_;  // the joiner's for queued regions it parses while it waits
  std::vector<std::unique_ptr<detail::Search>> searches_;  // the threads'
  std::size_t searches_taken_ = 0;
  std::uint32_t reparse_end_ = 0;  // where the joiner's own parse last stopped, if at a region's end
  // The reader's hold on the window and lookahead of the last region read.
  bool started_ = false;
  bool carry_ended_ = false;
  std::uint32_t carry_end_ = 0;
  std::uint32_t carry_limit_ = 0;
  std::vector<std::uint8_t> carry_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable freed_;
  std::condition_variable parsed_;
  std::condition_variable spawner_running_changed_;
  bool spawner_running_ = false;  // the first thread has begun
  std::deque<Region*> free_;      // regions to read into
  std::deque<Region*> pending_;   // regions read, waiting for a thread
  std::deque<Region*> in_order_;  // regions read, not yet joined, in order
  bool ended_ = false;
  bool stopping_ = false;
  std::atomic<int> levels_hint_{-1};  // the level set the joiner's search settled on
  const std::size_t max_workers_;
  bool racing_ = false;  // whether the parses have stopped meeting
  std::size_t in_flight_limit_;  // regions read and not yet joined, at most
  std::uint32_t since_probe_ = 0;
};

// Bytes read ahead, handed out again before the rest of the data, whose
// blocks are then handed on as the other source buffers them, not copied.
class PrefixedSource final : public Source {
 public:
  PrefixedSource(std::vector<std::uint8_t> prefix, Source& rest) : prefix_(std::move(prefix)), rest_(rest) {}

 private:
  bool refill() override {
    if (!prefix_done_) {
      prefix_done_ = true;
      if (!prefix_.empty()) {
        next_ = prefix_.data();
        end_ = prefix_.data() + prefix_.size();
        return true;
      }
    }
    // The block handed out stays valid until the next call: only that
    // buffers another in its place.
    if (!rest_.buffer_more()) return false;
    next_ = rest_.buffered();
    end_ = next_ + rest_.buffered_count();
    rest_.consume(rest_.buffered_count());
    return true;
  }

  std::vector<std::uint8_t> prefix_;
  Source& rest_;
  bool prefix_done_ = false;
};

// Whether the `length` bytes at `at` repeat those some distance within the
// window before them (the `kMaxWindow` bytes before `at` are readable).
bool repeats_within_window(const std::uint8_t* at, std::size_t length) {
  const std::uint64_t head = detail::load64(at);
  for (std::size_t distance = 1; distance <= kMaxWindow; ++distance) {
    if (detail::load64(at - distance) == head && std::memcmp(at, at - distance, length) == 0) return true;
  }
  return false;
}

// How many of the `length` bytes at `at` equal the byte before them.
std::size_t bytes_like_the_one_before(const std::uint8_t* at, std::size_t length) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < length; ++i) count += at[i] == at[i - 1] ? 1 : 0;
  return count;
}

// Whether parsing this data in regions on several threads is likely to pay,
// judged from a few short samples spread over the first 32 KiB of the data.
// Only the speed depends on the answer, never an item.
// - Greedy parses begun a few bytes apart never meet where every item is 18
//   bytes long, as on long runs of one byte and short periods: two such
//   parses keep their distance for good, so every region's own parse would be
//   wasted. Every item is 18 long where the bytes repeat at one distance
//   within the window.
// - Where nearly every byte is the one before it (runs of one byte, which
//   end now and then), the parses meet, but a region is parsed about as fast
//   as the joiner joins one, and the threads' fresh tables cost more than
//   they save: one thread is faster.
bool threads_likely_pay(std::span<const std::uint8_t> head) {
  bool parses_meet = false;
  std::size_t sampled = 0;
  std::size_t like_before = 0;
  for (std::size_t from = kMaxWindow; from + kSampleLength <= head.size(); from += kSampleStep) {
    if (!parses_meet && !repeats_within_window(head.data() + from, kSampleLength)) parses_meet = true;
    like_before += bytes_like_the_one_before(head.data() + from, kSampleLength);
    sampled += kSampleLength;
  }
  return parses_meet && like_before < sampled / 8 * 7;
}

// Reads the data on into `head` until it holds `size` bytes; false when the
// data ends before.
bool read_head(Source& data, std::vector<std::uint8_t>& head, std::size_t size) {
  const std::size_t held = head.size();
  head.resize(size);
  head.resize(held + data.read(head.data() + held, size - held));
  return head.size() == size;
}

}  // namespace

void parallel_greedy_parse(Source& data, GroupEmitter& out, unsigned threads) {
  if (threads <= 1) return greedy_parse(data, out);
  // Room for the whole head, but only the sampled part read (and so touched)
  // at first: where threads will not pay, the one-thread parse goes on with
  // little more memory than its own (the 64 pages of a whole head read first
  // made zvpack 5 to 8 % slower on zeros, runs and short periods than on one
  // thread).
  std::vector<std::uint8_t> head;
  head.reserve(kParallelThreshold);
  const bool worth_threads = read_head(data, head, kSampledHead) && threads_likely_pay(head) &&
                             read_head(data, head, kParallelThreshold);
  PrefixedSource all(std::move(head), data);
  if (!worth_threads) return greedy_parse(all, out);
  ParallelParse parse(all, out, threads - 1);
  parse.run();
}

}  // namespace zv
