#include "parse_search.hpp"

#include <algorithm>
#include <vector>

#include "format.hpp"

namespace zvtest {

namespace {

// For each data position, the longest run of the staging bytes (prefill, then
// data) from there that also stands at some distance of 1 to 4095 behind it,
// byte by byte as a reader copies it (a run may read what it has just made).
// Every shorter length of at least 3 is then a reference as well: same source.
std::vector<std::uint32_t> longest_runs(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> staging(zv::kPrefill, 0);
  staging.insert(staging.end(), data.begin(), data.end());
  std::vector<std::uint32_t> longest(data.size(), 0);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::size_t w = zv::kPrefill + i;
    const std::size_t room = std::min<std::size_t>(zv::kMaxMatch, data.size() - i);
    for (std::size_t d = 1; d <= zv::kMaxWindow && d <= w; ++d) {
      std::size_t n = 0;
      while (n < room && staging[w - d + n] == staging[w + n]) ++n;
      longest[i] = std::max(longest[i], static_cast<std::uint32_t>(n));
    }
  }
  return longest;
}

// Every parse, with the bytes it writes counted as the file holds them: a
// flag byte whenever an item opens a group. What a parse still has to write
// from a position on depends only on the position and on how many items the
// open group already holds, so the search goes back from the end and keeps,
// for each such state, the fewest bytes of all the ways on from it.
std::uint32_t smallest_stream(std::span<const std::uint8_t> data) {
  const std::vector<std::uint32_t> longest = longest_runs(data);
  constexpr std::uint32_t kGroup = zv::kItemsPerGroup;
  // rest[position * 8 + open]: the fewest bytes from `position` on, `open`
  // items of the present group being written already.
  std::vector<std::uint32_t> rest((data.size() + 1) * kGroup, 0);
  for (std::size_t position = data.size(); position-- > 0;) {
    for (std::uint32_t open = 0; open < kGroup; ++open) {
      const std::uint32_t flag = open == 0 ? 1 : 0;
      const std::uint32_t next = (open + 1) % kGroup;
      std::uint32_t best = flag + 1 + rest[(position + 1) * kGroup + next];
      for (std::uint32_t length = zv::kMinMatch; length <= longest[position]; ++length) {
        best = std::min(best, flag + 2 + rest[(position + length) * kGroup + next]);
      }
      rest[position * kGroup + open] = best;
    }
  }
  return rest[0];
}

}  // namespace

SmallestOfAllParses smallest_of_all_parses(std::span<const std::uint8_t> data) {
  const std::uint32_t stream = smallest_stream(data);
  return {stream, static_cast<std::uint32_t>(zv::kHeaderSize) + (stream + 3) / 4 * 4};
}

}  // namespace zvtest
