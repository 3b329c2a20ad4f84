#pragma once
// The job's AVI writer: turns a stream of frames into part files of PartFrames frames each and
// gives every part the slice of one WAV file that plays during it.

#include "platform/avi/avi_file.h"
#include "platform/avi/wav_reader.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace reelcast {

enum class FramePixelFormat { Device, Bits1, Bits4, Bits8, Bits15, Bits16, Bits24, Bits32, Custom };

// Byte layout of a frame's pixels: R,G,B (QImage RGB888), B,G,R (BGR888), or B,G,R,unused
// (RGB32 on a little-endian machine, the format QPainter draws fastest into).
enum class ChannelOrder { Rgb, Bgr, Bgrx };

// One captured frame: rows top-down, `Stride` bytes apart.
struct FrameBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    ChannelOrder order = ChannelOrder::Rgb;
    std::vector<uint8_t> pixels;
    // Pixels held elsewhere (a pool's memory) when set; `pixels` is left empty then.
    uint8_t* external = nullptr;
    size_t externalSize = 0;
    int32_t bytesPerPixel() const { return order == ChannelOrder::Bgrx ? 4 : 3; }
    const uint8_t* data() const { return external ? external : pixels.data(); }
    uint8_t* data() { return external ? external : pixels.data(); }
    size_t byteSize() const { return external ? externalSize : pixels.size(); }
};

// One part file of the job.
struct TAVIPartition {
    std::string FileName;
    std::unique_ptr<platform::avi::AviFileWriter> file;  // none after closing
    platform::avi::AviStream* videoStream = nullptr;
    platform::avi::AviStream* audioStream = nullptr;
    // The sound of all its frames was added (as far as the WAV reaches).
    bool audioComplete = false;
    // The job's frame number of its first frame.
    int64_t firstFrame = 0;
    // Frames it takes at most, set by its first frame: PartFrames, or fewer where the frames and
    // their sound would not fit the size limit.
    int64_t capacity = 0;
};

struct ScreenSize {
    int32_t width = 1024;
    int32_t height = 768;
};

class TAviWriter {
public:
    explicit TAviWriter(ScreenSize screen = {});
    // Part files still open belong to a job that did not complete: AbandonJob.
    ~TAviWriter();
    TAviWriter(const TAviWriter&) = delete;
    TAviWriter& operator=(const TAviWriter&) = delete;

    // Properties (stored settings of the window's writer).
    int32_t Height;
    int32_t Width;
    int32_t FrameTime = 1000;  // ms per frame; the video rate when FrameRate is 0
    int32_t FrameRate = 0;     // whole frames per second
    int32_t PartFrames = 2000;
    bool Stretch = true;      // stored only
    uint32_t BackGround = 0;  // stored only (black)
    FramePixelFormat PixelFormat = FramePixelFormat::Bits24;
    std::string AVIFileName;
    std::vector<std::string> SoundFiles;  // held for the job, not read here
    std::string WaveFileName;
    bool Recording = false;  // stored only

    // Frames waiting to be written; the caller appends, the writer frees what it wrote.
    std::deque<std::unique_ptr<FrameBitmap>> Queue;
    // A bitmap for the queue: a written one of the same size and layout when one is kept, so that
    // frames do not cost a fresh allocation each (its pixels are stale; the caller draws over them).
    std::unique_ptr<FrameBitmap> NewBitmap(int32_t width, int32_t height, ChannelOrder order);

    // Called after every written frame so the window can handle its events.
    std::function<void()> ProcessMessages;

