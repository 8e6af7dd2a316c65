// What the steps of a search cost, counted to choose the level set by.
#pragma once

#include <cstdint>

namespace zv::detail {

// Rough costs of the steps of a search, in units fitted to the times of the
// encoder benchmark, to compare the level sets by (see Search). Only their
// ratios matter: each kind of data was packed with every set fixed, and these
// pick the fastest set on each. (The weights that served before the walks
// from the newest candidate, 46 for any walk, 4 for a candidate and 2 for a
// link, then picked sets 7 % slower on text and 20 % slower on x86 code.)
inline constexpr std::uint64_t kAddWork = 2;        // a position added to one index
inline constexpr std::uint64_t kFindWork = 11;      // a search begun
inline constexpr std::uint64_t kWalkWork = 96;      // a chain walked from the oldest candidate
inline constexpr std::uint64_t kBackWalkWork = 64;  // a chain walked from the newest
inline constexpr std::uint64_t kCandidateWork = 3;  // a candidate compared
inline constexpr std::uint64_t kLinkWork = 3;       // a link made or followed to skip an entry

}  // namespace zv::detail
