#include "platform/swf/player/player.h"
#include "platform/swf/script/timeline.h"

#include "platform/system/input_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaMethod>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace platform::swf::player {

namespace {
// Movies that claim no rate or an absurd one play at a sane pace.
double playRate(double rate) {
    if (!(rate > 0.5)) return 12;
    return std::min(rate, 120.0);
}

// Frames moved in one tick at most: by the wall clock a few (a slow paint delays a frame), by
// the sound's clock more, the frames between drawn never.
constexpr int kFramesPerTick = 4;
constexpr int kFramesPerTickBehindSound = 30;
// A sound position that has not moved for longer than this is no clock to follow.
constexpr qint64 kSoundStallMs = 250;
// Channels: 0 the stream, 1 + id an event sound, this + id a sprite's stream, the last + voice a
// sound a script started.
constexpr int kSpriteStreamChannel = 0x20000;
constexpr int kScriptVoiceChannel = 0x30000;
}  // namespace

Player::Player(Mp3Decoder mp3, QObject* parent) : QObject(parent), mp3_(std::move(mp3)) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Player::tick);
}

Player::~Player() = default;

void Player::drop() {
    timer_.stop();
    scriptStopTold_ = false;
    stopSounds();
    setMasterGain(1);
    streamFile_.clear();
    streamMade_ = false;
    spriteStreams_.clear();
    decodedMp3_.clear();
    streamFirstFrame_ = 0;
    renderer_.reset();
    timeline_.reset();
    movie_.reset();
}

bool Player::adopt(QByteArray bytes) {
    std::string why;
    auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    auto movie = swf::Movie::load(span, limits_, &why);
    if (!movie) {
        error_ = QString::fromStdString(why);
        return false;
    }
    if (!movie->warnings().empty()) error_ = QString::fromStdString(movie->warnings().front());
    movie_ = std::move(movie);
    timeline_ = std::make_unique<Timeline>(
        movie_, ScriptHost{.drawer = render::makeScriptDrawer, .readMovie = readMovieBeside});
    const auto& stream = movie_->streamSound();
    streamFile_.clear();
    streamMade_ = false;
    streamFirstFrame_ = 0;
    while (streamFirstFrame_ < stream.frameOffsets.size() && !stream.frameOffsets[streamFirstFrame_])
        ++streamFirstFrame_;
    renderer_ = std::make_unique<render::Renderer>(movie_);
    noticeScriptStop();
    return true;
}

void Player::noticeScriptStop() {
    if (scriptStopTold_ || !timeline_ || !timeline_->scriptsStopped()) return;
    scriptStopTold_ = true;
    QString message = QString::fromStdString(timeline_->scriptStopMessage());
    if (isSignalConnected(QMetaMethod::fromSignal(&Player::scriptsStopped))) emit scriptsStopped(message);
    else
        std::fprintf(stderr, "%s: warning: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
}

void Player::setMovie(const QString& pathOrStop) {
    movieText_ = pathOrStop;
    movieFile_ = QFile::encodeName(pathOrStop).toStdString();
    error_.clear();
    drop();
    if (pathOrStop != QLatin1String("STOP") && !pathOrStop.isEmpty())
        openMovieFile(QFile::encodeName(pathOrStop).toStdString());
    emit movieChanged();
    emit frameChanged(CurrentFrame());
}

void Player::setMovieFile(const std::string& pathOrStop) {
    movieText_ = QFile::decodeName(QByteArray::fromStdString(pathOrStop));
    movieFile_ = pathOrStop;
    error_.clear();
    drop();
    if (pathOrStop != "STOP" && !pathOrStop.empty()) openMovieFile(pathOrStop);
    emit movieChanged();
    emit frameChanged(CurrentFrame());
}

void Player::openMovieFile(const std::string& path) {
    // Opened without waiting: a pipe or device under the movie's name is refused at once.
    std::string why;
    const int fd = platform::system::openInputFile(path.c_str(), &why);
    QFile file;
    if (fd < 0) {
        error_ = QString::fromStdString(why);
    } else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error_ = file.errorString();
    } else if (uint64_t(file.size()) > limits_.maxMovieBytes) {
        error_ = QStringLiteral("movie file too large");
    } else {
        QByteArray bytes = file.readAll();
        file.close();  // the file is free from here on
        if (adopt(std::move(bytes))) {
            // Its scripts may load the movies beside it into levels.
            std::error_code ec;
            timeline_->setMovieFolder(std::filesystem::absolute(path, ec).parent_path().string());
            Play();
            soundOfFirstFrame();
        }
    }
}

