#pragma once
// The movie player the windows and the converter drive: the operations of the preview control,
// with the effects their callers rely on.
//
// Frame numbers: `FrameNum`, `CurrentFrame` and `GotoFrame` count from 0 (the first frame is 0,
// the last is TotalFrames() - 1); `TotalFrames` is the number of frames. Every caller uses the
// numbers as the player gives them. Frame numbers written beyond the movie are clamped to its
// first or last frame.
//
// Movie: writing a path reads the whole file into memory, closes it, shows the first frame and
// starts playing (as the control does; callers that want a still picture call Stop). Writing
// "STOP" drops the movie. Reading gives back the text last written, exactly. A file that cannot
// be read or is not a movie leaves the player empty (TotalFrames() == 0, the picture blank) and
// lastError() says why.
//
// Scripts: while the player plays, the frames' timeline scripts run as they are shown; a Stop in
// the main timeline stops the player there (Playing() turns false, the frame stays), its jumps
// move the movie. Play() lets the movie go on from the frame shown, whatever a script said.
// GotoFrame/FrameNum always show exactly the frame asked for (the scripts of the frames up to it
// replayed for the sprites, the main timeline's jumps not followed) and never change Playing()
// (a playing movie plays on from there, even past a frame whose script stopped it), so
// positioning frame by frame, as the video capture does, gives frame i for every i.
//
// Sound is off unless setSoundEnabled(true) (the preview, the full-screen player and the projector
// turn it on; the video capture leaves it off and never plays any). With sound on, playing starts
// the stream sound at the time of the frame shown and the event sounds of each frame played; Stop
// stops every sound; moving while playing (GotoFrame, a loop, a script's jump) moves the stream
// sound to the new frame's time. In a scripted movie the scripts' sounds play too (each voice on a
// channel of its own, its volume the channel's gain, the movie's volume over every channel), and a
// script's stop of the main timeline ends only the stream.

#include "platform/swf/model/sound_shape.h"
#include "platform/swf/player/sound_output.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/timeline.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform::swf::player {

class Player : public QObject {
    Q_OBJECT
public:
    // `mp3` decodes MP3 sounds (streams and event sounds) to samples, the only thing the output is
    // given; without one they are silent (the converter, which plays no sound, gives none).
    explicit Player(Mp3Decoder mp3 = {}, QObject* parent = nullptr);
    ~Player() override;

    // `Movie` (write): a path loads and shows that movie; "STOP" drops it.
    void setMovie(const QString& pathOrStop);
    // The same for a movie file named by its bytes as the system gave them (a name need not be
    // UTF-8, which a QString could not carry); the Movie text is the name as shown.
    void setMovieFile(const std::string& pathOrStop);
    // The last written Movie as bytes: the file's name exactly as given to setMovieFile.
    const std::string& movieFile() const { return movieFile_; }
    // `Movie` (read): the text last written.
    QString Movie() const { return movieText_; }
    // Drops the movie as "STOP" does, for callers that do not speak the control's property; the
    // Movie text becomes empty.
    void unload();
    // A movie from memory (the projector's appended movie). `name` becomes the Movie text.
    bool loadMovieData(QByteArray data, const QString& name);

    void Play();
    void Stop();
    void Rewind();                  // to the first frame; playing or not stays as it was
    void GotoFrame(int32_t frame);  // to `frame` (0-based); playing or not stays as it was
    int32_t FrameNum() const { return CurrentFrame(); }
    void setFrameNum(int32_t frame) { GotoFrame(frame); }
    int32_t CurrentFrame() const;
    int32_t TotalFrames() const;
    // A scripted movie stopped by its own script still runs its clips and buttons (the timer goes
    // on) but is not playing.
    bool Playing() const { return timer_.isActive() && timeline_ && timeline_->playing(); }
    bool IsPlaying() const { return Playing(); }

    bool hasMovie() const { return timeline_ != nullptr; }
    QString lastError() const { return error_; }
    // Stage size in pixels (0x0 without a movie).
    QSize stageSize() const;
    // The movie's background colour as now shown (black without a movie).
    QColor backgroundColor() const;
    const swf::Movie* movieModel() const { return movie_.get(); }

    // Draws the current picture over the whole of `target`, the stage scaled "show all".
    void paint(QImage& target);
    QImage picture(QSize size, QImage::Format format = QImage::Format_RGB32);

