// Frames into a video file's bytes through FFmpeg's encoders and muxers. The
// file is made in memory, so that the caller writes it whole or not at all.
#include "platform/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace video_frames {
namespace {

// Turns a list of equal-sized RGB frames into the finished bytes of a GIF, MP4 or WebM file.
// EncodeVideo checks its input, picks an encoder and a muxer, and has the muxer write into a
// MemoryFile. Each frame becomes palette indices for GIF or YUV 4:2:0 otherwise, and Encoder::Send
// passes it on and writes the packets that come back. The order is fixed: open the encoder, write
// the header, send the frames, send null to flush, write the trailer. The caller's result is
// filled only after all of that has succeeded.
std::string Why(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A growing, seekable file in memory: the MP4 and WebM muxers go back to
// fill in sizes once the frames are written.
struct MemoryFile {
    std::string bytes;
    int64_t position = 0;

    // FFmpeg's write callback overwrites from `position` and grows the string only past its end.
    // With 100 bytes held, position 40 and size 8, bytes 40 to 47 are replaced, the length stays
    // 100 and the position becomes 48. After a seek beyond the end, the resize fills the gap with
    // zeros.
    static int Write(void* opaque, uint8_t* data, int size) {
        MemoryFile* file = static_cast<MemoryFile*>(opaque);
        const size_t end = static_cast<size_t>(file->position) + static_cast<size_t>(size);
        if (end > file->bytes.size()) {
            file->bytes.resize(end);
        }
        std::memcpy(&file->bytes[static_cast<size_t>(file->position)], data, static_cast<size_t>(size));
        file->position = static_cast<int64_t>(end);
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        MemoryFile* file = static_cast<MemoryFile*>(opaque);
        const int64_t size = static_cast<int64_t>(file->bytes.size());
        // A size query answers without moving the position; it has to be tested first because it
        // is a flag and not one of the three SEEK_ origins.
        if (whence & AVSEEK_SIZE) {
            return size;
        }
        // AVSEEK_FORCE is only a hint added to the origin; left in, it would make the comparisons
        // below fail.
        whence &= ~AVSEEK_FORCE;
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : size;
        // An unknown origin or a target before byte 0 is refused with the position unchanged. A
        // target past the end is allowed, and Write fills the gap.
        if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0) {
            return AVERROR(EINVAL);
        }
        file->position = base + offset;
        return file->position;
    }
};

// One palette for every frame, by median cut over the colours cut to five
// bits a channel: index 0 is black (the view's background, kept exact), 1 to
// 254 the boxes' mean colours, and 255 transparent, never painted, for the
// encoder to mark the pixels that did not change since the frame before.
struct Palette {
    static constexpr int kCells = 1 << 15;
    static constexpr int kColours = 254;
    static constexpr int kUnchanged = 255;
    uint32_t argb[256] = {};
    std::vector<uint8_t> indexOf = std::vector<uint8_t>(kCells, 0);

    // Packs the top five bits of each channel into a 15-bit index, so 255, 128, 7 gives 31 << 10 |
    // 16 << 5 | 0 = 32256. Cell 0 takes the pixels whose three channels are all below 8.
    static int CellOf(const uint8_t* p) { return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3); }

    explicit Palette(const std::vector<std::vector<uint8_t>>& frames) {
        // Pixel count and three channel sums for each cell; means taken from these sums weigh a
        // colour by how often it occurs.
        std::vector<uint64_t> count(kCells, 0), sum(3 * kCells, 0);
        for (const std::vector<uint8_t>& frame : frames) {
            for (size_t i = 0; i + 2 < frame.size(); i += 3) {
                const int cell = CellOf(&frame[i]);
                ++count[cell];
                for (int c = 0; c < 3; ++c) sum[3 * cell + c] += frame[i + c];
            }
        }
        // Each cell's mean colour, as 0xRRGGBB.
        std::vector<uint32_t> mean(kCells, 0);
        std::vector<int> cells;
        for (int cell = 0; cell < kCells; ++cell) {
            if (count[cell] == 0) continue;
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 +
                // 2) / 4 = 3. The mean stays within its cell's range of eight values, so two cells
                // never share a mean.
                rgb = rgb << 8 | static_cast<uint32_t>((sum[3 * cell + c] + count[cell] / 2) / count[cell]);
            }
            mean[cell] = rgb;
            // Cell 0 stays out of the boxes because entry 0 is reserved for it; its `indexOf`
            // keeps the initial 0.
            if (cell != 0) cells.push_back(cell);
        }
        auto channel = [&mean](int cell, int c) { return static_cast<int>(mean[cell] >> (16 - 8 * c) & 255); };

