// Snapshot pictures and map pictures.
#include "tools/png_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_test_support.h"
#include "tools/map_picture.h"

namespace {

// Checks the PNG encoder and decoder, the conversions between 15-bit pixels and 24-bit RGB, and
// the loader that turns a QVR1 or PNG file into a 256 x 256 map of 15-bit pixels. Inputs are built
// in memory: QvrPicture lays out raw QVR1 bytes, EncodeRgb makes ordinary PNGs, and ClaimingPng
// joins PngChunk pieces into one whose header promises more than its data holds. The map tests
// write such bytes to a scratch directory, load them by path, then compare pixels at row * 256 +
// column or look for a phrase in the error text.
TEST(PngFiles, FiveBitChannelsWidenByRepeatingTheirTopBits) {
    struct Case {
        uint16_t pixel;
        uint8_t r, g, b;
    } cases[] = {
        {0x0000, 0, 0, 0},
        {0x7FFF, 255, 255, 255},
        {0x7C00, 255, 0, 0},
        {0x03E0, 0, 255, 0},
        {0x001F, 0, 0, 255},
        {(16 << 10) | (1 << 5) | 2, 132, 8, 16},  // 16 -> 128|4, 1 -> 8|0, 2 -> 16|0
        {0x8000 | (4 << 10), 33, 0, 0},          // the unused top bit is ignored; 4 -> 32|1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        std::vector<uint8_t> rgb = png_files::Widen555(&c.pixel, 1);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_EQ(rgb[0], c.r);
        EXPECT_EQ(rgb[1], c.g);
        EXPECT_EQ(rgb[2], c.b);
    }
}

TEST(PngFiles, EncodedPictureDecodesToTheSamePixels) {
    const int width = 7, height = 3;
    std::vector<uint8_t> rgb(width * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        // 37 is odd, so the 63 bytes all differ modulo 256, and a swapped channel, column or row
        // cannot go unnoticed.
        rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    std::string png, error;
    ASSERT_TRUE(png_files::EncodeRgb(width, height, rgb, &png, &error)) << error;
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(png_files::DecodeRgb(png, &w, &h, &back, &error)) << error;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(back, rgb);
    // A cut file and a file that is no PNG are refused.
    EXPECT_FALSE(png_files::DecodeRgb(png.substr(0, png.size() / 2), &w, &h, &back, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(png_files::DecodeRgb(std::string(100, 'x'), &w, &h, &back, &error));
    // Five bytes cannot fill 7 x 3 pixels, which need 63.
    EXPECT_FALSE(png_files::EncodeRgb(width, height, std::vector<uint8_t>(5), &png, &error));
}

TEST(PngFiles, NarrowingKeepsTheTopFiveBits) {
    // Low bits are dropped, not rounded: 7 gives 0, 8 gives 1 and 132 gives 16.
    std::vector<uint8_t> rgb = {255, 7, 8, 132, 0, 255};
    std::vector<uint16_t> pixels = png_files::Narrow555(rgb);
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[0], (31 << 10) | (0 << 5) | 1);
    EXPECT_EQ(pixels[1], (16 << 10) | (0 << 5) | 31);
}

// A 256 x 256 QVR1 file whose pixel at picture row y, column x holds
// red = y / 8, green = x / 8, blue 5; rows bottom-up unless topDown.
std::string QvrPicture(bool topDown, int width = 256, int height = 256, size_t cut = 0) {
    std::string file(24, '\0');
    auto put = [&](size_t at, uint32_t v) {
        // Least significant byte first, whatever the byte order of the host.
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::memcpy(&file[0], "QVR1", 4);
    put(8, 32);
    put(12, static_cast<uint32_t>(width));
    // A negative height marks rows stored top first: -256 is written as the bytes 00 FF FF FF.
    put(16, static_cast<uint32_t>(topDown ? -height : height));
    // The pixels appended below therefore start at byte 32, the value put at offset 8.
    file.resize(32, '\0');
    for (int stored = 0; stored < height; ++stored) {
        // Bottom-up, the first stored row is the picture's last: stored 0 is y 255 when the height
        // is 256.
        int y = topDown ? stored : height - 1 - stored;
        for (int x = 0; x < width; ++x) {
            // Column 3 also sets the unused top bit, which the loader has to clear. At x 3, y 9
            // the stored pixel is 0x8405 and the map must hold 0x0405. Sizes up to 256 keep y / 8
            // and x / 8 within five bits.
            uint16_t p = static_cast<uint16_t>(((y / 8) << 10) | ((x / 8) << 5) | 5 | (x == 3 ? 0x8000 : 0));
            file += static_cast<char>(p & 0xFF);
            file += static_cast<char>(p >> 8);
        }
    }
    if (cut != 0) {
        file.resize(file.size() - cut);
    }
    return file;
}

TEST(MapPictures, QvrRowsComeTopFirstWhicheverWayTheyAreStored) {
    tool_test::Scratch scratch;
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        std::string path = scratch.File("map.qvr");
        ASSERT_TRUE(tool_test::WriteFile(path, QvrPicture(topDown)));
        std::vector<uint16_t> map;
        std::string error;
        ASSERT_TRUE(LoadMapPicture(path, &map, &error)) << error;
        ASSERT_EQ(map.size(), 65536u);
        // The opposite corners tell a flipped or transposed picture from a right one, and {3, 9}
        // lands on the column with the top bit set.
        const int probes[][2] = {{0, 0}, {255, 0}, {0, 255}, {200, 17}, {3, 9}};
        for (const auto& p : probes) {
            int u = p[0], v = p[1];
            EXPECT_EQ(map[v * 256 + u], ((v / 8) << 10) | ((u / 8) << 5) | 5) << u << "," << v;
        }
    }
}

TEST(MapPictures, PngMapIsNarrowedToTheFrameBufferFormat) {
    tool_test::Scratch scratch;
    std::vector<uint8_t> rgb(256 * 256 * 3);
    for (int i = 0; i < 256 * 256; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(i / 256);  // red follows the row
        rgb[i * 3 + 1] = static_cast<uint8_t>(i % 256);
        rgb[i * 3 + 2] = 0xFF;
    }
    std::string png, error;
    ASSERT_TRUE(png_files::EncodeRgb(256, 256, rgb, &png, &error));
    ASSERT_TRUE(tool_test::WriteFile(scratch.File("map.png"), png));
    std::vector<uint16_t> map;
    ASSERT_TRUE(LoadMapPicture(scratch.File("map.png"), &map, &error)) << error;
    EXPECT_EQ(map[0], 31);
    EXPECT_EQ(map[255 * 256 + 8], (31 << 10) | (1 << 5) | 31);
    // Row 100 gives red 12 and column 200 gives green 25.
    EXPECT_EQ(map[100 * 256 + 200], ((100 >> 3) << 10) | ((200 >> 3) << 5) | 31);
}

// A PNG chunk: length, type, data and the CRC of type and data.
std::string PngChunk(const char* type, const std::string& data) {
    // Takes exactly four characters, so the type must have at least that many.
    std::string body = std::string(type, 4) + data;
    uint32_t crc = 0xFFFFFFFFu;
    // Unsigned, so that bytes from 0x80 up do not sign-extend into the upper bits of the CRC.
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) {
            // The subtraction gives a mask of all ones when the low bit is set and zero otherwise,
            // so the polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc ^= 0xFFFFFFFFu;
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length counts the data alone, while the CRC also covers the type.
    return be(static_cast<uint32_t>(data.size())) + body + be(crc);
}

// A well-formed PNG header claiming width x height of 8-bit RGB, followed by
// one tiny compressed block: far fewer bytes than the pixels it claims.
std::string ClaimingPng(uint32_t width, uint32_t height) {
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    std::string header = be(width) + be(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // zlib: an empty stored block would end at once; this one is a start only.
    std::string data("\x78\x9c\x63\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", data) +
           PngChunk("IEND", "");
}

TEST(MapPictures, OnlyBoundedRegularFilesAreRead) {
    // Each of these once read without end, blocked or allocated what the
    // file claimed; now each is refused at once, with its reason.
    tool_test::Scratch scratch;
    std::string fifo = scratch.File("map.fifo");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a loader
    // that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sparse = scratch.File("sparse.qvr");
    int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to 3221225472 bytes without writing any data. The cast comes before the
    // shift because 3 << 30 does not fit a 32-bit int.
    ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0);
    close(fd);
    std::string claiming = ClaimingPng(16384, 16384);
    // The file is 62 bytes: signature 8, IHDR 25, IDAT 17 and IEND 12. Its pixels would take 16384
    // * 16384 * 3 = 805306368.
    ASSERT_LT(claiming.size(), 80u);
    ASSERT_TRUE(tool_test::WriteFile(scratch.File("claims.png"), claiming));
    ASSERT_TRUE(tool_test::WriteFile(scratch.File("wide.png"), ClaimingPng(100000, 256)));
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {sparse, "3221225472 bytes"},
        {scratch.File("claims.png"), "16384 x 16384, the map must be 256 x 256"},
        {scratch.File("wide.png"), "100000 x 256, the map must be 256 x 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint16_t> map;
        std::string error;
        EXPECT_FALSE(LoadMapPicture(c.path, &map, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(map.empty());
    }
}

TEST(MapPictures, BadMapsAreRefusedWithAReason) {
    tool_test::Scratch scratch;
    std::string small;
    std::string error;
    png_files::EncodeRgb(16, 16, std::vector<uint8_t>(16 * 16 * 3), &small, &error);
    // Each file breaks one rule, and the phrase ties the refusal to that rule. short.qvr, for
    // example, lacks only the last byte of its final pixel.
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"wrong.qvr", QvrPicture(false, 128, 256), "256 x 256"},
        {"short.qvr", QvrPicture(false, 256, 256, 1), "past its end"},
        {"header.qvr", std::string("QVR1\0\0\0", 8), "header"},
        {"small.png", small, "16 x 16"},
        {"noise.bin", std::string(300, '\x5a'), "neither"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tool_test::WriteFile(scratch.File(c.name), c.bytes));
        std::vector<uint16_t> map;
        EXPECT_FALSE(LoadMapPicture(scratch.File(c.name), &map, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // With no map to fill, these two calls must fail before anything is stored through the
    // pointer.
    EXPECT_FALSE(LoadMapPicture(scratch.File("absent.png"), nullptr, &error));
    EXPECT_FALSE(LoadMapPicture(scratch.path(), nullptr, &error));
    EXPECT_NE(error.find("directory"), std::string::npos);
}

}  // namespace
