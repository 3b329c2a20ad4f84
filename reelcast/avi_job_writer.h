#pragma once
// The conversion's writer on top of TAviWriter: frames are 32-bit B,G,R,x bitmaps (what the
// player draws fastest), written as 24-bit rows by the writer. Drawn frames are handed on a batch
// at a time to a thread of their own, which writes them while the next batch is drawn; at most
// `inFlight` frames are held at once (drawn, waiting or being written), so memory stays bounded
// however fast the drawing runs ahead. A job that ends early keeps the batches handed on and drops
// the one being drawn: the files are the same as when each batch was written before the next was
// drawn.

#include "reelcast/avi_writer.h"
#include "reelcast/conversion.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace reelcast {

class AviJobWriter : public JobWriter {
public:
    // A batch being drawn while the last frames of the one before are written.
    static constexpr size_t kInFlight = kBatch + 4;

    explicit AviJobWriter(TAviWriter& writer, size_t inFlight = kInFlight);
    ~AviJobWriter() override;
    AviJobWriter(const AviJobWriter&) = delete;
    AviJobWriter& operator=(const AviJobWriter&) = delete;

    void configure(const WriterSettings& s) override;
    void setSoundFiles(const std::vector<std::string>& files) override { writer_.SoundFiles = files; }
    void setWaveFileName(const std::string& wav) override { writer_.WaveFileName = wav; }
    bool OpenJob() override;
    bool OpenVideo() override;
    bool OpenWave() override;
    // Waits (keeping the window working) while `inFlight` frames are held.
    FrameImage queueFrame(int32_t width, int32_t height) override;
    // Adds the frame to the batch; a full batch goes to the writing thread. False once writing
    // has failed.
    bool frameDrawn() override;
    size_t queuedFrames() const override;
    // Hands on what was drawn and waits until it is written; false when a frame could not be.
    bool WriteQueuedFrames() override;
    bool AddAudio() override;
    bool CloseJob() override;
    void AbandonJob() override;
    void DiscardJob() override;
    std::string lastError() const override;
    bool fileSizeLimitReached() const override;

    // Frames held at most at any moment since the job was opened.
    size_t mostHeld() const;

private:
    void run();
    // Waits until the thread has written what it was given (or failed) and ends it.
    bool settle();
    void waitPumping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until);
    // Under the lock: the batch to the thread, started when it does not run.
    void handOn();
    // Under the lock: a frame that will not be written goes back to the free ones.
    void drop(std::unique_ptr<FrameBitmap>& b);
    void dropUnwritten();

    // The frames' memory: one mapping asked for in huge pages, made once. Faulting in fresh
    // small pages for each bitmap costs more than drawing it on some machines.
    struct Arena {
        ~Arena();
        uint8_t* base = nullptr;
        size_t mapped = 0;
        size_t slot = 0;
        size_t slots = 0;
        size_t used = 0;
    };
    // Pixel memory of `bytes` for a new bitmap from the arena, or null (the bitmap gets its own).
    uint8_t* arenaSlot(size_t bytes);

    TAviWriter& writer_;
    const size_t inFlight_;
    Arena arena_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread thread_;
    std::unique_ptr<FrameBitmap> drawing_;              // handed out by queueFrame
    std::vector<std::unique_ptr<FrameBitmap>> batch_;   // drawn, not yet handed on
    std::deque<std::unique_ptr<FrameBitmap>> waiting_;  // handed on, in order
    std::vector<std::unique_ptr<FrameBitmap>> free_;
    size_t held_ = 0;  // bitmaps drawn into, waiting or being written (not in free_)
    size_t mostHeld_ = 0;
    bool writing_ = false;  // the thread holds a frame
    bool failed_ = false;   // a frame could not be written; the rest are dropped
    bool ending_ = false;   // the thread ends once nothing waits
};

}  // namespace reelcast
