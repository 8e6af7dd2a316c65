#include "parallel_match_tree.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "format.hpp"
#include "match_tree.hpp"
#include "shortest_path_step.hpp"

namespace zv {

namespace {

constexpr std::uint32_t kRegionSize = 1 << 16;
// The most threads used. With 15, 64 MiB of text packed 15 to 20 % faster
// than with 8, but 1 MiB files up to a fifth slower (more regions read at
// once, more fresh memory, more thread starts), and a game's files are small.
constexpr unsigned kMostThreads = 8;
// Running the step ahead pays where the step on the calling thread is the
// bound, not the threads that find the matches: the margin's matches and the
// step's run over every region add to their work. So it is done from this
// many threads on (with 4, text packed a fifth slower), and even then turned
// off for the regions read next whenever the calling thread has to wait for
// a region's matches, and on again whenever it finds them done.
constexpr unsigned kThreadsToRunAhead = 6;
constexpr std::uint32_t kLookahead = kMaxMatch - 1;  // bytes past a region that its matches may use
// The positions before a region from which its thread runs the shortest-path
// step ahead: paths from there have mostly met the true ones by the region.
// On 1 MiB of every kind whose paths meet at all, every region was taken
// with 256; with 64 a third of those of runs and two symbols were not.
constexpr std::uint32_t kMargin = 1024;

// A match as the regions keep it: its length above, its distance below.
std::uint32_t packed_match(const Match& match, std::uint32_t position) {
  return match.length == 0 ? 0 : match.length << 16 | (position - match.position);
}

}  // namespace

// One region: its bytes with the margin and the window before it (none for
// the first) and the lookahead after it, the longest match at each of its
// positions and the margin's, and the ways in that the shortest-path step
// gives them from the margin's start.
struct ParallelMatchTree::Region {
  static constexpr std::size_t kCapacity = kMaxWindow + kMargin + kRegionSize + kLookahead;
  // The last region may run on to the data's end, up to 17 positions more.
  static constexpr std::size_t kMostPositions = kMargin + kRegionSize + kLookahead;

  enum class State {
    kRead,    // read, its matches not sought
    kQueued,  // read and waiting for a thread
    kTaken,   // a thread is finding its matches
    kDone,    // its matches are found
  };

  // Obtained when the region is first read into, so that short data takes
  // the memory of the regions it fills only.
  std::unique_ptr<std::uint8_t[]> bytes;
  std::unique_ptr<std::uint32_t[]> found;  // from `first`
  std::unique_ptr<std::uint32_t[]> ways;   // from `first`, to `end` (see detail::way_in)
  detail::Reaching reaching;  // the step's queue once it has given `end` its way in
  std::uint32_t base = 0;   // absolute position of bytes[0]
  std::uint32_t first = 0;  // the first position with a match: the margin's
  std::uint32_t start = 0;  // the region's first position
  std::uint32_t end = 0;    // one past its last position
  std::uint32_t limit = 0;  // one past the last byte held: end + 17, or the data's end
  bool last = false;        // the data ends with it
  State state = State::kRead;

  bool speculates() const { return first < start; }

  void reserve(bool run_ahead) {
    if (found == nullptr) {
      bytes.reset(new std::uint8_t[kCapacity]);
      found.reset(new std::uint32_t[kMostPositions]);  // the second, so that it tells both are there
    }
    if (run_ahead && ways == nullptr) ways.reset(new std::uint32_t[kMostPositions + 1]);
  }

  // A tree over the region's bytes, which puts the first of them at 4078 and
  // is asked at the margin's positions and the region's: it takes in the
  // window before them as sources on the first call. The prefill it puts
  // before them lies out of reach of every one of those (for the first region
  // it is the prefill itself). Then the shortest-path step from the margin's
  // start, as if the data began there.
  void find_matches() {
    MemorySource source({bytes.get(), limit - base});
    MatchTree tree(source);
    const std::uint32_t shift = base - kPrefill;  // absolute minus the tree's position
    for (std::uint32_t position = first - shift; position < end - shift; ++position) {
      tree.has(position);
      found[position + shift - first] = packed_match(tree.longest(position), position);
    }
    if (speculates()) run_ahead();
  }

