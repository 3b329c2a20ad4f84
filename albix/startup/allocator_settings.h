#pragma once
// Allocator settings the album program makes once, as it starts (and the benchmarks of its jobs
// likewise, to measure what it runs).

namespace albix::startup {

// Freed blocks of up to 32 MB stay in the heaps instead of going back to the system: the photo
// jobs allocate and free pixel buffers of a few megabytes per photo, and faulting them in again
// for every photo cost about a fifth of the trim job's processor time (40 photos on 8 threads).
void keepFreedPhotoBuffers();

// Address space that grows with the memory used, not with the threads: the threads share at
// most four heaps (each heap reserves 64 MB however little it holds, and every thread that
// allocates would otherwise get one of its own, up to eight per processor), and threads started
// without a stack size of their own get 2 MB instead of the 8 MB the stack limit gives. Six
// photos of 3000 x 2000 took 1.5 GB of address space on eight processors, 1.1 GB of it heaps.
// Before any thread starts.
void boundThreadMemory();

}  // namespace albix::startup
