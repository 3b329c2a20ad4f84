/*
 * Runs the timeline-control subset of action bytecode and summarises which action codes a movie
 * file contains. run reads records in order under a shared action budget, keeps a small stack of
 * undefined, number and text values plus a constant pool, and records the requested playing flag
 * and goto target in Effects; a later goto replaces an earlier one, and records outside the subset
 * are stepped over. summarizeScripts reads the header, walks the tags and the tags of sprites
 * nested inside them, and collects frame and button action codes, noting init actions, bytecode
 * and damage. timelineSubsetOnly then tells whether run alone can carry out the movie's frame
 * scripts.
 */
#include "platform/swf/script/timeline_actions.h"

#include "platform/swf/script/action_record.h"

#include "platform/bytes/little_endian.h"

#include <cmath>
#include <cstdlib>
#include <variant>

namespace platform::swf::script {

// The codes the subset covers; timelineSubsetOnly checks each collected code against this list.
bool isSupported(uint8_t code) {
    switch (code) {
    case op::End:
    case op::NextFrame:
    case op::PreviousFrame:
    case op::Play:
    case op::Stop:
    case op::Pop:
    case op::GotoFrame:
    case op::ConstantPool:
    case op::GoToLabel:
    case op::Push:
    case op::GotoFrame2: return true;
    default: return false;
    }
}

namespace {

// Reads the record at `pos`; false at the end of the list or when the record is cut off.
bool nextRecord(std::span<const uint8_t> a, size_t& pos, ActionRecord& rec, bool& damaged) {
    RecordRead read = readActionRecord(a, pos, a.size(), rec);
    // A cut record marks the list damaged; anything other than a whole record ends the walk.
    if (read == RecordRead::Cut) damaged = true;
    return read == RecordRead::Record;
}

using Value = std::variant<std::monostate, double, std::string>;  // undefined/null, number, text

// Pushes beyond 1024 values are dropped without notice.
constexpr size_t kMaxStack = 1024;

void push(std::vector<Value>& stack, Value v) {
    if (stack.size() < kMaxStack) stack.push_back(std::move(v));
}

Value pop(std::vector<Value>& stack) {
    // Popping an empty stack gives undefined.
    if (stack.empty()) return {};
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
}

// Push: registers are not kept, so a register reads as undefined; a flag is a number here.
void doPush(std::span<const uint8_t> b, std::vector<Value>& stack, const std::vector<std::string>& pool) {
    readPushValues(b, [&](PushValue&& v) {
        switch (v.kind) {
        case PushValue::Text: push(stack, std::move(v.text)); break;
        case PushValue::Number: push(stack, v.number); break;
        case PushValue::Bool: push(stack, double(v.flag ? 1 : 0)); break;
        case PushValue::Constant:
            // A constant index outside the current pool pushes undefined.
            push(stack, v.index < pool.size() ? Value(pool[v.index]) : Value(std::monostate{}));
            break;
        case PushValue::Null:
        case PushValue::Undefined:
        case PushValue::Register: push(stack, std::monostate{}); break;
        }
    });
}

// A frame given as a value: numbers count from 1, texts are labels or numbers.
void gotoValue(const Value& v, uint16_t bias, Effects& fx) {
    // All three goto kinds are cleared first, so a value that gives no frame still cancels an
    // earlier goto.
    fx.gotoLabel.reset();
    fx.gotoFrame.reset();
    fx.gotoRelative.reset();
    double n = NAN;
    if (auto* d = std::get_if<double>(&v)) {
        n = *d;
    } else if (auto* s = std::get_if<std::string>(&v)) {
        // "target:frame" names a timeline; only the frame part is used here.
        std::string t = *s;
        // Only the part after the last colon counts: "/a/b:5" is frame 5.
        if (auto colon = t.rfind(':'); colon != std::string::npos) t = t.substr(colon + 1);
        char* end = nullptr;
        double parsed = std::strtod(t.c_str(), &end);
        // The whole remainder must parse as a number: "5" is frame 5, while "5x" or "intro"
        // becomes a label.
        if (!t.empty() && end && *end == 0) n = parsed;
        else {
            fx.gotoLabel = t;
            return;
        }
    }
    // Undefined, NaN and infinities give no target.
    if (!std::isfinite(n)) return;
    // Numbers count from 1 and the bias is added: value 3.7 with bias 2 gives floor(3.7) - 1 + 2 =
    // 4. The result is kept between 0 and the largest 32-bit value.
    double f = std::floor(n) - 1 + bias;
    if (f < 0) f = 0;
    if (f > 4294967295.0) f = 4294967295.0;
    fx.gotoFrame = uint32_t(f);
}

}  // namespace

// Every record's code in order, duplicates included; damaged reports a cut record.
std::vector<uint8_t> actionCodes(std::span<const uint8_t> actions, bool* damaged) {
    std::vector<uint8_t> codes;
    size_t pos = 0;
    ActionRecord rec;
    bool bad = false;
    while (nextRecord(actions, pos, rec, bad)) codes.push_back(rec.code);
    if (damaged) *damaged = bad;
    return codes;
}

void run(std::span<const uint8_t> actions, Effects& fx, uint32_t& budget) {
    std::vector<Value> stack;
    std::vector<std::string> pool;
    size_t pos = 0;
    ActionRecord rec;
    bool damaged = false;
    while (nextRecord(actions, pos, rec, damaged)) {
        // The budget is checked before each record and shared across calls; once it runs out,
        // truncated is set and the remaining records are not read.
        if (budget == 0) {
            fx.truncated = true;
            return;
        }
        --budget;
        auto b = rec.body;
        switch (rec.code) {
        case op::Stop: fx.playing = false; break;
        case op::Play: fx.playing = true; break;
        case op::NextFrame:
        case op::PreviousFrame:
            fx.gotoFrame.reset();
            fx.gotoLabel.reset();
            // A relative step replaces any absolute or label target.
            fx.gotoRelative = rec.code == op::NextFrame ? 1 : -1;
            fx.playing = false;  // stepping stops the timeline there
            break;
        case op::GotoFrame:
            if (b.size() >= 2) {
                fx.gotoLabel.reset();
                fx.gotoRelative.reset();
                // The frame number is taken from the body unchanged, while a frame from GotoFrame2
                // is reduced by 1.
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
            if (b.empty()) break;
            uint8_t flags = b[0];
            // Flag bit 1 (value 2) means a 16-bit bias follows the flags; bit 0 decides playing.
            // With flags 3 and bias 10, popping 1 goes to frame 10 and plays.
            uint16_t bias = (flags & 2) ? u16(b, 1) : 0;
            gotoValue(pop(stack), bias, fx);
            // The playing flag is set even when the popped value gave no target.
            fx.playing = (flags & 1) != 0;
            break;
        }
        case op::Push: doPush(b, stack, pool); break;
        case op::Pop: pop(stack); break;
        // A new pool replaces the old one for the pushes that follow.
        case op::ConstantPool: pool = readConstantPool(b); break;
        default: break;  // not carried out: stepped over by its length
        }
    }
}

}  // namespace platform::swf::script

