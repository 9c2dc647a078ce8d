#include "recon/frames.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "recon/parallel.h"

namespace recon {

namespace {

// Differences up to this many levels are taken for codec noise.
constexpr int kNoiseLevels = 6;

// The frames of `count` that keep their colour: `wanted` spread evenly.
std::vector<int> ColourFrameIndices(int count, int wanted) {
    std::vector<int> indices;
    if (wanted <= 0) return indices;
    if (wanted >= count) wanted = count;
    for (int i = 0; i < wanted; ++i) indices.push_back(static_cast<int>(static_cast<int64_t>(i) * count / wanted));
    return indices;
}

ColourFrame KeepColour(const uint8_t* rgb, int width, int height, int frame, int step) {
    ColourFrame kept;
    kept.frame = frame;
    kept.step = step;
    kept.width = (width + step - 1) / step;
    kept.height = (height + step - 1) / step;
    kept.rgb.resize(static_cast<size_t>(kept.width) * kept.height * 3);
    for (int r = 0; r < kept.height; ++r) {
        for (int c = 0; c < kept.width; ++c) {
            unsigned sum[3] = {0, 0, 0}, n = 0;
            for (int y = r * step; y < std::min(height, (r + 1) * step); ++y) {
                for (int x = c * step; x < std::min(width, (c + 1) * step); ++x) {
                    const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    ++n;
                }
            }
            uint8_t* out = &kept.rgb[(static_cast<size_t>(r) * kept.width + c) * 3];
            for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>((sum[i] + n / 2) / n);
        }
    }
    return kept;
}

// Decoded frames handed to a thread of their own that keeps them, in order,
// while later frames decode. A few may wait, so that the decoding is not held
// up each time that thread is late to run. Inline when only one thread is
// to be used.
class KeepBehind {
public:
    using Keep = std::function<void(const uint8_t*, int)>;
    KeepBehind(size_t frameBytes, Keep keep) : keep_(std::move(keep)) {
        const bool apart = WorkerCount() > 1;
        // Up to 8 frames, or as many as 64 MB hold (2 at least).
        const size_t slots = apart ? std::max<size_t>(2, std::min<size_t>(8, (size_t{64} << 20) / frameBytes)) : 1;
        buffers_.assign(slots, std::vector<uint8_t>(frameBytes));
        for (size_t i = 0; i < slots; ++i) free_.push_back(i);
        if (apart) thread_ = std::thread([this] { Run(); });
    }
    ~KeepBehind() {
        Stop();
    }
    // A buffer to decode into, once one is free.
    size_t Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty(); });
        const size_t slot = free_.front();
        free_.pop_front();
        return slot;
    }
    uint8_t* Buffer(size_t slot) { return buffers_[slot].data(); }
    // The frame decoded into the slot, to be kept; or the slot back unused.
    void Hand(size_t slot, int k) {
        if (!thread_.joinable()) {
            keep_(buffers_[slot].data(), k);
            Give(slot);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back({slot, k});
        }
        changed_.notify_all();
    }
    void Give(size_t slot) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(slot);
        }
        changed_.notify_all();
    }
    // Waits until every frame handed is kept; an exception of the keeping is
    // thrown here.
    void Finish() {
        Stop();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void Run() {
        for (;;) {
            std::pair<size_t, int> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return !ready_.empty() || stopping_; });
                if (ready_.empty()) return;
                job = ready_.front();
                ready_.pop_front();
            }
            if (!failure_) {
                try {
                    keep_(buffers_[job.first].data(), job.second);
                } catch (...) {
                    failure_ = std::current_exception();
                }
            }
            Give(job.first);
        }
    }
    void Stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    Keep keep_;
    std::vector<std::vector<uint8_t>> buffers_;
    std::deque<size_t> free_;
    std::deque<std::pair<size_t, int>> ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace

double FrameDifference(const uint8_t* a, const uint8_t* b, size_t count) {
    if (count == 0) return 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const int d = std::abs(a[i] - b[i]) - kNoiseLevels;
        if (d > 0) sum += static_cast<uint64_t>(d);
    }
    return static_cast<double>(sum) / static_cast<double>(count);
}

bool IsClosingFrame(double closing, std::vector<double> steps, double besideJoin) {
    if (steps.size() < 2) return false;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const double usual = steps[steps.size() / 2];
    return closing < 0.3 * (besideJoin > 0 ? std::min(usual, besideJoin) : usual);
}

