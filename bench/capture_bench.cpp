// Capture of a 100-frame 320 x 240 video through the player (open, one seek and
// one update per frame into a 24-bit slot, the refused extra frame, close)
// against FFmpeg decoding the same file alone, with and without the conversion
// to blue, green, red rows. Goal: capture within 1.2 times of decoding.
#include "platform/platform.h"
#include "support/sample_video.h"
#include "video/avi_player.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = 100;
const char* const kCodecs[] = {"mjpeg", "h264", "mpeg4"};

// One generated video per codec, made on first use and kept for the run.
const std::string& Video(int codec) {
    static sample_video::TempDir dir;
    static std::map<int, std::string> made;
    auto found = made.find(codec);
    if (found == made.end()) {
        std::string path = dir.File(std::string(kCodecs[codec]) + ".avi");
        if (!sample_video::Make(path, kCodecs[codec], kFrames)) {
            path.clear();
        }
        found = made.emplace(codec, path).first;
    }
    return found->second;
}

void Capture(benchmark::State& state) {
    const std::string& path = Video(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("generator failed");
        return;
    }
    state.SetLabel(kCodecs[state.range(0)]);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 320;
    info.bmiHeader.biHeight = -240;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP slot = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, slot);
    for (auto _ : state) {
        AviPlayer player(nullptr, "Orvale");
        if (player.Open(path.c_str(), 0) == 0) {
            state.SkipWithError("open failed");
            break;
        }
        int count = player.FrameCount();
        for (int i = 0; i <= count; ++i) {
            player.RenderFrame(dc, i);
        }
        player.Close();
        benchmark::DoNotOptimize(bits);
    }
    SelectObject(dc, old);
    DeleteObject(slot);
    DeleteDC(dc);
}

// Every frame of the file through libavformat and libavcodec, one thread as
// the device decodes; with `convert`, each into bgr24 as the device does.
void Decode(benchmark::State& state, bool convert) {
    const std::string& path = Video(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("generator failed");
        return;
    }
    state.SetLabel(kCodecs[state.range(0)]);
    av_log_set_level(AV_LOG_QUIET);
    std::vector<uint8_t> bgr(320 * 240 * 3);
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        std::string url = "file:" + path;
        if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("open failed");
            break;
        }
        avformat_find_stream_info(format, nullptr);
        const AVCodec* decoder = nullptr;
        int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = 1;
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        int frames = 0;
        auto drain = [&]() {
            while (avcodec_receive_frame(codec, frame) == 0) {
                ++frames;
                if (convert) {
                    if (sws == nullptr) {
                        sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                             320, 240, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
                    }
                    uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
                    int strides[4] = {320 * 3, 0, 0, 0};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                }
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                avcodec_send_packet(codec, packet);
                drain();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        benchmark::DoNotOptimize(frames);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
}

void DecodeOnly(benchmark::State& state) { Decode(state, false); }
void DecodeAndConvert(benchmark::State& state) { Decode(state, true); }

BENCHMARK(Capture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndConvert)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
