// Writing a text script: the tokens of the text, one after another, each as
// the characters that build its bytes again.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "block_writer.hpp"
#include "format.hpp"
#include "script_table.hpp"
#include "script_tags.hpp"
#include "text_characters.hpp"
#include "text_script.hpp"
#include "text_tokens.hpp"

namespace zv {

namespace {

using script::Tag;

// The tags looked up once, when the program is built.
constexpr const Tag& kGlyphTag = script::tag_named("glyph");
constexpr const Tag& kByteTag = script::tag_named("byte");
constexpr const Tag& kColourCodeTag = script::tag_named("colour-code");

// The tag of every code by its second byte, after 0x00 and after "$" ($C apart).
constexpr auto tags_after(std::uint8_t first) {
  std::array<const Tag*, 256> tags{};
  for (std::size_t b = 0; b < 256; ++b) tags[b] = script::tag_of_code(first, static_cast<std::uint8_t>(b));
  return tags;
}
constexpr std::array<const Tag*, 256> kZeroCodeTags = tags_after(0x00);
constexpr std::array<const Tag*, 256> kDollarTags = tags_after('$');

// Every tag's "[name", padded, so that it is copied as a block of fixed size.
struct Opening {
  std::array<char, 32> text{};
  std::size_t size = 0;
};
constexpr auto kOpenings = [] {
  std::array<Opening, script::kTagCount> openings{};
  for (std::size_t t = 0; t < script::kTagCount; ++t) {
    openings[t].text[0] = '[';
    for (char c : script::kTags[t].name) openings[t].text[++openings[t].size] = c;
    ++openings[t].size;
  }
  return openings;
}();

constexpr char kHex[] = "0123456789ABCDEF";

// What an ASCII byte of the text becomes in the script.
enum class AsciiForm : std::uint8_t { kItself, kBracket, kHexByte };

constexpr std::array<AsciiForm, 256> kAsciiForms = [] {
  std::array<AsciiForm, 256> forms{};
  for (std::size_t b = 0; b < 256; ++b) {
    const bool printable = (b >= 0x20 && b <= 0x7E) || b == '\n';
    forms[b] = b == '[' ? AsciiForm::kBracket : printable ? AsciiForm::kItself : AsciiForm::kHexByte;
  }
  return forms;
}();

// The same, 1 for itself (looked up one by one where the machine has no SSE2).
[[maybe_unused]] constexpr std::array<std::uint8_t, 256> kWrittenAsItself = [] {
  std::array<std::uint8_t, 256> itself{};
  for (std::size_t b = 0; b < 256; ++b) itself[b] = kAsciiForms[b] == AsciiForm::kItself ? 1 : 0;
  return itself;
}();

// The bits below bit `count`, 0 to 64 of them.
constexpr std::uint64_t bits_below(std::size_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Bit i tells whether at[i], if it is an ASCII byte, becomes a tag ("[[" or
// [byte XX]): "[" and the control characters but the line feed, and every
// byte above 0x7E, for the 64 bytes at `at`.
#if defined(__SSE2__) || defined(_M_X64)
std::uint64_t bytes_written_as_tags(const std::uint8_t* at) {
  const __m128i bracket = _mm_set1_epi8('[');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i printable_span = _mm_set1_epi8(0x7E - 0x20);
  const __m128i space = _mm_set1_epi8(0x20);
  std::uint64_t tagged = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    const __m128i from_space = _mm_sub_epi8(v, space);
    const __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(from_space, printable_span), from_space);
    const __m128i itself = _mm_andnot_si128(_mm_cmpeq_epi8(v, bracket), _mm_or_si128(printable, _mm_cmpeq_epi8(v, line_feed)));
    tagged |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(~_mm_movemask_epi8(itself))) << (16 * i);
  }
  return tagged;
}
#else
std::uint64_t bytes_written_as_tags(const std::uint8_t* at) {
  std::uint64_t tagged = 0;
  for (std::size_t k = 0; k < 64; ++k) tagged |= std::uint64_t{kWrittenAsItself[at[k]] ^ 1u} << k;
  return tagged;
}
#endif

// The script of the text, token by token.
class ScriptRenderer {
 public:
  ScriptRenderer(BlockWriter& out, const ScriptTable* table) : out_(out), table_(table) {}

