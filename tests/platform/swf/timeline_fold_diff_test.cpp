// The timeline subset's run against a copy of its own former loop, on generated action lists:
// the replay must keep exactly what it did (effects and budget) when the loop moves.

#include "platform/swf/script/action_record.h"
#include "platform/swf/script/timeline_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <variant>

using namespace platform::swf::script;

namespace legacy {
namespace {
// Reads one record at pos and reports true only for a whole record; a cut record marks the list
// damaged, and any other result also ends the caller's loop.
bool nextRecord(std::span<const uint8_t> a, size_t& pos, ActionRecord& rec, bool& damaged) {
    RecordRead read = readActionRecord(a, pos, a.size(), rec);
    if (read == RecordRead::Cut) damaged = true;
    return read == RecordRead::Record;
}

using Value = std::variant<std::monostate, double, std::string>;

// Values pushed past this many are dropped, so a list of over 1024 pushes leaves only the first
// 1024 on the stack.
constexpr size_t kMaxStack = 1024;

void push(std::vector<Value>& stack, Value v) {
    if (stack.size() < kMaxStack) stack.push_back(std::move(v));
}

// An empty stack yields an empty value rather than failing, so a GotoFrame2 with nothing pushed
// still runs and reaches gotoValue with a value it sets no goto for.
Value pop(std::vector<Value>& stack) {
    if (stack.empty()) return {};
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
}

// Booleans become the numbers 1 and 0, a constant index past the pool's end becomes an empty
// value, and null, undefined and register values all push an empty value.
void doPush(std::span<const uint8_t> b, std::vector<Value>& stack, const std::vector<std::string>& pool) {
    readPushValues(b, [&](PushValue&& v) {
        switch (v.kind) {
        case PushValue::Text: push(stack, std::move(v.text)); break;
        case PushValue::Number: push(stack, v.number); break;
        case PushValue::Bool: push(stack, double(v.flag ? 1 : 0)); break;
        case PushValue::Constant:
            push(stack, v.index < pool.size() ? Value(pool[v.index]) : Value(std::monostate{}));
            break;
        case PushValue::Null:
        case PushValue::Undefined:
        case PushValue::Register: push(stack, std::monostate{}); break;
        }
    });
}

// Clears all three goto effects first, so even a value that sets nothing cancels an earlier goto
// from the same frame.
void gotoValue(const Value& v, uint16_t bias, Effects& fx) {
    fx.gotoLabel.reset();
    fx.gotoFrame.reset();
    fx.gotoRelative.reset();
    double n = NAN;
    if (auto* d = std::get_if<double>(&v)) {
        n = *d;
    } else if (auto* s = std::get_if<std::string>(&v)) {
        // Only the text after the last colon is read: "/clip:7" becomes "7", a frame, while "5 "
        // fails to parse whole and becomes the label "5 ".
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
    // NaN, infinities and empty values leave every goto cleared.
    if (!std::isfinite(n)) return;
    // The value counts from one and the result from zero, plus the bias: value 5 with bias 2 gives
    // frame 6; 3.99 floors to 3 and gives 2; 0 gives -1, clamped to 0.
    double f = std::floor(n) - 1 + bias;
    if (f < 0) f = 0;
    if (f > 4294967295.0) f = 4294967295.0;
    fx.gotoFrame = uint32_t(f);
}
}  // namespace

// Each whole record costs one unit of budget, taken before it is run; the budget and the effects
// carry over between calls, as for a frame's several lists.
void run(std::span<const uint8_t> actions, Effects& fx, uint32_t& budget) {
    std::vector<Value> stack;
    std::vector<std::string> pool;
    size_t pos = 0;
    ActionRecord rec;
    bool damaged = false;
    while (nextRecord(actions, pos, rec, damaged)) {
        // The check comes only once another record has been read, so a list of exactly the
        // remaining budget ends with budget zero and no truncation.
        if (budget == 0) {
            fx.truncated = true;
            return;
        }
        --budget;
        auto b = rec.body;
        switch (rec.code) {
        case op::Stop: fx.playing = false; break;
        case op::Play: fx.playing = true; break;
        // A relative step replaces any absolute frame or label goto and stops playback.
        case op::NextFrame:
        case op::PreviousFrame:
            fx.gotoFrame.reset();
            fx.gotoLabel.reset();
            fx.gotoRelative = rec.code == op::NextFrame ? 1 : -1;
            fx.playing = false;
            break;
        case op::GotoFrame:
            // A body shorter than two bytes leaves the earlier goto in place.
            if (b.size() >= 2) {
                fx.gotoLabel.reset();
                fx.gotoRelative.reset();
                fx.gotoFrame = u16(b, 0);
            }
            break;
        case op::GoToLabel: {
            size_t p = 0;
            fx.gotoFrame.reset();
            fx.gotoRelative.reset();
            fx.gotoLabel = cstr(b, p);
            break;
        }
        case op::GotoFrame2: {
            // An empty body is skipped entirely: nothing is popped and playing is unchanged.
            if (b.empty()) break;
            uint8_t flags = b[0];
            // Flag bit 2 says a bias follows in bytes 1 and 2; bit 1 decides whether playback
            // continues after the jump.
            uint16_t bias = (flags & 2) ? u16(b, 1) : 0;
            gotoValue(pop(stack), bias, fx);
            fx.playing = (flags & 1) != 0;
            break;
        }
        case op::Push: doPush(b, stack, pool); break;
        case op::Pop: pop(stack); break;
        // A new pool replaces the whole previous pool, so later constant pushes index only into
        // it.
        case op::ConstantPool: pool = readConstantPool(b); break;
        // Every other code still uses up one unit of budget.
        default: break;
        }
    }
}
}  // namespace legacy

namespace {
using Bytes = std::vector<uint8_t>;

// All choices come from one seeded generator, so a failing case number can be reproduced by
// running the same sequence again.
struct Gen {
    std::mt19937 rng;
    // Returns 0 for n = 0 instead of taking a modulo by zero.
    uint32_t below(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }
    bool chance(uint32_t percent) { return below(100) < percent; }

