#include "text_kind.hpp"

#include <array>
#include <bit>
#include <optional>

#include "format.hpp"
#include "text_characters.hpp"
#include "text_tokens.hpp"

namespace zv {

namespace {

constexpr std::uint64_t kMostHiddenPart = 16;  // at most one byte in 16 shown as nothing
constexpr std::uint64_t kLeastWordPart = 4;     // at least one byte in 4 in letters or characters
constexpr std::uint64_t kBytesPerSign = 512;     // at least one sign of text per 512 bytes
constexpr std::size_t kFewestByteValues = 8;
constexpr std::size_t kJumpWordEnd = 12;

constexpr bool is_letter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The ASCII bytes that text shows: the printable ones, tab, line feed and carriage return.
constexpr bool is_shown_ascii(std::uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r'; }

// What each ASCII byte counts for, looked up.
enum AsciiFlags : std::uint8_t { kShown = 1, kLetter = 2 };
constexpr auto kAsciiFlags = byte_table<std::uint8_t>([](std::uint8_t b) {
  return static_cast<std::uint8_t>((is_shown_ascii(b) ? kShown : 0) | (is_letter(b) ? kLetter : 0));
});

// What the tokens of some bytes tell of them.
class TextCounts {
 public:
  // ASCII and double-byte characters, most of a text, a block at a time.
  void plain(const PlainBlock& block) {
    const std::uint64_t all = block.size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << block.size) - 1;
    note_values(block.at, block.size);
    for (std::uint64_t pairs = block.pairs; pairs != 0; pairs &= pairs - 1) {
      const std::uint8_t trail = block.at[std::countr_zero(pairs) + 1];
      const bool shown = trail >= kFirstCharacterTrail && trail <= kLastCharacterTrail;
      (shown ? shown_ : hidden_) += 2;
      words_ += shown ? 2 : 0;
      signs_ += shown ? 1 : 0;
    }
    std::uint64_t shown = 0;
    std::uint64_t letters = 0;
    std::uint64_t ascii = 0;
    for (std::uint64_t single = all & ~(block.pairs | block.pairs << 1); single != 0; single &= single - 1) {
      const std::uint8_t flags = kAsciiFlags[block.at[std::countr_zero(single)]];
      shown += flags & kShown;
      letters += (flags & kLetter) >> 1;
      ++ascii;
    }
    shown_ += shown;
    hidden_ += ascii - shown;
    words_ += letters;
  }

  void token(const TextToken& t) {
    note_values(t.bytes.data(), t.bytes.size());
    switch (t.kind) {
      case TextTokenKind::kAscii:
        for (std::uint8_t b : t.bytes) {
          (is_shown_ascii(b) ? shown_ : hidden_) += 1;
          if (is_letter(b)) ++words_;
        }
        return;
      case TextTokenKind::kDoubleByte:
        if (t.bytes[1] >= kFirstCharacterTrail && t.bytes[1] <= kLastCharacterTrail) {
          shown_ += 2;
          words_ += 2;
          ++signs_;
        } else {
          hidden_ += 2;
        }
        return;
      case TextTokenKind::kZeroCode:
      case TextTokenKind::kGlyph:
      case TextTokenKind::kDollarCode:
        shown_ += t.bytes.size();
        ++signs_;
        return;
      case TextTokenKind::kLoneHash:
      case TextTokenKind::kLoneDollar: shown_ += 1; return;
      case TextTokenKind::kNoClass: hidden_ += 1; return;
      case TextTokenKind::kZeroRun:
      case TextTokenKind::kUnhandledZero:
      case TextTokenKind::kCutShort: return;  // zeros and an end: neither text nor data
    }
  }

  std::uint64_t counted() const { return shown_ + hidden_; }
  bool mostly_shown() const { return counted() > 0 && hidden_ * kMostHiddenPart <= counted(); }

  bool holds_text() const {
    return mostly_shown() && words_ * kLeastWordPart >= counted() && signs_ > 0 &&
           signs_ * kBytesPerSign >= counted() && values_ >= kFewestByteValues;
  }

  // However `more` bytes still to come turn out, the bytes cannot hold text.
  bool never_text(std::uint64_t more) const { return hidden_ * kMostHiddenPart > counted() + more; }

 private:
  // The byte values met, until there are enough of them.
  void note_values(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && values_ < kFewestByteValues; ++i) {
      if (!seen_[bytes[i]]) ++values_;
      seen_[bytes[i]] = true;
    }
  }

