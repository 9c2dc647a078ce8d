// Work spread over the machine's cores with the standard library's threads.
#pragma once

#include <functional>

namespace recon {

// How many threads ParallelFor uses: the cores, or ORVALE_THREADS when set
// (1 runs everything on the calling thread).
int WorkerCount();

// With `single`, ParallelFor runs everything on the calling thread from now
// on (for measuring one thread against many); false restores the pool.
void RunOnOneThread(bool single);

// Calls body(begin, end) for consecutive ranges that together cover
// [0, count), each at most `grain` long, on several threads at once; returns
// when all are done. An exception in a body is rethrown here after the others
// stop taking work.
void ParallelFor(int count, int grain, const std::function<void(int, int)>& body);

}  // namespace recon
