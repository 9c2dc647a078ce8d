#include "support/lzss_pack.h"

#include <algorithm>
#include <array>

namespace test_support {

namespace {

const int kSize = 4096;
const int kMask = kSize - 1;
const int kMinMatch = 3;
const int kMaxMatch = 18;

// What the decoder's window holds while it unpacks, as far as it is known.
struct Window {
    std::array<uint8_t, kSize> bytes{};
    std::array<bool, kSize> known{};
    int write = 4078;

    Window() {
        for (int i = 0; i < 4078; ++i) known[i] = true;
    }

    void Push(uint8_t v) {
        bytes[write] = v;
        known[write] = true;
        write = (write + 1) & kMask;
    }

    // How many bytes of data from pos on a copy from window position p would
    // reproduce. A copy may read bytes it has written itself a step earlier.
    int MatchAt(int p, const std::vector<uint8_t>& data, size_t pos, int limit) const {
        int k = 0;
        for (; k < limit; ++k) {
            int q = (p + k) & kMask;
            int ahead = (q - write) & kMask;  // 0: the byte this copy writes first
            uint8_t v;
            if (ahead < k) {
                v = data[pos + ahead];
            } else {
                if (!known[q]) break;
                v = bytes[q];
            }
            if (v != data[pos + k]) break;
        }
        return k;
    }
};

}  // namespace

std::vector<uint8_t> LzssPack(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    Window window;
    size_t flagAt = 0;
    int items = 8;  // items in the current group; 8 means a new flag byte is due
    size_t pos = 0;
    while (pos < data.size()) {
        if (items == 8) {
            flagAt = out.size();
            out.push_back(0);
            items = 0;
        }
        int limit = static_cast<int>(std::min<size_t>(kMaxMatch, data.size() - pos));
        int bestLength = 0;
        int bestPos = 0;
        for (int p = 0; p < kSize && bestLength < limit; ++p) {
            int length = window.MatchAt(p, data, pos, limit);
            if (length > bestLength) {
                bestLength = length;
                bestPos = p;
            }
        }
        if (bestLength >= kMinMatch) {
            out.push_back(static_cast<uint8_t>(bestPos & 0xFF));
            out.push_back(static_cast<uint8_t>(((bestPos >> 4) & 0xF0) | (bestLength - kMinMatch)));
            for (int k = 0; k < bestLength; ++k) window.Push(data[pos + k]);
            pos += static_cast<size_t>(bestLength);
        } else {
            out[flagAt] = static_cast<uint8_t>(out[flagAt] | (1u << items));
            out.push_back(data[pos]);
            window.Push(data[pos]);
            ++pos;
        }
        ++items;
    }
    return out;
}

}  // namespace test_support
