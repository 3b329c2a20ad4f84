// Sound objects: a script attaches a sound the movie exports and starts, stops and turns it. The
// engine keeps the voices on the frame clock (so onSoundComplete and `position` come out the same
// on every run) and tells the host what to play; the host does the hearing.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

namespace {

Object* soundOf(const Value& v) { return v.type == Value::Obj && v.o->kind == Object::Sound ? v.o : nullptr; }

// Volumes, pans and shares are whole percents.
double percent(Engine& e, const Value& v, double lo, double hi) {
    return double(toInteger(clampNumber(toNumber(e, v), lo, hi)));
}

// The clip a Sound object speaks for: none (`global`) without a target or for the main timeline.
struct Target {
    bool global = true;
    Clip* clip = nullptr;  // null with !global: the target is gone
};
Target targetOf(Engine& e, Object* o) {
    const Value& t = o->inner;
    if (t.isNullish()) return {};
    Clip* c = e.clipOf(t);
    if (!c && t.type == Value::String) c = e.resolveTarget(e.rootClip(), t.s);
    if (c == e.rootClip()) return {};
    return {false, c};
}

// The levels a Sound object reads and writes; nullopt once its clip is gone.
SoundLevels* levelsOf(Engine& e, Object* o) {
    Target t = targetOf(e, o);
    if (!t.global && !t.clip) return nullptr;
    return &e.soundLevels(t.clip);
}

// A clip is kept by its path and found again by it on each use: renamed away, removed or not yet
// there, the sound has no target; a clip made again under the path is its target again.
Value soundCtor(Engine& e, const Value& s, Args a) {
    if (s.type == Value::Obj) {
        s.o->kind = Object::Sound;
        s.o->className = "Sound";
        Clip* c = e.clipOf(arg(a, 0));
        s.o->inner = c ? Value(e.targetPath(c, false)) : arg(a, 0);
    }
    return {};
}

Value attachSound(Engine& e, const Value& s, Args a) {
    Object* o = soundOf(s);
    if (!o) return {};
    uint16_t id = e.movie().exportedId(toString(e, arg(a, 0)));
    o->soundId = e.movie().sound(id) ? id : 0;
    o->soundPosition = 0;
    return {};
}

Value start(Engine& e, const Value& s, Args a) {
    Object* o = soundOf(s);
    if (!o || !o->soundId) return {};
    Target t = targetOf(e, o);
    if (!t.global && !t.clip) return {};
    double offset = a.empty() ? 0 : clampNumber(toNumber(e, a[0]), 0, 1e7);
    int loops = a.size() < 2 ? 1 : int(toInteger(clampNumber(toNumber(e, a[1]), 1, 65535)));
    e.startVoice(o, t.clip, offset, loops);
    return {};
}

Value stop(Engine& e, const Value& s, Args a) {
    Object* o = soundOf(s);
    if (!o) return {};
    Target t = targetOf(e, o);
    if (!t.global && !t.clip) return {};
    if (a.empty() || a[0].isUndefined()) {
        if (t.global) e.stopAllSounds();
        else e.stopVoices(t.clip, 0);
        return {};
    }
    uint16_t id = e.movie().exportedId(toString(e, a[0]));
    if (!e.movie().sound(id)) return {};
    e.stopVoices(t.clip, id);
    if (t.global) {  // the timelines' starts of it too
        SoundStart st;
        st.soundId = id;
        st.stop = true;
        e.queueSound(st);
    }
    return {};
}

Value setVolume(Engine& e, const Value& s, Args a) {
    Object* o = soundOf(s);
    SoundLevels* l = o ? levelsOf(e, o) : nullptr;
    if (!l) return {};
    l->volume = percent(e, arg(a, 0), 0, 100) / 100;
    e.soundLevelsChanged(targetOf(e, o).clip);
    return {};
}

Value getVolume(Engine& e, const Value& s, Args) {
    Object* o = soundOf(s);
    SoundLevels* l = o ? levelsOf(e, o) : nullptr;
    return l ? Value(std::round(l->volume * 100)) : Value();
}

Value setPan(Engine& e, const Value& s, Args a) {
    Object* o = soundOf(s);
    SoundLevels* l = o ? levelsOf(e, o) : nullptr;
    if (!l) return {};
    double pan = percent(e, arg(a, 0), -100, 100);
    // Towards one side the other side's own channel fades; nothing crosses over.
    l->ll = pan > 0 ? (100 - pan) / 100 : 1;
    l->rr = pan < 0 ? (100 + pan) / 100 : 1;
    l->lr = l->rl = 0;
    e.soundLevelsChanged(targetOf(e, o).clip);
    return {};
}

Value getPan(Engine& e, const Value& s, Args) {
    Object* o = soundOf(s);
    SoundLevels* l = o ? levelsOf(e, o) : nullptr;
    if (!l) return {};
    if (l->ll < 1) return Value(std::round(100 - l->ll * 100));
    if (l->rr < 1) return Value(std::round(l->rr * 100 - 100));
    return Value(0);
}

Value setTransform(Engine& e, const Value& s, Args a) {
    Object* o = soundOf(s);
    SoundLevels* l = o ? levelsOf(e, o) : nullptr;
    Value v = arg(a, 0);
    if (!l || v.type != Value::Obj) return {};
    struct {
        const char* name;
        double* share;
    } parts[] = {{"ll", &l->ll}, {"lr", &l->lr}, {"rr", &l->rr}, {"rl", &l->rl}};
    for (auto& p : parts) {
        if (!e.hasProperty(v.o, p.name)) continue;
        *p.share = percent(e, e.getMember(v.o, p.name, v), 0, 100) / 100;
    }
    e.soundLevelsChanged(targetOf(e, o).clip);
    return {};
}

Value getTransform(Engine& e, const Value& s, Args) {
    Object* o = soundOf(s);
    SoundLevels* l = o ? levelsOf(e, o) : nullptr;
    if (!l) return {};
    Object* t = e.newObject();
    e.set(t, "ll", Value(std::round(l->ll * 100)));
    e.set(t, "lr", Value(std::round(l->lr * 100)));
    e.set(t, "rr", Value(std::round(l->rr * 100)));
    e.set(t, "rl", Value(std::round(l->rl * 100)));
    return Value(t);
}

Value duration(Engine& e, const Value& s, Args) {
    Object* o = soundOf(s);
    const EventSound* snd = o ? e.movie().sound(o->soundId) : nullptr;
    // Without a sound attached there is no length and no position.
    if (!snd) return {};
    if (!snd->rate) return Value(0);
    return Value(std::floor(double(snd->sampleCount) * 1000.0 / snd->rate));
}

Value position(Engine& e, const Value& s, Args) {
    Object* o = soundOf(s);
    if (!o || !e.movie().sound(o->soundId)) return {};
    return Value(std::floor(e.voicePosition(o)));
}

Value nothing(Engine&, const Value&, Args) { return {}; }

}  // namespace

