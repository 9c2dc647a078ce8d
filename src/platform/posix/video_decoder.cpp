#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace posix {
namespace {

// A decoder that would hold more compressed video than this refuses to open.
const size_t kMaxPacketBytes = size_t(1) << 30;
// Past this much held, packets whose bytes lie in the file as they are are
// kept as their place in it instead.
const size_t kHeldBudget = size_t(256) << 20;
// A header that declares more frames than this many per packet read (and a
// few) is not believed any further: the frames it adds are only missing.
const int64_t kDeclaredPerPacket = 4;
const int64_t kDeclaredSlack = 64;
const int kIoBufferSize = 1 << 16;
const int64_t kMaxScaledPixels = int64_t(1) << 26;

// The file is read through an I/O context of our own over one descriptor, so
// no text in the path can name a protocol, and nothing in the file can make the
// demuxer open another file or address.
int ReadFile(void* opaque, uint8_t* buffer, int size) {
    int fd = *static_cast<int*>(opaque);
    for (;;) {
        ssize_t got = read(fd, buffer, static_cast<size_t>(size));
        if (got > 0) {
            return static_cast<int>(got);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info;
        return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

bool VideoDecoder::SwsKey::operator==(const SwsKey& o) const {
    return sourceWidth == o.sourceWidth && sourceHeight == o.sourceHeight && sourceFormat == o.sourceFormat &&
           width == o.width && height == o.height && format == o.format && colorspace == o.colorspace &&
           range == o.range;
}

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder() {
    for (AVPacket* packet : packets_) {
        av_packet_free(&packet);
    }
    sws_freeContext(sws_);
    av_frame_free(&current_);
    av_frame_free(&scratch_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const char* path, OpenError* error, int* systemError) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder);
    errno = 0;
    *error = decoder->Load(path);
    if (systemError != nullptr) {
        *systemError = errno;
    }
    if (*error != OpenError::None) {
        decoder.reset();
    }
    return decoder;
}

VideoDecoder::OpenError VideoDecoder::Load(const char* path) {
    // Non-blocking, so a FIFO does not hang the open; only regular files go on.
    fd_ = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) {
            return OpenError::NotFound;
        }
        return errno == EISDIR ? OpenError::Directory : OpenError::Unreadable;
    }
    struct stat info;
    if (fstat(fd_, &info) != 0) {
        return OpenError::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? OpenError::Directory : OpenError::NotRegular;
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);

    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        return OpenError::OutOfMemory;
    }
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &fd_, ReadFile, nullptr, SeekFile);
    if (io_ == nullptr) {
        av_free(buffer);
        return OpenError::OutOfMemory;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        return OpenError::OutOfMemory;
    }
    format->pb = io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseOpen;
    // On failure the format context is freed by the call.
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) {
        return OpenError::NotVideo;
    }
    format_ = format;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        return OpenError::NotVideo;
    }
    const AVCodec* decoder = nullptr;
    int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr) {
        return OpenError::NotVideo;
    }
    AVStream* stream = format->streams[streamIndex];
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != streamIndex) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    codec_ = avcodec_alloc_context3(decoder);
    if (codec_ == nullptr) {
        return OpenError::OutOfMemory;
    }
    if (avcodec_parameters_to_context(codec_, stream->codecpar) < 0) {
        return OpenError::NotVideo;
    }
    codec_->pkt_timebase = stream->time_base;
    // One thread: no extra pictures held back, and a restart is cheap.
    codec_->thread_count = 1;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) {
        return OpenError::NotVideo;
    }
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    if (rate.num > 0 && rate.den > 0) {
        rateNum_ = rate.num;
        rateDen_ = rate.den;
    }

    // Every packet of the stream; a damaged one at a cut ends the list.
    AVPacket* packet = av_packet_alloc();
    size_t held = 0;
    bool cut = false;
    int status = 0;
    while (packet != nullptr && (status = av_read_frame(format, packet)) >= 0) {
        if (packet->stream_index != streamIndex || packet->size <= 0) {
            av_packet_unref(packet);
            continue;
        }
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet);
            cut = true;
            break;
        }
        bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        int number = PacketCount();
        if (!KeepPacket(packet, &held)) {
            av_packet_free(&packet);
            return OpenError::OutOfMemory;
        }
        if (key) {
            keys_.push_back(number);
        }
        packet = av_packet_alloc();
    }
    if (packet == nullptr) {
        return OpenError::OutOfMemory;
    }
    av_packet_free(&packet);
    if (status < 0 && status != AVERROR_EOF) {
        cut = true;  // the file could not be read to its end
    }
    if (packets_.empty()) {
        return OpenError::NoFrames;
    }
    // Frames the header declares but the stream lacks are missing; a stream
    // cut at an unknown length lacks one frame at least.
    frameCount_ = PacketCount();
    int64_t declared = stream->nb_frames;
    int64_t believed = std::min(declared, kDeclaredPerPacket * frameCount_ + kDeclaredSlack);
    bool shortened = believed > frameCount_ || cut;
    if (believed > frameCount_) {
        frameCount_ = static_cast<int>(believed);
    } else if (cut) {
        frameCount_ += 1;
    }

    current_ = av_frame_alloc();
    scratch_ = av_frame_alloc();
    if (current_ == nullptr || scratch_ == nullptr) {
        return OpenError::OutOfMemory;
    }
    // The first picture: it fixes how many packets the decoder holds back.
    Restart(0);
    int index = 0;
    if (!NextPicture(&index)) {
        return OpenError::NoFrames;
    }
    delay_ = nextPacket_ - 1;
    lastIndex_ = 0;
    // Pictures put out before the end of a shortened stream are the whole
    // stream's; the ones the decoder still held may have lost pictures they
    // refer to, or come in place of lost ones.
    inStream_ = shortened ? std::max(0, PacketCount() - delay_) : frameCount_;
    if (shortened) {
        firstDamaged_ = inStream_;
    }
    std::swap(current_, scratch_);
    currentIndex_ = 0;
    width_ = current_->width;
    height_ = current_->height;
    if (width_ <= 0 || height_ <= 0) {
        return OpenError::NotVideo;
    }
    return OpenError::None;
}

