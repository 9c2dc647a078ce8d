// The FFmpeg frame source: for several codecs and containers at a size of the
// video's own, every frame equals the ffmpeg tool's rgb24 decoding of every
// picture; any order of reads gives the same frames as reading in order; files
// that are no video, a FIFO among them, are refused at once in one line.
#include "platform/frame_source.h"
#include "support/sample_video.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Neither a multiple of 16 nor of 4, so rows need no padding to match and the
// converter's writes past a row are caught.
const int kWidth = 98;
const int kHeight = 62;
const size_t kFrameBytes = size_t(kWidth) * kHeight * 3;
const int kFrames = 23;

bool RunTool(const std::string& command) {
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> Capture(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    uint8_t buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
    return out;
}

// A moving test picture with fine detail and colour, encoded by the tool.
bool Encode(const std::string& path, const std::string& arguments, int frames) {
    return RunTool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
               std::to_string(kHeight) + ":rate=10 -frames:v " + std::to_string(frames) + " " + arguments + " '" +
               path + "'");
}

// Every picture the tool decodes, as red, green, blue rows.
std::vector<uint8_t> DecodeRgb(const std::string& path) {
    return Capture("ffmpeg -nostdin -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
}

struct Codec {
    const char* name;
    const char* file;
    const char* arguments;
};

const Codec kCodecs[] = {
    {"ffv1", "ffv1.mkv", "-c:v ffv1"},
    {"mjpeg", "mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj422p -q:v 4"},
    {"mpeg4", "mpeg4.avi", "-c:v mpeg4 -bf 2 -g 7 -q:v 5"},
    {"h264", "h264.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 9 -x264-params log-level=error"},
    {"h264 4:4:4", "h264.mkv", "-c:v libx264 -pix_fmt yuv444p -bf 2 -g 11 -x264-params log-level=error"},
    {"raw", "raw.avi", "-c:v rawvideo -pix_fmt bgr24"},
};

class FfmpegFrames : public testing::TestWithParam<Codec> {
protected:
    void SetUp() override {
        if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
        path_ = dir_.File(GetParam().file);
        ASSERT_TRUE(Encode(path_, GetParam().arguments, kFrames)) << GetParam().name;
        reference_ = DecodeRgb(path_);
        ASSERT_EQ(reference_.size(), kFrameBytes * kFrames) << GetParam().name;
        std::string error;
        frames_ = video_frames::OpenFrameSource(path_, &error);
        ASSERT_NE(frames_, nullptr) << error;
    }

    // Reads frame k and compares it with the tool's.
    void Expect(int k) {
        SCOPED_TRACE(k);
        std::vector<uint8_t> rgb(kFrameBytes, 0x5A);
        std::string error;
        ASSERT_TRUE(frames_->ReadFrame(k, rgb.data(), &error)) << error;
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), reference_.begin() + k * kFrameBytes));
    }

    sample_video::TempDir dir_;
    std::string path_;
    std::vector<uint8_t> reference_;
    std::unique_ptr<video_frames::FrameSource> frames_;
};

TEST_P(FfmpegFrames, InOrderEveryFrameEqualsTheToolsDecoding) {
    EXPECT_EQ(frames_->Width(), kWidth);
    EXPECT_EQ(frames_->Height(), kHeight);
    ASSERT_EQ(frames_->FrameCount(), kFrames);
    for (int k = 0; k < kFrames; ++k) Expect(k);
}

TEST_P(FfmpegFrames, AnyOrderGivesTheSameFrames) {
    ASSERT_EQ(frames_->FrameCount(), kFrames);
    // Backwards, the same frame twice, then shuffled jumps.
    for (int k = kFrames - 1; k >= 0; --k) Expect(k);
    Expect(0);
    Expect(0);
    std::vector<int> order(kFrames);
    for (int k = 0; k < kFrames; ++k) order[k] = k;
    std::mt19937 random(12);
    std::shuffle(order.begin(), order.end(), random);
    for (int k : order) Expect(k);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegFrames, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<Codec>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// Two sources of one file read independently of each other.
TEST(FfmpegFrameSource, SourcesOfOneFileAreIndependent) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
    sample_video::TempDir dir;
    std::string path = dir.File("clip.avi");
    ASSERT_TRUE(Encode(path, "-c:v mpeg4 -bf 2 -g 5", kFrames));
    std::vector<uint8_t> reference = DecodeRgb(path);
    ASSERT_EQ(reference.size(), kFrameBytes * kFrames);
    std::string error;
    auto a = video_frames::OpenFrameSource(path, &error);
    auto b = video_frames::OpenFrameSource(path, &error);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> rgb(kFrameBytes);
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(a->ReadFrame(k, rgb.data(), &error)) << error;
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), reference.begin() + k * kFrameBytes));
        int back = kFrames - 1 - k;
        ASSERT_TRUE(b->ReadFrame(back, rgb.data(), &error)) << error;
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), reference.begin() + back * kFrameBytes));
    }
}