void installSoundBuiltins(Engine& e, Object* where) {
    Object* proto = e.soundProto;
    makeClass(e, where, "Sound", soundCtor, proto);
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"attachSound", attachSound},  {"start", start},   {"stop", stop},     {"setVolume", setVolume},
        {"getVolume", getVolume},      {"setPan", setPan}, {"getPan", getPan}, {"setTransform", setTransform},
        {"getTransform", getTransform}};
    for (auto& m : methods) e.defineMethod(proto, m.name, m.fn);
    // Streamed sounds and the play head came with version 6.
    if (e.version() < 6) return;
    e.defineMethod(proto, "loadSound", nothing);
    struct {
        const char* name;
        NativeFn fn;
    } getters[] = {{"duration", duration}, {"position", position}};
    for (auto& g : getters) proto->props.push_back(Property{g.name, Value(), kDontEnum, e.newFunction(g.fn), nullptr});
}

// -- the engine's side

std::vector<SoundStart> Engine::takeSounds() {
    std::vector<SoundStart> out;
    out.swap(soundEvents_);
    return out;
}

void Engine::queueSound(const SoundStart& s) {
    // Everything before a stop of every sound is moot.
    if (s.stopAll) soundEvents_.clear();
    if (soundEvents_.size() < kMaxSoundEvents) soundEvents_.push_back(s);
}

namespace {
// What a voice is heard at besides the movie's volume: its clip's levels, or the movie's mix.
SoundLevels voiceLevels(const SoundLevels& master, const Clip* target) {
    if (target) return target->soundLevels;
    SoundLevels l = master;
    l.volume = 1;
    return l;
}
}  // namespace