        // Boxes are runs of `cells`; the box with the widest channel is split
        // at its median pixel along that channel until there are enough.
        struct Box {
            // Half open: `end` is one past the box's last position in `cells`.
            size_t begin, end;
        };
        std::vector<Box> boxes;
        if (!cells.empty()) boxes.push_back({0, cells.size()});
        while (static_cast<int>(boxes.size()) < kColours) {
            int best = -1, bestChannel = 0, bestRange = 0;
            for (size_t b = 0; b < boxes.size(); ++b) {
                for (int c = 0; c < 3; ++c) {
                    int low = 255, high = 0;
                    for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
                        low = std::min(low, channel(cells[i], c));
                        high = std::max(high, channel(cells[i], c));
                    }
                    // The strict comparison from 0 passes over boxes with a single cell, so a
                    // chosen box has at least two cells to share out. On a tie the earlier box and
                    // channel win.
                    if (high - low > bestRange) {
                        best = static_cast<int>(b), bestChannel = c, bestRange = high - low;
                    }
                }
            }
            if (best < 0) break;  // every box holds one colour
            Box& box = boxes[best];
            // Only this box's run is reordered, so the positions held by the other boxes stay
            // valid.
            std::sort(cells.begin() + box.begin, cells.begin() + box.end, [&](int a, int b) {
                return channel(a, bestChannel) < channel(b, bestChannel);
            });
            uint64_t total = 0, below = 0;
            for (size_t i = box.begin; i < box.end; ++i) total += count[cells[i]];
            // Both halves must keep a cell: the split starts after the first one, and the loop
            // stops before the last. With pixel counts 5, 1, 1, 1 the total is 8, and 2 * 5 >= 8
            // already splits after the first cell.
            size_t split = box.begin + 1;
            for (size_t i = box.begin; i + 1 < box.end; ++i) {
                below += count[cells[i]];
                split = i + 1;
                if (2 * below >= total) break;
            }
            // The push may move the vector's storage and leave `box` dangling, so the shortened
            // end is written through `boxes[best]` afterwards.
            boxes.push_back({split, box.end});
            boxes[best].end = split;
        }

        // Entry 0 is the mean of cell 0, or plain black when no pixel fell there; the top byte
        // makes it opaque.
        argb[0] = 0xFF000000u | mean[0];
        for (size_t b = 0; b < boxes.size(); ++b) {
            uint64_t n = 0, s[3] = {0, 0, 0};
            for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
                n += count[cells[i]];
                for (int c = 0; c < 3; ++c) s[c] += sum[3 * cells[i] + c];
            }
            uint32_t rgb = 0;
            // `n` cannot be zero, since each box has at least one cell and only cells with pixels
            // were listed.
            for (int c = 0; c < 3; ++c) rgb = rgb << 8 | static_cast<uint32_t>((s[c] + n / 2) / n);
            argb[1 + b] = 0xFF000000u | rgb;
        }
        argb[kUnchanged] = 0;  // alpha 0
        // Every colour met goes to its nearest entry.
        const int used = 1 + static_cast<int>(boxes.size());
        for (int cell : cells) {
            int nearest = 0;
            int64_t nearestDistance = INT64_MAX;
            for (int k = 0; k < used; ++k) {
                int64_t d = 0;
                for (int c = 0; c < 3; ++c) {
                    const int64_t e = channel(cell, c) - static_cast<int>(argb[k] >> (16 - 8 * c) & 255);
                    d += e * e;
                }
                // A cell may go to an entry other than its own box's mean if that is nearer; on
                // equal distances the lower index stays.
                if (d < nearestDistance) nearest = k, nearestDistance = d;
            }
            indexOf[cell] = static_cast<uint8_t>(nearest);
        }
    }
};

// Owns the FFmpeg objects of one encoding. The pointers start null and the destructor accepts any
// of them unset, so EncodeVideo can return at any step without cleaning up itself.
struct Encoder {
    MemoryFile file;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* converter = nullptr;
    AVStream* stream = nullptr;

    ~Encoder() {
        sws_freeContext(converter);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (io != nullptr) {
            // The buffer is freed through `io`, since FFmpeg may have replaced the one first
            // handed over, and avio_context_free does not free it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avformat_free_context(format);
    }

    // Sends a frame (null: the end) and writes every packet that comes back.
    int Send(const AVFrame* picture) {
        int result = avcodec_send_frame(codec, picture);
        while (result >= 0) {
            result = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame and EOF that it is fully flushed; both
            // end this call in success. Emptying the encoder each time leaves it ready to accept
            // the next frame.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return 0;
            }
            if (result < 0) {
                break;
            }
            // Packet times count in the encoder's units, but the muxer may have chosen others for
            // the stream: from 1/25 to 1/100 of a second, time 3 becomes 12.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, ready for the
            // next round.
            result = av_interleaved_write_frame(format, packet);
        }
        return result;
    }
};

