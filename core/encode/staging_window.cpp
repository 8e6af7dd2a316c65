#include "staging_window.hpp"

#include <cstring>

namespace zv {

namespace {

constexpr std::size_t kCapacity = 1 << 15;
constexpr std::size_t kSlack = 64;

}  // namespace

StagingWindow::StagingWindow(Source& data) : source_(data), bytes_(kCapacity + kSlack, 0) { top_up(); }

// Brings the bytes from position - 4096 up to position + 17 into reach, or up
// to the end of the data when it ends sooner.
void StagingWindow::reach(std::uint32_t position) {
  const std::uint32_t keep_from = position > kRingSize ? position - kRingSize : 0;
  if (keep_from > base_) {
    const std::size_t drop = keep_from - base_;
    std::memmove(bytes_.data(), bytes_.data() + drop, filled_ - drop);
    filled_ -= drop;
    base_ = keep_from;
  }
  top_up();
}

void StagingWindow::top_up() {
  const std::size_t want = kCapacity - filled_;
  const std::size_t got = source_.read(bytes_.data() + filled_, want);
  filled_ += got;
  if (got < want) ended_ = true;
}

}  // namespace zv