    // Starts a job: part 001 and the WAV. False when either fails; a part made before the WAV was
    // refused is dropped again.
    bool OpenJob();
    // The two halves of OpenJob, for a job whose WAV is still being made while its first frames
    // are written: part 001, then the WAV (refused: every part is discarded).
    bool OpenVideo();
    bool OpenWave();
    // Ends a job before it started properly: every part is removed, none is kept or completed.
    void DiscardJob();
    // Writes every queued frame; true when the queue is empty afterwards.
    bool WriteQueuedFrames();
    // Writes one frame after the last one written (a new part every PartFrames frames); false
    // with LastError when it could not be.
    bool WriteFrame(const FrameBitmap& bitmap);
    // Creates the next part file with its video stream.
    bool NewPartition();
    // Gives every open part the WAV's samples that play during its own frames (so the last part's
    // sound ends with its last frame, or earlier where the WAV does); false when any part did not
    // get all of them.
    bool AddAudio();
    // Adds `count` samples of the WAV from sample `first` (fewer where the WAV ends) to `file`, one
    // second a chunk; the new stream or none.
    platform::avi::AviStream* AddAudioSlice(platform::avi::AviFileWriter& file, platform::avi::WavReader& wav,
                                            uint64_t first, uint64_t count);
    // Finishes every open part; false when any could not be completed on disk.
    bool CloseJob();
    // Ends a job that did not complete: queued frames are dropped; a part that holds frames is
    // given the sound of those frames and kept only where no file of its name exists, so an
    // earlier file is never replaced, and only when all of that sound went in (on a full disk the
    // last parts are given up first, so that the earlier ones have room for theirs); every other
    // part is removed. LastError is left as it was.
    void AbandonJob();

    const std::vector<std::unique_ptr<TAVIPartition>>& Partitions() const { return Parts; }
    int64_t FrameCount() const { return Frames; }
    // The text of the last failure.
    const std::string& LastError() const { return LastErrorText; }
    // The system's error number of the last failure to write a part (EFBIG past the file size
    // limit, ENOSPC on a full disk); 0 when the last failure was none.
    int LastErrorNumber() const { return LastErrorCode; }

    // Largest size of one part file (tests lower it).
    uint64_t PartSizeLimit = platform::avi::AviFileWriter::kDefaultSizeLimit;
    // The sound a part makes room for while the WAV is not open yet: the most the MP3 codec
    // writes (48 kHz, two channels of 16 bits).
    uint32_t AssumedSoundRate = 48000;
    uint16_t AssumedSoundBlock = 4;
    // Frames of `imageBytes` each that one part takes: PartFrames, or the most whole seconds of
    // frames (a frame at the least) that fit the size limit with the sound that plays during them.
    int64_t PartCapacity(uint64_t imageBytes) const;

private:
    std::vector<std::unique_ptr<TAVIPartition>> Parts;
    std::unique_ptr<platform::avi::WavReader> Wave;
    int64_t Frames = 0;
    std::vector<uint8_t> Bits;                        // reused frame buffer
    std::vector<std::unique_ptr<FrameBitmap>> Spare;  // written bitmaps kept for NewBitmap
    std::string LastErrorText;
    int LastErrorCode = 0;
};

// The name of part `number`: the output name with the number (at least three digits) before its
// extension.
std::string PartFileName(const std::string& aviFileName, int number);

// Whether `fileName` (no folder) is the name of a part of `aviFileName`.
bool IsPartFileName(const std::string& aviFileName, const std::string& fileName);
// Whether `start` is the beginning of one of aviFileName's part file names (what the temporary of
// a long part name keeps of it).
bool IsPartFileNameStart(const std::string& aviFileName, const std::string& start);
// Removes the temporaries of parts of `aviFileName` that a writer which died left in its folder
// (see platform::system::removeStaleTemporaries); returns how many.
int RemoveStalePartTemporaries(const std::string& aviFileName);

// Bitmap routines.
uint64_t AlignedRowBytes(int64_t width, int32_t bitCount, int32_t alignment = 32);
platform::avi::BitmapInfoHeader PrepareBitmapHeader(const FrameBitmap& bitmap, FramePixelFormat pixelFormat);
void BitmapInfoSizes(const FrameBitmap& bitmap, FramePixelFormat pixelFormat, uint32_t& headerSize,
                     uint32_t& imageSize);
// Fills `bits` with the frame's rows bottom-up in the layout of `header`.
bool BitmapBitsOf(const FrameBitmap& bitmap, const void* palette, FramePixelFormat pixelFormat,
                  platform::avi::BitmapInfoHeader& header, std::vector<uint8_t>& bits);

// Thrown by the routines above; the writer's operations turn it into false and LastError.
class AviError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace reelcast
