// The greedy parse on several threads writes exactly what the parse on one
// thread writes, for every thread count: regions joined inside long matches,
// parses that meet late or never, data that ends in a region's last bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "encoder.hpp"
#include "group_emitter.hpp"
#include "packed_file.hpp"
#include "sample_data.hpp"

namespace {

using zvtest::Bytes;

Bytes stream_of(const Bytes& data, unsigned threads) {
  Bytes stream;
  zv::MemorySource source(data);
  zv::VectorSink sink(stream);
  zv::GroupEmitter emitter(sink);
  zv::greedy_parser(threads)(source, emitter);
  emitter.finish();
  EXPECT_EQ(emitter.position(), zv::kPrefill + data.size());
  sink.flush();
  return stream;
}

void expect_same_for_every_thread_count(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
  const Bytes one = stream_of(data, 1);
  for (unsigned threads : {2u, 3u, 8u, 16u}) {
    ASSERT_TRUE(stream_of(data, threads) == one) << threads << " threads";
  }
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

constexpr std::size_t kKiB = 1024;

TEST(ParallelEncoder, WritesTheSameStreamOnEveryKind) {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    expect_same_for_every_thread_count(zvtest::sample(kind, 600 * kKiB, 2), zvtest::kind_name(kind));
  }
  expect_same_for_every_thread_count(zvtest::alphabet_sample(600 * kKiB, 2, 0, 3), "two symbols");
}

// Periods of 17 to 19 bytes make parses of 18-byte references that, started
// at different places, never end on the same position. Alone, such data is
// seen to be so from its head and parsed on one thread; after a stretch of
// text the regions are parsed apart and fail to meet.
TEST(ParallelEncoder, WritesTheSameStreamWhenParsesNeverMeet) {
  const Bytes text = zvtest::sample(zvtest::Kind::kText, 8 * kKiB, 7);
  for (std::size_t period : {1u, 2u, 17u, 18u, 19u, 36u, 4095u}) {
    const Bytes periodic = zvtest::periodic_sample(700 * kKiB, period, 4);
    expect_same_for_every_thread_count(periodic, "period " + std::to_string(period));
    expect_same_for_every_thread_count(concat({text, periodic}), "text, then period " + std::to_string(period));
  }
}

// Runs of one byte alone are parsed on one thread, as their head shows; after
// a stretch of text they are parsed in regions, whose boundaries fall inside
// runs and inside their 18-byte items.
TEST(ParallelEncoder, WritesTheSameStreamOnRunsAfterText) {
  const Bytes text = zvtest::sample(zvtest::Kind::kText, 140 * kKiB, 9);
  expect_same_for_every_thread_count(concat({text, zvtest::sample(zvtest::Kind::kRuns, 600 * kKiB, 3)}),
                                     "text, then runs");
}

// Kinds that change inside regions, and long runs across region boundaries
// next to stretches where the parses meet at once.
TEST(ParallelEncoder, WritesTheSameStreamOnMixedData) {
  Bytes data;
  std::uint32_t seed = 40;
  while (data.size() < 900 * kKiB) {
    for (zvtest::Kind kind : zvtest::kAllKinds) {
      data = concat({data, zvtest::sample(kind, 10000 + seed * 997 % 50000, seed)});
      ++seed;
    }
  }
  expect_same_for_every_thread_count(data, "mixed");
}

// The data ends anywhere near a region's end, in the 17 bytes a region's last
// item may read past it, and just under and over the size parsed in parallel.
TEST(ParallelEncoder, WritesTheSameStreamWhateverTheLength) {
  const Bytes text = zvtest::sample(zvtest::Kind::kText, 400 * kKiB, 5);
  // Zeros after a little text, so that they are parsed in regions too.
  const Bytes zeros = concat({zvtest::sample(zvtest::Kind::kText, 2 * kKiB, 8), Bytes(400 * kKiB, 0)});
  for (std::size_t size : {256 * kKiB - 1, 256 * kKiB, 256 * kKiB + 1, 320 * kKiB - 4078,
                           320 * kKiB - 4078 + 1, 320 * kKiB - 4078 + 17, 320 * kKiB - 4078 + 18,
                           384 * kKiB - 4078 + 5}) {
    expect_same_for_every_thread_count(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)),
                                       "text");
    expect_same_for_every_thread_count(Bytes(zeros.begin(), zeros.begin() + static_cast<std::ptrdiff_t>(size)),
                                       "zeros");
  }
  // The last region runs up to 16 positions past the others' length, each
  // of them an item here.
  for (std::size_t size : {320 * kKiB + 1, 320 * kKiB + 10, 320 * kKiB + 16, 320 * kKiB + 17}) {
    expect_same_for_every_thread_count(zvtest::literal_sample(size), "literals");
  }
}

TEST(ParallelEncoder, WritesTheSamePackedFileThroughWritePacked) {
  const Bytes data = zvtest::sample(zvtest::Kind::kCode, 500 * kKiB, 6);
  Bytes packed;
  zv::PackedFile file;
  {
    zv::MemorySource source(data);
    zv::VectorSink sink(packed);
    file = zv::write_packed(source, static_cast<std::uint32_t>(data.size()), sink, zv::greedy_parser(4));
  }
  file.header.write(packed.data());
  EXPECT_TRUE(packed == zv::pack_bytes(data));
}

