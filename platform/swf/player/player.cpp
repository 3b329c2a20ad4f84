#include "platform/swf/player/player.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace platform::swf::player {

namespace {
// Movies that claim no rate or an absurd one play at a sane pace.
double playRate(double rate) {
    if (!(rate > 0.5)) return 12;
    return std::min(rate, 120.0);
}
} // namespace

Player::Player(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Player::tick);
}

Player::~Player() = default;

void Player::drop() {
    timer_.stop();
    stopSounds();
    streamFile_.clear();
    renderer_.reset();
    timeline_.reset();
    movie_.reset();
}

bool Player::adopt(QByteArray bytes) {
    std::string why;
    auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    auto movie = swf::Movie::load(span, Limits{}, &why);
    if (!movie) {
        error_ = QString::fromStdString(why);
        return false;
    }
    if (!movie->warnings().empty()) error_ = QString::fromStdString(movie->warnings().front());
    movie_ = std::move(movie);
    timeline_ = std::make_unique<Timeline>(movie_);
    const auto& stream = movie_->streamSound();
    auto streamFile = playableStreamFile(stream);
    streamFile_ = QByteArray(reinterpret_cast<const char*>(streamFile.data()), qsizetype(streamFile.size()));
    renderer_ = std::make_unique<render::Renderer>(movie_);
    return true;
}

void Player::setMovie(const QString& pathOrStop) {
    movieText_ = pathOrStop;
    error_.clear();
    drop();
    if (pathOrStop != QLatin1String("STOP") && !pathOrStop.isEmpty()) {
        QFile file(pathOrStop);
        if (!file.open(QIODevice::ReadOnly)) {
            error_ = file.errorString();
        } else if (uint64_t(file.size()) > Limits{}.maxMovieBytes) {
            error_ = QStringLiteral("movie file too large");
        } else {
            QByteArray bytes = file.readAll();
            file.close();  // the file is free from here on
            if (adopt(std::move(bytes))) Play();
        }
    }
    emit movieChanged();
    emit frameChanged(CurrentFrame());
}

bool Player::loadMovieData(QByteArray data, const QString& name) {
    movieText_ = name;
    error_.clear();
    drop();
    bool ok = adopt(std::move(data));
    if (ok) Play();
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
    timeline_->seek(target);  // even to the frame shown: after a script's jump it is made exact
    // Playing goes on from the new frame whatever the scripts before it said.
    if (Playing()) timeline_->play();
    if (target == before) return;
    if (Playing()) startStream();
    emit frameChanged(CurrentFrame());
}

int32_t Player::CurrentFrame() const { return timeline_ ? int32_t(timeline_->current()) : 0; }

int32_t Player::TotalFrames() const { return movie_ ? int32_t(movie_->frameCount()) : 0; }

QSize Player::stageSize() const {
    if (!movie_) return {0, 0};
    const Rect& r = movie_->stage();
    return QSize(int(std::lround((double(r.xMax) - r.xMin) / 20.0)), int(std::lround((double(r.yMax) - r.yMin) / 20.0)));
}

QColor Player::backgroundColor() const {
    if (!timeline_) return Qt::black;
    return render::toQColor(timeline_->state().background);
}

void Player::step() {
    if (!timeline_) return;
    uint32_t before = timeline_->current();
    timeline_->advance();
    soundAfterMove(before);
    if (!timeline_->playing() && timer_.isActive()) Stop();  // a script stopped the movie
    if (timeline_->current() != before) emit frameChanged(CurrentFrame());
}

void Player::tick() {
    if (!timeline_) { timer_.stop(); return; }
    // The timer runs at twice the frame rate; frames follow the clock, so a slow paint delays a
    // frame but never slows the movie down for good.
    qint64 now = clock_.elapsed();
    framesDue_ += double(now - lastTickMs_) * playRate(movie_->frameRate()) / 1000.0;
    lastTickMs_ = now;
    int n = 0;
    while (framesDue_ >= 1 && n < 4 && timeline_->playing()) {
        framesDue_ -= 1;
        ++n;
        uint32_t before = timeline_->current();
        timeline_->advance();
        soundAfterMove(before);
    }
    if (framesDue_ > 1) framesDue_ = 1;
    if (!timeline_->playing()) Stop();  // a script stopped the movie
    if (n > 0) emit frameChanged(CurrentFrame());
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
}

qint64 Player::soundTimeMs(int32_t frame) const {
    if (!movie_) return 0;
    return qint64(std::llround(double(std::max(frame, 0)) * 1000.0 / playRate(movie_->frameRate())));
}

void Player::startStream() {
    if (!soundEnabled_ || !timeline_ || streamFile_.isEmpty()) return;
    if (!sound_) sound_ = std::make_unique<MediaSoundOutput>();
    sound_->play(0, streamFile_, soundTimeMs(CurrentFrame()), 1);
}

void Player::stopSounds() {
    if (sound_) sound_->stopAll();
}

void Player::soundAfterMove(uint32_t before) {
    if (!soundEnabled_ || !Playing() || !timeline_) return;
    uint32_t now = timeline_->current();
    if (now == before) return;
    if (now != before + 1) startStream();  // looped or jumped: the stream follows
    if (!sound_) sound_ = std::make_unique<MediaSoundOutput>();
    for (const SoundStart& st : timeline_->startedSounds()) {
        int channel = int(st.soundId) + 1;
        if (st.stop) { sound_->stop(channel); continue; }
        if (st.noMultiple && sound_->isPlaying(channel)) continue;
        const EventSound* snd = movie_->sound(st.soundId);
        if (!snd) continue;
        auto file = playableSoundFile(*snd, st);
        sound_->play(channel, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())), 0, st.loops);
    }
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
    QImage img(size, format);
    paint(img);
    return img;
}

} // namespace platform::swf::player
