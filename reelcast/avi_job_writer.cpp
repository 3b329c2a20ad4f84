/*
 * Writes AVI frames on a background thread while the caller draws the next ones. The caller gets a
 * bitmap from queueFrame, draws it and calls frameDrawn. Drawn frames gather in batch_ until
 * kBatch, then move to waiting_, where run() writes them one at a time through TAviWriter. Lists
 * and counters are shared under mutex_, with changed_ notified after each write. Steps that use
 * the writer directly first call settle, which lets the thread finish and joins it. Pixel storage
 * comes from one mmap arena of equal slots where one can be made.
 */
#include "reelcast/avi_job_writer.h"

#include <cerrno>

#include <chrono>
#include <cstdint>
#include <sys/mman.h>

namespace reelcast {

AviJobWriter::AviJobWriter(TAviWriter& writer, size_t inFlight)
    : writer_(writer), inFlight_(std::max(inFlight, kBatch + 1)) {}

AviJobWriter::~AviJobWriter() { settle(); }

AviJobWriter::Arena::~Arena() {
    // base and mapped were moved to the aligned start when the arena was made, so this unmaps what
    // is still mapped.
    if (base) ::munmap(base, mapped);
}

uint8_t* AviJobWriter::arenaSlot(size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    if (!arena_.base) {
        // The slot size is the first request's size rounded up to 64 bytes, so 100 gives 128. A
        // slot over 1 GiB gives nullptr, and the frame uses its own pixel buffer instead.
        const size_t slot = (bytes + 63) / 64 * 64;
        if (slot == 0 || slot > (size_t(1) << 30)) return nullptr;
        const size_t total = slot * inFlight_;
        // The extra 2 MiB leaves room to move the start up to a 2 MiB boundary and still have
        // total bytes.
        const size_t mapped = total + kHuge;
        void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        arena_.base = static_cast<uint8_t*>(p);
        arena_.mapped = mapped;
        arena_.slot = slot;
        arena_.slots = inFlight_;
        // Huge pages only where the kernel offers them; small ones work the same, only slower.
        auto aligned = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~uintptr_t(kHuge - 1);
        ::madvise(reinterpret_cast<void*>(aligned), total, MADV_HUGEPAGE);
        arena_.base = reinterpret_cast<uint8_t*>(aligned);
        arena_.mapped = mapped - (aligned - reinterpret_cast<uintptr_t>(p));
        // Only the part below the boundary is unmapped; the rest stays mapped and is counted in
        // mapped.
        if (aligned != reinterpret_cast<uintptr_t>(p)) ::munmap(p, aligned - reinterpret_cast<uintptr_t>(p));
    }
    // Slots are handed out once, in order, and used never goes down. A frame larger than the first
    // frame's slot, or any request past inFlight_ slots, gets nullptr.
    if (bytes > arena_.slot || arena_.used >= arena_.slots) return nullptr;
    return arena_.base + arena_.slot * arena_.used++;
}

void AviJobWriter::configure(const WriterSettings& s) {
    writer_.AVIFileName = s.aviFileName;
    writer_.Width = s.width;
    writer_.Height = s.height;
    writer_.FrameRate = s.frameRate;
    writer_.FrameTime = s.frameTime;
    writer_.PartFrames = s.partFrames;
    writer_.PixelFormat = FramePixelFormat::Bits24;
}

bool AviJobWriter::OpenJob() { return OpenVideo() && OpenWave(); }

bool AviJobWriter::OpenVideo() {
    // Any writing thread from the last job is joined before its state is reset.
    settle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropUnwritten();
        // Bitmaps that are still out, such as one being drawn, count toward the new peak.
        mostHeld_ = held_;
        failed_ = false;
    }
    return writer_.OpenVideo();
}

bool AviJobWriter::OpenWave() {
    // The parts the thread writes into must not change under it.
    if (!settle()) return false;
    return writer_.OpenWave();
}

void AviJobWriter::drop(std::unique_ptr<FrameBitmap>& b) {
    if (!b) return;
    // A dropped bitmap goes back to free_ with its storage, and held_ counts only bitmaps not in
    // free_.
    free_.push_back(std::move(b));
    --held_;
}

void AviJobWriter::dropUnwritten() {
    drop(drawing_);
    for (auto& b : batch_) drop(b);
    batch_.clear();
    for (auto& b : waiting_) drop(b);
    waiting_.clear();
}

void AviJobWriter::waitPumping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until) {
    while (!until()) {
        // The wait runs in 50 ms steps. Between steps the writer's message pump runs with the
        // mutex released, which also lets run() go on.
        if (changed_.wait_for(lock, std::chrono::milliseconds(50), until)) return;
        // A disk that stalls must not freeze the window.
        if (writer_.ProcessMessages) {
            lock.unlock();
            writer_.ProcessMessages();
            lock.lock();
        }
    }
}

