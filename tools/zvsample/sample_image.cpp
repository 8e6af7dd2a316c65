#include "sample_image.hpp"

#include <algorithm>
#include <stdexcept>

#include "game_text.hpp"

namespace zvsample {

namespace {

// Write position before the first output byte, so even the first reference may reach back up to
// 4078 bytes.
constexpr std::uint32_t kPrefill = 4078;

void append_be32(Bytes& out, std::uint32_t w) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
}

void store_be32(Bytes& out, std::size_t at, std::uint32_t w) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
}

std::uint32_t uniform(std::mt19937& rng, std::uint32_t low, std::uint32_t high) {
  // Both bounds are inclusive. The standard does not fix the distribution's algorithm, so one seed
  // can give different images under different standard libraries.
  return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
}

// Text-like bytes: a small alphabet most of the time, anything now and then.
std::uint8_t literal_byte(std::mt19937& rng) {
  if (uniform(rng, 0, 7) == 0) return static_cast<std::uint8_t>(uniform(rng, 0, 255));
  return static_cast<std::uint8_t>(uniform(rng, 0x20, 0x3F));
}

std::size_t literal_packed_size(std::size_t count) {
  // One byte per literal plus a flag byte per started group of eight. Must agree with what
  // literal_packed_file and wrap_token_stream really write: 8 literals give 12 + 9 = 21, rounded
  // up to 24.
  const std::size_t stream = count == 0 ? 0 : count + (count + 7) / 8;
  return (12 + stream + 3) / 4 * 4;
}

}  // namespace

Bytes wrap_token_stream(const Bytes& tokens, std::uint32_t expanded_size) {
  Bytes file;
  append_be32(file, 0);
  // Counts this word's four bytes after the first and the tokens, but not the padding; 9 token
  // bytes give 13.
  append_be32(file, static_cast<std::uint32_t>(4 + tokens.size()));
  append_be32(file, expanded_size);
  file.insert(file.end(), tokens.begin(), tokens.end());
  while (file.size() % 4 != 0) file.push_back(file.back());
  // The first word is the whole file's size with padding, known only now, so it replaces the zero
  // written above.
  store_be32(file, 0, static_cast<std::uint32_t>(file.size()));
  return file;
}

Bytes literal_packed_file(std::span<const std::uint8_t> data) {
  Bytes tokens;
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const std::size_t count = std::min<std::size_t>(8, data.size() - i);
    // One set bit per literal, lowest bit first: ten bytes of data give a group flagged 0xFF and
    // then one flagged 0x03.
    tokens.push_back(static_cast<std::uint8_t>((1u << count) - 1));
    tokens.insert(tokens.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                  data.begin() + static_cast<std::ptrdiff_t>(i + count));
  }
  return wrap_token_stream(tokens, static_cast<std::uint32_t>(data.size()));
}

Bytes random_packed_file(std::mt19937& rng, std::uint32_t expanded_size) {
  Bytes tokens;
  std::uint32_t write_position = kPrefill;
  std::uint32_t produced = 0;
  while (produced < expanded_size) {
    // Kept as an index because later push_backs may reallocate the vector.
    const std::size_t flag_at = tokens.size();
    tokens.push_back(0);
    for (unsigned item = 0; item < 8 && produced < expanded_size; ++item) {
      const std::uint32_t left = expanded_size - produced;
      // A reference copies at least 3 bytes, so a shorter remainder is finished with literals and
      // the output never overshoots.
      if (left >= 3 && uniform(rng, 0, 1) == 0) {
        const std::uint32_t length = uniform(rng, 3, std::min<std::uint32_t>(18, left));
        // Mostly near, sometimes far: the shape of real matches.
        const std::uint32_t reach = uniform(rng, 0, 3) == 0 ? 4095 : 64;
        const std::uint32_t distance = uniform(rng, 1, std::min(reach, write_position));
        // The token stores an absolute position in a 4096-byte ring, not the distance. At position
        // 4078 with distance 64 and length 5, ring is 0xFAE and the two bytes are 0xAE and 0xF2:
        // low eight bits, then the high four beside length - 3.
        const std::uint32_t ring = (write_position - distance) & 0xFFFu;
        tokens.push_back(static_cast<std::uint8_t>(ring & 0xFF));
        tokens.push_back(static_cast<std::uint8_t>(((ring >> 4) & 0xF0) | (length - 3)));
        write_position += length;
        produced += length;
      } else {
        // A set bit marks a literal; references leave theirs clear.
        tokens[flag_at] = static_cast<std::uint8_t>(tokens[flag_at] | (1u << item));
        tokens.push_back(literal_byte(rng));
        ++write_position;
        ++produced;
      }
    }
  }
  return wrap_token_stream(tokens, expanded_size);
}

