// The two packers zvrom offers: the exact encoder (zvpack's bytes) and the
// smallest-output packer.
#pragma once

#include "insert.hpp"

namespace zvrom {

// Both give the same bytes on any number of threads.
zv::rom::Packer exact_packer(unsigned threads);
zv::rom::Packer smallest_packer(unsigned threads);

}  // namespace zvrom