// Holds the packet, or past the budget keeps its place in the file when its
// bytes lie there as they are; false when it would hold too much.
bool VideoDecoder::KeepPacket(AVPacket* packet, size_t* held) {
    int64_t place = -1;
    size_t size = static_cast<size_t>(packet->size);
    if (*held + size > kHeldBudget && packet->pos >= 0) {
        std::vector<uint8_t> bytes(size);
        // The demuxer gives a chunk's start or its payload's.
        for (int64_t at : {packet->pos, packet->pos + 8}) {
            if (pread(fd_, bytes.data(), size, static_cast<off_t>(at)) == static_cast<ssize_t>(size) &&
                std::memcmp(bytes.data(), packet->data, size) == 0) {
                place = at;
                break;
            }
        }
    }
    if (place >= 0) {
        // The properties stay; the bytes go.
        av_buffer_unref(&packet->buf);
        packet->data = nullptr;
    } else {
        *held += size;
        if (*held > kMaxPacketBytes) {
            return false;
        }
    }
    packets_.push_back(packet);
    places_.push_back(place);
    return true;
}

// Sends packet number `packet` to the decoder: avcodec_send_packet's answer.
int VideoDecoder::SendPacket(int packet) {
    AVPacket* stored = packets_[static_cast<size_t>(packet)];
    int64_t place = places_[static_cast<size_t>(packet)];
    if (place < 0) {
        return avcodec_send_packet(codec_, stored);
    }
    AVPacket* read = av_packet_alloc();
    if (read == nullptr || av_new_packet(read, stored->size) < 0 || av_packet_copy_props(read, stored) < 0) {
        av_packet_free(&read);
        return AVERROR(ENOMEM);
    }
    int status = AVERROR(EIO);
    if (pread(fd_, read->data, static_cast<size_t>(stored->size), static_cast<off_t>(place)) == stored->size) {
        status = avcodec_send_packet(codec_, read);
    }
    av_packet_free(&read);
    return status;
}

void VideoDecoder::Damaged(int frame) {
    if (firstDamaged_ < 0 || frame < firstDamaged_) {
        firstDamaged_ = frame;
    }
}

void VideoDecoder::Restart(int packet) {
    avcodec_flush_buffers(codec_);
    nextPacket_ = packet;
    restartPacket_ = packet;
    picturesSinceRestart_ = 0;
    drained_ = false;
    lastIndex_ = -1;
}