  // ASCII bytes and characters, most of the text, straight into the output.
  // They mix at random, so the loop takes no branch on which comes next: each
  // run of ASCII bytes between two characters is copied whole (looked at byte
  // by byte only when it holds one that becomes a tag), and each character
  // is written both ways, as itself and as a [pair XX YY] tag, keeping one.
  void plain(const PlainBlock& block) {
    if (table_ != nullptr) {
      for_each_plain_token(block, [this](const TextToken& t) { token(t); });
      return;
    }
    put_zeros();
    line_ended_ = false;
    wrote_ = true;
    // The most a byte becomes is a [byte XX] tag (9 bytes); two, a [pair XX YY] tag.
    std::uint8_t* const start = out_.reserve(64 * 9 + 64);
    std::uint8_t* w = start;
    const std::uint8_t* const at = block.at;
    const std::uint64_t tagged = bytes_written_as_tags(at) & bits_below(block.size) & ~(block.pairs | block.pairs << 1);
    std::size_t i = 0;
    for (std::uint64_t pairs = block.pairs;; pairs &= pairs - 1) {
      const std::size_t next = pairs != 0 ? static_cast<std::size_t>(std::countr_zero(pairs)) : block.size;
      std::memcpy(w, at + i, 64);
      if ((tagged & bits_below(next) & ~bits_below(i)) != 0) {
        for (std::size_t k = i; k < next; ++k) w = put_ascii(w, at[k]);
      } else {
        w += next - i;
      }
      if (pairs == 0) break;
      w = put_character(w, at[next], at[next + 1]);
      i = next + 2;
    }
    out_.advance(static_cast<std::size_t>(w - start));
  }

  // A pair as its character, or as a [pair XX YY] tag where it has none:
  // both are written, the character over the tag's start; 12 bytes of room.
  static std::uint8_t* put_character(std::uint8_t* w, std::uint8_t lead, std::uint8_t trail) {
    const std::uint32_t row = lead - std::uint32_t{kFirstLeadByte};
    const std::uint32_t cell = trail - std::uint32_t{kFirstCharacterTrail};
    const std::uint32_t in_table = row < 47 && cell < 94 ? ~0u : 0u;
    const std::uint32_t c = kPairCharacters[(row * kCharacterCells + cell) & in_table] & in_table;
    const std::uint32_t three = c >= 0x800 ? ~0u : 0u;
    const std::uint32_t none = c == 0 ? ~0u : 0u;
    std::memcpy(w, "[pair XX YY]", 12);
    w[6] = static_cast<std::uint8_t>(kHex[lead >> 4]);
    w[7] = static_cast<std::uint8_t>(kHex[lead & 0xF]);
    w[9] = static_cast<std::uint8_t>(kHex[trail >> 4]);
    w[10] = static_cast<std::uint8_t>(kHex[trail & 0xF]);
    const std::uint32_t first = ((0xE0 | c >> 12) & three) | ((0xC0 | c >> 6) & ~three);
    const std::uint32_t second = 0x80 | ((((c >> 6) & three) | (c & ~three)) & 0x3F);
    const std::uint32_t third = 0x80 | (c & 0x3F);
    w[0] = static_cast<std::uint8_t>((first & ~none) | ('[' & none));
    w[1] = static_cast<std::uint8_t>((second & ~none) | ('p' & none));
    w[2] = static_cast<std::uint8_t>((third & ~none) | ('a' & none));
    return w + ((12 & none) | ((2 + (three & 1)) & ~none));
  }