Bytes packed_file_of_size(std::mt19937& rng, std::uint32_t packed_size) {
  if (packed_size < 12 || packed_size % 4 != 0) throw std::invalid_argument("packed size");
  // About 9 stream bytes for every 8 literals; look around that count.
  const std::size_t estimate = (packed_size - 12) * 8 / 9;
  // One more literal adds one or two stream bytes, so rounding to 4 skips no size. For 24 the
  // estimate is 10, the search starts at 2 and stops at 8.
  for (std::size_t count = estimate > 8 ? estimate - 8 : 0; count <= estimate + 8; ++count) {
    if (literal_packed_size(count) != packed_size) continue;
    Bytes data(count);
    for (auto& b : data) b = literal_byte(rng);
    return literal_packed_file(data);
  }
  throw std::logic_error("no literal file of that size");
}

Bytes blank_image(std::uint8_t game_byte, std::size_t size) {
  // At least 64 bytes are allocated so that the writes below stay in bounds; the final resize cuts
  // a smaller request back.
  Bytes image(std::max<std::size_t>(size, 64), 0);
  const std::uint8_t start[] = {0x80, 0x37, 0x12, 0x40};
  std::copy(std::begin(start), std::end(start), image.begin());
  image[61] = game_byte;
  image.resize(size);
  return image;
}

namespace {

// Bit by bit, so that the sample maker shares no code with what it tests.
std::uint32_t bitwise_crc32(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t state = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    state ^= bytes[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, applying the
    // polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) state = (state >> 1) ^ (0xEDB88320u & (0u - (state & 1u)));
  }
  return ~state;
}

}  // namespace

void forge_boot_code(Bytes& image, std::uint32_t crc, std::mt19937& rng) {
  constexpr std::size_t kStart = 0x40;
  constexpr std::size_t kEnd = 0x1000;
  constexpr std::size_t kChosen = kEnd - 4;
  if (image.size() < kEnd) throw std::invalid_argument("forge_boot_code: image shorter than 0x1000");
  fill_junk(image, kStart, kChosen, rng);
  // Each trial stays in the image, so the last call must be the one with the solution.
  auto crc_with = [&](std::uint32_t chosen) {
    store_be32(image, kChosen, chosen);
    return bitwise_crc32(image.data() + kStart, kEnd - kStart);
  };
  // The CRC is affine in the chosen bits over GF(2): crc(x) = base ^ sum of
  // the columns of the bits set in x. Solve for x by elimination.
  const std::uint32_t base = crc_with(0);
  std::uint32_t column[32];
  // The change in the CRC caused by setting this one bit alone.
  for (int bit = 0; bit < 32; ++bit) column[bit] = crc_with(1u << bit) ^ base;
  std::uint32_t combination[32];  // which chosen bits make each reduced column
  for (int bit = 0; bit < 32; ++bit) combination[bit] = 1u << bit;
  std::uint32_t want = crc ^ base;
  std::uint32_t chosen = 0;
  // Each column stays equal to the CRC change made by its combination, so both must be XORed
  // together. Going from the top bit down, a row is cleared from every other column; a pivot's
  // lower bits may disturb `want`, but later rows settle those.
  for (int row = 31; row >= 0; --row) {
    int pivot = -1;
    for (int c = 0; c < 32 && pivot < 0; ++c) {
      if ((column[c] >> row) & 1u) pivot = c;
    }
    if (pivot < 0) throw std::logic_error("forge_boot_code: the chosen bytes cannot reach this CRC");
    for (int c = 0; c < 32; ++c) {
      if (c != pivot && ((column[c] >> row) & 1u)) {
        column[c] ^= column[pivot];
        combination[c] ^= combination[pivot];
      }
    }
    if ((want >> row) & 1u) {
      want ^= column[pivot];
      chosen ^= combination[pivot];
    }
    // Zeroed so that no later row can pick it as a pivot again.
    column[pivot] = 0;  // used up
  }
  crc_with(chosen);
}

