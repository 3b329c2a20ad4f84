#include "tests/support/swfbuild/hostile_movies.h"

#include "tests/support/swfbuild/swfbuild.h"

#include <cstring>
#include <string>

namespace swfbuild {

namespace {
// Just the actions these movies need.
struct Actions {
    std::vector<uint8_t> b;
    Actions& op(uint8_t code) {
        b.push_back(code);
        return *this;
    }
    Actions& rec(uint8_t code, const std::vector<uint8_t>& body) {
        b.push_back(code);
        b.push_back(uint8_t(body.size()));
        b.push_back(uint8_t(body.size() >> 8));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    Actions& s(const std::string& v) {
        std::vector<uint8_t> p{0};
        p.insert(p.end(), v.begin(), v.end());
        p.push_back(0);
        return rec(0x96, p);
    }
    Actions& i(int32_t v) { return rec(0x96, {7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    Actions& get(const std::string& name) { return s(name).op(0x1C); }
    Actions& jump(uint8_t code, int16_t offset) { return rec(code, {uint8_t(offset), uint8_t(uint16_t(offset) >> 8)}); }
    Actions& append(const Actions& more) {
        b.insert(b.end(), more.b.begin(), more.b.end());
        return *this;
    }
    int16_t size() const { return int16_t(b.size()); }
};
}  // namespace

std::vector<uint8_t> costlyScriptMovie(int clips, uint32_t textBytes, int frames, uint16_t timeoutSeconds) {
    MovieBuilder mb(200, 150, 12, 8);
    if (timeoutSeconds) mb.tag(65, {0, 1, uint8_t(timeoutSeconds), uint8_t(timeoutSeconds >> 8)});
    mb.background({40, 90, 160, 255});
    Fill yellow;
    yellow.color = {250, 200, 30, 255};
    mb.rectangle(1, 400, 400, 2000, 1400, yellow);
    mb.place(1, 1);

    Actions a;
    // for (n = 0; n < clips; ++n) _root.createEmptyMovieClip("c" + n, n);
    a.s("n").i(0).op(0x1D);
    Actions body;
    body.get("n").s("c").get("n").op(0x47).i(2).get("_root").s("createEmptyMovieClip").op(0x52).op(0x17);
    body.s("n").get("n").op(0x50).op(0x1D);
    Actions test;
    test.get("n").i(clips).op(0x48).op(0x12);
    a.append(test).jump(0x9D, int16_t(body.size() + 5)).append(body);
    a.jump(0x99, int16_t(-(body.size() + 5 + test.size() + 5)));
    a.s("k").i(0).op(0x1D);
    // t = "x", doubled until it is long enough.
    a.s("t").s("x").op(0x1D);
    for (uint32_t len = 1; len < textBytes; len *= 2) a.s("t").get("t").get("t").op(0x47).op(0x1D);
    // onEnterFrame = function () { for (;;) { ++k; _root["c" + (clips - 1)]; t.indexOf("y"); } }
    Actions loop;
    loop.s("k").get("k").op(0x50).op(0x1D);
    loop.get("_root").s("c" + std::to_string(clips - 1)).op(0x4E).op(0x17);
    loop.s("y").i(1).get("t").s("indexOf").op(0x52).op(0x17);
    loop.jump(0x99, int16_t(-(loop.size() + 5)));
    a.s("onEnterFrame");
    std::vector<uint8_t> fn{0, 0, 0};  // no name, no parameters
    fn.push_back(uint8_t(loop.b.size()));
    fn.push_back(uint8_t(loop.b.size() >> 8));
    a.rec(0x9B, fn).append(loop).op(0x1D);
    a.op(0);
    mb.tag(12, a.b);
    for (int f = 0; f < frames; ++f) mb.showFrame();
    return mb.finish();
}

}  // namespace swfbuild
