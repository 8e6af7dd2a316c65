#include "tree_encoder.hpp"

#include <array>
#include <memory>

#include "format.hpp"

namespace zvbench {

namespace {

constexpr int kRing = 4096;
constexpr int kLookahead = 18;
constexpr int kLongestLiteral = 2;  // matches this long or shorter are sent as literals
constexpr int kNil = kRing;         // no node

// The trees: node i stands for the string that begins at ring slot i; the
// roots, one per first byte, are kRing + 1 + byte. Every node's left subtree
// holds the smaller strings, its right one the larger.
class Trees {
 public:
  Trees() {
    for (int i = kRing + 1; i <= kRing + 256; ++i) right_[i] = kNil;
    for (int i = 0; i < kRing; ++i) parent_[i] = kNil;
  }

  std::uint8_t ring[kRing + kLookahead - 1] = {};
  int match_position = 0;
  int match_length = 0;

  // Inserts the string at slot r and finds the longest match for it among
  // the strings in the tree; a string equal in all 18 bytes is replaced by r.
  void insert(int r) {
    const std::uint8_t* key = &ring[r];
    int p = kRing + 1 + key[0];
    int cmp = 1;
    left_[r] = right_[r] = kNil;
    match_length = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right_[p] == kNil) return attach(right_[p], p, r);
        p = right_[p];
      } else {
        if (left_[p] == kNil) return attach(left_[p], p, r);
        p = left_[p];
      }
      int i = 1;
      for (; i < kLookahead; ++i) {
        cmp = key[i] - ring[p + i];
        if (cmp != 0) break;
      }
      if (i > match_length) {
        match_position = p;
        match_length = i;
        if (i >= kLookahead) break;
      }
    }
    // Node p holds the same 18 bytes: r takes its place.
    parent_[r] = parent_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    parent_[left_[p]] = r;
    parent_[right_[p]] = r;
    replace_child(p, r);
    parent_[p] = kNil;
  }

  // Removes the string at slot p from its tree, if it is in one.
  void remove(int p) {
    if (parent_[p] == kNil) return;
    int q = 0;
    if (right_[p] == kNil) {
      q = left_[p];
    } else if (left_[p] == kNil) {
      q = right_[p];
    } else {
      // The largest string of the left subtree takes p's place.
      q = left_[p];
      if (right_[q] != kNil) {
        do q = right_[q]; while (right_[q] != kNil);
        right_[parent_[q]] = left_[q];
        parent_[left_[q]] = parent_[q];
        left_[q] = left_[p];
        parent_[left_[p]] = q;
      }
      right_[q] = right_[p];
      parent_[right_[p]] = q;
    }
    parent_[q] = parent_[p];
    replace_child(p, q);
    parent_[p] = kNil;
  }

 private:
  void attach(int& link, int parent, int r) {
    link = r;
    parent_[r] = parent;
  }
  void replace_child(int p, int q) {
    if (right_[parent_[p]] == p) {
      right_[parent_[p]] = q;
    } else {
      left_[parent_[p]] = q;
    }
  }

  // Plain arrays: the design indexes them with signed slots throughout.
  int left_[kRing + 1] = {};
  int right_[kRing + 257] = {};
  int parent_[kRing + 1] = {};
};

// Collects groups: a flag byte, then up to eight items.
class Groups {
 public:
  explicit Groups(std::vector<std::uint8_t>& out) : out_(out) {}
  void literal(std::uint8_t byte) {
    code_[0] = static_cast<std::uint8_t>(code_[0] | mask_);
    code_[used_++] = byte;
    next();
  }
  void reference(int position, int length) {
    code_[used_++] = static_cast<std::uint8_t>(position);
    code_[used_++] = static_cast<std::uint8_t>(((position >> 4) & 0xF0) | (length - (kLongestLiteral + 1)));
    next();
  }
  void finish() {
    if (used_ > 1) out_.insert(out_.end(), code_.begin(), code_.begin() + static_cast<std::ptrdiff_t>(used_));
  }

 private:
  void next() {
    mask_ = static_cast<std::uint8_t>(mask_ << 1);
    if (mask_ != 0) return;
    out_.insert(out_.end(), code_.begin(), code_.begin() + static_cast<std::ptrdiff_t>(used_));
    code_[0] = 0;
    used_ = 1;
    mask_ = 1;
  }
  std::vector<std::uint8_t>& out_;
  std::array<std::uint8_t, 17> code_{};
  std::size_t used_ = 1;
  std::uint8_t mask_ = 1;
};

void encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  const auto trees = std::make_unique<Trees>();
  Trees& t = *trees;
  Groups groups(out);
  std::size_t next = 0;
  int s = 0;
  int r = kRing - kLookahead;  // the ring's first slots hold the zero prefill
  int len = 0;
  for (; len < kLookahead && next < data.size(); ++len) t.ring[r + len] = data[next++];
  if (len == 0) return;
  for (int i = 1; i <= kLookahead; ++i) t.insert(r - i);
  t.insert(r);
  do {
    if (t.match_length > len) t.match_length = len;
    if (t.match_length <= kLongestLiteral) {
      t.match_length = 1;
      groups.literal(t.ring[r]);
    } else {
      groups.reference(t.match_position, t.match_length);
    }
    const int last_match_length = t.match_length;
    int i = 0;
    for (; i < last_match_length && next < data.size(); ++i) {
      t.remove(s);
      const std::uint8_t c = data[next++];
      t.ring[s] = c;
      if (s < kLookahead - 1) t.ring[s + kRing] = c;
      s = (s + 1) & (kRing - 1);
      r = (r + 1) & (kRing - 1);
      t.insert(r);
    }
    for (; i < last_match_length; ++i) {
      t.remove(s);
      s = (s + 1) & (kRing - 1);
      r = (r + 1) & (kRing - 1);
      if (--len > 0) t.insert(r);
    }
  } while (len > 0);
  groups.finish();
}

}  // namespace

std::vector<std::uint8_t> tree_pack(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> file(zv::kHeaderSize);
  encode(data, file);
  const auto length = static_cast<std::uint32_t>(file.size());
  while (file.size() % 4 != 0) file.push_back(file.back());
  const zv::PackedHeader header{static_cast<std::uint32_t>(file.size()), length - 8,
                                static_cast<std::uint32_t>(data.size())};
  header.write(file.data());
  return file;
}

}  // namespace zvbench