    // Moves one frame on as playing does (after the last frame, back to the first).
    void step();

    // Pointer and keys for the movie's buttons and scripts. `pos` is in pixels of a picture of
    // `area` painted by paint(); key codes are Qt's.
    void pointerMove(QPointF pos, QSize area);
    void pointerPress(QPointF pos, QSize area);
    void pointerRelease(QPointF pos, QSize area);
    void keyPress(int qtKey, const QString& text);
    void keyRelease(int qtKey, const QString& text);
    // Whether the pointer is over one of the movie's buttons.
    bool pointerOverButton() const { return timeline_ && timeline_->pointerOverButton(); }

    void setSoundEnabled(bool on);
    bool soundEnabled() const { return soundEnabled_; }
    // Replaces where sounds go (the Qt Multimedia output unless set).
    void setSoundOutput(std::unique_ptr<SoundOutput> output);
    // The stream sound's time at `frame`, in milliseconds.
    qint64 soundTimeMs(int32_t frame) const;
    // The caps for the movies loaded from here on (the defaults unless set).
    void setLimits(const Limits& limits) { limits_ = limits; }

signals:
    void frameChanged(int32_t frame);
    // The picture changed without a frame change (a button under the pointer, a script).
    void pictureChanged();
    void movieChanged();
    // The movie's scripts ran past a frame's time budget and were stopped for good; the frames
    // go on without them. Sent once a movie. Without a receiver (the converter, the
    // self-running album) the message goes to standard error instead.
    void scriptsStopped(const QString& message);

private:
    void drop();
    // Reads and adopts the movie file (error_ says why not).
    void openMovieFile(const std::string& path);
    void tick();
    bool toStage(QPointF pos, QSize area, double& x, double& y) const;
    void afterInput(uint32_t before);
    // Tells once that the scripts were stopped (see scriptsStopped).
    void noticeScriptStop();
    bool scriptStopTold_ = false;
    // After the frame shown changed from `before` while playing: the sounds follow.
    void soundAfterMove(uint32_t before);
    void startStream();
    void stopSounds();
    void stopStream();
    // The sounds the frame shown started (the scripts' included) go to the output.
    void playStartedSounds();
    void soundOfFirstFrame();
    // Plays, stops or turns what a start asks of an event sound or a script's voice.
    void playStart(const SoundStart& start);
    const Pcm* decodedMp3(const EventSound& sound);
    void setMasterGain(double gain);
    bool adopt(QByteArray bytes);
    // While the stream sound is heard: how many frames the picture is behind it (the movie
    // follows the sound's clock then); nullopt when the wall clock leads.
    std::optional<double> framesBehindSound(qint64 nowMs);
    void playSpriteStream(const SoundStart& start);

    QString movieText_;
    std::string movieFile_;
    QString error_;
    Limits limits_;
    std::shared_ptr<const swf::Movie> movie_;
    std::unique_ptr<Timeline> timeline_;
    std::unique_ptr<render::Renderer> renderer_;
    QTimer timer_;
    QElapsedTimer clock_;
    double framesDue_ = 0;
    qint64 lastTickMs_ = 0;
    bool soundEnabled_ = false;
    std::unique_ptr<SoundOutput> sound_;
    // The stream sound as the output is given it, made when first heard (a capture, which hears
    // nothing, never decodes it). The last MP3 stream decoded is kept with its bytes: the same
    // movie loaded again (the preview after an edit) is not decoded again.
    const QByteArray& streamFile();
    QByteArray streamFile_;
    bool streamMade_ = false;
    std::vector<uint8_t> lastMp3Stream_;
    QByteArray lastMp3StreamFile_;
    uint32_t streamFirstFrame_ = 0;                 // the main timeline's first frame with a stream block
    std::map<uint16_t, QByteArray> spriteStreams_;  // by sprite, made when first heard
    std::set<uint16_t> spriteStreamsHeard_;         // sprites whose stream was started
    void stopStreamsOfRemovedSprites();
    qint64 soundSeenMs_ = -1;  // the stream's last position read and when (wall clock)
    qint64 soundSeenAt_ = 0;
    Mp3Decoder mp3_;
    std::map<uint16_t, std::shared_ptr<const Pcm>> decodedMp3_;  // by sound, decoded when first heard
    double masterGain_ = 1;                                      // the movie's volume, as the output was last told
};

}  // namespace platform::swf::player
