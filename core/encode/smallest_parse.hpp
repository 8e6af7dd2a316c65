// The smallest-output parser: of all the ways to write the data as literals
// and well-formed references, one whose token stream has the fewest bytes,
// and so the smallest packed file.
//
// A literal takes 9 bits of the stream (its byte and its flag bit), a
// reference 17 (two bytes and a flag bit), whatever its length and distance.
// A stream of N items whose bytes number B is B + ceil(N / 8) bytes long; the
// total of 9 and 17 bits is 8B + N, so the stream's length is that total
// divided by 8 and rounded up. A parse of the least total therefore has the
// shortest stream, and the padding to a multiple of 4 keeps that order. The
// parser finds one as a shortest path over the data's positions: from every
// position a literal leads on, and a reference of every length from 3 up to
// the longest match there (a prefix of a match is a match, at the same source).
//
// Among parses of the least total it takes, reading from the end, the one
// whose every item starts as late as possible: a literal rather than a
// reference ending at the same place, a shorter reference rather than a longer
// one. A reference copies from the nearest source of the longest match at its
// position (MatchTree), whatever length it takes of it.
//
// Memory stays bounded: the items are written as soon as they are certain,
// within a block of positions at most (SmallestOptions), and the matches are
// found a few regions ahead at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "encoder.hpp"
#include "group_emitter.hpp"
#include "io.hpp"

namespace zv {

// The most data positions whose items may be undecided at a time: 64 to 4 Mi.
inline constexpr std::size_t kSmallestBlock = 64;
inline constexpr std::size_t kLargestBlock = std::size_t{1} << 22;

struct SmallestOptions {
  // Whenever the cheapest parses up to each of the last 18 positions share an
  // earlier position, the items up to it are written: every parse of the whole
  // data passes through one of those 18 positions, so the result is still the
  // whole data's optimum. Only when they have shared none over this many
  // positions are the items decided up to a position where the greedy parse
  // starts an item, some way back; that may cost a few bits against the
  // optimum, but the result is still the best parse through every such
  // position and so never larger than the greedy one. Memory: about 14 bytes
  // for every position of a block. Values outside 64 to 4 Mi are taken as
  // the nearer end.
  std::size_t block = std::size_t{1} << 16;

  // Threads, the caller's counted, on which the matches are found (in regions
  // of 64 KiB, so more than one only for data longer than that) and, from 6
  // threads on, the shortest path is run ahead over each region; the items
  // are the same for every count. At most 8 are used. Memory grows by about
  // 340 KiB a region in flight (the threads and two more; 600 KiB where the
  // shortest path is run ahead) and 220 KiB a thread.
  unsigned threads = 1;
};

// The smallest-output parse of the data read from `data` to its end, handed to
// `out` item by item from write position 4078. Does not finish the emitter.
void smallest_parse(Source& data, GroupEmitter& out, const SmallestOptions& options = {});

// smallest_parse as a parser for write_packed.
Parser smallest_parser(const SmallestOptions& options = {});

// The complete packed file of `data` with the smallest-output parse, in memory.
std::vector<std::uint8_t> pack_smallest(std::span<const std::uint8_t> data,
                                        const SmallestOptions& options = {});

}  // namespace zv