// Damaged videos: every frame before the damage reads as the whole video's,
// the first damaged one fails naming it, and the length is the declared one.
TEST(FfmpegFrameSource, DamagedVideosFailAtTheirFirstBadFrame) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
    sample_video::TempDir dir;
    std::string mjpeg = dir.File("whole.avi"), h264 = dir.File("whole-h264.avi"), mp4 = dir.File("whole.mp4");
    ASSERT_TRUE(sample_video::Make(mjpeg, "mjpeg", 36));
    ASSERT_TRUE(sample_video::Make(h264, "h264", 100));
    ASSERT_TRUE(sample_video::Remux(h264, mp4));
    struct Case {
        const char* name;
        std::string source;
        const char* how;
        int frames;     // declared
        int firstBad;   // -1: any frame after the first
        const char* says;
    } cases[] = {
        {"noise.avi", mjpeg, "noise 15 35", 36, 15, "frame 15 does not decode"},
        {"index.avi", mjpeg, "index", 36, 1, "stream ends before frame 1"},
        {"tail.mp4", mp4, "tail 0.5", 100, -1, "does not decode"},
        {"cut.mp4", mp4, "cut 0.5", 100, -1, "stream ends before frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(c.name);
        ASSERT_TRUE(sample_video::Damage(c.source, path, c.how));
        std::string error;
        auto whole = video_frames::OpenFrameSource(c.source, &error);
        auto damaged = video_frames::OpenFrameSource(path, &error);
        ASSERT_NE(whole, nullptr) << error;
        ASSERT_NE(damaged, nullptr) << error;
        EXPECT_EQ(damaged->FrameCount(), c.frames);
        const size_t bytes = size_t(whole->Width()) * whole->Height() * 3;
        std::vector<uint8_t> expected(bytes), got(bytes);
        int k = 0;
        for (; k < damaged->FrameCount(); ++k) {
            if (!damaged->ReadFrame(k, got.data(), &error)) break;
            ASSERT_TRUE(whole->ReadFrame(k, expected.data(), &error)) << error;
            ASSERT_EQ(got, expected) << k;
        }
        ASSERT_LT(k, damaged->FrameCount()) << "no frame failed";
        if (c.firstBad >= 0) {
            EXPECT_EQ(k, c.firstBad);
        } else {
            EXPECT_GT(k, 0);
        }
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("frame " + std::to_string(k)), std::string::npos) << error;
        // The damaged frame fails again, out of order too.
        EXPECT_FALSE(damaged->ReadFrame(k, got.data(), &error));
        EXPECT_TRUE(damaged->ReadFrame(0, got.data(), &error)) << error;
        EXPECT_FALSE(damaged->ReadFrame(k, got.data(), &error));
    }
}

// A raw video of more than 1 GiB opens, its packets past a budget kept as
// their place in the file: the frames at its start, middle and end are the
// tool's.
TEST(FfmpegFrameSource, RawVideoOverAGibibyteIsIndexedNotHeld) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
    sample_video::TempDir dir;
    // The file and room to spare; a machine short of disk skips rather than fills it.
    struct statvfs space;
    if (statvfs(dir.path().c_str(), &space) != 0 ||
        static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize) < 4.0 * (1 << 30)) {
        GTEST_SKIP() << "less than 4 GiB free in " << dir.path();
    }
    std::string path = dir.File("big.avi");
    const int frames = 1250;  // of 921 600 bytes: 1.15 GB
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=15 -frames:v " +
                        std::to_string(frames) + " -c:v rawvideo -pix_fmt bgr24 '" + path + "'"));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    ASSERT_GT(info.st_size, off_t(1) << 30);
    std::string error;
    auto source = video_frames::OpenFrameSource(path, &error);
    ASSERT_NE(source, nullptr) << error;
    ASSERT_EQ(source->FrameCount(), frames);
    std::vector<uint8_t> rgb(size_t(640) * 480 * 3);
    for (int k : {0, 700, frames - 1, 3}) {
        SCOPED_TRACE(k);
        std::vector<uint8_t> expected = Capture("ffmpeg -nostdin -v error -i '" + path + "' -vf 'select=eq(n\\," +
                                                std::to_string(k) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(expected.size(), rgb.size());
        ASSERT_TRUE(source->ReadFrame(k, rgb.data(), &error)) << error;
        EXPECT_EQ(rgb, expected);
    }
}

// Files the tool makes or the system has that hold no frames to show.
TEST(FfmpegFrameSource, NoVideoAndNoFramesAreRefusedInOneLine) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
    sample_video::TempDir dir;
    std::string fifo = dir.File("pipe.avi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sound = dir.File("sound.wav");
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 '" + sound + "'"));
    std::string none = dir.File("none.avi");
    ASSERT_TRUE(Encode(none, "-c:v mjpeg", 0));
    std::string cut = dir.File("cut.avi");
    ASSERT_TRUE(Encode(cut, "-c:v mjpeg", kFrames));
    ASSERT_EQ(truncate(cut.c_str(), 100), 0);  // into the header
    struct Case {
        std::string path;
        const char* word;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},  // returns at once, no writer needed
        {"/dev/null", "not a regular file"},
        {sound, "not a video"},
        {none, "no frames"},
        {cut, "not a video"},
        {"file:" + dir.File("clip.avi"), "no such file"},  // a path, never a protocol
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(video_frames::OpenFrameSource(c.path, &error), nullptr);
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.word), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
