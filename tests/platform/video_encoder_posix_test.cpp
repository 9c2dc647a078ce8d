// The FFmpeg encoders: frames written as GIF, MP4 and WebM come back through
// the frame source (the decoder the scans read with) with their count, size
// and colours; a GIF of few colours comes back exact.
#include "platform/video_encoder.h"

#include "platform/frame_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using video_frames::VideoFormat;

const int kWidth = 64;
const int kHeight = 48;

// Frame k: a red square moving right over black, a fixed green bar, and a
// blue band whose shade changes with k, each in whole blocks of eight pixels
// so that 4:2:0 colour lands inside them.
std::vector<std::vector<uint8_t>> Squares(int frames) {
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < frames; ++k) {
        std::vector<uint8_t> f(kWidth * kHeight * 3, 0);
        auto paint = [&f](int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    uint8_t* p = &f[(y * kWidth + x) * 3];
                    p[0] = r, p[1] = g, p[2] = b;
                }
        };
        paint(4 * (k % 8), 8, 4 * (k % 8) + 16, 24, 230, 40, 30);
        paint(48, 0, 64, 48, 40, 200, 60);
        paint(0, 32, 40, 48, 20, 40, static_cast<uint8_t>(120 + 8 * k));
        out.push_back(f);
    }
    return out;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::string error;
};

Decoded Decode(const std::string& bytes, const char* extension) {
    Decoded d;
    char name[] = "/tmp/orvale-encoder-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        d.error = "no temporary file";
        return d;
    }
    const std::string path = std::string(name) + extension;
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written || std::rename(name, path.c_str()) != 0) {
        unlink(name);
        d.error = "cannot write " + path;
        return d;
    }
    auto source = video_frames::OpenFrameSource(path, &d.error);
    if (source) {
        d.width = source->Width();
        d.height = source->Height();
        for (int k = 0; k < source->FrameCount(); ++k) {
            std::vector<uint8_t> f(static_cast<size_t>(d.width) * d.height * 3);
            if (!source->ReadFrame(k, f.data(), &d.error)) break;
            d.frames.push_back(f);
        }
    }
    unlink(path.c_str());
    return d;
}

// The mean and worst difference of the two frames' channels.
void Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, double* mean, int* worst) {
    double sum = 0;
    *worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        sum += d;
        *worst = std::max(*worst, d);
    }
    *mean = sum / a.size();
}

TEST(VideoEncoder, EachFormatComesBackThroughTheFrameSource) {
    ASSERT_TRUE(video_frames::CanEncodeVideo());
    const auto frames = Squares(20);
    struct Case {
        VideoFormat format;
        const char* extension;
        std::vector<std::string> codecs;  // the preferred one first
        double meanLimit;
        int worstLimit;
    } cases[] = {
        {VideoFormat::Gif, ".gif", {"gif"}, 0, 0},
        {VideoFormat::Mp4, ".mp4", {"libx264", "mpeg4"}, 2.0, 60},
        {VideoFormat::WebM, ".webm", {"libvpx-vp9", "libvpx"}, 2.0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        video_frames::EncodedVideo video;
        std::string error;
        ASSERT_TRUE(video_frames::EncodeVideo(c.format, kWidth, kHeight, 20, frames, &video, &error)) << error;
        EXPECT_EQ(video.codec, c.codecs[0]) << "the fallback encoder was used";
        const Decoded d = Decode(video.bytes, c.extension);
        ASSERT_EQ(d.frames.size(), frames.size()) << d.error;
        EXPECT_EQ(d.width, kWidth);
        EXPECT_EQ(d.height, kHeight);
        double worstMean = 0;
        for (size_t k = 0; k < frames.size(); ++k) {
            double mean;
            int worst;
            Compare(frames[k], d.frames[k], &mean, &worst);
            EXPECT_LE(mean, c.meanLimit) << "frame " << k;
            EXPECT_LE(worst, c.worstLimit) << "frame " << k;
            worstMean = std::max(worstMean, mean);
        }
        std::printf("[ encoder  ] %s: %s, %zu bytes, worst frame's mean error %.2f\n", c.extension, video.codec.c_str(),
                    video.bytes.size(), worstMean);
    }
}

// A smooth sweep of many colours, far more than a GIF palette holds: four
// planes (one a frame) of 252 x 235 levels share 254 entries, so at best each
// entry covers a square of about 30 levels a side, a mean error of 30 / 4 in
// two channels of three (5.1). The median cut comes within a quarter of that.
TEST(VideoEncoder, AGifOfManyColoursStaysClose) {
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> f(kWidth * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &f[(y * kWidth + x) * 3];
                p[0] = static_cast<uint8_t>(4 * x);
                p[1] = static_cast<uint8_t>(5 * y);
                p[2] = static_cast<uint8_t>(60 * k);
            }
        frames.push_back(f);
    }
    video_frames::EncodedVideo video;
    std::string error;
    ASSERT_TRUE(video_frames::EncodeVideo(VideoFormat::Gif, kWidth, kHeight, 10, frames, &video, &error)) << error;
    const Decoded d = Decode(video.bytes, ".gif");
    ASSERT_EQ(d.frames.size(), frames.size()) << d.error;
    for (size_t k = 0; k < frames.size(); ++k) {
        double mean;
        int worst;
        Compare(frames[k], d.frames[k], &mean, &worst);
        EXPECT_LT(mean, 6.4) << "frame " << k;
        EXPECT_LT(worst, 40) << "frame " << k;
    }
}

TEST(VideoEncoder, BadFramesAreRefused) {
    const auto frames = Squares(2);
    video_frames::EncodedVideo video;
    std::string error;
    EXPECT_FALSE(video_frames::EncodeVideo(VideoFormat::Mp4, kWidth, kHeight, 20, {}, &video, &error));
    EXPECT_FALSE(video_frames::EncodeVideo(VideoFormat::Gif, kWidth + 1, kHeight, 20, frames, &video, &error));
    EXPECT_FALSE(error.empty());
    // 4:2:0 needs an even size; a GIF does not.
    std::vector<std::vector<uint8_t>> odd(2, std::vector<uint8_t>(63 * 47 * 3, 90));
    EXPECT_FALSE(video_frames::EncodeVideo(VideoFormat::WebM, 63, 47, 20, odd, &video, &error));
    EXPECT_NE(error.find("even"), std::string::npos) << error;
    EXPECT_TRUE(video_frames::EncodeVideo(VideoFormat::Gif, 63, 47, 20, odd, &video, &error)) << error;
}

}  // namespace