void Player::unload() {
    movieText_.clear();
    movieFile_.clear();
    error_.clear();
    drop();
    emit movieChanged();
    emit frameChanged(CurrentFrame());
}

bool Player::loadMovieData(QByteArray data, const QString& name) {
    movieText_ = name;
    movieFile_ = QFile::encodeName(name).toStdString();
    error_.clear();
    drop();
    bool ok = adopt(std::move(data));
    if (ok) {
        Play();
        soundOfFirstFrame();
    }
    emit movieChanged();
    emit frameChanged(CurrentFrame());
    return ok;
}

void Player::Play() {
    if (!timeline_) return;
    timeline_->play();
    if (timer_.isActive()) return;
    startStream();
    double rate = playRate(movie_->frameRate());
    timer_.start(std::max(1, int(std::floor(1000.0 / rate / 2))));
    clock_.start();
    framesDue_ = 0;
    lastTickMs_ = 0;
}

void Player::Stop() {
    timer_.stop();
    stopSounds();
}

void Player::Rewind() { GotoFrame(0); }

void Player::GotoFrame(int32_t frame) {
    if (!timeline_) return;
    int32_t last = int32_t(movie_->frameCount()) - 1;
    uint32_t target = uint32_t(std::clamp(frame, 0, last));
    uint32_t before = timeline_->current();
    bool wasPlaying = Playing();
    timeline_->seek(target);  // even to the frame shown: after a script's jump it is made exact
    noticeScriptStop();
    // Playing goes on from the new frame whatever the scripts before it said.
    if (wasPlaying) timeline_->play();
    if (target == before) return;
    if (Playing()) startStream();
    emit frameChanged(CurrentFrame());
}

int32_t Player::CurrentFrame() const { return timeline_ ? int32_t(timeline_->current()) : 0; }

int32_t Player::TotalFrames() const { return movie_ ? int32_t(movie_->frameCount()) : 0; }

QSize Player::stageSize() const {
    if (!movie_) return {0, 0};
    const Rect& r = movie_->stage();
    return QSize(int(std::lround((double(r.xMax) - r.xMin) / 20.0)),
                 int(std::lround((double(r.yMax) - r.yMin) / 20.0)));
}

QColor Player::backgroundColor() const {
    if (!timeline_) return Qt::black;
    return render::toQColor(timeline_->state().background);
}

void Player::step() {
    if (!timeline_) return;
    uint32_t before = timeline_->current();
    bool wasPlaying = timeline_->playing();
    timeline_->advance();
    noticeScriptStop();
    soundAfterMove(before);
    if (!timeline_->playing() && timer_.isActive() && !timeline_->scripted()) Stop();  // a script stopped the movie
    if (wasPlaying && !timeline_->playing() && timeline_->scripted()) stopStream();
    if (timeline_->current() != before) emit frameChanged(CurrentFrame());
}

void Player::tick() {
    if (!timeline_) {
        timer_.stop();
        return;
    }
    // The timer runs at twice the frame rate; frames follow the clock, so a slow paint delays a
    // frame but never slows the movie down for good.
    qint64 now = clock_.elapsed();
    framesDue_ += double(now - lastTickMs_) * playRate(movie_->frameRate()) / 1000.0;
    lastTickMs_ = now;
    int n = 0, most = kFramesPerTick;
    // While the stream sound is heard the picture keeps in step with it, dropping frames to
    // catch up and waiting when ahead.
    if (auto behind = framesBehindSound(now)) {
        framesDue_ = *behind;
        most = kFramesPerTickBehindSound;
    }
    // A scripted movie's clips and buttons go on while its main timeline stands.
    while (framesDue_ >= 1 && n < most && (timeline_->playing() || timeline_->scripted())) {
        framesDue_ -= 1;
        ++n;
        uint32_t before = timeline_->current();
        bool wasPlaying = timeline_->playing();
        timeline_->advance();
        soundAfterMove(before);
        // A script's stop ends the stream; the sounds already started play on.
        if (wasPlaying && !timeline_->playing()) {
            if (timeline_->scripted()) stopStream();
            else stopSounds();
        }
    }
    if (framesDue_ > 1) framesDue_ = 1;
    noticeScriptStop();
    if (!timeline_->playing() && !timeline_->scripted()) Stop();  // a script stopped the movie
    if (n > 0) {
        emit frameChanged(CurrentFrame());
        if (timeline_->scripted()) emit pictureChanged();
    }
}

