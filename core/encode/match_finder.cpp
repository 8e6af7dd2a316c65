/*
 * Answers match queries on streamed data: has() reads ahead first, then the search gets a view
 * built afresh from the window.
 */
#include "match_finder.hpp"

#include "level_search.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace zv {

class MatchFinder::Index : public detail::Search {};

MatchFinder::MatchFinder(Source& data) : window_(data), index_(std::make_unique<Index>()) {
  index_->reserve();
  index_->start_at(view(), 0);
}

MatchFinder::~MatchFinder() = default;

detail::View MatchFinder::view() const { return {window_.data(), window_.base(), window_.limit()}; }

Match MatchFinder::longest(std::uint32_t position) {
  if (!has(position)) return {};
  // Near the data's end the lookahead shrinks: 5 bytes left cap a match at 5, and 2 allow none.
  const std::uint32_t searchx = std::min(kMaxMatch, window_.limit() - position);
  if (searchx < kMinMatch) return {};
  return index_->find(view(), position, searchx);
}

std::uint32_t MatchFinder::unmatched(std::uint32_t position) {
  if (!has(position)) return 0;
  // has() keeps the 17 bytes after the position in reach.
  const std::uint32_t end = std::min(position + 15, window_.limit());
  // The last start counted, at most position + 14, takes its 3-byte prefix from bytes up to
  // position + 16.
  return index_->unmatched(view(), position, end);
}

}  // namespace zv
