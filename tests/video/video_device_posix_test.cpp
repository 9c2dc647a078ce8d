// The digital-video device on generated videos: every codec paints the very
// bytes the ffmpeg tool decodes, in order and after any seek; bad files give
// error codes; the destination rectangle places, scales and clips.
#include "platform/posix/testing.h"
#include "platform/platform.h"
#include "support/sample_video.h"
#include "video/avi_player.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

const int kWidth = 320;
const int kHeight = 240;
const size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// A memory DC with a DIB section of the given depth and row order selected.
struct Dib {
    Dib(int bits, bool topDown, int width = kWidth, int height = kHeight) : width(width), height(height) {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bits);
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        pixels = static_cast<uint8_t*>(memory);
        old = SelectObject(dc, bitmap);
        stride = ((width * bits + 31) / 32) * 4;
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    size_t Bytes() const { return size_t(stride) * height; }
    void Fill(uint8_t value) { std::memset(pixels, value, Bytes()); }
    std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(pixels, pixels + Bytes()); }

    int width, height, stride = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* pixels = nullptr;
};

class VideoDevice : public ::testing::Test {
protected:
    void SetUp() override {
        posix_testing::Reset();
        if (!sample_video::ToolsAvailable()) {
            GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
        }
    }
    void TearDown() override { posix_testing::Reset(); }

    // A generated video and what the ffmpeg tool decodes from it.
    std::string MakeVideo(const std::string& codec, int frames, std::vector<uint8_t>* reference = nullptr) {
        std::string path = dir.File(codec + ".avi");
        EXPECT_TRUE(sample_video::Make(path, codec, frames)) << codec;
        if (reference != nullptr) {
            *reference = sample_video::DecodeBgr(path);
            EXPECT_EQ(reference->size(), kFrameBytes * frames) << codec;
        }
        return path;
    }

    MCIERROR OpenDevice(const std::string& path, MCIDEVICEID* id) {
        MCI_DGV_OPEN_PARMS open;
        std::memset(&open, 0, sizeof open);
        open.lpstrDeviceType = const_cast<LPSTR>("AVIVideo");
        open.lpstrElementName = const_cast<LPSTR>(path.c_str());
        MCIERROR result =
            mciSendCommandA(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_ELEMENT | MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open));
        *id = open.wDeviceID;
        return result;
    }

    sample_video::TempDir dir;
};

// Frames of the reference as the device must paint them.
const uint8_t* Frame(const std::vector<uint8_t>& reference, int index) {
    return reference.data() + kFrameBytes * static_cast<size_t>(index);
}

struct CodecCase {
    const char* codec;
    int frames;
};

void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.codec << ", " << c.frames << " frames"; }

class EveryCodec : public VideoDevice, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(EveryCodec, PaintsWhatFfmpegDecodesInOrderAndAfterSeeks) {
    const CodecCase& c = GetParam();
    std::vector<uint8_t> reference;
    std::string path = MakeVideo(c.codec, c.frames, &reference);
    ASSERT_EQ(reference.size(), kFrameBytes * c.frames);
    ASSERT_EQ(sample_video::ProbeFrameCount(path), c.frames);

    AviPlayer player(nullptr, "Orvale");
    ASSERT_EQ(player.Open(path.c_str(), 0), 1);
    EXPECT_EQ(player.FrameCount(), c.frames);

    Dib slot(24, true);
    for (int i = 0; i < c.frames; ++i) {
        slot.Fill(0x5A);
        ASSERT_EQ(player.RenderFrame(slot.dc, i), 1) << c.codec << " frame " << i;
        ASSERT_EQ(std::memcmp(slot.pixels, Frame(reference, i), kFrameBytes), 0) << c.codec << " frame " << i;
    }
    // The capture loop's extra frame N: refused, the picture stays.
    std::vector<uint8_t> before = slot.Copy();
    EXPECT_EQ(player.RenderFrame(slot.dc, c.frames), 0);
    EXPECT_EQ(slot.Copy(), before);

