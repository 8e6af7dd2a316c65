// zvscript over a whole game as a translator runs it: every text file of an
// image dumped and built again as zvextract writes it, every error of a run
// reported, table files, and the folders that outputs need.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "game_text.hpp"
#include "names.hpp"
#include "program.hpp"
#include "sample_image.hpp"
#include "text_script.hpp"

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;
using zvtest::read_file;
using zvtest::read_text;
using zvtest::RunResult;
using zvtest::TempDir;
using zvtest::write_file;
using zvtest::write_text;

// The sample maker fills the image from the start up to the end, and junk goes on from the end, so
// the end itself lies outside the region. The start, written in lower-case hex, is the 2e2540 of
// the script names used further down.
constexpr std::uint32_t kZorvanStart = 0x2E2540;
constexpr std::uint32_t kZorvanEnd = 0x657F14;

// Running in the given folder lets the tests pass bare relative names. The programs quote names as
// they were given, so the expected messages can be compared whole although the temporary folder
// differs from run to run.
RunResult run(const std::string& program, const fs::path& cwd, std::vector<std::string> args) {
  zvtest::RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  return zvtest::run_program(program, options);
}

RunResult zvscript(const fs::path& cwd, std::vector<std::string> args) { return run("zvscript", cwd, std::move(args)); }

// A missing folder gives an empty list, the same as an empty one. Sorting is needed because
// directory_iterator gives no fixed order, and callers compare whole lists or take the first name.
// Subfolders are listed too, by name alone, and are not entered.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// "folder/name" for each name of the folder, as a shell's folder/* gives them.
std::vector<std::string> paths_in(const fs::path& cwd, const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : names_in(cwd / folder)) paths.push_back(folder + "/" + name);
  return paths;
}

