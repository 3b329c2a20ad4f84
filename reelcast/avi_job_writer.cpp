#include "reelcast/avi_job_writer.h"

namespace reelcast {

void AviJobWriter::configure(const WriterSettings& s) {
    writer_.AVIFileName = s.aviFileName;
    writer_.Width = s.width;
    writer_.Height = s.height;
    writer_.FrameRate = s.frameRate;
    writer_.FrameTime = s.frameTime;
    writer_.PartFrames = s.partFrames;
    writer_.PixelFormat = TPixelFormat::pf24bit;
}

FrameImage AviJobWriter::queueFrame(int32_t width, int32_t height) {
    auto bitmap = writer_.NewBitmap(width, height, TChannelOrder::Bgrx);
    FrameImage image{bitmap->Width, bitmap->Height, bitmap->Stride, bitmap->Pixels.data()};
    writer_.Queue.push_back(std::move(bitmap));
    return image;
}

bool AviJobWriter::CloseJob() {
    bool ok = writer_.CloseJob();
    // Frames never written after a failure are dropped with the job.
    writer_.Queue.clear();
    return ok;
}

void AviJobWriter::AbandonJob() { writer_.AbandonJob(); }

} // namespace reelcast