ReadOutcome ReadTurn(video_frames::FrameSource& source, TurnFrames* turn,
                     const std::function<bool(int, int)>& keepGoing, std::string* error) {
    const int width = source.Width(), height = source.Height(), count = source.FrameCount();
    if (width <= 0 || height <= 0 || count <= 0) {
        *error = "the video holds no frames";
        return ReadOutcome::Failed;
    }
    const BackgroundPicture* background = turn->background;
    if (background && (background->width != width || background->height != height ||
                       background->rgb.size() != static_cast<size_t>(width) * height * 3)) {
        *error = "the background picture is " + std::to_string(background->width) + " x " +
                 std::to_string(background->height) + ", the video's frames are " + std::to_string(width) + " x " +
                 std::to_string(height);
        return ReadOutcome::Failed;
    }
    turn->width = width;
    turn->height = height;
    turn->grey.clear();
    turn->frameNumbers.clear();
    turn->videoFrames = count;
    turn->closingFrameDropped = false;
    turn->firstDamaged.clear();
    turn->skipped = 0;
    turn->colour.clear();
    const size_t pixels = static_cast<size_t>(width) * height;
    // Colour for a few frames only, shrunk until they fit the allowance.
    const std::vector<int> colourFrames = ColourFrameIndices(count, turn->colourFramesWanted);
    int step = 1;
    while (!colourFrames.empty() && step < 64 &&
           static_cast<size_t>((width + step - 1) / step) * ((height + step - 1) / step) * 3 * colourFrames.size() >
               turn->colourBytesAllowed)
        ++step;
    size_t nextColour = 0;
    std::vector<double> steps;
    // What a decoded frame gives: its grey picture, its step from the frame
    // before, its colour when kept. Done on a thread of its own while the
    // next frame decodes, unless everything is to run on this one.
    auto keep = [&](const uint8_t* rgb, int k) {
        std::vector<uint8_t> grey(pixels);
        if (background) {
            DifferenceFrom(rgb, background->rgb.data(), pixels, grey.data());
        } else {
            for (size_t i = 0; i < pixels; ++i) grey[i] = GreyOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        }
        // Steps only between neighbours: a gap is not one step of the turn.
        if (!turn->frameNumbers.empty() && turn->frameNumbers.back() == k - 1)
            steps.push_back(FrameDifference(turn->grey.back().data(), grey.data(), pixels));
        turn->grey.push_back(std::move(grey));
        turn->frameNumbers.push_back(k);
        while (nextColour < colourFrames.size() && colourFrames[nextColour] < k) ++nextColour;
        if (nextColour < colourFrames.size() && colourFrames[nextColour] == k) {
            turn->colour.push_back(KeepColour(rgb, width, height, k, step));
            ++nextColour;
        }
    };
    KeepBehind behind(pixels * 3, keep);
    for (int k = 0; k < count; ++k) {
        const size_t slot = behind.Take();
        std::string why;
        const bool read = source.ReadFrame(k, behind.Buffer(slot), &why);
        // The source names the file and the frame itself.
        if (why.empty()) why = "frame " + std::to_string(k) + " cannot be decoded";
        if (!read && turn->firstDamaged.empty()) turn->firstDamaged = why;
        if (!read && !turn->skipDamaged) {
            *error = why;
            return ReadOutcome::Failed;
        }
        if (read) {
            behind.Hand(slot, k);
        } else {
            behind.Give(slot);
            ++turn->skipped;
        }
        if (keepGoing && !keepGoing(k + 1, count)) return ReadOutcome::Stopped;
    }
    behind.Finish();
    if (turn->grey.empty()) {
        *error = turn->firstDamaged + ", and no other frame decodes either";
        return ReadOutcome::Failed;
    }
    if (count >= 3 && turn->frameNumbers.front() == 0 && turn->frameNumbers.back() == count - 1) {
        const double closing = FrameDifference(turn->grey.front().data(), turn->grey.back().data(), pixels);
        // Steps are kept between neighbours only, in order.
        const std::vector<int>& numbers = turn->frameNumbers;
        double besideJoin = 0;
        if (!steps.empty() && numbers[1] == 1) besideJoin = steps.front();
        if (!steps.empty() && numbers[numbers.size() - 2] == count - 2) besideJoin = std::max(besideJoin, steps.back());
        if (IsClosingFrame(closing, steps, besideJoin)) {
            turn->grey.pop_back();
            turn->frameNumbers.pop_back();
            turn->videoFrames = count - 1;
            turn->closingFrameDropped = true;
            if (!turn->colour.empty() && turn->colour.back().frame == count - 1) turn->colour.pop_back();
        }
    }
    return ReadOutcome::Done;
}

}  // namespace recon