// Takes its first list by value, so the caller's fixed arguments come first and the file paths
// follow them in sorted order.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Counts newline characters, so a last line without one would not be counted. The programs end
// each message with a newline, which makes this the number of messages.
std::size_t lines_in(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// A Zorvan image whose region the sample maker filled, game-like text files among its files.
struct SampleImage {
  Bytes bytes;
  // Describes the files the region was filled with. The tests use each one's header as an index
  // into bytes, so the two must stay from the same call.
  std::vector<zvsample::Placed> placed;
};

// The same seed gives the same image. One generator runs through all three fills, so changing
// their order or adding a draw between them changes what every later fill produces. The first
// 0x1000 bytes stay as blank_image left them, and 0x1000 bytes of junk follow the region.
SampleImage sample_image(unsigned seed) {
  std::mt19937 rng(seed);
  SampleImage image{zvsample::blank_image(0x58, kZorvanEnd + 0x1000), {}};
  zvsample::fill_junk(image.bytes, 0x1000, kZorvanStart, rng);
  image.placed = zvsample::fill_region(image.bytes, kZorvanStart, kZorvanEnd, rng);
  zvsample::fill_junk(image.bytes, kZorvanEnd, image.bytes.size(), rng);
  return image;
}

// Goes by way of the raw copy's name, built from the file's search start, and derives the script's
// name from that, so the tests expect the names that dump -d gives.
std::string script_name(const zvsample::Placed& file) {
  return zv::derived_name(zv::raw_copy_name(file.search_start, " ZV.bin"), " script.txt");
}

// One temporary folder carries the whole chain: zvextract's output is the reference, dump and
// build must reproduce it, and the packed results are then inserted into a new image and dumped
// again. Each step reads what the one before wrote, which is why a failed status ends the test
// with ASSERT instead of EXPECT.
TEST(ZvscriptGame, EveryTextFileOfAnImageIsDumpedAndBuiltAgainAsZvextractWritesIt) {
  const SampleImage image = sample_image(3);
  TempDir dir;
  write_file(dir / "rom.z64", image.bytes);
  ASSERT_EQ(run("zvextract", dir.path(), {"rom.z64"}).status, 0);

  // Taken from the sample maker's own record and not from any program's output, so it can show
  // both a text file that was missed and a data file that was dumped.
  std::set<std::string> text_scripts;
  for (const zvsample::Placed& file : image.placed) {
    if (file.text) text_scripts.insert(script_name(file));
  }
  // With few or no text files the comparisons below could pass while checking next to nothing.
  ASSERT_GE(text_scripts.size(), 5u) << "the sample maker put too few text files into the image";

  // Exactly the text files are dumped: none of the data files is taken for text.
  const RunResult dumped = zvscript(dir.path(), {"dump", "rom.z64", "-d", "scripts"});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.err, "");
  const std::vector<std::string> scripts = names_in(dir / "scripts");
  EXPECT_EQ(std::set<std::string>(scripts.begin(), scripts.end()), text_scripts);
  // Dump prints one line for each script it writes.
  EXPECT_EQ(lines_in(dumped.out), text_scripts.size());
  // Looks at one line only, that of the script whose name sorts first.
  EXPECT_NE(dumped.out.find(*text_scripts.begin() + ": the script of the packed file at 0x"),
            std::string::npos)
      << dumped.out;
  // At least one of the sample's text files must have a header before its text, or this wording
  // would not appear at all.
  EXPECT_NE(dumped.out.find("bytes of text after a header of "), std::string::npos) << "no file was dumped after its jump word";

  // Every file of the region, data too, with --all.
  const RunResult all = zvscript(dir.path(), {"dump", "--all", "rom.z64", "-d", "all"});
  ASSERT_EQ(all.status, 0) << all.err;
  // Only the number is compared here. The contents of the data files are checked in the loop
  // below, when the folder is built again.
  EXPECT_EQ(names_in(dir / "all").size(), image.placed.size());

  for (const std::string& folder : {"scripts"s, "all"s}) {
    SCOPED_TRACE(folder);
    // The files named one by one, and the folder named for them.
    const RunResult named = zvscript(dir.path(), with({"build", "-d", "named-" + folder}, paths_in(dir.path(), folder)));
    ASSERT_EQ(named.status, 0) << named.err;
    // Giving the folder itself must lead to the same output names as giving its files one by one.
    const RunResult built = zvscript(dir.path(), {"build", folder, "-d", "new-" + folder});
    EXPECT_EQ(names_in(dir / ("named-" + folder)), names_in(dir / ("new-" + folder)));
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(lines_in(built.out), names_in(dir / folder).size());
    const std::vector<std::string> outputs = names_in(dir / ("new-" + folder));
    ASSERT_EQ(outputs.size(), names_in(dir / folder).size());
    // Outputs carry the names zvextract gave its decompressed files, so each is compared with its
    // namesake. Comparing inside EXPECT_TRUE keeps the bytes of both files out of a failure
    // message and leaves just the name.
    for (const std::string& name : outputs) {
      EXPECT_TRUE(read_file(dir / ("new-" + folder) / name) == read_file(dir / "decompressed" / name)) << name;
    }
  }

  // Packed, under the raw copies' names, they go back into the image as they are.
  const RunResult packed = zvscript(dir.path(), with({"build", "--packed", "-d", "packed"}, paths_in(dir.path(), "scripts")));
  ASSERT_EQ(packed.status, 0) << packed.err;
  const RunResult inserted = run("zvrom", dir.path(), with({"insert", "rom.z64", "-o", "new.z64"}, paths_in(dir.path(), "packed")));
  ASSERT_EQ(inserted.status, 0) << inserted.err;
  const RunResult again = zvscript(dir.path(), {"dump", "new.z64", "-d", "again"});
  ASSERT_EQ(again.status, 0) << again.err;
  // The scripts are compared by content, not by name, so a file that came to lie at another place
  // after the insertion does not fail the test. A multiset still counts scripts with equal text,
  // where a set would hide the loss of one of them.
  std::multiset<std::string> before;
  std::multiset<std::string> after;
  for (const std::string& name : names_in(dir / "scripts")) before.insert(read_text(dir / "scripts" / name));
  for (const std::string& name : names_in(dir / "again")) after.insert(read_text(dir / "again" / name));
  EXPECT_TRUE(before == after) << "the inserted files do not dump to the same scripts";
}