  void run_ahead() {
    const auto longest_at = [this](std::size_t j) { return found[j] >> 16; };
    reaching.clear();
    ways[0] = static_cast<std::uint32_t>(detail::way(0, 0));
    for (std::uint32_t position = first + 1; position <= end; ++position) {
      ways[position - first] = detail::way_in(position, position - first, ways.get(), longest_at, reaching);
    }
  }
};

// The regions, the reading of the data into them, and the threads. Everything
// but the bytes and matches of a region that a thread works on is guarded by
// the mutex.
class ParallelMatchTree::Regions {
 public:
  Regions(Source& data, unsigned threads)
      : data_(data),
        max_workers_(threads - 1),
        may_run_ahead_(threads >= kThreadsToRunAhead),
        run_ahead_(may_run_ahead_) {
    regions_.resize(threads + 2);
    for (Region& region : regions_) free_.push_back(&region);
    carry_.reserve(kMaxWindow + kMargin + kLookahead);
  }

  ~Regions() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Done with the region handed out before (if any): the next one in order,
  // its matches found, or none at the end of the data.
  Region* next(Region* done) {
    {
      const std::lock_guard lock(mutex_);
      if (done != nullptr) {
        in_order_.pop_front();
        free_.push_back(done);
      }
    }
    read_ahead();
    std::unique_lock lock(mutex_);
    if (in_order_.empty()) return nullptr;
    Region* head = in_order_.front();
    run_ahead_ = may_run_ahead_ && head->state == Region::State::kDone;
    for (;;) {
      if (head->state == Region::State::kDone) return head;
      if (head->state == Region::State::kTaken) {
        // While another thread finds them, this one finds those of a later region.
        if (queued_.empty()) {
          done_.wait(lock);
        } else {
          find_here(lock, *take_queued());
        }
        continue;
      }
      if (head->state == Region::State::kQueued) queued_.erase(std::find(queued_.begin(), queued_.end(), head));
      head->state = Region::State::kTaken;
      find_here(lock, *head);
    }
  }

 private:
  // Reads the data into every free region, queuing all but the first for
  // the threads.
  void read_ahead() {
    for (;;) {
      Region* region = nullptr;
      {
        const std::lock_guard lock(mutex_);
        if (ended_ || free_.empty()) return;
        region = free_.front();
        free_.pop_front();
      }
      const bool read = read_region(*region);
      const bool queue = read && region->start != kPrefill;
      {
        const std::lock_guard lock(mutex_);
        if (!read) {
          free_.push_front(region);
        } else {
          in_order_.push_back(region);
          region->state = queue ? Region::State::kQueued : Region::State::kRead;
          if (queue) queued_.push_back(region);
        }
        ended_ = !read || region->last;
      }
      if (ended_) {
        queued_changed_.notify_all();  // idle threads may end
      } else if (queue) {
        queued_changed_.notify_one();
      }
      if (queue) start_worker();
    }
  }

  // The region's bytes: the margin (when it is run ahead), the window and the
  // lookahead it shares with the one before (kept in carry_), then new data.
  // False when the data has ended before it.
  bool read_region(Region& region) {
    const std::uint32_t margin = run_ahead_ ? kMargin : 0;
    region.reserve(margin > 0);
    std::size_t wanted = 0;
    std::size_t got = 0;
    if (!started_) {
      started_ = true;
      region.base = region.first = region.start = kPrefill;
      wanted = kRegionSize + kLookahead;
      got = data_.read(region.bytes.get(), wanted);
      region.limit = kPrefill + static_cast<std::uint32_t>(got);
    } else {
      region.start = carry_end_;
      region.first = region.start - margin;
      region.base = region.first - kMaxWindow;
      const std::size_t carried = carry_.size() - (kMargin - margin);
      std::memcpy(region.bytes.get(), carry_.data() + (kMargin - margin), carried);
      wanted = kRegionSize;
      got = data_.read(region.bytes.get() + carried, wanted);
      region.limit = carry_limit_ + static_cast<std::uint32_t>(got);
    }
    if (region.limit <= region.start) return false;
    // A short read is the end of the data: the region takes the rest.
    region.last = got < wanted;
    region.end = region.last ? region.limit : region.start + kRegionSize;
    if (!region.last) {
      carry_end_ = region.end;
      carry_limit_ = region.limit;
      const std::uint32_t carry_from = region.end - kMargin - kMaxWindow;
      carry_.assign(region.bytes.get() + (carry_from - region.base), region.bytes.get() + (region.limit - region.base));
    }
    return true;
  }