FrameImage AviJobWriter::queueFrame(int32_t width, int32_t height) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!drawing_) {
        // A new bitmap is made only while fewer than inFlight_ are out. Otherwise the caller waits
        // for the thread to return one.
        waitPumping(lock, [&] { return !free_.empty() || held_ < inFlight_; });
        std::unique_ptr<FrameBitmap> b;
        if (!free_.empty()) {
            b = std::move(free_.back());
            free_.pop_back();
        } else {
            b = std::make_unique<FrameBitmap>();
        }
        const int32_t w = std::max(width, 0), h = std::max(height, 0);
        // A reused bitmap keeps its storage when its size and channel order already match.
        if (b->width != w || b->height != h || b->order != ChannelOrder::Bgrx || b->byteSize() == 0) {
            b->width = w;
            b->height = h;
            b->order = ChannelOrder::Bgrx;
            b->stride = w * b->bytesPerPixel();
            const size_t bytes = size_t(b->stride) * size_t(h);
            // Storage already big enough is kept. Otherwise a fresh arena slot is tried, which may
            // be nullptr.
            if (!b->external || b->externalSize < bytes) {
                b->external = arenaSlot(bytes);
                // The whole slot size is recorded, so a later frame of up to that size reuses it.
                b->externalSize = b->external ? arena_.slot : 0;
            }
            if (!b->external) b->pixels.assign(bytes, 0);
        }
        ++held_;
        mostHeld_ = std::max(mostHeld_, held_);
        drawing_ = std::move(b);
    }
    // Asked again before the last one was drawn: that one is drawn over.
    return {drawing_->width, drawing_->height, drawing_->stride, drawing_->data()};
}

void AviJobWriter::handOn() {
    for (auto& b : batch_) waiting_.push_back(std::move(b));
    batch_.clear();
    if (waiting_.empty()) return;
    // The thread starts on the first hand-on after a settle. ending_ is cleared first, or the
    // thread would return at once.
    if (!thread_.joinable()) {
        ending_ = false;
        thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

bool AviJobWriter::frameDrawn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) {
        // After a failed write, drawn frames are dropped and the caller is told to stop.
        dropUnwritten();
        return false;
    }
    if (drawing_) batch_.push_back(std::move(drawing_));
    // Frames reach the thread only in groups of kBatch, which wakes it less often.
    if (batch_.size() >= kBatch) handOn();
    return true;
}

void AviJobWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !waiting_.empty() || ending_; });
        if (waiting_.empty()) return;  // ending, and everything handed on is written
        std::unique_ptr<FrameBitmap> b = std::move(waiting_.front());
        waiting_.pop_front();
        // writing_ accounts for the frame that has left the lists, for queuedFrames and the waits
        // on it.
        writing_ = true;
        lock.unlock();
        // Nothing else touches the writer while frames are out: the job's other steps settle first.
        const bool ok = writer_.WriteFrame(*b);
        lock.lock();
        writing_ = false;
        // Returning the bitmap to free_ lets a queueFrame waiting for room go on.
        drop(b);
        if (!ok) {
            // Frames after one that failed would leave a gap.
            failed_ = true;
            for (auto& w : waiting_) drop(w);
            waiting_.clear();
        }
        changed_.notify_all();
    }
}

size_t AviJobWriter::queuedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count covers every frame not yet written, including the one being written and the one
    // being drawn.
    return waiting_.size() + batch_.size() + (writing_ ? 1 : 0) + (drawing_ ? 1 : 0);
}

bool AviJobWriter::WriteQueuedFrames() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A frame asked for is a frame drawn.
    if (drawing_) batch_.push_back(std::move(drawing_));
    // After a failure nothing more is handed on. The wait below ends at once, and the unwritten
    // frames are dropped.
    if (!failed_) handOn();
    waitPumping(lock, [&] { return failed_ || (waiting_.empty() && !writing_); });
    if (failed_) dropUnwritten();
    return !failed_;
}

bool AviJobWriter::settle() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // run() returns only once waiting_ is empty, so the join below waits until every handed-on
        // frame is written. Frames still in batch_ stay there.
        ending_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared so a later handOn's thread does not see ending_ and stop.
    ending_ = false;
    // failed_ stays set until OpenVideo clears it, so AddAudio and OpenWave refuse until then.
    return !failed_;
}

bool AviJobWriter::AddAudio() {
    if (!settle()) return false;
    return writer_.AddAudio();
}

bool AviJobWriter::CloseJob() {
    // settle's result is not used here: the outcome is the writer's own close.
    settle();
    const bool ok = writer_.CloseJob();
    std::lock_guard<std::mutex> lock(mutex_);
    // Frames never handed on are dropped with the job.
    dropUnwritten();
    writer_.Queue.clear();
    return ok;
}

void AviJobWriter::AbandonJob() {
    settle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropUnwritten();
    }
    writer_.AbandonJob();
}

void AviJobWriter::DiscardJob() {
    settle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropUnwritten();
    }
    writer_.DiscardJob();
}

std::string AviJobWriter::lastError() const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The thread sets it while writing.
    changed_.wait(lock, [&] { return !writing_; });
    return writer_.LastError();
}

bool AviJobWriter::fileSizeLimitReached() const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !writing_; });
    // EFBIG as the writer's last error number means the file reached the system's size limit.
    return writer_.LastErrorNumber() == EFBIG;
}

size_t AviJobWriter::mostHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostHeld_;
}

}  // namespace reelcast