  void token(const TextToken& t) {
    if (table_ != nullptr) {
      if (t.kind == TextTokenKind::kAscii || t.kind == TextTokenKind::kDoubleByte || t.kind == TextTokenKind::kNoClass) {
        put_zeros();
        units_.insert(units_.end(), t.bytes.begin(), t.bytes.end());
        resolve_units(false);
        return;
      }
      flush_table();
    }
    const std::uint8_t* b = t.bytes.data();
    if (t.kind == TextTokenKind::kZeroRun) {
      zeros_ += t.zeros;
      return;
    }
    if (t.kind == TextTokenKind::kUnhandledZero) {
      ++zeros_;
      return;
    }
    put_zeros();
    line_ended_ = false;
    switch (t.kind) {
      case TextTokenKind::kAscii: ascii(t.bytes); return;
      case TextTokenKind::kDoubleByte: character(b[0], b[1]); return;
      case TextTokenKind::kZeroCode: code_tag(*kZeroCodeTags[b[1]], t.bytes); return;
      case TextTokenKind::kGlyph: tag(kGlyphTag, t.bytes.subspan(1)); return;
      case TextTokenKind::kLoneHash:
      case TextTokenKind::kLoneDollar:
        out_.put(b[0]);
        wrote_ = true;
        return;
      case TextTokenKind::kDollarCode: dollar_code(t.bytes); return;
      case TextTokenKind::kCutShort:
        if (t.bytes.size() == 1) {
          tag(kByteTag, t.bytes);  // a lead byte without its trail byte
        } else {
          code_tag(b[1] == 'C' ? kColourCodeTag : *kDollarTags[b[1]], t.bytes);
        }
        return;
      case TextTokenKind::kNoClass: tag(kByteTag, t.bytes); return;
      case TextTokenKind::kZeroRun:
      case TextTokenKind::kUnhandledZero: return;  // counted above
    }
  }

  // The end of the text: a line end closes the script, unless a tag's own
  // line end already does.
  void finish() {
    if (table_ != nullptr) flush_table();
    put_zeros();
    if (wrote_ && !line_ended_) out_.put(std::uint8_t{'\n'});
  }

 private:
  // ---- with a table: characters, ASCII and bytes of no class ("units": a
  // byte, or a lead byte and its trail) are held until the longest entry
  // that begins with them is known; the text they become is held until it is
  // known whether build's longest reading would run on into what follows.

  // A piece of text that a table entry may begin: `own` is the length of the
  // entry build reads for exactly it, 0 for a built-in character.
  struct Piece {
    std::string text;
    std::size_t own;
  };

  static std::size_t unit_size(std::uint8_t first) { return kByteClasses[first] == ByteClass::kLead ? 2 : 1; }

  static std::string unit_tag(const std::uint8_t* b, std::size_t size) {
    std::string tag = size == 2 ? "[pair XX YY]" : "[byte XX]";
    const std::size_t at = size == 2 ? 6 : 6;
    tag[at] = kHex[b[0] >> 4];
    tag[at + 1] = kHex[b[0] & 0xF];
    if (size == 2) {
      tag[9] = kHex[b[1] >> 4];
      tag[10] = kHex[b[1] & 0xF];
    }
    return tag;
  }

  void flush_table() {
    resolve_units(true);
    resolve_pieces(true);
  }

  // Turns the held units into pieces while the longest entry at the first of
  // them is known (or `all`, at the end of the plain text).
  void resolve_units(bool all) {
    while (units_at_ < units_.size() && (all || units_.size() - units_at_ >= table_->longest_bytes())) {
      std::uint32_t node = PrefixTree::kRoot;
      int best = -1;
      std::size_t best_size = 0;
      for (std::size_t i = units_at_; i < units_.size(); ++i) {
        node = table_->by_bytes().step(node, units_[i]);
        if (node == PrefixTree::kNone) break;
        if (table_->by_bytes().entry_at(node) >= 0) {
          best = table_->by_bytes().entry_at(node);
          best_size = i + 1 - units_at_;
        }
      }
      if (best >= 0) {
        units_at_ += best_size;
        entry_piece(best);
      } else {
        const std::size_t size = unit_size(units_[units_at_]);
        built_in_piece(units_.data() + units_at_, size);
        units_at_ += size;
      }
    }
    if (units_at_ == units_.size() || units_at_ >= 4096) {
      units_.erase(units_.begin(), units_.begin() + static_cast<std::ptrdiff_t>(units_at_));
      units_at_ = 0;
    }
  }

