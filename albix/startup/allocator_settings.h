#pragma once
// Allocator settings the album program makes once, as it starts (and the benchmarks of its jobs
// likewise, to measure what it runs).

namespace albix::startup {

// Freed blocks of up to 32 MB stay in the heaps instead of going back to the system: the photo
// jobs allocate and free pixel buffers of a few megabytes per photo, and faulting them in again
// for every photo cost about a fifth of the trim job's processor time (40 photos on 8 threads).
void keepFreedPhotoBuffers();

}  // namespace albix::startup
