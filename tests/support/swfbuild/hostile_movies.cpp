/*
 * Builds movies whose playback costs far more than their size as byte vectors. Each function fills
 * a MovieBuilder with shapes, sprites, placements or a hand-assembled action stream, shows its
 * frames and returns the finished file. The Actions helper appends action records to one byte
 * buffer through chained calls, so a script is written in stack order: operands first, then the
 * operation. Loops are made by measuring pieces already built and jumping over them or back by
 * their byte sizes.
 */
#include "tests/support/swfbuild/hostile_movies.h"

#include "tests/support/swfbuild/swfbuild.h"

#include "platform/swf/actions/action_code.h"

#include <cstring>
#include <string>

namespace swfbuild {

namespace {
using platform::swf::script::Action;

// Just the actions these movies need.
struct Actions {
    std::vector<uint8_t> b;
    Actions& op(Action a) {
        b.push_back(uint8_t(a));
        return *this;
    }
    // A record with a body: the action byte, the body length as 16 bits with the low byte first,
    // then the body. A record therefore takes 3 bytes plus its body.
    Actions& rec(Action a, const std::vector<uint8_t>& body) {
        b.push_back(uint8_t(a));
        b.push_back(uint8_t(body.size()));
        b.push_back(uint8_t(body.size() >> 8));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    // Push of one string: a type byte, the characters and a closing zero. "n" gives a 3-byte body
    // and a 6-byte record.
    Actions& s(const std::string& v) {
        std::vector<uint8_t> p{0};
        p.insert(p.end(), v.begin(), v.end());
        p.push_back(0);
        return rec(Action::Push, p);
    }
    // Push of one 32-bit integer: a type byte and the value's four bytes, low byte first, so every
    // i() record is 8 bytes.
    Actions& i(int32_t v) {
        return rec(Action::Push, {7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    Actions& get(const std::string& name) { return s(name).op(Action::GetVariable); }
    // Every jump record is 5 bytes: the code, the length and two offset bytes. The offset counts
    // from the end of the record, which is why callers add 5 when they jump back over it.
    Actions& jump(Action a, int16_t offset) { return rec(a, {uint8_t(offset), uint8_t(uint16_t(offset) >> 8)}); }
    Actions& append(const Actions& more) {
        b.insert(b.end(), more.b.begin(), more.b.end());
        return *this;
    }
    int16_t size() const { return int16_t(b.size()); }
};
}  // namespace

std::vector<uint8_t> costlyScriptMovie(int clips, uint32_t textBytes, int frames, uint16_t timeoutSeconds) {
    MovieBuilder mb(200, 150, 12, 8);
    // The tag is written only when a timeout is given; the seconds follow the two leading bytes,
    // low byte first.
    if (timeoutSeconds) mb.tag(65, {0, 1, uint8_t(timeoutSeconds), uint8_t(timeoutSeconds >> 8)});
    mb.background({40, 90, 160, 255});
    FillStyle yellow;
    yellow.color = {250, 200, 30, 255};
    mb.rectangle(1, 400, 400, 2000, 1400, yellow);
    mb.place(1, 1);

    Actions a;
    // for (n = 0; n < clips; ++n) _root.createEmptyMovieClip("c" + n, n);
    a.s("n").i(0).op(Action::SetVariable);
    Actions body;
    body.get("n")
        .s("c")
        .get("n")
        .op(Action::Add2)
        .i(2)
        .get("_root")
        .s("createEmptyMovieClip")
        .op(Action::CallMethod)
        .op(Action::Pop);
    body.s("n").get("n").op(Action::Increment).op(Action::SetVariable);
    Actions test;
    test.get("n").i(clips).op(Action::Less2).op(Action::Not);
    // If jumps when the negated test is true, that is once n is no longer below clips. It skips
    // the body and the 5-byte back Jump and lands on the setup of k.
    a.append(test).jump(Action::If, int16_t(body.size() + 5)).append(body);
    // The Jump goes back from its own end over itself (5), the body, the If record (5) and the
    // test. With a 60-byte body and a 20-byte test the offset is -90, which lands on the first
    // byte of the test.
    a.jump(Action::Jump, int16_t(-(body.size() + 5 + test.size() + 5)));
    a.s("k").i(0).op(Action::SetVariable);
    // t = "x", doubled until it is long enough.
    a.s("t").s("x").op(Action::SetVariable);
    // Each pass doubles t, so t ends at the smallest power of two not below textBytes. A textBytes
    // of 5 gives lengths 2, 4 and 8 over three passes; 0 or 1 leaves "x".
    for (uint32_t len = 1; len < textBytes; len *= 2)
        a.s("t").get("t").get("t").op(Action::Add2).op(Action::SetVariable);
    // onEnterFrame = function () { for (;;) { ++k; _root["c" + (clips - 1)]; t.indexOf("y"); } }
    Actions loop;
    loop.s("k").get("k").op(Action::Increment).op(Action::SetVariable);
    loop.get("_root").s("c" + std::to_string(clips - 1)).op(Action::GetMember).op(Action::Pop);
    // t holds only 'x', so indexOf("y") never matches and scans the whole text on each round. The
    // 1 is the argument count.
    loop.s("y").i(1).get("t").s("indexOf").op(Action::CallMethod).op(Action::Pop);
    // loop.size() is read before this Jump is appended, so -(size + 5) lands on the loop's first
    // byte.
    loop.jump(Action::Jump, int16_t(-(loop.size() + 5)));
    a.s("onEnterFrame");
    std::vector<uint8_t> fn{0, 0, 0};  // no name, no parameters
    // The function's code size, low byte first, covers the whole loop including its back jump. The
    // loop's bytes follow the record directly.
    fn.push_back(uint8_t(loop.b.size()));
    fn.push_back(uint8_t(loop.b.size() >> 8));
    a.rec(Action::DefineFunction, fn).append(loop).op(Action::SetVariable);
    a.op(Action::End);
    mb.tag(12, a.b);
    for (int f = 0; f < frames; ++f) mb.showFrame();
    return mb.finish();
}

std::vector<uint8_t> memoryHungryScriptMovie(int32_t elements, int frames) {
    MovieBuilder mb(200, 150, 12, 8);
    mb.background({40, 90, 160, 255});
    Actions a;
    // a = new Array(); k = 0;
    a.s("a").i(0).s("Array").op(Action::NewObject).op(Action::SetVariable);
    a.s("k").i(0).op(Action::SetVariable);
    // for (;;) { a.push(new Array(elements)); ++k; }
    Actions loop;
    loop.i(elements).i(1).s("Array").op(Action::NewObject);
    // Calls a.push with the new array, already on the stack, as its one argument, then drops the
    // result.
    loop.i(1).get("a").s("push").op(Action::CallMethod).op(Action::Pop);
    loop.s("k").get("k").op(Action::Increment).op(Action::SetVariable);
    // The loop has no exit, so the End after it is never reached.
    loop.jump(Action::Jump, int16_t(-(loop.size() + 5)));
    a.append(loop).op(Action::End);
    mb.tag(12, a.b);
    for (int f = 0; f < frames; ++f) mb.showFrame();
    return mb.finish();
}

std::vector<uint8_t> manyEdgesMovie(int shapes, uint32_t edges) {
    MovieBuilder mb(200, 150, 12, 8);
    for (int id = 1; id <= shapes; ++id) {
        BitWriter w;
        w.u16(uint16_t(id));
        writeRect(w, 0, 800, 0, 800);
        w.u8(1);  // one fill: solid
        w.u8(0x00);
        // The red channel wraps in eight bits: id 7 gives 280, which is stored as 24.
        w.u8(uint8_t(40 * id));
        w.u8(120);
        w.u8(200);
        w.u8(0);  // no lines
        w.ub(4, 1);
        w.ub(4, 0);
        w.ub(1, 0);  // style change: fill 0, move to (400, 400)
        w.ub(5, 0b00011);
        w.ub(5, 11);
        w.sb(11, 400);
        w.sb(11, 400);
        w.ub(1, 1);
        // A staircase of one-twip steps: few edges meet any row of pixels.
        for (uint32_t e = 0; e < edges; ++e) {
            w.ub(2, 0b11);  // straight edge
            w.ub(4, 0);     // two-bit deltas
            w.ub(1, 0);     // horizontal or vertical
            // Even edges run horizontally and odd ones vertically, one twip each, so after 2N
            // edges the pen is at (400 + N, 400 + N).
            w.ub(1, e % 2);
            w.sb(2, 1);
        }
        w.ub(6, 0);
        mb.tag(2, w.take());
        Matrix at;
        at.tx = 100 * id;
        mb.place(uint16_t(id), uint16_t(id), at);
    }
    mb.showFrame();
    return mb.finish(true);
}

std::vector<uint8_t> manyObjectsMovie(int outer, int inner) {
    MovieBuilder mb(200, 150, 12, 8);
    FillStyle green;
    green.color = {30, 160, 60, 255};
    mb.rectangle(1, 0, 0, 100, 100, green);
    MovieBuilder squares(200, 150, 12, 8);
    // Depths run 1..inner, 100 to a row on a 20-twip grid, so i = 250 sits at (1000, 40).
    for (int i = 0; i < inner; ++i) {
        Matrix at;
        at.tx = 20 * (i % 100);
        at.ty = 20 * (i / 100);
        squares.place(uint16_t(i + 1), 1, at);
    }
    squares.showFrame();
    mb.sprite(2, squares);
    MovieBuilder copies(200, 150, 12, 8);
    for (int i = 0; i < outer; ++i) {
        Matrix at;
        // Each copy of sprite 2 sits 7 twips right of the one before it, so the copies overlap.
        at.tx = 7 * i;
        copies.place(uint16_t(i + 1), 2, at);
    }
    copies.showFrame();
    mb.sprite(3, copies);
    mb.place(1, 3);
    mb.showFrame();
    mb.showFrame();
    return mb.finish(true);
}

std::vector<uint8_t> hugeStageMovie(int32_t twips) {
    // The builder multiplies pixels by 20 again, so the side is twips rounded down to a multiple
    // of 20. 1000010 twips gives 50000 pixels, a 1000000-twip stage.
    MovieBuilder mb(twips / 20, twips / 20, 12, 8);
    FillStyle red;
    red.color = {200, 30, 30, 255};
    // The square fills the top-left quarter of the stage.
    mb.rectangle(1, 0, 0, twips / 2, twips / 2, red);
    mb.place(1, 1);
    mb.showFrame();
    return mb.finish();
}

}  // namespace swfbuild
