// A literal model of the game-text conversion, for the transposer target:
// one pass per byte class, a put-back list read before the input, and every
// table written out in full. Plain and slow on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <span>
#include <string>

namespace zvfuzz {

// Turns game text into an HTML page body by pulling one character or escape at a time until the
// input ends. Each pass takes its first byte from get() and lets the escape handlers read further;
// a byte that proves not to belong to an escape goes back through put_back() and starts or
// continues the next pass. The output gathers in page_, and the options only switch colour tags
// and the line breaks of unknown zero codes.
class TextModel {
 public:
  TextModel(std::span<const std::uint8_t> text, int options)
      : text_(text), colour_off_((options & 1) != 0), jump_((options & 8) != 0) {}

  std::string page_body() {
    for (int x = get(); x >= 0; x = get()) {
      if (!pass(x)) break;
    }
    return page_;
  }

 private:
  int get() {
    if (!put_back_.empty()) {
      const int b = put_back_.front();
      put_back_.pop_front();
      return b;
    }
    return position_ < text_.size() ? text_[position_++] : -1;
  }
  // First in, first out: bytes must be put back in the order they are to be read again.
  void put_back(int b) { put_back_.push_back(b); }
  void write(const char* s) { page_ += s; }
  void colour(const char* rgb) {
    if (!colour_off_) page_ += std::string("<font color=") + rgb + ">";
  }

  // One pass from its first byte; false when the input ended inside it.
  bool pass(int x) {
    if (x == 0x00) return zero_escape();
    if (x == 0x23) return hash_escape();
    if (x == 0x24) return dollar_escape();
    if ((x >= 0x01 && x <= 0x22) || (x >= 0x25 && x <= 0x7E)) {
      page_ += static_cast<char>(x);
      return true;
    }
    if (x >= 0xA1 && x <= 0xCF) {
      // The second byte is taken whatever its value, so a 0x00, '#' or '$' here starts no escape.
      const int y = get();
      if (y < 0) return false;  // half a character at the end: nothing
      recode(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    }
    return true;  // everything else is dropped
  }

  bool zero_escape() {
    const int code = get();
    if (code < 0) {
      if (jump_) write("<br>\n");
      return false;
    }
    if (code == 0x00) {
      // A run of two or more zeros gives one rule, however long it is.
      int b = get();
      while (b == 0x00) b = get();
      write("<hr>\n");
      write("<br soft>");
      if (b < 0) return false;
      // The zero goes back ahead of b so that b is still read as a zero code: 00 00 00 48 gives
      // the rule, then the colour of 00 48.
      put_back(0x00);
      put_back(b);
      return true;
    }
    switch (code) {
      case 0x48:
        colour("6666FF");
        break;
      case 0x49:
        colour("FF0000");
        break;
      case 0x4A:
        colour("FF00FF");
        break;
      case 0x4B:
        colour("00FF00");
        break;
      case 0x4C:
        colour("0000FF");
        break;
      case 0x4D:
        colour("FFCC00");
        break;
      case 0x4E:
        colour("000000");
        break;
      case 0x59:
        colour("FF0000");
        break;
      case 0x5A:
        write("<br soft>");
        break;
      default:
        if (jump_) write("<br>\n");
        // The unknown code is ordinary text or starts its own escape: 00 41 gives "A", after a
        // line break if jump_ is set.
        put_back(code);
    }
    return true;
  }

  static bool is_glyph(int c) {
    static const std::string kGlyphs = "#$0123456789@BCDFGHIOPSTUYabcdefgiklmnrstwxz";
    return c > 0 && kGlyphs.find(static_cast<char>(c)) != std::string::npos;
  }

  bool hash_escape() {
    const int code = get();
    if (code < 0) {
      write("#");
      return false;
    }
    if (is_glyph(code)) {
      char image[40];
      std::snprintf(image, sizeof image, "<img src=\"images/23%02X.png\">", code);
      write(image);
    } else {
      write("#");
      put_back(code);
    }
    return true;
  }

  bool dollar_escape() {
    const int code = get();
    if (code < 0) {
      write("$");
      return false;
    }
    switch (code) {
      case 'A':
      case 'B':
        get();
        get();
        // Written even when the input ends within the two skipped bytes; the next get() then ends
        // the page.
        write(" (player) ");
        break;
      case 'C': {
        get();
        const int digit = get();
        static const char* const kColours[] = {"6666FF", "FF0000", "FF00FF", "00FF00",
                                               "0000FF", "FFCC00", "FFFFFF"};
        // Any other digit is consumed without output, and so is the -1 of an ended input.
        if (digit >= '1' && digit <= '7') colour(kColours[digit - '1']);
        break;
      }
      case 'D':
        write("\n<br soft>-darken screen and wait for input-<br>\n");
        break;
      case 'F':
        get();
        get();
        write(" -char image- ");
        break;
      case 'P':
        write("<p>\n");
        break;
      case 'R':
        write("<br soft>\n");
        break;
      case 'W':
        write("\n<br soft> -Press A to Continue-");
        break;
      default:
        write("$");
        put_back(code);
    }
    return true;
  }

  // The EUC-to-Shift_JIS steps, on 16-bit values.
  void recode(std::uint16_t x, std::uint16_t y) {
    // Below 0x61 this wraps to a large 16-bit value, which the later test against 0x7E depends on;
    // only the low byte is written.
    y = static_cast<std::uint16_t>(y - 0x61);
    // Two lead bytes share one Shift_JIS lead, the even one taking the upper half of the second
    // bytes: A4 A2 becomes A3 9F here and ends as 82 A0, while A5 A2 ends as 83 41.
    if (x % 2 == 0) {
      x = static_cast<std::uint16_t>(x - 1);
      y = static_cast<std::uint16_t>(y + 0x5E);
    }
    x = static_cast<std::uint16_t>(x - 0x20);
    x = static_cast<std::uint16_t>(x - (x - 0x81) / 2);
    // Reached from lead bytes A7 and A8.
    if (x == 0x84) x = 0x87;
    // Shift_JIS has no second byte 0x7F, so values from there on move up by one; this must follow
    // the 0x5E shift.
    if (y > 0x7E) y = static_cast<std::uint16_t>(y + 1);
    // Only A2 AE arrives here.
    if (x == 0x81 && y == 0xAC) {
      x = 0x87;
      y = 0x55;
    }
    page_ += static_cast<char>(x & 0xFF);
    page_ += static_cast<char>(y & 0xFF);
  }

  // Not owned: the bytes must outlive the model.
  std::span<const std::uint8_t> text_;
  std::size_t position_ = 0;
  std::deque<int> put_back_;
  bool colour_off_;
  bool jump_;
  std::string page_;
};

}  // namespace zvfuzz