    // Backwards, repeated, next, far ahead, across key frames.
    std::vector<int> order = {c.frames - 1, 0, 0, 1, c.frames / 2, c.frames / 2 - 1, c.frames - 2, 2, 3, 1};
    std::mt19937 random(1234);
    for (int i = 0; i < 20; ++i) {
        order.push_back(static_cast<int>(random() % static_cast<unsigned>(c.frames)));
    }
    // Every frame from the last down: each one a restart at a key frame,
    // pictures just before a key frame included.
    for (int frame = c.frames - 1; frame >= 0; --frame) {
        order.push_back(frame);
    }
    for (int frame : order) {
        slot.Fill(0x00);
        ASSERT_EQ(player.RenderFrame(slot.dc, frame), 1) << c.codec << " frame " << frame;
        ASSERT_EQ(std::memcmp(slot.pixels, Frame(reference, frame), kFrameBytes), 0) << c.codec << " frame " << frame;
    }
}

// Enough frames for the inter-coded ones to hold several groups of pictures
// (key frames every 12 or 15, B-frames across group boundaries).
INSTANTIATE_TEST_SUITE_P(Codecs, EveryCodec,
                         ::testing::Values(CodecCase{"cinepak", 6}, CodecCase{"msvideo1", 20}, CodecCase{"mjpeg", 20},
                                           CodecCase{"raw", 12}, CodecCase{"mpeg4", 40}, CodecCase{"h264", 40}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.codec); });

// The last frame a key frame (every 15th): a decoder started there holds back
// fewer pictures than its B-frames make it hold from the start, and must
// still give that frame.
INSTANTIATE_TEST_SUITE_P(KeyFrameLast, EveryCodec, ::testing::Values(CodecCase{"h264", 16}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.codec); });

// Other containers through the same device: an elementary stream that states
// no frame count (the device counts), and MPEG-4 with timestamps of its own.
TEST_F(VideoDevice, CountsFramesWhereTheContainerStatesNone) {
    struct Case {
        const char* codec;
        const char* name;
    } cases[] = {{"h264", "stream.h264"}, {"mpeg4", "clip.mp4"}};
    const int frames = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = MakeVideo(c.codec, frames);
        std::string path = dir.File(c.name);
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -i '" + source + "' -c copy '" + path + "'").c_str()), 0);
        // Each decoded picture once: the tool repeats the first one of the
        // MPEG-4 file to make up for its start time.
        std::vector<uint8_t> reference = sample_video::DecodeBgr(path, true);
        ASSERT_EQ(reference.size(), kFrameBytes * frames);
        ASSERT_EQ(sample_video::ProbeFrameCount(path), frames);

        AviPlayer player(nullptr, "Orvale");
        ASSERT_EQ(player.Open(path.c_str(), 0), 1);
        EXPECT_EQ(player.FrameCount(), frames);
        Dib slot(24, true);
        std::vector<int> order;
        for (int i = 0; i < frames; ++i) order.push_back(i);
        for (int i = frames - 1; i >= 0; --i) order.push_back(i);
        for (int frame : order) {
            ASSERT_EQ(player.RenderFrame(slot.dc, frame), 1) << frame;
            ASSERT_EQ(std::memcmp(slot.pixels, Frame(reference, frame), kFrameBytes), 0) << frame;
        }
    }
}

// Videos of another size paint at their own size from the top left corner,
// cut to the slot.
TEST_F(VideoDevice, OtherSizesAreCutToTheSlot) {
    struct Case {
        int width, height;
        const char* codec;
    } cases[] = {{331, 251, "mjpeg"}, {200, 150, "h264"}, {322, 100, "mpeg4"}};
    std::string source = MakeVideo("mjpeg", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::string path = dir.File("sized.avi");
        const char* encoder = std::string(c.codec) == "h264" ? "libx264" : c.codec;
        std::string command = "ffmpeg -nostdin -v error -y -i '" + source + "' -vf scale=" + std::to_string(c.width) +
                              ":" + std::to_string(c.height) + " -c:v " + encoder + " '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::vector<uint8_t> reference = sample_video::DecodeBgr(path);
        size_t frameBytes = size_t(c.width) * c.height * 3;
        ASSERT_EQ(reference.size(), frameBytes * 4);

        AviPlayer player(nullptr, "Orvale");
        ASSERT_EQ(player.Open(path.c_str(), 0), 1);
        Dib slot(24, true);
        for (int frame : {3, 1}) {
            slot.Fill(0x33);
            ASSERT_EQ(player.RenderFrame(slot.dc, frame), 1);
            const uint8_t* picture = reference.data() + frameBytes * frame;
            int w = std::min(c.width, kWidth), h = std::min(c.height, kHeight);
            for (int y = 0; y < kHeight; ++y) {
                const uint8_t* row = slot.pixels + size_t(y) * slot.stride;
                if (y < h) {
                    ASSERT_EQ(std::memcmp(row, picture + size_t(y) * c.width * 3, size_t(w) * 3), 0) << y;
                }
                const uint8_t* rest = y < h ? row + w * 3 : row;
                ASSERT_TRUE(std::all_of(rest, row + kWidth * 3, [](uint8_t v) { return v == 0x33; })) << y;
            }
        }
    }
}

