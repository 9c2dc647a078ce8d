// A video file decoded with FFmpeg, frame by frame: what the digital-video
// device and the frame source both read through. Nothing outside
// src/platform/posix includes this.
//
// Opening reads every packet of the video stream, so the decoder knows the
// length and the key frames without trusting the container's header. Frame i
// is the i-th picture the decoder puts out, in presentation order. A seek
// forward decodes on from the current picture, unless a key frame lies nearer
// the target; any other seek starts the decoder again at a key frame. A seek
// to the current picture decodes nothing.
//
// A damaged video still opens: a frame that does not decode fails its seek,
// and a stream that ends before the length its header declares has the
// missing frames counted, each failing. FirstDamagedFrame tells the first
// such frame found so far. Past a budget, packets whose bytes lie in the file
// as they are (raw video) are kept as their place in the file and read again
// when sent, so a long raw video is not held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwsContext;
}

namespace posix {

class VideoDecoder {
public:
    // Why a file did not open.
    enum class OpenError {
        None,
        NotFound,     // no such file, or a directory on the way is missing
        Unreadable,   // exists but cannot be opened for reading
        Directory,
        NotRegular,   // a FIFO, a device, a socket
        NotVideo,     // no video stream FFmpeg can decode
        NoFrames,     // a video stream without one picture to show
        OutOfMemory,  // or more compressed video than we hold
    };

    // The pixel orders a picture converts to, three bytes a pixel.
    enum class Pixels { Bgr, Rgb };

    // The decoder at frame 0, or null with *error set (and *systemError to the
    // errno of a failed open or stat when asked for).
    static std::unique_ptr<VideoDecoder> Open(const char* path, OpenError* error, int* systemError = nullptr);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The size of frame 0; every frame converts to it unless asked otherwise.
    int Width() const { return width_; }
    int Height() const { return height_; }
    int FrameCount() const { return frameCount_; }
    // The first frame found damaged (missing from the stream, or failed to
    // decode); -1 while none is. Missing frames are known from the open on.
    int FirstDamagedFrame() const { return firstDamaged_; }
    // The frames the stream holds, of FrameCount(): the others are missing.
    int FramesInStream() const { return inStream_; }
    // Frames a second as a fraction (15/1 when the file does not say).
    int RateNumerator() const { return rateNum_; }
    int RateDenominator() const { return rateDen_; }

    // The frame that is current, -1 before the first one.
    int CurrentIndex() const { return currentIndex_; }
    // Makes frame `target` (0 .. FrameCount() - 1) current; false when it is
    // out of range or could not be decoded.
    bool SeekTo(int target);

    // The current picture scaled to width x height (bicubic, colour matrix and
    // range from the picture, as the ffmpeg tool converts by default), straight
    // into rows of `stride` bytes from the top. The converter may write a
    // little past the end of the last row unless the width is a multiple of 16
    // pixels. False when no converter can be made for it.
    bool ConvertInto(uint8_t* rows, int stride, int width, int height, Pixels order);

private:
    VideoDecoder();
    OpenError Load(const char* path);
    void Restart(int packet);
    bool NextPicture(int* index);
    int PacketCount() const { return static_cast<int>(packets_.size()); }
    bool KeepPacket(AVPacket* packet, size_t* held);
    int SendPacket(int packet);
    void Damaged(int frame);
    SwsContext* Converter(int width, int height, Pixels order);

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int rateNum_ = 15;
    int rateDen_ = 1;

    // The video stream in decode order. A packet kept by place has no data:
    // its bytes are read from `places_` when it is sent.
    std::vector<AVPacket*> packets_;
    std::vector<int64_t> places_;     // file offset of a packet's bytes, or -1 when held
    std::vector<int> keys_;           // packet numbers of the key frames
    int frameCount_ = 0;
    int firstDamaged_ = -1;
    int inStream_ = 0;  // frames from here on are missing

    // Decoder position. Pictures put out after packet p was sent carry the
    // label p (after the end: one more per picture); the label less `delay_`
    // is the picture's frame number, since the decoder holds pictures back by
    // the same count wherever it starts at a key frame.
    int nextPacket_ = 0;
    int restartPacket_ = 0;
    int picturesSinceRestart_ = 0;
    bool drained_ = false;
    int drainLabel_ = 0;
    int lastIndex_ = -1;
    int delay_ = 0;

    AVFrame* current_ = nullptr;  // the current picture
    int currentIndex_ = -1;
    AVFrame* scratch_ = nullptr;

    // The converter and what it was made for.
    struct SwsKey {
        int sourceWidth, sourceHeight, sourceFormat;
        int width, height, format;
        int colorspace, range;
        bool operator==(const SwsKey& o) const;
    };
    SwsContext* sws_ = nullptr;
    SwsKey swsKey_{};
};

}  // namespace posix