  // One more thread while there are fewer than queued regions; none more once
  // one could not be started.
  void start_worker() {
    ++queued_ever_;
    if (workers_.size() >= max_workers_ || workers_.size() >= queued_ever_) return;
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      max_workers_ = workers_.size();
    }
  }

  // A thread finds the matches of queued regions, oldest first, and ends once
  // the data is all read and nothing is left queued.
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_changed_.wait(lock, [this] { return stopping_ || ended_ || !queued_.empty(); });
      if (stopping_ || queued_.empty()) return;
      if (!find_queued(lock, *take_queued())) return;
    }
  }

  Region* take_queued() {
    Region* region = queued_.front();
    queued_.pop_front();
    region->state = Region::State::kTaken;
    return region;
  }

  // Finds a taken region's matches on the calling thread, outside the lock;
  // a failure to get the memory for its tree ends the parse.
  void find_here(std::unique_lock<std::mutex>& lock, Region& region) {
    lock.unlock();
    region.find_matches();
    lock.lock();
    region.state = Region::State::kDone;
  }

  // Finds a taken region's matches on a thread of its own, outside the lock.
  // False, and the region queued again, when there was not the memory for
  // its tree.
  bool find_queued(std::unique_lock<std::mutex>& lock, Region& region) {
    lock.unlock();
    bool found = true;
    try {
      region.find_matches();
    } catch (const std::bad_alloc&) {
      found = false;
    }
    lock.lock();
    if (found) {
      region.state = Region::State::kDone;
    } else {
      region.state = Region::State::kQueued;
      queued_.push_front(&region);
    }
    done_.notify_all();
    return found;
  }

  Source& data_;
  std::vector<Region> regions_;
  std::vector<std::thread> workers_;
  std::size_t max_workers_;
  const bool may_run_ahead_;
  bool run_ahead_;  // whether the regions read next are run ahead (the calling thread's alone)
  std::size_t queued_ever_ = 0;  // regions queued so far
  // What the next region shares with the last one read: the margin and the
  // window before its start, and the lookahead.
  bool started_ = false;
  std::uint32_t carry_end_ = 0;
  std::uint32_t carry_limit_ = 0;
  std::vector<std::uint8_t> carry_;

  std::mutex mutex_;
  std::condition_variable queued_changed_;
  std::condition_variable done_;
  std::deque<Region*> free_;      // regions to read into
  std::deque<Region*> queued_;    // regions read and waiting for a thread
  std::deque<Region*> in_order_;  // regions read and not yet handed out, in order
  bool ended_ = false;            // the data is all read
  bool stopping_ = false;
};

ParallelMatchTree::ParallelMatchTree(Source& data, unsigned threads)
    : regions_(std::make_unique<Regions>(data, std::clamp(threads, 1u, kMostThreads))) {}

ParallelMatchTree::~ParallelMatchTree() = default;

bool ParallelMatchTree::next_region(std::uint32_t position) {
  if (head_ != nullptr && head_->last) return false;
  head_ = regions_->next(head_);
  if (head_ == nullptr) return false;
  bytes_ = head_->bytes.get();
  found_ = head_->found.get() + (head_->start - head_->first);
  base_ = head_->base;
  start_ = head_->start;
  end_ = head_->end;
  ahead_ = head_->speculates() ? head_->ways.get() : nullptr;
  ahead_first_ = head_->first;
  return position < end_;
}

const detail::Reaching& ParallelMatchTree::reaching_ahead() const { return head_->reaching; }

}  // namespace zv