    // A fifth of the time a random byte follows the chosen text, and callers can leave out the
    // terminating zero to make unterminated strings.
    void text(Bytes& b, bool terminated = true) {
        static const char* const kTexts[] = {"",     "7",        "12",   "-3",    "1e3", "0x10", " 5",  "5 ",
                                             "loop", "/clip:7",  "a:b:", "c:",    ":4",  "nan",  "inf", "2.9",
                                             "end",  "_root:go", "1e99", "-1e99", "4e9", "00",   "+2",  "9..1"};
        const char* t = kTexts[below(std::size(kTexts))];
        b.insert(b.end(), t, t + std::strlen(t));
        if (chance(20)) b.push_back(uint8_t(below(256)));
        if (terminated) b.push_back(0);
    }
    void number(Bytes& b, int type) {
        static const double kNums[] = {0,    1,    2,     5,     -1,           -7.5, 0.5,
                                       3.99, 1e10, -1e10, 65536, 4294967296.0, NAN,  INFINITY};
        double d = chance(70) ? kNums[below(std::size(kNums))] : double(int32_t(rng())) / (1 + below(1000));
        // Type 1 is a float in little-endian order; type 6 writes the double's high 32 bits first,
        // then the low, each little-endian; any other type gets a 32-bit integer, mostly between
        // -2 and 9.
        if (type == 1) {
            uint32_t u = std::bit_cast<uint32_t>(float(d));
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
        } else if (type == 6) {
            uint64_t u = std::bit_cast<uint64_t>(d);
            uint32_t hi = uint32_t(u >> 32), lo = uint32_t(u);
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(hi >> (8 * i)));
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(lo >> (8 * i)));
        } else {
            int32_t v = chance(80) ? int32_t(below(12)) - 2 : int32_t(rng());
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        }
    }
    // One to four values, with a 3% chance of a type byte outside 0 to 9, and a 5% chance each
    // value loses its last byte.
    Bytes pushBody() {
        Bytes b;
        uint32_t n = 1 + below(4);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t type = uint8_t(chance(3) ? below(256) : below(10));
            b.push_back(type);
            switch (type) {
            case 0: text(b, !chance(5)); break;
            case 1:
            case 6:
            case 7: number(b, type); break;
            case 4:
            case 5: b.push_back(uint8_t(below(3))); break;
            case 8: b.push_back(uint8_t(below(6))); break;
            case 9:
                b.push_back(uint8_t(below(6)));
                b.push_back(uint8_t(chance(90) ? 0 : below(256)));
                break;
            default: break;
            }
            if (chance(5)) b.pop_back();  // a value cut off
        }
        return b;
    }
    Bytes poolBody() {
        Bytes b;
        uint32_t n = below(6);
        // One time in ten the count claims up to three more strings than follow, and its high byte
        // is always zero.
        b.push_back(uint8_t(chance(10) ? n + below(4) : n));
        b.push_back(0);
        for (uint32_t i = 0; i < n; ++i) text(b);
        return b;
    }
    Bytes randomBody() {
        Bytes b(below(chance(90) ? 8 : 40));
        for (auto& x : b) x = uint8_t(below(256));
        return b;
    }

    // Writes the code, then a 16-bit little-endian length; unless intact, 3% of records claim a
    // random length that need not match the body.
    void record(Bytes& out, uint8_t code, Bytes body, bool intact = false) {
        out.push_back(code);
        size_t len = body.size();
        if (!intact && chance(3)) len = below(0x10000);  // a damaged length
        out.push_back(uint8_t(len));
        out.push_back(uint8_t(len >> 8));
        out.insert(out.end(), body.begin(), body.end());
    }

    Bytes list() {
        static const uint8_t kShort[] = {op::NextFrame, op::PreviousFrame,
                                         op::Play,      op::Stop,
                                         op::Pop,       0x08,
                                         0x09,          0x0A,
                                         0x0B,          0x0E,
                                         0x12,          0x1C,
                                         0x1D,          0x20,
                                         0x26,          0x3D,
                                         0x3E,          0x47,
                                         0x4C,          0x50};
        static const uint8_t kLong[] = {0x83, 0x87, 0x8A, 0x8B, 0x8D, 0x8E, 0x8F, 0x94, 0x99, 0x9A, 0x9B, 0x9D, 0x9E};
        Bytes out;
        // 1000 to 1059 pushes can pass the 1024-value cap, and the zero to three Pops or
        // GotoFrame2 records that follow take values from the top of the capped stack.
        if (chance(3)) {
            // Past the stack cap: more values than it holds, each its own frame number, then a
            // few that take values off.
            uint32_t deep = 1000 + below(60);
            for (uint32_t i = 0; i < deep; ++i) {
                Bytes b{7};
                for (int k = 0; k < 4; ++k) b.push_back(uint8_t(i >> (8 * k)));
                record(out, op::Push, b, true);
            }
            for (uint32_t i = below(4); i > 0; --i) {
                if (chance(30)) out.push_back(op::Pop);
                else record(out, op::GotoFrame2, {uint8_t(below(2))}, true);
            }
            out.push_back(0);
            return out;
        }
        // One list in ten has up to 2000 records, more than the smaller starting budgets allow.
        uint32_t n = below(chance(10) ? 2000 : 40);
        for (uint32_t i = 0; i < n; ++i) {
            switch (below(12)) {
            case 0:
            case 1: out.push_back(kShort[below(std::size(kShort))]); break;
            // A single code byte below 0x80 with no length; a zero is written only 3% of the time.
            case 2: out.push_back(uint8_t(chance(97) ? 1 + below(0x7F) : 0)); break;
            case 3:
            case 4: record(out, op::Push, pushBody()); break;
            case 5: {
                Bytes b{uint8_t(below(4))};
                // Bias bytes are added when flag bit 2 asks for them, and sometimes when it does
                // not; one time in ten only the low byte is written.
                if (b[0] & 2 || chance(20)) {
                    uint16_t bias = uint16_t(chance(70) ? below(20) : below(0x10000));
                    b.push_back(uint8_t(bias));
                    if (!chance(10)) b.push_back(uint8_t(bias >> 8));
                }
                if (chance(5)) b.clear();
                record(out, op::GotoFrame2, b);
                break;
            }
            case 6: {
                Bytes b;
                if (!chance(10)) b = {uint8_t(below(256)), uint8_t(below(4))};
                if (chance(10)) b.push_back(1);
                record(out, op::GotoFrame, b);
                break;
            }
            case 7: {
                Bytes b;
                text(b, !chance(10));
                record(out, op::GoToLabel, b);
                break;
            }
            case 8: record(out, op::ConstantPool, poolBody()); break;
            case 9: {
                // Jumps, with short and long offsets (the subset steps over them).
                int16_t off = int16_t(chance(50) ? int(below(64)) - 32 : int(rng()));
                record(out, uint8_t(chance(50) ? 0x99 : 0x9D), {uint8_t(off), uint8_t(uint16_t(off) >> 8)});
                break;
            }
            case 10: record(out, kLong[below(std::size(kLong))], randomBody()); break;
            default: record(out, uint8_t(0x80 | below(0x80)), randomBody()); break;
            }
        }
        // Most lists end in a zero byte; a tenth are then cut at a random point, possibly
        // mid-record.
        if (chance(80)) out.push_back(0);
        if (chance(10) && !out.empty()) out.resize(below(uint32_t(out.size())));  // cut anywhere
        return out;
    }
};