TEST_F(VideoDevice, OtherDepthsAndRowOrders) {
    std::vector<uint8_t> reference;
    std::string path = MakeVideo("mjpeg", 3, &reference);
    AviPlayer player(nullptr, "Orvale");
    ASSERT_EQ(player.Open(path.c_str(), 0), 1);
    const uint8_t* expected = Frame(reference, 2);

    Dib bottomUp(24, false), wide(32, true), narrow(16, false);
    for (Dib* dib : {&bottomUp, &wide, &narrow}) {
        dib->Fill(0xEE);
        ASSERT_EQ(player.RenderFrame(dib->dc, 2), 1);
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* bgr = expected + (size_t(y) * kWidth + x) * 3;
            const uint8_t* b24 = bottomUp.pixels + size_t(kHeight - 1 - y) * bottomUp.stride + x * 3;
            ASSERT_EQ(std::memcmp(b24, bgr, 3), 0) << x << "," << y;
            const uint8_t* b32 = wide.pixels + size_t(y) * wide.stride + x * 4;
            ASSERT_EQ(b32[0], bgr[0]);
            ASSERT_EQ(b32[1], bgr[1]);
            ASSERT_EQ(b32[2], bgr[2]);
            ASSERT_EQ(b32[3], 0);
            const uint8_t* b16 = narrow.pixels + size_t(kHeight - 1 - y) * narrow.stride + x * 2;
            unsigned value = b16[0] | (b16[1] << 8);
            ASSERT_EQ(value, unsigned(((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3))) << x << "," << y;
        }
    }
}

TEST_F(VideoDevice, LengthStatusWhereAndErrors) {
    std::string path = MakeVideo("mjpeg", 5);
    MCIDEVICEID id = 0;
    ASSERT_EQ(OpenDevice(path, &id), 0u);
    ASSERT_NE(id, 0u);

    MCI_STATUS_PARMS status;
    std::memset(&status, 0, sizeof status);
    status.dwItem = MCI_STATUS_LENGTH;
    EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    EXPECT_EQ(status.dwReturn, 5u);

    MCI_DGV_RECT_PARMS where;
    std::memset(&where, 0, sizeof where);
    EXPECT_EQ(mciSendCommandA(id, MCI_WHERE, MCI_WAIT | MCI_DGV_WHERE_SOURCE, reinterpret_cast<DWORD_PTR>(&where)), 0u);
    EXPECT_EQ(where.rc.left, 0);
    EXPECT_EQ(where.rc.top, 0);
    EXPECT_EQ(where.rc.right, kWidth);
    EXPECT_EQ(where.rc.bottom, kHeight);

    MCI_SEEK_PARMS seek;
    std::memset(&seek, 0, sizeof seek);
    seek.dwTo = 5;
    EXPECT_EQ(mciSendCommandA(id, MCI_SEEK, MCI_WAIT | MCI_TO, reinterpret_cast<DWORD_PTR>(&seek)),
              MCIERR_OUTOFRANGE);
    seek.dwTo = 4;
    EXPECT_EQ(mciSendCommandA(id, MCI_SEEK, MCI_WAIT | MCI_TO, reinterpret_cast<DWORD_PTR>(&seek)), 0u);
    status.dwItem = MCI_STATUS_POSITION;
    EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    EXPECT_EQ(status.dwReturn, 4u);

    uint8_t block[12] = {};
    EXPECT_EQ(mciSendCommandA(id, 0x400, MCI_NOTIFY | MCI_WAIT, reinterpret_cast<DWORD_PTR>(block)),
              MCIERR_UNRECOGNIZED_COMMAND);
    EXPECT_EQ(mciSendCommandA(0, 0x400, MCI_NOTIFY | MCI_WAIT, reinterpret_cast<DWORD_PTR>(block)),
              MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(mciSendCommandA(id + 100, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)),
              MCIERR_INVALID_DEVICE_ID);

    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0), 0u);
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0), MCIERR_INVALID_DEVICE_ID);

    // Every code the device gives has a text; an unknown one leaves the buffer.
    for (MCIERROR code : {MCIERR_OUTOFRANGE, MCIERR_UNRECOGNIZED_COMMAND, MCIERR_INVALID_DEVICE_ID,
                          MCIERR_FILE_NOT_FOUND, MCIERR_INVALID_FILE, MCIERR_FILE_READ}) {
        char text[256] = "";
        EXPECT_TRUE(mciGetErrorStringA(code, text, sizeof text)) << code;
        EXPECT_GT(std::strlen(text), 10u) << code;
    }
    char text[256] = "unchanged";
    EXPECT_FALSE(mciGetErrorStringA(12345, text, sizeof text));
    EXPECT_STREQ(text, "unchanged");
    char shortText[8];
    EXPECT_TRUE(mciGetErrorStringA(MCIERR_OUTOFRANGE, shortText, sizeof shortText));
    EXPECT_EQ(std::strlen(shortText), 7u);
}