  // An entry's text, or its bytes as tags when build reads that text as another entry's.
  void entry_piece(int index) {
    const TableEntry& entry = table_->entry(index);
    if (table_->entry_of_text(entry.text) == index) return text_piece(entry.text, entry.text.size());
    std::string tags;
    for (std::size_t at = 0; at < entry.bytes.size(); at += unit_size(entry.bytes[at])) {
      tags += unit_tag(entry.bytes.data() + at, unit_size(entry.bytes[at]));
    }
    fixed_piece(tags);
  }

  // A unit as the built-in characters write it; as a tag when the table
  // takes its character for an entry.
  void built_in_piece(const std::uint8_t* b, std::size_t size) {
    std::string text;
    if (size == 2) {
      const std::uint16_t c = pair_character(b[0], b[1]);
      if (c != 0) {
        std::uint8_t written[16];
        text.assign(reinterpret_cast<const char*>(written),
                    static_cast<std::size_t>(put_character(written, b[0], b[1]) - written));
      }
    } else if (b[0] >= 0x20 && b[0] <= 0x7E && b[0] != '[') {
      text.assign(1, static_cast<char>(b[0]));
    } else if (b[0] == '[' || b[0] == '\n') {
      return fixed_piece(b[0] == '[' ? "[[" : "\n");
    }
    if (text.empty() || table_->entry_of_text(text) >= 0) return fixed_piece(unit_tag(b, size));
    text_piece(std::move(text), 0);
  }

  void text_piece(std::string text, std::size_t own) {
    pieces_text_ += text.size();
    pieces_.push_back({std::move(text), own});
    resolve_pieces(false);
  }

  // Text that no entry takes a part of: tags and line ends.
  void fixed_piece(std::string_view text) {
    resolve_pieces(true);
    write_text(text);
  }

  // Writes the held pieces while it is known how far build's longest
  // reading at the first of them runs (or `all`: what follows them is no
  // entry's); a [sep] after a piece where it runs further.
  void resolve_pieces(bool all) {
    while (!pieces_.empty() && (all || pieces_text_ >= table_->longest_text())) {
      std::uint32_t node = PrefixTree::kRoot;
      std::size_t longest = 0;
      std::size_t offset = 0;
      for (const Piece& piece : pieces_) {
        for (char c : piece.text) {
          node = table_->by_text().step(node, static_cast<std::uint8_t>(c));
          if (node == PrefixTree::kNone) break;
          ++offset;
          if (table_->by_text().entry_at(node) >= 0) longest = offset;
        }
        if (node == PrefixTree::kNone) break;
      }
      const Piece& first = pieces_.front();
      write_text(first.text);
      if (longest > first.own) write_text("[sep]");
      pieces_text_ -= first.text.size();
      pieces_.pop_front();
    }
  }

  void write_text(std::string_view text) {
    out_.put(text);
    wrote_ = true;
    line_ended_ = false;
  }

  void ascii(std::span<const std::uint8_t> bytes) {
    wrote_ = true;
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const AsciiForm form = kAsciiForms[bytes[i]];
      if (form == AsciiForm::kItself) continue;
      out_.put(bytes.subspan(from, i - from));
      if (form == AsciiForm::kBracket) {
        out_.put("[[");
      } else {
        tag(kByteTag, bytes.subspan(i, 1));
      }
      from = i + 1;
    }
    out_.put(bytes.subspan(from));
  }