TEST(ZvscriptGame, ATextFileCutShortIsReportedAndTheOthersDumped) {
  SampleImage image = sample_image(4);
  // Picks the first text file in the image. The iterator stays good while the image's bytes are
  // patched, since the list of placed files is not touched.
  const auto cut = std::find_if(image.placed.begin(), image.placed.end(), [](const zvsample::Placed& p) { return p.text; });
  ASSERT_NE(cut, image.placed.end());
  // Its stream said to run 64 bytes past the file's end.
  const std::uint32_t tail = cut->packed_size + 64;
  // Writes the length as four bytes from header + 4, highest byte first: the shifts run 24, 16, 8,
  // 0, so 0x1234 becomes 00 00 12 34.
  for (int i = 0; i < 4; ++i) image.bytes[cut->header + 4 + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(tail >> (24 - 8 * i));
  TempDir dir;
  write_file(dir / "rom.z64", image.bytes);
  const RunResult dumped = zvscript(dir.path(), {"dump", "rom.z64", "-d", "scripts"});
  // The status tells of the damaged file although the other scripts were written; the counts below
  // check that the run went on past it.
  EXPECT_EQ(dumped.status, 5);
  char header[16];
  // The message gives the offset in upper-case hex after 0x. That takes at most ten characters for
  // 32 bits, so the buffer has room for it and the ending zero.
  std::snprintf(header, sizeof header, "0x%X", cut->header);
  EXPECT_NE(dumped.err.find(std::string("zvscript: rom.z64: the packed file at ") + header), std::string::npos) << dumped.err;
  EXPECT_NE(dumped.err.find(" is damaged: it ends before the end its header gives; "), std::string::npos) << dumped.err;
  // The damage is reported once and brings no further errors after it.
  EXPECT_EQ(lines_in(dumped.err), 1u);
  EXPECT_FALSE(fs::exists(dir / "scripts" / script_name(*cut)));
  const std::size_t texts = static_cast<std::size_t>(std::count_if(image.placed.begin(), image.placed.end(), [](const zvsample::Placed& p) { return p.text; }));
  EXPECT_EQ(names_in(dir / "scripts").size(), texts - 1);
  EXPECT_EQ(lines_in(dumped.out), texts - 1);
}

TEST(ZvscriptGame, EveryErrorOfEveryScriptIsReportedAndNothingWritten) {
  TempDir dir;
  // Three lines with one error each. Lines and columns count from 1 and columns count characters:
  // the tag in "Hi [bleu]" starts at 4, and so does the é of "Café".
  write_text(dir / "2e2540 ZV script.txt", "Hi [bleu] there\nCafé\n[glyph 41]\n");
  write_text(dir / "2e2a70 ZV script.txt", "All good[page]\n");
  std::string many;
  // 150 errors go past the 100 that a run prints, so the cut and the full count in the last line
  // can both be checked.
  for (int i = 0; i < 150; ++i) many += "[x]\n";
  write_text(dir / "many.txt", many);
  const std::string first = "zvscript: 2e2540 ZV script.txt:1:4: unknown tag [bleu]; the nearest tag is [blue]\n";
  const std::string second =
      "zvscript: 2e2540 ZV script.txt:2:4: the character U+00E9 (é) is outside the games' character set (ASCII and "
      "JIS X 0208 rows 1 to 47)\n";
  const std::string third =
      "zvscript: 2e2540 ZV script.txt:3:1: 41 is no glyph code; the glyph codes are 23 24 30 31 32 33 34 35 36 37 38 "
      "39 40 42 43 44 46 47 48 49 4F 50 53 54 55 59 61 62 63 64 65 66 67 69 6B 6C 6D 6E 72 73 74 77 78 7A\n";

  // The whole error output is compared, so the order of the messages matters and one extra line
  // would fail. The folder out does not exist, and the listing at the end of the test checks that
  // it was not made.
  RunResult one = zvscript(dir.path(), {"build", "2e2540 ZV script.txt", "-o", "out/msg.bin"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err, first + second + third + "zvscript: 3 errors in 1 script; out/msg.bin is not written\n");

  // The script without errors comes first, yet it is not written either: one bad script holds back
  // the whole batch. The closing line counts only scripts with errors, hence 1 and not 2.
  RunResult batch = zvscript(dir.path(), {"build", "2e2a70 ZV script.txt", "2e2540 ZV script.txt", "-d", "new"});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(batch.err, first + second + third + "zvscript: 3 errors in 1 script; nothing is written\n");

  RunResult lots = zvscript(dir.path(), {"build", "many.txt", "-o", "many.bin"});
  EXPECT_EQ(lots.status, 1);
  EXPECT_EQ(lines_in(lots.err), 101u);
  EXPECT_NE(lots.err.find("zvscript: many.txt:100:1: unknown tag [x]"), std::string::npos);
  EXPECT_EQ(lots.err.find("many.txt:101:1"), std::string::npos);
  EXPECT_NE(lots.err.find("zvscript: 150 errors in 1 script (the first 100 shown); many.bin is not written\n"),
            std::string::npos)
      << lots.err;

  // Neither the outputs nor the folders they would lie in.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"2e2540 ZV script.txt", "2e2a70 ZV script.txt", "many.txt"}));
}

// The steps share one folder and the last check lists it whole, so a step that leaves something
// behind must remove it first. Only s.txt and the new folder of the first build may remain.
TEST(ZvscriptGame, OutputsGoIntoFoldersThatAreMadeWhenMissing) {
  TempDir dir;
  write_text(dir / "s.txt", "Hello[press-a]\n");
  RunResult built = zvscript(dir.path(), {"build", "s.txt", "-o", "new/deeper/2e2540 ZV.bin", "--packed"});
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_TRUE(fs::exists(dir / "new" / "deeper" / "2e2540 ZV.bin"));
  RunResult dumped = zvscript(dir.path(), {"dump", "new/deeper/2e2540 ZV.bin", "--packed", "-o", "edit/s.txt"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(read_text(dir / "edit" / "s.txt"), read_text(dir / "s.txt"));
  // Cleared so that the next check can tell whether the failing dump made the folder itself.
  fs::remove_all(dir / "edit");
  // A dump that fails leaves no folder behind it.
  dumped = zvscript(dir.path(), {"dump", "s.txt", "--packed", "-o", "edit/deeper/s.txt"});
  EXPECT_EQ(dumped.status, 5) << dumped.err;
  EXPECT_FALSE(fs::exists(dir / "edit"));

  // Command lines refused with status 2 and an exact message. The second case names scripts in
  // folders a and b that were never made, so the clash is found from the names alone: "ZV script"
  // and "ZV expanded script" both lead to "ZV expanded.bin".
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"build", "s.txt", "-d", "out"},
       "zvscript: build -d names each output after its script, and s.txt is not named as dump -d names scripts "
       "(2e2540 ZV script.txt); see zvscript build --help\n"},
      {{"build", "a/2e2540 ZV script.txt", "b/2e2540 ZV expanded script.txt", "-d", "out"},
       "zvscript: two scripts would both be written to out"s + (zvtest::under_windows() ? "\\" : "/") +
           "2e2540 ZV expanded.bin; see zvscript build --help\n"},
      {{"build", "s.txt", "-o", "x.bin", "-d", "out"}, "zvscript: build takes -o or -d, not both; see zvscript build --help\n"},
      {{"dump", "s.txt", "--all"}, "zvscript: --all goes with -d FOLDER; see zvscript dump --help\n"},
      {{"dump", "s.txt", "-d", "out", "--packed"},
       "zvscript: dump -d reads a cartridge image; --packed is for one packed file; see zvscript dump --help\n"},
  };
  for (const auto& c : refused) {
    const RunResult result = zvscript(dir.path(), c.args);
    EXPECT_EQ(result.status, 2) << c.err;
    EXPECT_EQ(result.err, c.err);
  }
  // An output that leads to one of the scripts is refused, and the script kept.
  if (!zvtest::under_windows()) {
    fs::create_directory(dir / "links");
    write_text(dir / "links" / "2e2540 ZV script.txt", "Kept[page]\n");
    // The link's target is relative, so it resolves inside the links folder to the script next to
    // it. Writing the output through the link would overwrite the script being built.
    fs::create_symlink("2e2540 ZV script.txt", dir / "links" / "2e2540 ZV expanded.bin");
    const RunResult linked = zvscript(dir.path(), {"build", "links/2e2540 ZV script.txt", "-d", "links"});
    EXPECT_EQ(linked.status, 7);
    EXPECT_EQ(linked.err, "zvscript: could not write links/2e2540 ZV expanded.bin: it is an input of this run, which "
                          "is left as it is\n");
    EXPECT_EQ(read_text(dir / "links" / "2e2540 ZV script.txt"), "Kept[page]\n");
    fs::remove_all(dir / "links");
  }
  // The text starts with H, which is the 0x48 of the message. This checks the refusal of a file by
  // its first byte, and the listing below that no out folder was made for it.
  const RunResult not_an_image = zvscript(dir.path(), {"dump", "s.txt", "-d", "out"});
  EXPECT_EQ(not_an_image.status, 5);
  EXPECT_EQ(not_an_image.err,
            "zvscript: s.txt is not a cartridge image: it begins with 0x48, where an image begins with 0x80 (z64), "
            "0x37 (v64) or 0x40 (n64)\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"new", "s.txt"}));
}

// ---------------------------------------------------------------------------
// Table files

TEST(ZvscriptTable, EntriesComeBeforeTheBuiltInCharactersBothWays) {
  // Each table and byte string is dumped and built back. With 81=the, plain letters "the" would
  // build to 81, so dump writes t[sep]he for them. With 80 and 82 both é, é builds to 80, so the
  // byte 82 is written [byte 82]. With 80=é and 83=éé the longest entry wins, so 80 80 83 80 needs
  // a [sep] after each of the first two é, while the last ééé splits into 83 and 80 by itself.
  const struct {
    const char* name;
    std::string table;
    // Where a hex escape is followed by a letter that is also a hex digit, the literal is split in
    // two. Otherwise the escape would take the letter in: \xA2 and a would be read as one number.
    std::string bytes;
    std::string script;  // as dump writes it
    std::string typed;   // another script that builds the same bytes ("": none)
  } cases[] = {
      {"a mapped letter", "80=é\n", "Caf\x80!", "Café!\n", ""},
      {"a word for one code", "# words of the font\n\n81=the\n", "\x81 end", "the end\n", ""},
      {"a word beside its letters", "81=the\n", "the \x81", "t[sep]he the\n", ""},
      {"an entry over a built-in character", "A4A2=a\r\n", "\xA4\xA2" "a", "a[byte 61]\n", ""},
      {"two entries of one text", "80=é\n82=é\n", "\x80\x82", "é[byte 82]\n", ""},
      {"a doubled letter beside the letter", "80=é\n83=éé\n", "\x80\x80\x83\x80", "é[sep]é[sep]ééé\n", ""},
      {"a long entry of many units", "41A4A28042=AあéB\n", "xA\xA4\xA2\x80" "B", "xAあéB\n", ""},
      {"the em dash", "# nothing\n", "\xA1\xBD", "―\n", "—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir / "fan.tbl", c.table);
    write_text(dir / "text.bin", c.bytes);
    const RunResult dumped = zvscript(dir.path(), {"dump", "text.bin", "--table", "fan.tbl", "-o", "s.txt"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(read_text(dir / "s.txt"), c.script);
    const RunResult built = zvscript(dir.path(), {"build", "s.txt", "--table", "fan.tbl", "-o", "back.bin"});
    ASSERT_EQ(built.status, 0) << built.err;
    // The [sep] tags must leave no byte of their own, or the result would be longer than the text
    // that was dumped.
    EXPECT_EQ(read_text(dir / "back.bin"), c.bytes);
    if (!c.typed.empty()) {
      write_text(dir / "typed.txt", c.typed);
      const RunResult typed = zvscript(dir.path(), {"build", "typed.txt", "--table", "fan.tbl", "-o", "typed.bin"});
      ASSERT_EQ(typed.status, 0) << typed.err;
      EXPECT_EQ(read_text(dir / "typed.bin"), c.bytes);
    }
  }
}

TEST(ZvscriptTable, ALineThatIsNoEntryIsRefusedWithItsNumber) {
  const struct {
    std::string table;
    std::string err;
  } cases[] = {
      {"# fan\n80=é\nhello\n", "fan.tbl:3: not an entry HEX=TEXT (no '=')"},
      {"8=x\n", "fan.tbl:1: the bytes before '=' are not an even number of hexadecimal digits"},
      {"80=a\nGG=x\n", "fan.tbl:2: the bytes before '=' are not an even number of hexadecimal digits"},
      {"=x\n", "fan.tbl:1: the bytes before '=' are not an even number of hexadecimal digits"},
      {"0048=x\n", "fan.tbl:1: the byte 00 would begin a control code (00, 23 '#' and 24 '$' do); write codes as "
                   "the script's tags"},
      {"4124=x\n", "fan.tbl:1: the byte 24 would begin a control code (00, 23 '#' and 24 '$' do); write codes as "
                   "the script's tags"},
      {"\n\n80A4=x\n", "fan.tbl:3: the bytes end inside a double-byte character (the lead byte A4 takes the byte "
                       "after it)"},
      {"80=\n", "fan.tbl:1: no text after '='"},
      {"80=[x]\n", "fan.tbl:1: the text holds '[', which a script keeps for its tags and codes"},
      {"80=caf\xE9\n", "fan.tbl:1: the text is not UTF-8; save the table as UTF-8"},
      {"80=a\tb\n", "fan.tbl:1: the text holds a control character"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "fan.tbl", c.table);
    write_text(dir / "text.bin", "Hello");
    write_text(dir / "s.txt", "Hello\n");
    // Both commands read the table, and both must refuse it with the same single message. Text and
    // script are good in themselves, so the table is the only thing to complain of.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"dump", "text.bin", "--table", "fan.tbl"},
                                                 {"build", "s.txt", "-o", "out.bin", "--table", "fan.tbl"}}) {
      const RunResult result = zvscript(dir.path(), args);
      EXPECT_EQ(result.status, 1) << c.err;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "zvscript: " + c.err + "\n");
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fan.tbl", "s.txt", "text.bin"}));
  }
}

TEST(ZvscriptTable, TheBuiltInCharactersAsATableChangeNoScript) {
  TempDir dir;
  const RunResult written = zvscript(dir.path(), {"table", "-o", "built-in.tbl"});
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string table = read_text(dir / "built-in.tbl");
  // Two lines of the table are not counted as entries, hence the 2 taken off.
  EXPECT_EQ(written.out, "built-in.tbl: the built-in characters, " + std::to_string(lines_in(table) - 2) + " entries\n");
  // The newlines on both sides make the entry match as a whole line, not as the end of a longer
  // code or the start of a longer text.
  EXPECT_NE(table.find("\n41=A\n"), std::string::npos);
  EXPECT_NE(table.find("\nA4A2=あ\n"), std::string::npos);
  EXPECT_EQ(zvscript(dir.path(), {"table"}).out, table);

  write_file(dir / "text.bin", zvtest::game_text(20000, 6));
  ASSERT_EQ(zvscript(dir.path(), {"dump", "text.bin", "-o", "plain.txt"}).status, 0);
  ASSERT_EQ(zvscript(dir.path(), {"dump", "text.bin", "-o", "tabled.txt", "--table", "built-in.tbl"}).status, 0);
  // Entries equal to the built-in characters must not bring in extra [sep] or [byte] tags, so the
  // two scripts must agree to the letter.
  EXPECT_EQ(read_text(dir / "tabled.txt"), read_text(dir / "plain.txt"));
  ASSERT_EQ(zvscript(dir.path(), {"build", "tabled.txt", "-o", "back.bin", "--table", "built-in.tbl"}).status, 0);
  EXPECT_TRUE(read_file(dir / "back.bin") == read_file(dir / "text.bin"));
}

// ---------------------------------------------------------------------------
// The README's round over the whole game, run as it stands there.

// The lines of the fenced block that follows `marker` in the README.
std::vector<std::string> readme_block(const std::string& marker) {
  const std::string readme = read_text(fs::path(ZV_SOURCE_DIR) / "README.md");
  std::vector<std::string> lines;
  // The fence must stand on the line right after the marker. If it does not, the list stays empty
  // and the calling test fails at its first checks.
  const std::size_t at = readme.find(marker + "\n```");
  if (at == std::string::npos) return lines;
  // The search starts at the fence's first backtick, just past the marker and its newline, and
  // goes on to the end of that line. A language name after the backticks is skipped this way.
  std::istringstream in(readme.substr(readme.find('\n', at + marker.size() + 1) + 1));
  for (std::string line; std::getline(in, line) && !line.starts_with("```");) lines.push_back(line);
  return lines;
}

// A command line of the block as a program and its arguments: the comment
// cut off, words split at blanks, and "folder/*" given as the folder's files.
std::vector<std::string> words_of(std::string line, const fs::path& cwd) {
  if (const std::size_t comment = line.find('#'); comment != std::string::npos) line.resize(comment);
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word.ends_with("/*")) {
      const std::vector<std::string> paths = paths_in(cwd, word.substr(0, word.size() - 2));
      words.insert(words.end(), paths.begin(), paths.end());
    } else {
      words.push_back(word);
    }
  }
  return words;
}

// Runs the commands as the README prints them, so the names used here (fan.tbl, Zorvan.z64, the
// script folder, Zorvan-en.z64 and Zorvan-en.bps) must match the README's. Changing one there
// means changing it here.
TEST(ZvscriptGame, TheReadmesRoundOverTheWholeGameRuns) {
  const std::vector<std::string> table = readme_block("<!-- round table -->");
  const std::vector<std::string> round = readme_block("<!-- round -->");
  ASSERT_FALSE(table.empty());
  ASSERT_GE(round.size(), 5u);
  TempDir dir;
  std::string table_file;
  for (const std::string& line : table) table_file += line + "\n";
  write_text(dir / "fan.tbl", table_file);
  write_file(dir / "Zorvan.z64", sample_image(8).bytes);

  bool edited = false;
  for (const std::string& line : round) {
    std::vector<std::string> words = words_of(line, dir.path());
    if (words.empty()) continue;
    SCOPED_TRACE(line);
    // Copied before the erase, after which words[0] is the subcommand and no longer the program.
    const std::string program = words[0];
    words.erase(words.begin());
    const RunResult result = run(program, dir.path(), words);
    // Later lines need the outputs of earlier ones, so the first failure ends the test.
    ASSERT_EQ(result.status, 0) << result.err;
    if (words[0] == "dump") {  // the translator's edit: a line of new text at the end of the first script
      const fs::path script = dir / "script" / names_in(dir / "script").at(0);
      write_text(script, read_text(script) + "Café à la carte[press-a]\n");
      edited = true;
    }
  }
  // Without a dump line there would be no edit, and the checks below would have no new text to
  // look for.
  ASSERT_TRUE(edited);

  // The patch makes the translated image, whose text holds the edit in the table's codes.
  ASSERT_EQ(run("zvrom", dir.path(), {"apply", "Zorvan.z64", "Zorvan-en.bps", "-o", "check.z64"}).status, 0);
  EXPECT_TRUE(read_file(dir / "check.z64") == read_file(dir / "Zorvan-en.z64"));
  ASSERT_EQ(zvscript(dir.path(), {"dump", "Zorvan-en.z64", "-d", "again", "--table", "fan.tbl"}).status, 0);
  ASSERT_EQ(zvscript(dir.path(), {"dump", "Zorvan-en.z64", "-d", "plain"}).status, 0);
  // The edited script is looked up under its old name in both new dumps, so it must still be the
  // file of that name in the translated image.
  const std::string first = names_in(dir / "script").at(0);
  EXPECT_TRUE(read_text(dir / "again" / first).ends_with("Café à la carte[press-a]\n"));
  // Without the table the two accented letters have no characters of their own, so they show as
  // the codes that were stored: 80 for é and 82 for à.
  EXPECT_TRUE(read_text(dir / "plain" / first).ends_with("Caf[byte 80] [byte 82] la carte[press-a]\n"));
}

}  // namespace