bool Player::toStage(QPointF pos, QSize area, double& x, double& y) const {
    if (!timeline_ || !renderer_ || area.isEmpty()) return false;
    bool ok = false;
    QTransform inv = renderer_->stageTransform(area).inverted(&ok);
    if (!ok) return false;
    QPointF p = inv.map(pos);
    x = p.x();
    y = p.y();
    return true;
}

void Player::afterInput(uint32_t before) {
    noticeScriptStop();
    soundAfterMove(before);
    if (timeline_->current() != before) emit frameChanged(CurrentFrame());
    emit pictureChanged();
}

void Player::pointerMove(QPointF pos, QSize area) {
    double x, y;
    if (!timeline_ || !timeline_->scripted() || !toStage(pos, area, x, y)) return;
    uint32_t before = timeline_->current();
    timeline_->pointerMove(x, y);
    afterInput(before);
}

void Player::pointerPress(QPointF pos, QSize area) {
    double x, y;
    if (!timeline_ || !timeline_->scripted() || !toStage(pos, area, x, y)) return;
    uint32_t before = timeline_->current();
    timeline_->pointerMove(x, y);
    timeline_->pointerDown();
    afterInput(before);
}

void Player::pointerRelease(QPointF pos, QSize area) {
    double x, y;
    if (!timeline_ || !timeline_->scripted() || !toStage(pos, area, x, y)) return;
    uint32_t before = timeline_->current();
    timeline_->pointerMove(x, y);
    timeline_->pointerUp();
    afterInput(before);
}

namespace {
// Qt keys as the movie's scripts know them.
int scriptKeyCode(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Space: return 32;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Home: return 36;
    case Qt::Key_End: return 35;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}
}  // namespace

void Player::keyPress(int qtKey, const QString& text) {
    if (!timeline_ || !timeline_->scripted()) return;
    int code = scriptKeyCode(qtKey);
    int ascii = text.isEmpty() ? (code == 13 || code == 32 || code == 8 || code == 9 || code == 27 ? code : 0)
                               : int(text.at(0).unicode());
    if (!code && !ascii) return;
    uint32_t before = timeline_->current();
    timeline_->keyDown(code, ascii);
    afterInput(before);
}

void Player::keyRelease(int qtKey, const QString& text) {
    if (!timeline_ || !timeline_->scripted()) return;
    int code = scriptKeyCode(qtKey);
    int ascii = text.isEmpty() ? 0 : int(text.at(0).unicode());
    if (!code && !ascii) return;
    uint32_t before = timeline_->current();
    timeline_->keyUp(code, ascii);
    afterInput(before);
}

void Player::setSoundEnabled(bool on) {
    if (on == soundEnabled_) return;
    soundEnabled_ = on;
    if (!on) stopSounds();
    else if (Playing()) startStream();
}

void Player::setSoundOutput(std::unique_ptr<SoundOutput> output) {
    stopSounds();
    sound_ = std::move(output);
    if (sound_ && masterGain_ != 1) sound_->setMasterGain(masterGain_);
}

qint64 Player::soundTimeMs(int32_t frame) const {
    if (!movie_) return 0;
    // The stream begins with its first block, which need not be on the first frame.
    double from = double(std::max<int64_t>(int64_t(frame) - streamFirstFrame_, 0));
    return qint64(std::llround(from * 1000.0 / playRate(movie_->frameRate())));
}

