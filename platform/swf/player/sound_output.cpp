#include "platform/swf/player/sound_output.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>

namespace platform::swf::player {

MediaSoundOutput::MediaSoundOutput(QObject* parent) : QObject(parent) {}

MediaSoundOutput::~MediaSoundOutput() { stopAll(); }

bool MediaSoundOutput::available() { return !QMediaDevices::audioOutputs().isEmpty(); }

void MediaSoundOutput::release(Channel& c) {
    if (c.player) {
        c.player->stop();
        c.player->deleteLater();
    }
    if (c.audio) c.audio->deleteLater();
    if (c.buffer) c.buffer->deleteLater();
    c = {};
}

void MediaSoundOutput::play(int channel, const QByteArray& file, qint64 fromMs, int loops) {
    stop(channel);
    if (file.isEmpty() || !available()) return;
    Channel& c = channels_[channel];
    c.bytes = file;
    c.startMs = fromMs;
    c.buffer = new QBuffer(&c.bytes, this);
    c.buffer->open(QIODevice::ReadOnly);
    c.audio = new QAudioOutput(this);
    c.audio->setVolume(float(master_));
    c.player = new QMediaPlayer(this);
    c.player->setAudioOutput(c.audio);
    c.player->setLoops(loops > 0 ? loops : 1);
    // The position can be set only once the media is read.
    QMediaPlayer* mp = c.player;
    connect(mp, &QMediaPlayer::mediaStatusChanged, mp, [mp, fromMs](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::LoadedMedia && fromMs > 0) mp->setPosition(fromMs);
    });
    bool mp3 = file.startsWith("ID3") || (uint8_t(file[0]) == 0xFF);
    c.player->setSourceDevice(c.buffer, QUrl(mp3 ? QStringLiteral("sound.mp3") : QStringLiteral("sound.wav")));
    if (fromMs > 0) c.player->setPosition(fromMs);
    c.player->play();
}

void MediaSoundOutput::setGain(int channel, double gain) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    it->second.gain = std::clamp(gain, 0.0, 1.0);
    if (it->second.audio) it->second.audio->setVolume(float(it->second.gain * master_));
}

void MediaSoundOutput::setMasterGain(double gain) {
    master_ = std::clamp(gain, 0.0, 1.0);
    for (auto& [channel, c] : channels_) {
        (void)channel;
        if (c.audio) c.audio->setVolume(float(c.gain * master_));
    }
}

void MediaSoundOutput::stop(int channel) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    release(it->second);
    channels_.erase(it);
}

void MediaSoundOutput::stopAll() {
    for (auto& [channel, c] : channels_) {
        (void)channel;
        release(c);
    }
    channels_.clear();
}

bool MediaSoundOutput::isPlaying(int channel) const {
    auto it = channels_.find(channel);
    return it != channels_.end() && it->second.player &&
           it->second.player->playbackState() == QMediaPlayer::PlayingState;
}

std::optional<qint64> MediaSoundOutput::positionMs(int channel) const {
    if (!isPlaying(channel)) return std::nullopt;
    const Channel& c = channels_.at(channel);
    // Until the media is read the position is not yet the one asked for.
    if (c.player->mediaStatus() != QMediaPlayer::BufferedMedia &&
        c.player->mediaStatus() != QMediaPlayer::BufferingMedia)
        return std::nullopt;
    return c.player->position();
}

}  // namespace platform::swf::player