// The preferred encoder comes first and the fallback second: H.264 before MPEG-4, VP9 before VP8.
// Null means that this FFmpeg was built with none of them.
const AVCodec* FindEncoder(VideoFormat format) {
    switch (format) {
    case VideoFormat::Gif:
        return avcodec_find_encoder(AV_CODEC_ID_GIF);
    case VideoFormat::Mp4:
        if (const AVCodec* h264 = avcodec_find_encoder_by_name("libx264")) return h264;
        return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    case VideoFormat::WebM:
        if (const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9")) return vp9;
        return avcodec_find_encoder_by_name("libvpx");
    }
    return nullptr;
}

const char* MuxerName(VideoFormat format) {
    return format == VideoFormat::Gif ? "gif" : format == VideoFormat::Mp4 ? "mp4" : "webm";
}

// Quality for a small picture that is mostly flat colour.
void Tune(AVCodecContext* codec, const std::string& name) {
    if (name == "libx264") {
        av_opt_set(codec->priv_data, "preset", "slow", 0);
        av_opt_set(codec->priv_data, "crf", "20", 0);
    } else if (name == "libvpx-vp9") {
        // For VP9 a bit rate of zero makes `crf` the only target, a constant quality.
        codec->bit_rate = 0;
        av_opt_set(codec->priv_data, "crf", "30", 0);
        av_opt_set(codec->priv_data, "deadline", "good", 0);
        av_opt_set(codec->priv_data, "cpu-used", "2", 0);
    } else if (name == "libvpx") {
        // VP8 treats `crf` as a quality bound under this bit rate, so the rate must be given as
        // well.
        codec->bit_rate = 1000000;
        av_opt_set(codec->priv_data, "crf", "8", 0);
    } else if (name == "mpeg4") {
        // The flag asks for a fixed quantiser, which is given in lambda units, hence the factor on
        // 3.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 3;
    }
}

}  // namespace

bool CanEncodeVideo() { return true; }

