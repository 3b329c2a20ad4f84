/*
 * Plays sounds through Qt Multimedia with one QMediaPlayer per channel, each reading a WAV file
 * that pcmWave rebuilds in memory. play stops the channel, rebuilds the file, then creates a
 * buffer, an audio output and a player owned by this object and kept in channels_. stop, stopAll
 * and the destructor tear these down through release. A channel's volume is its own gain times
 * master_, set again whenever either one changes.
 */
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

namespace {
uint32_t le32(const QByteArray& b, qsizetype at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const QByteArray& b, qsizetype at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
void put32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char(uint8_t(v >> (8 * i))));
}
void put16(QByteArray& b, uint16_t v) {
    b.append(char(uint8_t(v)));
    b.append(char(uint8_t(v >> 8)));
}
}  // namespace

QByteArray MediaSoundOutput::pcmWave(const QByteArray& file) {
    // A RIFF file opens with "RIFF", a 32-bit size and "WAVE"; the chunks start at byte 12.
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") return {};
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= file.size()) {
        const QByteArray id = file.mid(pos, 4);
        // Held in 64 bits so that adding the pad byte and comparing against the remaining length
        // cannot wrap.
        const uint64_t size = le32(file, pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt ") {
            // The fields read below reach 16 bytes into the body: tag at 0, channels at 2, rate at
            // 4, block align at 12 and bits at 14.
            if (size < 16 || uint64_t(file.size() - body) < size) return {};
            const uint16_t tag = le16(file, body);
            channels = le16(file, body + 2);
            rate = le32(file, body + 4);
            const uint16_t align = le16(file, body + 12);
            bits = le16(file, body + 14);
            // Only PCM (tag 1) is accepted, mono or stereo, 8 or 16 bits, 1000 to 192000 Hz, and
            // the block align must match; for 16-bit stereo it must be 4.
            if (tag != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate < 1000 || rate > 192000 ||
                align != channels * bits / 8)
                return {};
            haveFormat = true;
        } else if (id == "data") {
            // A data chunk that comes before any fmt chunk is refused.
            if (!haveFormat) return {};
            const uint32_t align = uint32_t(channels) * bits / 8;
            // Cut to the bytes present, then to whole frames: a size of 1003 with align 4 keeps
            // 1000.
            uint64_t length = std::min<uint64_t>(size, uint64_t(file.size() - body));
            length -= length % align;
            QByteArray out;
            out.reserve(qsizetype(44 + length));
            out.append("RIFF");
            // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the
            // samples.
            put32(out, uint32_t(36 + length));
            out.append("WAVEfmt ");
            put32(out, 16);
            put16(out, 1);
            put16(out, channels);
            put32(out, rate);
            // Byte rate is rate times frame size, for example 44100 × 4 = 176400.
            put32(out, rate * align);
            put16(out, uint16_t(align));
            put16(out, bits);
            out.append("data");
            put32(out, uint32_t(length));
            out.append(file.constData() + body, qsizetype(length));
            return out;
        }
        if (uint64_t(file.size() - body) < size) return {};
        // Chunks are padded to even length, so a 7-byte chunk advances 8 bytes past its header.
        pos = body + qsizetype(size + (size & 1));
    }
    return {};
}

void MediaSoundOutput::release(Channel& c) {
    if (c.player) {
        c.player->stop();
        c.player->deleteLater();
    }
    if (c.audio) c.audio->deleteLater();
    if (c.buffer) c.buffer->deleteLater();
    // Resetting the entry also sets gain back to 1 and empties bytes.
    c = {};
}

void MediaSoundOutput::play(int channel, const QByteArray& file, qint64 fromMs, int loops) {
    stop(channel);
    QByteArray wave = pcmWave(file);
    if (wave.isEmpty() || !available()) return;
    // stop erased any old entry, so this is a fresh Channel with gain 1, and its volume is master_
    // alone.
    Channel& c = channels_[channel];
    c.bytes = std::move(wave);
    c.startMs = fromMs;
    // The buffer reads c.bytes in place inside the map node. std::map nodes do not move, so the
    // pointer stays valid while the entry exists.
    c.buffer = new QBuffer(&c.bytes, this);
    c.buffer->open(QIODevice::ReadOnly);
    c.audio = new QAudioOutput(this);
    c.audio->setVolume(float(master_));
    c.player = new QMediaPlayer(this);
    c.player->setAudioOutput(c.audio);
    // A loops value of zero or less plays the sound once.
    c.player->setLoops(loops > 0 ? loops : 1);
    // The position can be set only once the media is read.
    QMediaPlayer* mp = c.player;
    // The player is the context object, so this connection ends when the player is deleted.
    connect(mp, &QMediaPlayer::mediaStatusChanged, mp, [mp, fromMs](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::LoadedMedia && fromMs > 0) mp->setPosition(fromMs);
    });
    c.player->setSourceDevice(c.buffer, QUrl(QStringLiteral("sound.wav")));
    if (fromMs > 0) c.player->setPosition(fromMs);
    c.player->play();
}

void MediaSoundOutput::setGain(int channel, double gain) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    // Clamped to 0..1; a gain of 0.5 under a master of 0.8 gives a volume of 0.4.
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
    // Cleared after the loop, since erasing entries during the range-for would invalidate it.
    channels_.clear();
}

bool MediaSoundOutput::isPlaying(int channel) const {
    auto it = channels_.find(channel);
    return it != channels_.end() && it->second.player &&
           it->second.player->playbackState() == QMediaPlayer::PlayingState;
}

std::optional<qint64> MediaSoundOutput::positionMs(int channel) const {
    if (!isPlaying(channel)) return std::nullopt;
    // isPlaying has already found the entry, so at does not throw.
    const Channel& c = channels_.at(channel);
    // Until the media is read the position is not yet the one asked for.
    if (c.player->mediaStatus() != QMediaPlayer::BufferedMedia &&
        c.player->mediaStatus() != QMediaPlayer::BufferingMedia)
        return std::nullopt;
    return c.player->position();
}

}  // namespace platform::swf::player