// A sink with a buffer of any size, down to less than one group.
class SmallBufferSink final : public zv::Sink {
 public:
  SmallBufferSink(Bytes& out, std::size_t size) : Sink(size), out_(out) {}
  ~SmallBufferSink() override { flush(); }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    out_.insert(out_.end(), data, data + count);
    return true;
  }
  Bytes& out_;
};

struct TestItem {
  std::uint32_t length;  // 1 for a literal
  std::uint32_t value;   // the literal's byte or the reference's source
};

void emit_one(zv::GroupEmitter& out, const TestItem& item) {
  if (item.length == 1) {
    out.literal(static_cast<std::uint8_t>(item.value));
  } else {
    out.reference(item.value, item.length);
  }
}

// A run emitted at once writes what the same items one call each write,
// wherever in a group the run begins and ends and however small the sink's
// buffer.
TEST(GroupEmitter, WritesARunAsItsItemsOneAtATime) {
  std::mt19937 random(11);
  std::vector<TestItem> items(300);
  for (TestItem& item : items) {
    const bool literal = random() % 3 == 0;
    item.length = literal ? 1 : 3 + static_cast<std::uint32_t>(random() % 16);
    item.value = literal ? static_cast<std::uint32_t>(random() % 256) : static_cast<std::uint32_t>(random() % (1 << 20));
  }
  // Buffers below one group's 17 bytes, of one group, of two and a part, and large.
  for (const std::size_t buffer : std::vector<std::size_t>{1, 16, 17, 40, 4096}) {
    for (const std::size_t begin : std::vector<std::size_t>{0, 1, 5, 7, 8, 13}) {
      for (const std::size_t end : {begin, begin + 1, begin + 8, begin + 9, std::size_t{200}, std::size_t{299}}) {
        SCOPED_TRACE("buffer " + std::to_string(buffer) + ", run " + std::to_string(begin) + " to " + std::to_string(end));
        Bytes expected;
        zv::VectorSink expected_sink(expected);
        zv::GroupEmitter one_at_a_time(expected_sink);
        for (const TestItem& item : items) emit_one(one_at_a_time, item);
        one_at_a_time.finish();
        expected_sink.flush();

        Bytes written;
        SmallBufferSink sink(written, buffer);
        zv::GroupEmitter out(sink);
        for (std::size_t i = 0; i < begin; ++i) emit_one(out, items[i]);
        // The run in its coded form, its bits from bit `begin` on, with the
        // 16 bytes of slack that a group's copy may read.
        Bytes coded;
        std::vector<std::uint64_t> bits(items.size() / 64 + 1);
        std::uint32_t length = 0;
        for (std::size_t i = begin; i < end; ++i) {
          const TestItem& item = items[i];
          length += item.length;
          if (item.length == 1) {
            coded.push_back(static_cast<std::uint8_t>(item.value));
            bits[i / 64] |= std::uint64_t{1} << (i % 64);
          } else {
            std::uint8_t bytes[2];
            std::uint8_t* to = bytes;
            zv::GroupEmitter::put_reference(to, item.value, item.length);
            coded.insert(coded.end(), bytes, to);
          }
        }
        coded.resize(coded.size() + 16, 0xEE);
        out.coded_items(coded.data(), bits.data(), begin, end - begin, length);
        for (std::size_t i = end; i < items.size(); ++i) emit_one(out, items[i]);
        out.finish();
        sink.flush();
        EXPECT_EQ(out.position(), one_at_a_time.position());
        EXPECT_TRUE(written == expected);
      }
    }
  }
}

// Literals emitted at once write what they write one at a time, wherever in
// a group they begin and end and however small the sink's buffer (below the
// 9 bytes of a group of literals, one group, two and a part).
TEST(GroupEmitter, WritesLiteralsAtOnceAsOneAtATime) {
  std::mt19937 random(12);
  Bytes bytes(100);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  const TestItem reference{5, 4000};
  for (const std::size_t buffer : std::vector<std::size_t>{1, 8, 9, 20, 4096}) {
    for (const std::size_t before : std::vector<std::size_t>{0, 1, 7, 8, 11}) {
      for (const std::size_t count : std::vector<std::size_t>{0, 1, 7, 8, 9, 16, 23, 100}) {
        SCOPED_TRACE("buffer " + std::to_string(buffer) + ", " + std::to_string(before) + " references, then " +
                     std::to_string(count) + " literals");
        Bytes expected;
        zv::VectorSink expected_sink(expected);
        zv::GroupEmitter one_at_a_time(expected_sink);
        for (std::size_t i = 0; i < before; ++i) emit_one(one_at_a_time, reference);
        for (std::size_t i = 0; i < count; ++i) one_at_a_time.literal(bytes[i]);
        emit_one(one_at_a_time, reference);
        one_at_a_time.finish();
        expected_sink.flush();

        Bytes written;
        SmallBufferSink sink(written, buffer);
        zv::GroupEmitter out(sink);
        for (std::size_t i = 0; i < before; ++i) emit_one(out, reference);
        out.literals(bytes.data(), count);
        emit_one(out, reference);
        out.finish();
        sink.flush();
        EXPECT_EQ(out.position(), one_at_a_time.position());
        EXPECT_TRUE(written == expected);
      }
    }
  }
}

}  // namespace