// Compares every effect field, so a difference in any one of them fails the case.
void expectSame(const Effects& a, const Effects& b, const std::string& what) {
    EXPECT_EQ(a.playing, b.playing) << what;
    EXPECT_EQ(a.gotoFrame, b.gotoFrame) << what;
    EXPECT_EQ(a.gotoLabel, b.gotoLabel) << what;
    EXPECT_EQ(a.gotoRelative, b.gotoRelative) << what;
    EXPECT_EQ(a.truncated, b.truncated) << what;
}
}  // namespace

TEST(TimelineFold, GeneratedListsGiveTheFormerEffectsAndBudget) {
    Gen g{std::mt19937(20261217)};
    size_t truncated = 0, jumps = 0, labels = 0, frames = 0, relative = 0, damagedLists = 0;
    for (int i = 0; i < 20000; ++i) {
        // A frame's several action lists share one Effects and one budget, as in the replay.
        uint32_t lists = 1 + g.below(3);
        // A small starting budget, under 60, makes truncation frequent; 5000 lets most lists run
        // to their end.
        uint32_t start = g.chance(30) ? g.below(60) : 5000;
        Effects was, now;
        uint32_t budgetWas = start, budgetNow = start;
        std::string what = "case " + std::to_string(i);
        for (uint32_t l = 0; l < lists; ++l) {
            Bytes a = g.list();
            bool damaged = false;
            (void)actionCodes(a, &damaged);
            damagedLists += damaged;
            legacy::run(a, was, budgetWas);
            run(a, now, budgetNow);
        }
        expectSame(was, now, what);
        ASSERT_EQ(budgetWas, budgetNow) << what;
        // Stops at the first differing case so its report is not buried under later failures.
        if (::testing::Test::HasFailure()) return;
        truncated += was.truncated;
        jumps += was.gotoFrame || was.gotoLabel || was.gotoRelative;
        labels += bool(was.gotoLabel);
        frames += bool(was.gotoFrame);
        relative += bool(was.gotoRelative);
    }
    // The generator reaches each outcome often.
    EXPECT_GT(truncated, 100u);
    EXPECT_GT(labels, 100u);
    EXPECT_GT(frames, 100u);
    EXPECT_GT(relative, 100u);
    EXPECT_GT(damagedLists, 100u);
    // Prints the counts so a run shows how close each one is to its threshold.
    std::printf("truncated %zu jumps %zu labels %zu frames %zu relative %zu damaged %zu\n", truncated, jumps, labels,
                frames, relative, damagedLists);
}
