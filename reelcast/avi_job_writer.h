#pragma once
// The conversion's writer on top of TAviWriter: frames are 32-bit B,G,R,x bitmaps (what the
// player draws fastest), written as 24-bit rows by the writer.

#include "reelcast/avi_writer.h"
#include "reelcast/conversion.h"

namespace reelcast {

class AviJobWriter : public JobWriter {
public:
    explicit AviJobWriter(TAviWriter& writer) : writer_(writer) {}

    void configure(const WriterSettings& s) override;
    void setSoundFiles(const std::vector<std::string>& files) override { writer_.SoundFiles = files; }
    void setWaveFileName(const std::string& wav) override { writer_.WaveFileName = wav; }
    bool OpenJob() override { return writer_.OpenJob(); }
    FrameImage queueFrame(int32_t width, int32_t height) override;
    size_t queuedFrames() const override { return writer_.Queue.size(); }
    bool WriteQueuedFrames() override { return writer_.WriteQueuedFrames(); }
    bool AddAudio() override { return writer_.AddAudio(); }
    bool CloseJob() override;
    void AbandonJob() override;
    std::string lastError() const override { return writer_.LastError(); }

private:
    TAviWriter& writer_;
};

} // namespace reelcast