TEST_F(VideoDevice, BadFilesGiveErrorCodes) {
    std::string valid = MakeVideo("mjpeg", 3);
    std::string zero = dir.File("zero.avi");
    std::ofstream(zero, std::ios::binary).close();
    std::string noise = dir.File("noise.avi");
    {
        std::ofstream out(noise, std::ios::binary);
        std::mt19937 random(7);
        for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(random()));
    }
    // A valid container with sound and no picture.
    std::string sound = dir.File("sound.avi");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.2 -f avi '" + sound + "'").c_str()), 0);
    // The header of a video and nothing of its frames.
    std::string header = dir.File("header.avi");
    {
        std::ifstream in(valid, std::ios::binary);
        std::vector<char> bytes(2048);
        in.read(bytes.data(), bytes.size());
        std::ofstream(header, std::ios::binary).write(bytes.data(), bytes.size());
    }
    ASSERT_EQ(mkfifo(dir.File("fifo.avi").c_str(), 0600), 0);
    // Texts that would have the demuxer open other files: the device reads
    // only the file it was given.
    std::string playlist = dir.File("playlist.avi");
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" << valid << "\n#EXT-X-ENDLIST\n";
    std::string concat = dir.File("concat.avi");
    std::ofstream(concat) << "ffconcat version 1.0\nfile '" << valid << "'\n";

    struct Case {
        std::string path;
        MCIERROR error;
    } cases[] = {
        {dir.File("missing.avi"), MCIERR_FILE_NOT_FOUND},
        {dir.File("missing/dir/clip.avi"), MCIERR_FILE_NOT_FOUND},
        {dir.path(), MCIERR_INVALID_FILE},
        {dir.File("fifo.avi"), MCIERR_INVALID_FILE},
        {zero, MCIERR_INVALID_FILE},
        {noise, MCIERR_INVALID_FILE},
        {sound, MCIERR_INVALID_FILE},
        {header, MCIERR_INVALID_FILE},
        {playlist, MCIERR_INVALID_FILE},
        {concat, MCIERR_INVALID_FILE},
        // Protocol prefixes are parts of a file name, not protocols.
        {"concat:" + valid + "|" + valid, MCIERR_FILE_NOT_FOUND},
        {"file:" + valid, MCIERR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        MCIDEVICEID id = 99;
        EXPECT_EQ(OpenDevice(c.path, &id), c.error) << c.path;
        EXPECT_EQ(id, 0u) << c.path;
    }
}

TEST_F(VideoDevice, NameThatLooksLikeAProtocolIsAFile) {
    std::string path = MakeVideo("mjpeg", 2);
    std::string odd = dir.File("http:clip.avi");
    ASSERT_EQ(std::rename(path.c_str(), odd.c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    MCIDEVICEID id = 0;
    MCIERROR result = OpenDevice("http:clip.avi", &id);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(result, 0u);
    mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0);
}

TEST_F(VideoDevice, TruncatedFileGivesTheFramesItHoldsAndItsCloseFails) {
    // The length is the declared one; the frames past the cut fail their
    // seek, and the close answers as a failed step does.
    const int frames = 12;
    std::vector<uint8_t> reference;
    std::string path = MakeVideo("mjpeg", frames, &reference);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string cut = dir.File("cut.avi");
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 6 / 10));

    MCIDEVICEID id = 0;
    ASSERT_EQ(OpenDevice(cut, &id), 0u);
    AviPlayer player(nullptr, "Orvale");
    player.deviceId = id;
    ASSERT_EQ(player.FrameCount(), frames);
    Dib slot(24, true);
    int held = 0;
    while (held < frames && player.RenderFrame(slot.dc, held) == 1) {
        ASSERT_EQ(std::memcmp(slot.pixels, Frame(reference, held), kFrameBytes), 0) << held;
        ++held;
    }
    EXPECT_GT(held, 0);
    EXPECT_LT(held, frames);
    for (int i = held; i < frames; ++i) {
        EXPECT_EQ(player.RenderFrame(slot.dc, i), 0) << i;
    }
    player.deviceId = 0;
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0), static_cast<MCIERROR>(MCIERR_INVALID_FILE));
}