  void character(std::uint8_t lead, std::uint8_t trail) {
    wrote_ = true;
    std::uint8_t* const w = out_.reserve(16);
    out_.advance(static_cast<std::size_t>(put_character(w, lead, trail) - w));
  }

  // An ASCII byte as itself, "[[" or a [byte XX] tag.
  static std::uint8_t* put_ascii(std::uint8_t* w, std::uint8_t b) {
    switch (kAsciiForms[b]) {
      case AsciiForm::kItself: *w++ = b; return w;
      case AsciiForm::kBracket: return copy_text(w, "[[");
      case AsciiForm::kHexByte: break;
    }
    return put_hex_tag(w, "[byte", &b, 1);
  }

  static std::uint8_t* copy_text(std::uint8_t* w, std::string_view text) {
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
  }

  // " XX" for each argument byte.
  static std::uint8_t* put_hex_args(std::uint8_t* w, const std::uint8_t* args, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      w[0] = ' ';
      w[1] = static_cast<std::uint8_t>(kHex[args[i] >> 4]);
      w[2] = static_cast<std::uint8_t>(kHex[args[i] & 0xF]);
      w += 3;
    }
    return w;
  }

  // "[name XX YY]"; `open` is "[" and the name.
  static std::uint8_t* put_hex_tag(std::uint8_t* w, std::string_view open, const std::uint8_t* args,
                                   std::size_t count) {
    w = put_hex_args(copy_text(w, open), args, count);
    *w++ = ']';
    return w;
  }

  void dollar_code(std::span<const std::uint8_t> bytes) {
    if (bytes[1] != 'C') {
      code_tag(*kDollarTags[bytes[1]], bytes);
    } else if (bytes[2] == '0' && bytes[3] >= '1' && bytes[3] <= '7') {
      out_.put("[colour ");
      out_.put(bytes[3]);
      out_.put(std::uint8_t{']'});
      wrote_ = true;
    } else {
      code_tag(kColourCodeTag, bytes);
    }
  }

  // A code's tag, with the argument bytes after its two code bytes.
  void code_tag(const Tag& known, std::span<const std::uint8_t> bytes) { tag(known, bytes.subspan(2)); }

  void tag(const Tag& known, std::span<const std::uint8_t> args) {
    wrote_ = true;
    const Opening& opening = kOpenings[static_cast<std::size_t>(&known - script::kTags)];
    std::uint8_t* const start = out_.reserve(64);
    std::memcpy(start, opening.text.data(), opening.text.size());
    std::uint8_t* w = put_hex_args(start + opening.size, args.data(), args.size());
    *w++ = ']';
    if (known.breaks_line) *w++ = '\n';
    line_ended_ = known.breaks_line;
    out_.advance(static_cast<std::size_t>(w - start));
  }

  // The zeros counted so far, as one tag.
  void put_zeros() {
    if (zeros_ == 0) return;
    char count[24];
    const auto written = std::to_chars(count, count + sizeof count, zeros_);
    out_.put("[zeros ");
    out_.put(std::string_view(count, static_cast<std::size_t>(written.ptr - count)));
    out_.put(std::uint8_t{']'});
    zeros_ = 0;
    wrote_ = true;
    end_line();
  }

  void end_line() {
    out_.put(std::uint8_t{'\n'});
    line_ended_ = true;
  }

  BlockWriter& out_;
  const ScriptTable* table_;
  std::vector<std::uint8_t> units_;  // held, from units_at_ on
  std::size_t units_at_ = 0;
  std::deque<Piece> pieces_;
  std::size_t pieces_text_ = 0;  // the bytes of their texts
  std::uint64_t zeros_ = 0;  // zero bytes not yet written: a run goes on until another token
  bool wrote_ = false;       // anything of the text written
  bool line_ended_ = false;  // the last thing written is a tag's own line end
};

}  // namespace