#include "platform/swf/format/exports.h"
#include "platform/swf/format/tag_reader.h"

#include <algorithm>

namespace platform::swf::script {

bool ScriptSummary::timelineSubsetOnly() const {
    // Init actions, bytecode or damage rule the subset out. Button action codes are not checked
    // here.
    if (initActions || bytecode || damaged) return false;
    return std::all_of(codes.begin(), codes.end(), isSupported);
}

namespace {
void addCodes(std::vector<uint8_t>& into, std::span<const uint8_t> actions, bool& damaged) {
    bool bad = false;
    for (uint8_t c : actionCodes(actions, &bad)) into.push_back(c);
    // Damage accumulates across calls and is never cleared.
    damaged = damaged || bad;
}

void addButtonCodes(ScriptSummary& s, const Tag& tag) {
    auto b = tag.body;
    if (tag.code != tag::DefineButton2) {
        // The action list follows records whose matrices have no byte length: counted as button
        // actions of unknown kind (0xFF) rather than measured.
        s.buttonCodes.push_back(0xFF);
        return;
    }
    if (b.size() < 5) {
        s.damaged = true;
        return;
    }
    // The 16-bit value at offset 3 gives the distance from offset 3 to the first action record; 0
    // means the button has none. Each record holds a 2-byte size to the next record, with 0 for
    // the last, then 2 more bytes, then its actions. An offset of 20 puts the first record at 23;
    // with a size of 30 its actions run from 27 to 53 and the next record starts at 53.
    size_t off = platform::bytes::readU16(b.data() + 3);
    if (off == 0) return;
    size_t p = 3 + off;
    while (p + 4 <= b.size()) {
        size_t next = platform::bytes::readU16(b.data() + p);
        // A size running past the body is cut at its end.
        size_t end = next ? std::min(b.size(), p + next) : b.size();
        addCodes(s.buttonCodes, b.subspan(p + 4, end - (p + 4)), s.damaged);
        if (!next) break;
        p += next;
    }
}

void walk(ScriptSummary& s, std::span<const uint8_t> data, size_t start, int nesting) {
    TagReader r(data, start);
    Tag tag;
    while (r.next(tag)) {
        switch (tag.code) {
        case tag::DoAction: addCodes(s.codes, tag.body, s.damaged); break;
        case tag::DoInitAction:
            s.initActions = true;
            // The first two bytes precede the actions and are skipped.
            if (tag.body.size() >= 2) addCodes(s.codes, tag.body.subspan(2), s.damaged);
            break;
        case tag::DoABC:
        // DoABC and tag code 72 both mark the movie as carrying bytecode.
        case 72: s.bytecode = true; break;
        case tag::DefineButton:
        case tag::DefineButton2: addButtonCodes(s, tag); break;
        case tag::DefineSprite:
            // A sprite's own tags start 4 bytes into its body; sprites nested deeper than 8 levels
            // are not scanned.
            if (nesting < 8 && tag.body.size() >= 4) walk(s, tag.body, 4, nesting + 1);
            break;
        default: break;
        }
    }
    // A tag stream the reader could not finish marks the summary damaged.
    if (r.failed()) s.damaged = true;
}

void sortUnique(std::vector<uint8_t>& v) {
    std::sort(v.begin(), v.end());
    // After sorting, unique leaves each code once, in ascending order.
    v.erase(std::unique(v.begin(), v.end()), v.end());
}
}  // namespace

ScriptSummary summarizeScripts(std::span<const uint8_t> image) {
    ScriptSummary s;
    std::string error;
    auto h = readHeader(image, &error);
    // A header that cannot be read gives an empty, damaged summary.
    if (!h) {
        s.damaged = true;
        return s;
    }
    walk(s, image, h->firstTagOffset, 0);
    sortUnique(s.codes);
    sortUnique(s.buttonCodes);
    return s;
}

}  // namespace platform::swf::script