TEST_F(VideoDevice, DestinationPlacesScalesAndClips) {
    std::vector<uint8_t> reference;
    std::string path = MakeVideo("mjpeg", 2, &reference);
    MCIDEVICEID id = 0;
    ASSERT_EQ(OpenDevice(path, &id), 0u);
    const uint8_t* expected = Frame(reference, 0);

    auto put = [&](int x, int y, int w, int h) {
        MCI_DGV_PUT_PARMS block;
        std::memset(&block, 0, sizeof block);
        block.rc = RECT{x, y, w, h};
        return mciSendCommandA(id, MCI_PUT, MCI_WAIT | MCI_DGV_PUT_DESTINATION | MCI_DGV_RECT,
                               reinterpret_cast<DWORD_PTR>(&block));
    };
    auto update = [&](HDC dc) {
        MCI_DGV_UPDATE_PARMS block;
        std::memset(&block, 0, sizeof block);
        block.hDC = dc;
        return mciSendCommandA(id, MCI_UPDATE, MCI_DGV_UPDATE_HDC, reinterpret_cast<DWORD_PTR>(&block));
    };

    // Left edge at -160: the right half of the picture lands in the left half.
    Dib slot(24, true);
    slot.Fill(0x77);
    ASSERT_EQ(put(-160, 0, kWidth, kHeight), 0u);
    ASSERT_EQ(update(slot.dc), 0u);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = slot.pixels + size_t(y) * slot.stride;
        ASSERT_EQ(std::memcmp(row, expected + (size_t(y) * kWidth + 160) * 3, 160 * 3), 0) << y;
        ASSERT_TRUE(std::all_of(row + 160 * 3, row + kWidth * 3, [](uint8_t v) { return v == 0x77; })) << y;
    }

    // A smaller destination fills exactly its rectangle and nothing else.
    slot.Fill(0x77);
    ASSERT_EQ(put(40, 30, 100, 60), 0u);
    ASSERT_EQ(update(slot.dc), 0u);
    int touched = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = slot.pixels + size_t(y) * slot.stride + x * 3;
            bool inside = x >= 40 && x < 140 && y >= 30 && y < 90;
            bool sentinel = p[0] == 0x77 && p[1] == 0x77 && p[2] == 0x77;
            if (!inside) {
                ASSERT_TRUE(sentinel) << x << "," << y;
            } else if (!sentinel) {
                ++touched;
            }
        }
    }
    EXPECT_GT(touched, 100 * 60 / 2);  // black background and the box, not the sentinel

    MCI_DGV_RECT_PARMS where;
    std::memset(&where, 0, sizeof where);
    ASSERT_EQ(mciSendCommandA(id, MCI_WHERE, MCI_WAIT | MCI_DGV_WHERE_DESTINATION, reinterpret_cast<DWORD_PTR>(&where)),
              0u);
    EXPECT_EQ(where.rc.left, 40);
    EXPECT_EQ(where.rc.top, 30);
    EXPECT_EQ(where.rc.right, 100);
    EXPECT_EQ(where.rc.bottom, 60);

    // Entirely outside: nothing painted, no error.
    slot.Fill(0x77);
    ASSERT_EQ(put(400, 0, kWidth, kHeight), 0u);
    ASSERT_EQ(update(slot.dc), 0u);
    EXPECT_TRUE(std::all_of(slot.pixels, slot.pixels + slot.Bytes(), [](uint8_t v) { return v == 0x77; }));

    // Far too large to scale: refused, nothing painted, no crash.
    ASSERT_EQ(put(0, 0, 1 << 20, 1 << 20), 0u);
    EXPECT_EQ(update(slot.dc), MCIERR_OUT_OF_MEMORY);
    EXPECT_TRUE(std::all_of(slot.pixels, slot.pixels + slot.Bytes(), [](uint8_t v) { return v == 0x77; }));

    mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0);
}

}  // namespace