void fill_junk(Bytes& image, std::size_t from, std::size_t to, std::mt19937& rng) {
  for (std::size_t i = from; i < to && i < image.size(); ++i) {
    // Zero is excluded, so any four of these bytes read as a size word give at least 0x01010101.
    image[i] = static_cast<std::uint8_t>(uniform(rng, 1, 255));
  }
}

std::uint32_t put(Bytes& image, std::uint32_t offset, const Bytes& file) {
  if (image.size() < offset + file.size()) image.resize(offset + file.size());
  std::copy(file.begin(), file.end(), image.begin() + offset);
  return static_cast<std::uint32_t>(offset + file.size());
}

Bytes text_file(std::mt19937& rng, std::uint32_t size, bool jump_word) {
  const Bytes text = zvtest::game_text(size, static_cast<std::uint32_t>(rng()));
  if (!jump_word) return text;
  // A message count, a word of flags, the jump word, then one offset per message.
  const std::uint32_t messages = uniform(rng, 1, 40);
  Bytes file;
  append_be32(file, messages);
  append_be32(file, uniform(rng, 0, 3));
  append_be32(file, 12 + 4 * messages);
  for (std::uint32_t m = 0; m < messages; ++m) append_be32(file, uniform(rng, 0, static_cast<std::uint32_t>(text.size())));
  file.insert(file.end(), text.begin(), text.end());
  return file;
}

std::vector<Placed> fill_region(Bytes& image, std::uint32_t from, std::uint32_t until,
                                std::mt19937& rng, const FillOptions& options) {
  std::vector<Placed> placed;
  // The largest file a random or text one can be: 9 stream bytes per 8
  // expanded, a text's header and its last item, the file's header, padding.
  const std::uint32_t largest = (options.max_expanded + 256) / 8 * 9 + 32;
  std::uint32_t position = from;
  auto fill_up_to = [&](std::uint32_t stop) {
    while (position < stop) {
      const std::uint32_t search_start = position;
      std::uint32_t gap = uniform(rng, 0, 99) < options.gap_percent ? 4 * uniform(rng, 1, 8) : 0;
      const std::uint32_t left = stop - position;
      Bytes file;
      bool text = false;
      if (left < 3 * largest) {
        if (left < gap + 12) gap = 0;
        file = packed_file_of_size(rng, left - gap);
      } else if (uniform(rng, 0, 99) < options.text_percent) {
        const std::uint32_t size = uniform(rng, options.min_expanded, options.max_expanded);
        file = literal_packed_file(text_file(rng, size, uniform(rng, 0, 1) == 0));
        text = true;
      } else {
        file = random_packed_file(rng, uniform(rng, options.min_expanded, options.max_expanded));
      }
      placed.push_back({search_start, position + gap, static_cast<std::uint32_t>(file.size()), text});
      position = put(image, position + gap, file);
    }
  };
  for (const Stretch& stretch : kStretches) {
    if (!options.end_at_stretches || stretch.after < from || stretch.after >= until) continue;
    fill_up_to(stretch.after);
    fill_junk(image, stretch.after, std::min(stretch.resume, until), rng);
    position = stretch.resume;
  }
  fill_up_to(until);
  return placed;
}

}  // namespace zvsample
