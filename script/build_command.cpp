// zvscript build: the bytes a script stands for, as they are or packed.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "format.hpp"
#include "io.hpp"
#include "packed_file.hpp"
#include "text_script.hpp"

namespace zvscript {

const char* const kBuildHelp =
    "Usage: zvscript build SCRIPT -o FILE [--packed]\n"
    "\n"
    "Writes the bytes that the script SCRIPT stands for to FILE. A script that\n"
    "cannot be built is refused with its line and column, and FILE is left as it\n"
    "was.\n"
    "\n"
    "  -o, --output FILE  the file to write (needed)\n"
    "  --packed           write the bytes as the games' packed file\n";

namespace {

constexpr zv::OptionDef kOptions[] = {
    {"--output", "-o", true},
    {"--packed", "", false},
};

void copy_out(zv::Source& bytes, zv::Sink& out) {
  std::array<std::uint8_t, 1 << 16> block{};
  for (std::size_t got; (got = bytes.read(block.data(), block.size())) > 0;) out.write(block.data(), got);
}

// The packed file of the bytes, its header completed once their number is
// known; returns the packed file's size.
std::uint32_t pack_out(zv::ScriptBuild& bytes, zv::OutputFile& out) {
  zv::PackedFile packed = zv::write_packed(bytes, 0, out.sink());
  packed.header.expanded_size = static_cast<std::uint32_t>(bytes.size());
  std::array<std::uint8_t, zv::kHeaderSize> words{};
  packed.header.write(words.data());
  out.overwrite(0, words);
  return packed.header.packed_size;
}

}  // namespace

int build_command(std::span<const std::string> args) {
  std::string error;
  const auto parsed = zv::parse_args(args, kOptions, error);
  if (!parsed) return usage_error(error, "build");
  const std::vector<std::string> files = parsed->positional();
  if (files.size() != 1) return usage_error(files.empty() ? "build needs the script" : "build takes one script", "build");
  const std::optional<std::string> output = parsed->value("--output");
  if (!output) return usage_error("build needs the output's name: -o FILE", "build");
  const std::string& script_name = files[0];
  const bool packed = parsed->has("--packed");

  std::FILE* in = open_input_file(script_name);
  if (in == nullptr) return zv::kExitUnreadable;
  zv::OutputFile out;
  if (!open_output_file(out, *output, {script_name})) {
    std::fclose(in);
    return zv::kExitWriteFailed;
  }

  zv::FileSource script(in);
  zv::ScriptBuild bytes(script);
  std::uint32_t packed_size = 0;
  if (packed) {
    packed_size = pack_out(bytes, out);
  } else {
    copy_out(bytes, out.sink());
  }
  const bool unreadable = read_failed(in, script_name);
  std::fclose(in);
  if (unreadable) return zv::kExitUnreadable;
  if (const auto& refused = bytes.error()) {
    zv::report_failure(kProgram, script_name + ":" + std::to_string(refused->line) + ":" +
                                     std::to_string(refused->column) + ": " + refused->message + "; " +
                                     *output + " is not written");
    return zv::kExitFoundWrong;
  }
  if (!finish_output(out)) return zv::kExitWriteFailed;

  std::printf("%s: %llu bytes from %s", output->c_str(), static_cast<unsigned long long>(bytes.size()),
              script_name.c_str());
  if (packed) std::printf(", packed into %lu bytes", static_cast<unsigned long>(packed_size));
  std::printf("\n");
  return 0;
}

}  // namespace zvscript
