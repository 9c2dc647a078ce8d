// A plain LZSS packer for tests: it knows only the packed format (flag bytes
// lowest bit first, literals, 12-bit position with 4-bit length - 3) and the
// decoder's start state, so that what it packs can be checked by unpacking.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

// Packs data greedily, taking the longest match that the decoder's window
// holds at each point. References only reach window bytes that are known:
// the zeroed start of the window or bytes already produced.
std::vector<uint8_t> LzssPack(const std::vector<uint8_t>& data);

}  // namespace test_support
