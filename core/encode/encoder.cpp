/*
 * Steps through the data from the end of the prefill, emitting the longest match or else a
 * literal; the single-threaded loop here also serves parallel requests for one thread.
 */
#include "encoder.hpp"

#include "match_finder.hpp"

namespace zv {

void greedy_parse(Source& data, GroupEmitter& out) {
  MatchFinder finder(data);
  std::uint32_t current = kPrefill;
  bool after_literal = false;
  while (finder.has(current)) {
    const Match match = finder.longest(current);
    if (match.length >= kMinMatch) {
      out.reference(match.position, match.length);
      current += match.length;
      after_literal = false;
    } else {
      out.literal(finder.byte(current));
      ++current;
      // Two literals in a row: data without repeats, where the positions
      // after them often find nothing either.
      if (after_literal) {
        // These bytes bypass longest(), so the greedy choice holds only if unmatched() counts just
        // positions without a match.
        const std::uint32_t count = finder.unmatched(current);
        out.literals(finder.bytes_at(current), count);
        current += count;
      }
      after_literal = true;
    }
  }
}

Parser greedy_parser(unsigned threads) {
  if (threads <= 1) return greedy_parse;
  return [threads](Source& data, GroupEmitter& out) { parallel_greedy_parse(data, out, threads); };
}

unsigned greedy_threads(std::uint64_t data_size, unsigned processors) {
  // Rounds down: 300 KiB is worth 2 threads, 200 KiB only 1.
  const std::uint64_t worth = data_size / (128 << 10);
  if (worth <= 1 || processors <= 1) return 1;
  return worth < processors ? static_cast<unsigned>(worth) : processors;
}

std::uint32_t ZVpress(Source& data, Sink& out) {
  GroupEmitter emitter(out);
  greedy_parse(data, emitter);
  // Up to seven items may still wait in a begun group and would otherwise be lost.
  emitter.finish();
  return emitter.position();
}

}  // namespace zv
