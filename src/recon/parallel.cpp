#include "recon/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace recon {

int WorkerCount() {
    static const int count = [] {
        if (const char* text = std::getenv("ORVALE_THREADS")) {
            int n = std::atoi(text);
            if (n >= 1) {
                return std::min(n, 256);
            }
        }
        unsigned cores = std::thread::hardware_concurrency();
        return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
    }();
    return count;
}

void ParallelFor(int count, int grain, const std::function<void(int, int)>& body) {
    if (count <= 0) {
        return;
    }
    grain = std::max(grain, 1);
    int chunks = (count + grain - 1) / grain;
    int threads = std::min(WorkerCount(), chunks);
    if (threads <= 1) {
        body(0, count);
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) {
                return;
            }
            int chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) {
                return;
            }
            int begin = chunk * grain;
            try {
                body(begin, std::min(begin + grain, count));
            } catch (...) {
                std::lock_guard<std::mutex> hold(errorLock);
                if (!error) {
                    error = std::current_exception();
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (int i = 1; i < threads; ++i) {
            helpers.emplace_back(work);
        }
    } catch (...) {
        // Fewer threads than asked for still finish the work.
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace recon