// The header lines, then the text's tokens.
class ScriptDump::Writer {
 public:
  Writer(Sink& script, bool jump, const ScriptTable* table)
      : out_(script), renderer_(out_, table), text_(renderer_), jump_(jump) {}

  void feed(const std::uint8_t* data, std::size_t count) {
    if (!header_known_) {
      const std::size_t take = std::min(count, kHeaderSize - first_count_);
      std::memcpy(first_.data() + first_count_, data, take);
      first_count_ += take;
      data += take;
      count -= take;
      if (first_count_ < kHeaderSize) return;
      header_known_ = true;
      header_left_ = load_be32(first_.data() + 8);
      feed_known(first_.data(), first_count_);
    }
    feed_known(data, count);
  }

  void finish() {
    if (!header_known_) {  // too short for a jump word: all of it is text
      header_known_ = true;
      feed_known(first_.data(), first_count_);
    }
    if (header_line_ > 0) close_header_line();
    text_.finish();
    renderer_.finish();
    out_.flush();
  }

  bool failed() { return out_.sink().failed(); }
  std::uint64_t header_size() const { return header_size_; }
  std::uint64_t text_size() const { return text_size_; }

 private:
  static constexpr std::size_t kHeaderSize = 12;  // up to the end of the jump word
  static constexpr std::size_t kHeaderLineBytes = 16;

  void feed_known(const std::uint8_t* data, std::size_t count) {
    while (header_left_ > 0 && count > 0) {
      header_byte(*data++);
      --count;
      --header_left_;
      if (header_left_ == 0) close_header_line();
    }
    if (count == 0) return;
    text_size_ += count;
    text_.feed(data, count);
  }

  void header_byte(std::uint8_t b) {
    if (header_line_ == 0) out_.put("[header");
    std::uint8_t* w = out_.reserve(3);
    w[0] = ' ';
    w[1] = static_cast<std::uint8_t>(kHex[b >> 4]);
    w[2] = static_cast<std::uint8_t>(kHex[b & 0xF]);
    out_.advance(3);
    ++header_size_;
    if (++header_line_ == kHeaderLineBytes) close_header_line();
  }

  void close_header_line() {
    if (header_line_ == 0) return;
    out_.put("]\n");
    header_line_ = 0;
  }

  BlockWriter out_;
  ScriptRenderer renderer_;
  TextTokenizer<ScriptRenderer> text_;
  bool jump_;
  bool header_known_ = !jump_;
  std::array<std::uint8_t, kHeaderSize> first_{};  // the bytes up to the jump word's end
  std::size_t first_count_ = 0;
  std::uint64_t header_left_ = 0;  // header bytes still to come
  std::size_t header_line_ = 0;    // bytes on the open header line
  std::uint64_t header_size_ = 0;
  std::uint64_t text_size_ = 0;
};

// A small buffer of its own: the tokenizer gathers the bytes anyway.
ScriptDump::ScriptDump(Sink& script, bool jump, const ScriptTable* table)
    : Sink(1 << 12), writer_(std::make_unique<Writer>(script, jump, table)) {}
ScriptDump::~ScriptDump() = default;

void ScriptDump::finish() {
  flush();
  writer_->finish();
}

std::uint64_t ScriptDump::header_size() const { return writer_->header_size(); }
std::uint64_t ScriptDump::text_size() const { return writer_->text_size(); }

// A failed write of the script fails this sink too, so that whoever feeds it
// (the decoder) stops there instead of reading on for nothing.
bool ScriptDump::drain(const std::uint8_t* data, std::size_t count) {
  if (writer_->failed()) return false;
  writer_->feed(data, count);
  return !writer_->failed();
}

std::string dump_script(std::span<const std::uint8_t> text, bool jump, const ScriptTable* table) {
  std::vector<std::uint8_t> script;
  {
    VectorSink out(script);
    ScriptDump dump(out, jump, table);
    dump.write(text);
    dump.finish();
  }
  return {script.begin(), script.end()};
}

}  // namespace zv