// The next picture the decoder puts out, into `scratch_`; false at the end.
bool VideoDecoder::NextPicture(int* index) {
    int refusals = 0;
    for (;;) {
        int status = avcodec_receive_frame(codec_, scratch_);
        if (status == 0) {
            int label = drained_ ? drainLabel_++ : nextPacket_ - 1;
            ++picturesSinceRestart_;
            int frameIndex = std::max(label - delay_, lastIndex_ + 1);
            lastIndex_ = frameIndex;
            *index = frameIndex;
            return true;
        }
        if (status == AVERROR_EOF || drained_) {
            return false;
        }
        // The decoder wants input (or refused a picture it could not make).
        if (nextPacket_ < PacketCount()) {
            int sent = SendPacket(nextPacket_);
            // Still full after a picture it could not make: ask for the next
            // picture again, but not without end.
            if (sent == AVERROR(EAGAIN) && ++refusals < 8) {
                continue;
            }
            refusals = 0;
            ++nextPacket_;
        } else {
            avcodec_send_packet(codec_, nullptr);
            drained_ = true;
            // The pictures still held back are the last ones. A decoder
            // started so near the end that it holds back fewer than `delay_`
            // puts out frames from there on, not from FrameCount() - delay_.
            int remaining = PacketCount() - restartPacket_ - picturesSinceRestart_;
            drainLabel_ = PacketCount() + (remaining >= 0 ? std::max(0, delay_ - remaining) : 0);
        }
    }
}

bool VideoDecoder::SeekTo(int target) {
    if (target < 0 || target >= FrameCount()) {
        return false;
    }
    if (target == currentIndex_) {
        return true;
    }
    if (target >= inStream_) {
        Damaged(target);  // declared, but not in the stream
        return false;
    }
    // The latest key frame sent no later than the target; when it does not put
    // the target out (pictures before a key frame that refer to earlier ones
    // are dropped after a restart), the one before it. A frame that neither
    // puts out is damaged: no key frame further back would make it.
    int key = static_cast<int>(std::upper_bound(keys_.begin(), keys_.end(), target) - keys_.begin()) - 1;
    bool forward = target > currentIndex_ && currentIndex_ >= 0 && lastIndex_ == currentIndex_ &&
                   (key < 0 || keys_[static_cast<size_t>(key)] <= nextPacket_);
    if (!forward) {
        Restart(key < 0 ? 0 : keys_[static_cast<size_t>(key)]);
    }
    bool steppedBack = false;
    for (;;) {
        int index = 0;
        if (!NextPicture(&index)) {
            lastIndex_ = -2;  // the decoder no longer follows the current picture
            Damaged(target);
            return false;
        }
        if (index == target) {
            // A picture the decoder patched up is no more the frame than none.
            if (scratch_->decode_error_flags != 0 || (scratch_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
                av_frame_unref(scratch_);
                lastIndex_ = -2;
                Damaged(target);
                return false;
            }
            std::swap(current_, scratch_);
            av_frame_unref(scratch_);
            currentIndex_ = target;
            return true;
        }
        if (index > target) {
            if (forward) {
                forward = false;
            } else if (key <= 0 || steppedBack) {
                lastIndex_ = -2;
                Damaged(target);
                return false;
            } else {
                --key;
                steppedBack = true;
            }
            Restart(key < 0 ? 0 : keys_[static_cast<size_t>(key)]);
        }
    }
}

SwsContext* VideoDecoder::Converter(int width, int height, Pixels order) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxScaledPixels) {
        return nullptr;  // a destination far beyond any screen
    }
    AVPixelFormat sourceFormat = static_cast<AVPixelFormat>(current_->format);
    AVPixelFormat format = order == Pixels::Bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
    SwsKey key{current_->width, current_->height, sourceFormat, width, height, format, current_->colorspace,
               current_->color_range};
    if (sws_ != nullptr && key == swsKey_) {
        return sws_;
    }
    sws_freeContext(sws_);
    sws_ = sws_getContext(current_->width, current_->height, sourceFormat, width, height, format, SWS_BICUBIC,
                          nullptr, nullptr, nullptr);
    if (sws_ == nullptr) {
        return nullptr;
    }
    swsKey_ = key;
    // Colour matrix and range from the picture, as the tool's scaler takes them.
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, destRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws_, &inverse, &sourceRange, &table, &destRange, &brightness, &contrast,
                                 &saturation) >= 0) {
        const int* coefficients = sws_getCoefficients(current_->colorspace);
        if (current_->color_range != AVCOL_RANGE_UNSPECIFIED) {
            sourceRange = current_->color_range == AVCOL_RANGE_JPEG;
        }
        sws_setColorspaceDetails(sws_, coefficients, sourceRange, table, destRange, brightness, contrast,
                                 saturation);
    }
    return sws_;
}

bool VideoDecoder::ConvertInto(uint8_t* rows, int stride, int width, int height, Pixels order) {
    if (currentIndex_ < 0 || Converter(width, height, order) == nullptr) {
        return false;
    }
    uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(sws_, current_->data, current_->linesize, 0, current_->height, planes, strides);
    return true;
}

}  // namespace posix
