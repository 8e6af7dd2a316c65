#include "files.hpp"

#include <filesystem>
#include <system_error>

#include "console.hpp"

namespace zv {

std::FILE* open_input(const std::string& name) {
  std::error_code error;
  if (name.empty() || std::filesystem::is_directory(name, error)) return nullptr;
  return std::fopen(name.c_str(), "rb");
}

std::FILE* open_output(const std::string& name, const std::string& input_name) {
  if (name.empty() || same_file(name, input_name)) return nullptr;
  return std::fopen(name.c_str(), "wb+");
}

}  // namespace zv
