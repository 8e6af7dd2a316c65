#include "match_finder.hpp"

#include "match_search.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace zv {

namespace {

constexpr std::size_t kCapacity = 1 << 15;
constexpr std::size_t kSlack = 64;  // word loads past the last byte stay inside

}  // namespace

class MatchFinder::Index : public detail::Search {};

MatchFinder::MatchFinder(Source& data)
    : data_(data), bytes_(kCapacity + kSlack, 0), index_(std::make_unique<Index>()) {
  index_->reserve();
  filled_ = kPrefill;
  top_up();
  index_->start_at(detail::View{bytes_.data(), base_, limit()}, 0);
}

// Defined here because unique_ptr can delete Index only where it is a complete type.
MatchFinder::~MatchFinder() = default;

Match MatchFinder::longest(std::uint32_t position) {
  if (!has(position)) return {};
  const std::uint32_t searchx = std::min(kMaxMatch, limit() - position);
  if (searchx < kMinMatch) return {};
  return index_->find(detail::View{bytes_.data(), base_, limit()}, position, searchx);
}

// Brings the bytes from position - 4096 up to position + 17 into reach, or up
// to the end of the data when it ends sooner.
void MatchFinder::reach(std::uint32_t position) {
  const std::uint32_t keep_from = position > kRingSize ? position - kRingSize : 0;
  if (keep_from > base_) {
    const std::size_t drop = keep_from - base_;
    std::memmove(bytes_.data(), bytes_.data() + drop, filled_ - drop);
    filled_ -= drop;
    base_ = keep_from;
  }
  top_up();
}

void MatchFinder::top_up() {
  const std::size_t want = kCapacity - filled_;
  const std::size_t got = data_.read(bytes_.data() + filled_, want);
  filled_ += got;
  if (got < want) ended_ = true;
}

}  // namespace zv
