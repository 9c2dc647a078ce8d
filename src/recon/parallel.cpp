// One pool of threads, started on first use and kept: a scan runs many short
// parallel steps, and starting threads for each costs more than some steps.
#include "recon/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace recon {
namespace {

// Splits an index range into chunks that the calling thread and a fixed set of helper threads
// claim from a shared counter. ParallelFor keeps a Job on its own stack and hands it to Pool::Run,
// which publishes it under lock_, works on it as well and then waits. Helpers hold a bare pointer
// to that Job, so Run returns only once every chunk is finished and no helper is still inside
// Work.
struct Job {
    const std::function<void(int, int)>* body = nullptr;
    int count = 0;
    int grain = 1;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> finished{0};  // chunks done
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;

    // Takes chunks until none are left; true when this call finished the last.
    void Work() {
        for (;;) {
            // The increment is atomic whatever the memory order, so no two threads get the same
            // chunk.
            int chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) {
                return;
            }
            // After a failure the remaining chunks are still claimed and counted, only not run;
            // otherwise finished would never reach chunks and Run would wait forever.
            if (!failed.load(std::memory_order_relaxed)) {
                int begin = chunk * grain;
                try {
                    (*body)(begin, std::min(begin + grain, count));
                } catch (...) {
                    std::lock_guard<std::mutex> hold(errorLock);
                    if (!error) {
                        error = std::current_exception();
                    }
                    failed = true;
                }
            }
            finished.fetch_add(1, std::memory_order_acq_rel);
        }
    }
};

// True for good in helpers, and in the caller while it works. A nested ParallelFor then runs
// inline instead of blocking on runLock_, which its outer job holds.
thread_local bool tInsideJob = false;
std::atomic<bool> gSingle{false};

class Pool {
public:
    explicit Pool(int helpers) {
        for (int i = 0; i < helpers; ++i) {
            try {
                threads_.emplace_back([this] { Serve(); });
            } catch (...) {
                break;  // fewer helpers still finish the work
            }
        }
    }

    ~Pool() {
        {
            // Set under the lock, so a helper about to sleep cannot miss the wake-up and hang the
            // join.
            std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }

    int Helpers() const { return static_cast<int>(threads_.size()); }

    void Run(Job* job) {
        std::lock_guard<std::mutex> one(runLock_);  // one job at a time
        {
            std::lock_guard<std::mutex> hold(lock_);
            job_ = job;
            ++generation_;
        }
        wake_.notify_all();
        tInsideJob = true;
        job->Work();
        tInsideJob = false;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // The chunk count alone is not enough: a helper that woke late and got no chunk may
            // still be reading the Job.
            done_.wait(hold, [&] { return job->finished.load() == job->chunks && busy_ == 0; });
            job_ = nullptr;
        }
    }

private:
    void Serve() {
        tInsideJob = true;
        long seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return closing_ || (job_ != nullptr && generation_ != seen); });
            if (closing_) {
                return;
            }
            // Keeps this helper from taking the same job again while job_ is still set.
            seen = generation_;
            Job* job = job_;
            ++busy_;
            hold.unlock();
            job->Work();
            hold.lock();
            --busy_;
            done_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex runLock_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* job_ = nullptr;
    long generation_ = 0;
    int busy_ = 0;
    bool closing_ = false;
};

Pool& ThePool() {
    // One less than the worker count, because the calling thread works too.
    static Pool pool(WorkerCount() - 1);
    return pool;
}

}  // namespace

int WorkerCount() {
    static const int count = [] {
        if (const char* text = std::getenv("ORVALE_THREADS")) {
            int n = std::atoi(text);
            // Text that is not a number gives 0 and falls through to the core count.
            if (n >= 1) {
                return std::min(n, 256);
            }
        }
        unsigned cores = std::thread::hardware_concurrency();
        return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
    }();
    return count;
}

void RunOnOneThread(bool single) { gSingle = single; }

void ParallelFor(int count, int grain, const std::function<void(int, int)>& body) {
    if (count <= 0) {
        return;
    }
    grain = std::max(grain, 1);
    // Rounds up: count 10 with grain 4 gives 3 chunks, the last covering [8, 10).
    int chunks = (count + grain - 1) / grain;
    // One chunk, one thread, or a call from inside a job: on this thread.
    if (chunks == 1 || WorkerCount() == 1 || tInsideJob || gSingle.load() || ThePool().Helpers() == 0) {
        body(0, count);
        return;
    }
    Job job;
    job.body = &body;
    job.count = count;
    job.grain = grain;
    job.chunks = chunks;
    ThePool().Run(&job);
    if (job.error) {
        std::rethrow_exception(job.error);
    }
}

}  // namespace recon
