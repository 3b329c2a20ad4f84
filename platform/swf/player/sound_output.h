#pragma once
// Where the player's sounds go. Channel 0 carries the movie's stream sound; every other channel
// is one event sound. The player tells the output what to play from where; the output does the
// rest on its own clock. An output with nowhere to play (no audio device) stays silent.

#include <QByteArray>
#include <QObject>

#include <map>
#include <memory>
#include <optional>

class QBuffer;
class QMediaPlayer;
class QAudioOutput;

namespace platform::swf::player {

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Plays `file` (a WAV file of 8- or 16-bit samples in memory) on `channel` from `fromMs` on,
    // `loops` times, replacing whatever that channel played.
    virtual void play(int channel, const QByteArray& file, qint64 fromMs, int loops) = 0;
    // How loud a channel is heard (1 full, the default of a channel played anew), times the
    // level of every channel. Both apply at once to what is playing.
    virtual void setGain(int channel, double gain) {
        (void)channel;
        (void)gain;
    }
    virtual void setMasterGain(double gain) { (void)gain; }
    virtual void stop(int channel) = 0;
    virtual void stopAll() = 0;
    virtual bool isPlaying(int channel) const = 0;
    // Where the sound of `channel` is now, in milliseconds from the file's start; nullopt while
    // it is not heard (not started, ended, or no device). The player follows this clock.
    virtual std::optional<qint64> positionMs(int channel) const {
        (void)channel;
        return std::nullopt;
    }
};

// Through the system's media service (Qt Multimedia), one media player per channel reading
// from memory.
class MediaSoundOutput : public QObject, public SoundOutput {
public:
    explicit MediaSoundOutput(QObject* parent = nullptr);
    ~MediaSoundOutput() override;
    void play(int channel, const QByteArray& file, qint64 fromMs, int loops) override;
    void setGain(int channel, double gain) override;
    void setMasterGain(double gain) override;
    void stop(int channel) override;
    void stopAll() override;
    bool isPlaying(int channel) const override;
    std::optional<qint64> positionMs(int channel) const override;
    // False when the system has no audio output: then nothing is ever played.
    static bool available();
    // `file` as the media service is given it: a WAV file of 8- or 16-bit samples (one or two
    // channels) with a header of our own making; empty for anything else, which is refused, since
    // the service would follow whatever else it found there (a playlist's addresses and files).
    static QByteArray pcmWave(const QByteArray& file);

private:
    struct Channel {
        QMediaPlayer* player = nullptr;
        QAudioOutput* audio = nullptr;
        QBuffer* buffer = nullptr;
        QByteArray bytes;
        qint64 startMs = 0;
        double gain = 1;
    };
    void release(Channel& c);
    std::map<int, Channel> channels_;
    double master_ = 1;
};

}  // namespace platform::swf::player
