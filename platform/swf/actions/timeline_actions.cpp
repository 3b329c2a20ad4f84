// The codes of action lists and the summary of a movie's scripts; the subset itself runs in the
// interpreter's timeline-only mode (interpreter_timeline.cpp).

#include "platform/swf/actions/timeline_actions.h"

#include "platform/swf/actions/action_record.h"

#include "platform/bytes/little_endian.h"

namespace platform::swf::script {

namespace {

// Reads the record at `pos`; false at the end of the list or when the record is cut off.
bool nextRecord(std::span<const uint8_t> a, size_t& pos, ActionRecord& rec, bool& damaged) {
    RecordRead read = readActionRecord(a, pos, a.size(), rec);
    if (read == RecordRead::Cut) damaged = true;
    return read == RecordRead::Record;
}

}  // namespace

std::vector<uint8_t> actionCodes(std::span<const uint8_t> actions, bool* damaged) {
    std::vector<uint8_t> codes;
    size_t pos = 0;
    ActionRecord rec;
    bool bad = false;
    while (nextRecord(actions, pos, rec, bad)) codes.push_back(rec.code);
    if (damaged) *damaged = bad;
    return codes;
}

}  // namespace platform::swf::script

#include "platform/swf/format/exports.h"
#include "platform/swf/format/tag_reader.h"

#include <algorithm>

namespace platform::swf::script {

bool ScriptSummary::timelineSubsetOnly() const {
    if (initActions || bytecode || damaged) return false;
    return std::all_of(codes.begin(), codes.end(), isSupported);
}

namespace {
void addCodes(std::vector<uint8_t>& into, std::span<const uint8_t> actions, bool& damaged) {
    bool bad = false;
    for (uint8_t c : actionCodes(actions, &bad)) into.push_back(c);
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
    size_t off = platform::bytes::readU16(b.data() + 3);
    if (off == 0) return;
    size_t p = 3 + off;
    while (p + 4 <= b.size()) {
        size_t next = platform::bytes::readU16(b.data() + p);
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
            if (tag.body.size() >= 2) addCodes(s.codes, tag.body.subspan(2), s.damaged);
            break;
        case tag::DoABC:
        case 72: s.bytecode = true; break;
        case tag::DefineButton:
        case tag::DefineButton2: addButtonCodes(s, tag); break;
        case tag::DefineSprite:
            if (nesting < 8 && tag.body.size() >= 4) walk(s, tag.body, 4, nesting + 1);
            break;
        default: break;
        }
    }
    if (r.failed()) s.damaged = true;
}

void sortUnique(std::vector<uint8_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}
}  // namespace

ScriptSummary summarizeScripts(std::span<const uint8_t> image) {
    ScriptSummary s;
    std::string error;
    auto h = readHeader(image, &error);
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
