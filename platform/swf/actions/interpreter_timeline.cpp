// The interpreter's timeline-only mode: the loop of action_loop.h with a host that has no clips,
// no variables and no built-ins, for the movie model's display-list replay. It carries out the
// timeline subset only and steps over every other action by its length, so its stack holds what
// Push left there and nothing the skipped actions would have computed; its caps and conversions
// are its own (a full stack drops values instead of stopping the script).

#include "platform/swf/actions/action_loop.h"
#include "platform/swf/actions/timeline_actions.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace platform::swf::script {

bool isSupported(uint8_t code) {
    switch (Action(code)) {
    case Action::End:
    case Action::NextFrame:
    case Action::PreviousFrame:
    case Action::Play:
    case Action::Stop:
    case Action::Pop:
    case Action::GotoFrame:
    case Action::ConstantPool:
    case Action::GoToLabel:
    case Action::Push:
    case Action::GotoFrame2: return true;
    default: return false;
    }
}

namespace {

struct TimelineMode {
    using Value = std::variant<std::monostate, double, std::string>;  // undefined/null, number, text
    static constexpr size_t kMaxStack = 1024;

    Effects& fx;
    uint32_t& budget;
    std::vector<Value> stack;
    std::vector<std::string> pool;

    // The budget counts records read, so the End action and a record cut off cost nothing.
    void beforeRecord() {}

    void push(Value v) {
        if (stack.size() < kMaxStack) stack.push_back(std::move(v));
    }
    Value pop() {
        if (stack.empty()) return {};
        Value v = std::move(stack.back());
        stack.pop_back();
        return v;
    }

    // Registers are not kept, so a register reads as undefined; a flag is a number here.
    void doPush(std::span<const uint8_t> b) {
        readPushValues(b, [&](PushValue&& v) {
            switch (v.kind) {
            case PushValue::Text: push(std::move(v.text)); break;
            case PushValue::Number: push(v.number); break;
            case PushValue::Bool: push(double(v.flag ? 1 : 0)); break;
            case PushValue::Constant:
                push(v.index < pool.size() ? Value(pool[v.index]) : Value(std::monostate{}));
                break;
            case PushValue::Null:
            case PushValue::Undefined:
            case PushValue::Register: push(std::monostate{}); break;
            }
        });
    }

    // A frame given as a value: numbers count from 1, texts are labels or numbers.
    void gotoValue(const Value& v, uint16_t bias) {
        fx.gotoLabel.reset();
        fx.gotoFrame.reset();
        fx.gotoRelative.reset();
        double n = NAN;
        if (auto* d = std::get_if<double>(&v)) {
            n = *d;
        } else if (auto* s = std::get_if<std::string>(&v)) {
            // "target:frame" names a timeline; only the frame part is used here.
            std::string t = *s;
            if (auto colon = t.rfind(':'); colon != std::string::npos) t = t.substr(colon + 1);
            char* end = nullptr;
            double parsed = std::strtod(t.c_str(), &end);
            if (!t.empty() && end && *end == 0) n = parsed;
            else {
                fx.gotoLabel = t;
                return;
            }
        }
        if (!std::isfinite(n)) return;
        double f = std::floor(n) - 1 + bias;
        if (f < 0) f = 0;
        if (f > 4294967295.0) f = 4294967295.0;
        fx.gotoFrame = uint32_t(f);
    }

    std::optional<LoopStatus> step(const ActionRecord& rec, size_t& pc, size_t, size_t) {
        if (budget == 0) {
            fx.truncated = true;
            return LoopStatus{LoopExit::End, pc};
        }
        --budget;
        auto b = rec.body;
        switch (Action(rec.code)) {
        case Action::Stop: fx.playing = false; break;
        case Action::Play: fx.playing = true; break;
        case Action::NextFrame:
        case Action::PreviousFrame:
            // Recorded as a step from the script's frame, applied after the script ends.
            fx.gotoFrame.reset();
            fx.gotoLabel.reset();
            fx.gotoRelative = Action(rec.code) == Action::NextFrame ? 1 : -1;
            fx.playing = false;  // stepping stops the timeline there
            break;
        case Action::GotoFrame:
            if (b.size() >= 2) {
                fx.gotoLabel.reset();
                fx.gotoRelative.reset();
                fx.gotoFrame = u16(b, 0);
            }
            break;
        case Action::GoToLabel: {
            size_t p = 0;
            fx.gotoFrame.reset();
            fx.gotoRelative.reset();
            fx.gotoLabel = cstr(b, p);
            break;
        }
        case Action::GotoFrame2: {
            if (b.empty()) break;
            uint8_t flags = b[0];
            uint16_t bias = (flags & 2) ? u16(b, 1) : 0;
            gotoValue(pop(), bias);
            fx.playing = (flags & 1) != 0;
            break;
        }
        case Action::Push: doPush(b); break;
        case Action::Pop: pop(); break;
        case Action::ConstantPool: pool = readConstantPool(b); break;
        default: break;  // not carried out: stepped over by its length
        }
        return std::nullopt;
    }
};

}  // namespace

void run(std::span<const uint8_t> actions, Effects& effects, uint32_t& budget) {
    TimelineMode mode{effects, budget, {}, {}};
    runActionLoop(mode, actions, 0, actions.size());
}

}  // namespace platform::swf::script
