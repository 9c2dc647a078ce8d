// Frames through the frame source on both systems: the sample videos' every
// frame as the ffmpeg tool decodes them, in red, green, blue, read in order and
// backwards; reads outside
// the video refused; files that are no video refused with one line naming them.
// The samples come from the directory ORVALE_SAMPLE_VIDEOS names (each NAME.avi
// with NAME.bgr, the tool's bgr24 decoding); without it the POSIX build makes
// them itself and the Windows build skips those cases.
#include "platform/frame_source.h"

#include "support/read_whole.h"
#ifndef _WIN32
#include "support/sample_video.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kWidth = 320;
const int kHeight = 240;
const size_t kFrameBytes = size_t(kWidth) * kHeight * 3;
const int kFrames = 12;  // of the videos made here

using test_support::ReadWhole;

bool WriteWhole(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A directory for files made by the tests; the samples' one when given.
std::string ScratchDir() {
#ifdef _WIN32
    if (const char* dir = std::getenv("TEMP")) return dir;
    return ".";
#else
    static sample_video::TempDir dir;
    return dir.path();
#endif
}

// The sample's path and its frames as red, green, blue rows, or the reason to
// skip.
std::string FindSample(const std::string& codec, std::vector<uint8_t>* rgb, std::string* why) {
    std::string path;
    if (const char* dir = std::getenv("ORVALE_SAMPLE_VIDEOS")) {
        path = std::string(dir) + "/" + codec + ".avi";
        *rgb = ReadWhole(std::string(dir) + "/" + codec + ".bgr");
    } else {
#ifndef _WIN32
        if (!sample_video::ToolsAvailable()) {
            *why = "ffmpeg, ffprobe or python3 missing";
            return path;
        }
        path = ScratchDir() + "/" + codec + ".avi";
        if (!sample_video::Make(path, codec, kFrames)) {
            *why = "the generator failed";
            return path;
        }
        *rgb = sample_video::DecodeBgr(path);
#else
        *why = "ORVALE_SAMPLE_VIDEOS is not set";
        return path;
#endif
    }
    if (rgb->empty()) {
        *why = "no decoding of " + path;
    }
    for (size_t i = 0; i + 2 < rgb->size(); i += 3) std::swap((*rgb)[i], (*rgb)[i + 2]);
    return path;
}

// The first differing byte, or -1.
long FirstDifference(const std::vector<uint8_t>& got, const uint8_t* expected) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i]) return static_cast<long>(i);
    return -1;
}

class SampleFrames : public testing::TestWithParam<const char*> {};

TEST_P(SampleFrames, EveryFrameInOrderAsTheToolDecodesIt) {
    std::vector<uint8_t> reference;
    std::string why;
    std::string path = FindSample(GetParam(), &reference, &why);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(reference.size(), kFrameBytes * kFrames);

    std::string error;
    std::unique_ptr<video_frames::FrameSource> frames = video_frames::OpenFrameSource(path, &error);
    ASSERT_NE(frames, nullptr) << error;
    EXPECT_EQ(frames->Width(), kWidth);
    EXPECT_EQ(frames->Height(), kHeight);
    ASSERT_EQ(frames->FrameCount(), kFrames);
    std::vector<uint8_t> rgb(kFrameBytes);
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        std::fill(rgb.begin(), rgb.end(), 0x5A);
        ASSERT_TRUE(frames->ReadFrame(k, rgb.data(), &error)) << error;
        EXPECT_EQ(FirstDifference(rgb, reference.data() + k * kFrameBytes), -1);
    }

    // Backwards, and a frame twice: the same frames.
    for (int k = kFrames - 1; k >= 0; --k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(frames->ReadFrame(k, rgb.data(), &error)) << error;
        EXPECT_EQ(FirstDifference(rgb, reference.data() + k * kFrameBytes), -1);
        ASSERT_TRUE(frames->ReadFrame(k, rgb.data(), &error)) << error;
        EXPECT_EQ(FirstDifference(rgb, reference.data() + k * kFrameBytes), -1);
    }

    // Outside the video: refused, with the path named, and the source still
    // reads afterwards.
    for (int bad : {-1, kFrames, kFrames + 5}) {
        error.clear();
        EXPECT_FALSE(frames->ReadFrame(bad, rgb.data(), &error)) << bad;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    ASSERT_TRUE(frames->ReadFrame(kFrames - 1, rgb.data(), &error)) << error;
    EXPECT_EQ(FirstDifference(rgb, reference.data() + (kFrames - 1) * kFrameBytes), -1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SampleFrames, testing::Values("cinepak", "msvideo1"));

// Each case: a path that is no video, and a word the message must hold.
TEST(FrameSourceOpen, FilesThatAreNoVideoAreRefusedInOneLineNamingThem) {
    std::string dir = ScratchDir();
    std::string text = dir + "/notes.avi";
    std::string empty = dir + "/empty.avi";
    ASSERT_TRUE(WriteWhole(text, "RIFF? no, just some words in a file that is called a video\n"));
    ASSERT_TRUE(WriteWhole(empty, ""));
    struct Case {
        std::string path;
        const char* word;
    };
    const Case cases[] = {
        {dir + "/missing.avi", "no such file"},
        {dir + "/missing-folder/clip.avi", "no such file"},
        {dir, "directory"},
        {text, "not a video"},
        {empty, "not a video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(video_frames::OpenFrameSource(c.path, &error), nullptr);
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.word), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    std::remove(text.c_str());
    std::remove(empty.c_str());
}

}  // namespace