bool EncodeVideo(VideoFormat format, int width, int height, int framesPerSecond,
                 const std::vector<std::vector<uint8_t>>& frames, EncodedVideo* out, std::string* error) {
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is set once, however many videos are
    // encoded.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const bool gif = format == VideoFormat::Gif;
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // The sizes are tested before the frames are compared with `frameBytes`, which means nothing
    // for a negative width or height.
    if (width <= 0 || height <= 0 || framesPerSecond <= 0 || frames.empty() ||
        std::any_of(frames.begin(), frames.end(), [&](const std::vector<uint8_t>& f) { return f.size() != frameBytes; })) {
        *error = "no frames to encode";
        return false;
    }
    // YUV 4:2:0 keeps one colour sample for each 2 x 2 block of pixels.
    if (!gif && (width % 2 != 0 || height % 2 != 0)) {
        *error = "a video's width and height must be even, not " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const AVCodec* encoder = FindEncoder(format);
    if (encoder == nullptr) {
        *error = std::string("this FFmpeg has no encoder for ") + MuxerName(format);
        return false;
    }
    const std::string codecName = encoder->name;
    Encoder e;
    int result = avformat_alloc_output_context2(&e.format, nullptr, MuxerName(format), nullptr);
    if (result < 0 || e.format == nullptr) {
        *error = std::string("this FFmpeg cannot write ") + MuxerName(format) + ": " + Why(result);
        return false;
    }
    const int kBuffer = 1 << 16;
    // The buffer comes from av_malloc because FFmpeg may free or reallocate it.
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    e.io = buffer ? avio_alloc_context(buffer, kBuffer, 1, &e.file, nullptr, MemoryFile::Write, MemoryFile::Seek)
                  : nullptr;
    e.codec = avcodec_alloc_context3(encoder);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    // Without a context nobody else owns the buffer, so it is released here; av_free accepts null.
    if (e.io == nullptr) {
        av_free(buffer);
    }
    // A missing `io` leaves the stream null, so the one test below covers that failure too.
    e.stream = e.io ? avformat_new_stream(e.format, nullptr) : nullptr;
    if (e.codec == nullptr || e.frame == nullptr || e.packet == nullptr || e.stream == nullptr) {
        *error = "out of memory";
        return false;
    }
    e.format->pb = e.io;
    // Tells FFmpeg that `pb` is the caller's, so it will not close it; the destructor does.
    e.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVCodecContext* c = e.codec;
    c->width = width;
    c->height = height;
    // One tick is one frame, which lets a frame's index serve as its time stamp.
    c->time_base = AVRational{1, framesPerSecond};
    c->framerate = AVRational{framesPerSecond, 1};
    c->pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    c->thread_count = 2;
    if (!gif) {
        // A key-frame interval as long as the video, so the interval itself asks for no key frame
        // after the first.
        c->gop_size = static_cast<int>(frames.size());
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
    }
    // Such containers keep the codec's headers once for the whole file. The flag has to be set
    // before the encoder opens, which is when it builds them.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    Tune(c, codecName);
    // The parameters are copied after opening, so that they include the headers the encoder has
    // just made.
    if ((result = avcodec_open2(c, encoder, nullptr)) < 0 ||
        (result = avcodec_parameters_from_context(e.stream->codecpar, c)) < 0) {
        *error = "cannot open the " + codecName + " encoder: " + Why(result);
        return false;
    }
    // Only a wish: writing the header may change the stream's time base, which is why Send reads
    // it afresh.
    e.stream->time_base = c->time_base;
    e.stream->avg_frame_rate = c->framerate;
    if ((result = avformat_write_header(e.format, nullptr)) < 0) {
        *error = std::string("cannot start the ") + MuxerName(format) + " file: " + Why(result);
        return false;
    }

    e.frame->format = c->pix_fmt;
    e.frame->width = width;
    e.frame->height = height;
    // The three fields above decide how much memory this allocates, so they must be set first.
    if ((result = av_frame_get_buffer(e.frame, 0)) < 0) {
        *error = "out of memory";
        return false;
    }
    std::unique_ptr<Palette> palette;
    if (gif) {
        palette.reset(new Palette(frames));
    } else {
        e.converter = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (e.converter == nullptr) {
            *error = "cannot convert the frames for " + codecName;
            return false;
        }
        // Full-range RGB to limited-range BT.601, as the stream says.
        sws_setColorspaceDetails(e.converter, sws_getCoefficients(SWS_CS_ITU601), 1, sws_getCoefficients(SWS_CS_ITU601),
                                 0, 0, 1 << 16, 1 << 16);
    }
    for (size_t k = 0; k < frames.size(); ++k) {
        // The encoder may still hold the frame before.
        if ((result = av_frame_make_writable(e.frame)) < 0) {
            break;
        }
        // The frame's own pointers are read only after av_frame_make_writable, which may have
        // given it new buffers.
        const uint8_t* rgb = frames[k].data();
        if (gif) {
            // A PAL8 frame carries its palette in the second plane: 256 entries of 4 bytes, 1024
            // in all.
            std::memcpy(e.frame->data[1], palette->argb, sizeof palette->argb);
            for (int y = 0; y < height; ++y) {
                // Rows are `linesize` apart, which can exceed the width because of padding.
                uint8_t* row = e.frame->data[0] + static_cast<ptrdiff_t>(y) * e.frame->linesize[0];
                for (int x = 0; x < width; ++x) {
                    row[x] = palette->indexOf[Palette::CellOf(rgb + (static_cast<size_t>(y) * width + x) * 3)];
                }
            }
        } else {
            const uint8_t* planes[1] = {rgb};
            const int strides[1] = {width * 3};
            sws_scale(e.converter, planes, strides, 0, height, e.frame->data, e.frame->linesize);
        }
        e.frame->pts = static_cast<int64_t>(k);
        if ((result = e.Send(e.frame)) < 0) {
            break;
        }
    }
    // Null makes the encoder give up the frames it still holds; the trailer must follow the last
    // packet. After an earlier failure both are skipped and the first code is kept for the
    // message.
    if (result >= 0) result = e.Send(nullptr);
    if (result >= 0) result = av_write_trailer(e.format);
    if (result >= 0) {
        // The last bytes may still sit in the I/O buffer; without the flush they would be missing
        // from `file`.
        avio_flush(e.io);
        result = e.io->error;
    }
    if (result < 0) {
        *error = "cannot encode the frames with " + codecName + ": " + Why(result);
        return false;
    }
    // Reached only on success, so a failed call leaves `out` untouched.
    out->bytes = std::move(e.file.bytes);
    out->codec = codecName;
    return true;
}

}  // namespace video_frames