void Engine::startVoice(Object* owner, Clip* target, double offsetSeconds, int loops) {
    const EventSound* snd = owner ? movie_->sound(owner->soundId) : nullptr;
    if (!snd) return;
    if (voices_.size() >= kMaxVoices) {  // the oldest makes way
        SoundStart st;
        st.soundId = voices_.front().soundId;
        st.voice = voices_.front().slot;
        st.stop = true;
        queueSound(st);
        voices_.erase(voices_.begin());
    }
    uint32_t slot = 1;
    while (std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.slot == slot; })) ++slot;
    const double rate = std::max<uint32_t>(snd->rate, 1);
    const double lengthMs = double(snd->sampleCount) * 1000.0 / rate;
    const uint32_t offsetSamples = uint32_t(std::min(offsetSeconds * rate, double(snd->sampleCount)));
    const double offsetMs = double(offsetSamples) * 1000.0 / rate;
    SoundStart st;
    st.soundId = snd->id;
    st.voice = slot;
    st.loops = uint16_t(std::clamp(loops, 1, 65535));
    if (offsetSamples) st.inPoint = offsetSamples;
    st.levels = voiceLevels(masterSound_, target);
    queueSound(st);
    Voice v;
    v.slot = slot;
    v.owner = owner;
    v.soundId = snd->id;
    v.target = target ? target->serial : 0;
    v.startMs = timeMs_;
    v.lengthMs = lengthMs;
    v.offsetMs = offsetMs;
    v.endMs = timeMs_ + (lengthMs - offsetMs) * st.loops;
    v.levels = st.levels;
    voices_.push_back(v);
}

double Engine::voicePosition(Object* owner) const {
    for (auto it = voices_.rbegin(); it != voices_.rend(); ++it) {
        if (it->owner != owner) continue;
        const double run = it->lengthMs - it->offsetMs;
        const double played = std::max(0.0, timeMs_ - it->startMs);
        return it->offsetMs + (run > 0 ? std::fmod(played, run) : 0);
    }
    return owner->soundPosition;
}

void Engine::stopVoices(Clip* target, uint16_t soundId) {
    const uint64_t serial = target ? target->serial : 0;
    for (size_t i = 0; i < voices_.size();) {
        Voice& v = voices_[i];
        if ((target && v.target != serial) || (soundId && v.soundId != soundId)) {
            ++i;
            continue;
        }
        v.owner->soundPosition = voicePosition(v.owner);
        SoundStart st;
        st.soundId = v.soundId;
        st.voice = v.slot;
        st.stop = true;
        queueSound(st);
        voices_.erase(voices_.begin() + long(i));
    }
}

void Engine::stopAllSounds() {
    for (Voice& v : voices_) v.owner->soundPosition = voicePosition(v.owner);
    voices_.clear();
    SoundStart st;
    st.stopAll = true;
    queueSound(st);
}

void Engine::soundLevelsChanged(Clip* target) {
    const uint64_t serial = target ? target->serial : 0;
    for (Voice& v : voices_) {
        SoundLevels now = voiceLevels(masterSound_, target);
        if (v.target != serial || now == v.levels) continue;
        v.levels = now;
        SoundStart st;
        st.soundId = v.soundId;
        st.voice = v.slot;
        st.levelsOnly = true;
        st.levels = now;
        queueSound(st);
    }
}

void Engine::updateVoices() {
    std::vector<Object*> done;
    for (size_t i = 0; i < voices_.size();) {
        if (voices_[i].endMs > timeMs_ + 1e-6) {
            ++i;
            continue;
        }
        voices_[i].owner->soundPosition = voices_[i].lengthMs;
        done.push_back(voices_[i].owner);
        voices_.erase(voices_.begin() + long(i));
    }
    for (Object* o : done) {
        Value fn = getMember(o, "onSoundComplete", Value(o));
        if (fn.type != Value::Obj || fn.o->kind != Object::Function) continue;
        try {
            call(fn, Value(o), {});
        } catch (ScriptThrow& t) {
            uncaught(t.value);
        } catch (ScriptAbort& a) {
            warn(a.why + "; the script was stopped");
        }
    }
}

}  // namespace platform::swf::script