const QByteArray& Player::streamFile() {
    if (streamMade_ || !movie_) return streamFile_;
    streamMade_ = true;
    const StreamSound& stream = movie_->streamSound();
    const bool mp3 = stream.format == StreamSound::Mp3 && mp3_;
    if (mp3 && !lastMp3StreamFile_.isEmpty() && lastMp3Stream_ == stream.data) {
        streamFile_ = lastMp3StreamFile_;
        return streamFile_;
    }
    auto file = playableStreamFile(stream, mp3_);
    streamFile_ = QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    if (mp3) {
        lastMp3Stream_ = stream.data;
        lastMp3StreamFile_ = streamFile_;
    }
    return streamFile_;
}

void Player::startStream() {
    if (!soundEnabled_ || !timeline_ || streamFile().isEmpty()) return;
    if (!sound_) sound_ = std::make_unique<MediaSoundOutput>();
    soundSeenMs_ = -1;
    if (timeline_->current() < streamFirstFrame_) {  // heard from its first block on
        sound_->stop(0);
        return;
    }
    sound_->play(0, streamFile_, soundTimeMs(CurrentFrame()), 1);
}

std::optional<double> Player::framesBehindSound(qint64 nowMs) {
    if (!soundEnabled_ || !sound_ || !timeline_ || !timeline_->playing() || streamFile().isEmpty()) return std::nullopt;
    std::optional<qint64> pos = sound_->positionMs(0);
    if (!pos) return std::nullopt;
    if (*pos != soundSeenMs_) {
        soundSeenMs_ = *pos;
        soundSeenAt_ = nowMs;
    } else if (nowMs - soundSeenAt_ > kSoundStallMs) {
        return std::nullopt;  // the sound stands (a device that stopped): the wall clock leads
    }
    // Between position updates the sound went on for as long as the wall clock did.
    double heardMs = double(soundSeenMs_) + double(nowMs - soundSeenAt_);
    double rate = playRate(movie_->frameRate());
    double frame = double(streamFirstFrame_) + std::floor(heardMs * rate / 1000.0 + 1e-6);
    return std::max(0.0, frame - double(timeline_->current()));
}

void Player::playSpriteStream(const SoundStart& st) {
    const Sprite* sp = movie_->sprite(st.soundId);
    if (!sp || sp->stream.empty()) return;
    auto it = spriteStreams_.find(st.soundId);
    if (it == spriteStreams_.end()) {
        auto file = playableStreamFile(sp->stream, mp3_);
        it = spriteStreams_
                 .emplace(st.soundId, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())))
                 .first;
    }
    // Its blocks run one a frame: the time of the frame is that of the blocks before it.
    uint32_t blocksBefore = 0;
    for (uint32_t f = 0; f < st.streamFrame && f < sp->stream.frameOffsets.size(); ++f)
        if (sp->stream.frameOffsets[f]) ++blocksBefore;
    qint64 fromMs = qint64(std::llround(double(blocksBefore) * 1000.0 / playRate(movie_->frameRate())));
    if (it->second.isEmpty()) return;  // nothing decodes: silent
    sound_->play(kSpriteStreamChannel + int(st.soundId), it->second, fromMs, 1);
    spriteStreamsHeard_.insert(st.soundId);
}

void Player::stopSounds() {
    spriteStreamsHeard_.clear();
    if (sound_) sound_->stopAll();
}

void Player::soundOfFirstFrame() {
    if (soundEnabled_ && timeline_ && timer_.isActive()) playStartedSounds();
}

void Player::stopStream() {
    if (sound_ && !streamFile_.isEmpty()) sound_->stop(0);
}

void Player::setMasterGain(double gain) {
    if (gain == masterGain_) return;
    masterGain_ = gain;
    if (sound_) sound_->setMasterGain(gain);
}

namespace {
void collectCharacters(const DisplayState& list, std::set<uint16_t>& out, int nesting) {
    if (nesting > 32) return;
    for (const auto& [depth, obj] : list.objects) {
        (void)depth;
        out.insert(obj.characterId);
        if (obj.children) collectCharacters(*obj.children, out, nesting + 1);
        for (const DisplayObject& under : obj.beneath) {
            out.insert(under.characterId);
            if (under.children) collectCharacters(*under.children, out, nesting + 1);
        }
    }
}
}  // namespace

