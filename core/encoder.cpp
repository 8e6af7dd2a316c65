/*
 * Packs a source in one forward pass: each step emits the longest match as a reference when it has
 * at least kMinMatch bytes, otherwise a single literal.
 */
#include "encoder.hpp"

#include "match_finder.hpp"

namespace zv {

void greedy_parse(Source& data, GroupEmitter& out) {
  MatchFinder finder(data);
  std::uint32_t current = kPrefill;
  while (finder.has(current)) {
    const Match match = finder.longest(current);
    if (match.length >= kMinMatch) {
      out.reference(match.position, match.length);
      // A match of 18 at 4078 continues at 4096.
      current += match.length;
    } else {
      out.literal(finder.byte(current));
      ++current;
    }
  }
}

Parser greedy_parser(unsigned /*threads*/) { return greedy_parse; }

std::uint32_t ZVpress(Source& data, Sink& out) {
  GroupEmitter emitter(out);
  greedy_parse(data, emitter);
  emitter.finish();
  return emitter.position();
}

}  // namespace zv
