// zvrom swap IMAGE -o OUT [--to ORDER]: the image in another byte order.
#include <string>

#include "command.hpp"
#include "image_file.hpp"
#include "report.hpp"

namespace zvrom {

namespace {

constexpr zv::OptionDef kOptions[] = {{"--output", "-o", true}, {"--to", "", true}};

int run(const zv::ParsedArgs& args) {
  // The name is copied out of the returned vector, which is gone after this line.
  const std::string name = expect_files(kSwapCommand, args, 1, "the IMAGE")[0];
  const std::optional<std::string> output = args.value("--output");
  if (!output) usage_error(kSwapCommand, "it needs -o OUT");
  // Without --to the image is written in native order.
  const zv::rom::ByteOrder to = order_option(kSwapCommand, args.value("--to")).value_or(zv::rom::ByteOrder::kNative);

  Image image = load_image(name);
  // The length has to suit the order the image is stored in as well as the one asked for: 6 bytes
  // pass for v64 but not for n64, in either direction.
  for (const zv::rom::ByteOrder order : {image.order, to}) require_length_for_order(name, image.bytes.size(), order);
  // Taken before the bytes are moved away on the next line; the message needs it afterwards.
  // image.order is not moved and stays usable.
  const std::size_t size = image.bytes.size();
  write_image(*output, std::move(image.bytes), to, {name});
  print(name + " (" + std::string(byte_order_name(image.order)) + ") -> " + *output + " (" +
        std::string(byte_order_name(to)) + "), " + hex(size) + " bytes" +
        (to == image.order ? ", already in that order: copied unchanged" : "") + "\n");
  return 0;
}

}  // namespace

const Command kSwapCommand{
    "swap",
    "the image in another byte order (z64, v64, n64)",
    "usage: zvrom swap IMAGE -o OUT [--to z64|v64|n64]\n"
    "\n"
    "Writes IMAGE, read in whichever order it is stored, in the order --to names:\n"
    "z64 (native, big-endian; the default), v64 (16-bit swapped) or n64 (32-bit\n"
    "swapped). A length that is not a multiple of 2 is refused for v64 and of 4\n"
    "for n64 (status 5).\n"
    "\n"
    "  -o, --output  the new image's name (never the input's)\n"
    "  --to ORDER    z64, v64 or n64\n",
    kOptions,
    run,
};

}  // namespace zvrom