// A sprite's stream is heard while the sprite is on the stage.
void Player::stopStreamsOfRemovedSprites() {
    if (spriteStreamsHeard_.empty() || !sound_ || !timeline_) return;
    std::set<uint16_t> shown;
    collectCharacters(timeline_->state(), shown, 0);
    for (auto it = spriteStreamsHeard_.begin(); it != spriteStreamsHeard_.end();) {
        if (shown.count(*it)) {
            ++it;
            continue;
        }
        sound_->stop(kSpriteStreamChannel + int(*it));
        it = spriteStreamsHeard_.erase(it);
    }
}

void Player::soundAfterMove(uint32_t before) {
    if (!soundEnabled_ || !timeline_) return;
    // A scripted movie's clips and buttons go on, and sound, while its main timeline stands.
    const bool scripted = timeline_->scripted();
    if (!Playing() && !(scripted && timer_.isActive())) return;
    uint32_t now = timeline_->current();
    if (now == before && !scripted) return;
    // Looped or jumped: the stream follows; it also starts late with its first block.
    if (now != before && Playing() && (now != before + 1 || (now == streamFirstFrame_ && now > 0))) startStream();
    playStartedSounds();
}

void Player::playStartedSounds() {
    if (!sound_) sound_ = std::make_unique<MediaSoundOutput>();
    setMasterGain(timeline_->soundVolume());
    for (const SoundStart& st : timeline_->startedSounds()) {
        if (st.stream) {
            playSpriteStream(st);
            continue;
        }
        if (st.stopAll) {
            // Every sound stops; the stream goes on from the frame shown.
            stopSounds();
            if (Playing()) startStream();
            continue;
        }
        playStart(st);
    }
    stopStreamsOfRemovedSprites();
}

const Pcm* Player::decodedMp3(const EventSound& snd) {
    if (snd.format != StreamSound::Mp3 || !mp3_) return nullptr;
    auto it = decodedMp3_.find(snd.id);
    if (it == decodedMp3_.end()) {
        auto pcm = soundSamples(snd, &mp3_);
        it = decodedMp3_.emplace(snd.id, pcm ? std::make_shared<const Pcm>(std::move(*pcm)) : nullptr).first;
    }
    return it->second.get();
}

void Player::playStart(const SoundStart& st) {
    const bool voice = st.voice != 0;
    const int channel = voice ? kScriptVoiceChannel + int(st.voice) : int(st.soundId) + 1;
    if (st.stop) {
        sound_->stop(channel);
        return;
    }
    if (st.levelsOnly) {
        sound_->setGain(channel, st.levels.volume);
        return;
    }
    if (st.noMultiple && sound_->isPlaying(channel)) return;
    const EventSound* snd = movie_->sound(st.soundId);
    if (!snd) return;
    const Pcm* decoded = decodedMp3(*snd);
    int loops = 1;
    std::vector<uint8_t> file;
    std::optional<Pcm> own;
    if (voice && !decoded) {
        own = soundSamples(*snd, nullptr);
        decoded = own ? &*own : nullptr;
    }
    if (voice && decoded) {
        // A script's sound: from its offset, its channels mixed as the script says.
        StartedSound shaped = shapeStart(*decoded, st);
        loops = shaped.loops;
        file = wavFile(mixChannels(shaped.pcm, st.levels));
    } else if (voice) {
        return;  // an MP3 no one decodes is not heard
    } else {
        file = decoded ? startedSoundFile(*snd, st, nullptr, &loops, decoded)
                       : startedSoundFile(*snd, st, nullptr, &loops);
    }
    if (file.empty()) return;  // nothing decodes: silent
    sound_->play(channel, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())), 0, loops);
    if (voice && st.levels.volume != 1) sound_->setGain(channel, st.levels.volume);
}

void Player::paint(QImage& target) {
    if (target.isNull()) return;
    if (!timeline_) {
        target.fill(Qt::black);
        return;
    }
    renderer_->render(timeline_->state(), target);
}

QImage Player::picture(QSize size, QImage::Format format) {
    auto [w, h] = boundedFrameSize(uint64_t(std::max(1, size.width())), uint64_t(std::max(1, size.height())), limits_);
    QImage img(int(w), int(h), format);
    paint(img);
    return img;
}

}  // namespace platform::swf::player