  std::uint64_t shown_ = 0;   // bytes the games show: characters, codes, printable ASCII
  std::uint64_t hidden_ = 0;  // bytes shown as nothing
  std::uint64_t words_ = 0;   // bytes of letters and double-byte characters
  std::uint64_t signs_ = 0;   // double-byte characters and codes
  std::array<bool, 256> seen_{};
  std::size_t values_ = 0;  // how many of seen_ are set, counted up to kFewestByteValues
};

// Counts of a stretch of bytes, through a tokenizer of its own.
struct Stretch {
  TextCounts counts;
  TextTokenizer<TextCounts> tokens{counts};
};

}  // namespace

class TextKindSink::Meter {
 public:
  explicit Meter(std::uint64_t expected_size) : expected_(expected_size) {}

  // False once the bytes cannot hold text, whatever follows.
  bool feed(const std::uint8_t* data, std::size_t count) {
    whole_.tokens.feed(data, count);
    for (std::size_t i = 0; i < count; ++i) one_of_the_first(data[i]);
    if (tail_ && fed_ + count > jump_) {
      const std::uint64_t skip = fed_ >= jump_ ? 0 : jump_ - fed_;
      tail_->tokens.feed(data + skip, count - static_cast<std::size_t>(skip));
    }
    if (fed_ < jump_ && head_) {
      const std::uint64_t take = std::min<std::uint64_t>(count, jump_ - fed_);
      head_->tokens.feed(data, static_cast<std::size_t>(take));
    }
    fed_ += count;
    const std::uint64_t more = expected_ > fed_ ? expected_ - fed_ : 0;
    return !(whole_.counts.never_text(more) && (!tail_ || tail_->counts.never_text(more)) && fed_ >= kJumpWordEnd);
  }

  TextKind finish() {
    whole_.tokens.finish();
    bool tail_text = false;
    bool head_plain = false;
    if (tail_) {
      tail_->tokens.finish();
      head_->tokens.finish();
      tail_text = tail_->counts.holds_text();
      head_plain = head_->counts.mostly_shown();
    }
    if (tail_text && !head_plain) return TextKind::kTextAfterJump;
    if (whole_.counts.holds_text()) return TextKind::kText;
    return tail_text ? TextKind::kTextAfterJump : TextKind::kData;
  }

 private:
  // The first 12 bytes, up to the end of the jump word; once they are known
  // the header and the text after it are counted apart. The header's bytes
  // before the jump word's end are fed here; later ones by feed().
  void one_of_the_first(std::uint8_t b) {
    if (first_count_ >= kJumpWordEnd) return;
    first_[first_count_++] = b;
    if (first_count_ < kJumpWordEnd) return;
    const std::uint32_t jump = load_be32(first_.data() + 8);
    if (jump < kJumpWordEnd || jump >= expected_) return;
    jump_ = jump;
    head_.emplace();
    tail_.emplace();
    // The first bytes that came in earlier feeds; feed() gives the header
    // the present one's.
    head_->tokens.feed(first_.data(), static_cast<std::size_t>(fed_));
  }

  std::uint64_t expected_;
  std::uint64_t fed_ = 0;
  Stretch whole_;
  std::array<std::uint8_t, kJumpWordEnd> first_{};
  std::size_t first_count_ = 0;
  std::uint64_t jump_ = UINT64_MAX;  // where the text after the header starts
  std::optional<Stretch> head_;
  std::optional<Stretch> tail_;
};

std::string_view text_kind_name(TextKind kind) { return holds_text(kind) ? "text" : "data"; }

// A small buffer of its own: the tokenizers gather the bytes anyway.
TextKindSink::TextKindSink(std::uint64_t expected_size)
    : Sink(1 << 12), meter_(std::make_unique<Meter>(expected_size)) {}
TextKindSink::~TextKindSink() = default;

TextKind TextKindSink::finish() {
  if (!flush()) return TextKind::kData;
  return meter_->finish();
}

bool TextKindSink::drain(const std::uint8_t* data, std::size_t count) { return meter_->feed(data, count); }

TextKind text_kind(std::span<const std::uint8_t> bytes) {
  TextKindSink sink(bytes.size());
  sink.write(bytes);
  return sink.finish();
}

}  // namespace zv
