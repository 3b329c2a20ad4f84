#pragma once
// Shared pieces of the album build tests: a recording job context, a movie walker of its own
// (independent of the code under test) and a per-test folder.

#include "albix/compiler/job_context.h"
#include "albix/compiler/movie_compiler.h"
#include "albix/resources/messages.h"

#include "platform/system/file_util.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace album_test {

// The shown text of message `id` up to its first placeholder: what a test can expect when the
// values are ones it does not fix.
inline std::string shownBefore(int id) {
    std::string text = albix::resources::messageText(id);
    return text.substr(0, text.find('%'));
}

// Records the bar and cancels after a given number of pumps.
class Context final : public albix::compiler::JobContext {
public:
    explicit Context(int cancelAfterPumps = -1) : cancelAfter_(cancelAfterPumps) {}
    int barValue() const override { return bar_; }
    void setBarValue(int v) override {
        bar_ = v;
        values.push_back(v);
    }
    void setBarTarget(int t) override {
        targets.push_back(t);
        if (onTarget) onTarget(t);
    }
    std::function<void(int)> onTarget;
    void pump() override { ++pumps; }
    bool stopNow() const override { return cancelAfter_ >= 0 && pumps > cancelAfter_; }

    std::vector<int> values, targets;
    int pumps = 0;

private:
    int bar_ = 0;
    int cancelAfter_;
};

struct WalkedTag {
    uint16_t code = 0;
    size_t offset = 0;      // of the header
    size_t headerSize = 0;  // 2 or 6
    uint32_t length = 0;
    std::vector<uint8_t> body;
};

struct WalkedMovie {
    bool ok = false;
    uint32_t lengthField = 0;
    size_t firstTag = 0;
    std::vector<WalkedTag> tags;
};

// Walks an uncompressed movie straight from the bytes; ok only when every tag fits and the walk
// ends with an End tag at the very end of the data.
inline WalkedMovie walk(const std::vector<uint8_t>& m) {
    WalkedMovie w;
    if (m.size() < 9 || m[0] != 'F' || m[1] != 'W' || m[2] != 'S') return w;
    w.lengthField = uint32_t(m[4]) | uint32_t(m[5]) << 8 | uint32_t(m[6]) << 16 | uint32_t(m[7]) << 24;
    unsigned nbits = m[8] >> 3;
    size_t p = 8 + (5 + 4 * nbits + 7) / 8 + 4;
    w.firstTag = p;
    while (p + 2 <= m.size()) {
        WalkedTag t;
        t.offset = p;
        uint16_t h = uint16_t(m[p] | m[p + 1] << 8);
        t.code = h >> 6;
        t.length = h & 0x3F;
        t.headerSize = 2;
        if (t.length == 0x3F) {
            if (p + 6 > m.size()) return w;
            t.length =
                uint32_t(m[p + 2]) | uint32_t(m[p + 3]) << 8 | uint32_t(m[p + 4]) << 16 | uint32_t(m[p + 5]) << 24;
            t.headerSize = 6;
        }
        size_t body = p + t.headerSize;
        if (body + t.length > m.size()) return w;
        t.body.assign(m.begin() + long(body), m.begin() + long(body + t.length));
        p = body + t.length;
        w.tags.push_back(std::move(t));
        if (w.tags.back().code == 0) {
            w.ok = p == m.size();
            return w;
        }
    }
    return w;
}

struct Slot {
    uint32_t position = 0;  // 1-based first byte of the placeholder data
    uint32_t length = 0;
};

// The movie cut at every slot's placeholder data, as templates store it.
inline std::vector<std::vector<uint8_t>> cutAt(const std::vector<uint8_t>& movie, const std::vector<Slot>& slots) {
    std::vector<std::vector<uint8_t>> chunks;
    size_t from = 0;
    for (auto& s : slots) {
        chunks.emplace_back(movie.begin() + long(from), movie.begin() + long(s.position - 1));
        from = s.position - 1 + s.length;
    }
    chunks.emplace_back(movie.begin() + long(from), movie.end());
    return chunks;
}

// Resource rows held in memory: chunk j at row 2j, slot k's values (as texts) at row 2k - 1.
class ChunkRows : public albix::compiler::TemplateChunkSource {
public:
    void fill(const std::vector<std::vector<uint8_t>>& chunks, const std::vector<Slot>& slots) {
        for (size_t j = 0; j < chunks.size(); ++j) rows[int(2 * j)] = chunks[j];
        for (size_t k = 0; k < slots.size(); ++k) {
            int row = int(2 * k + 1);
            values[{row, "POSTION"}] = albix::startup::Variant(std::to_string(slots[k].position));
            values[{row, "LENG"}] = albix::startup::Variant(std::to_string(slots[k].length));
        }
    }
    std::optional<std::vector<uint8_t>> chunk(int row, std::string* error) override {
        ++chunkReads;
        auto it = rows.find(row);
        if (it == rows.end()) {
            *error = "no row " + std::to_string(row);
            return std::nullopt;
        }
        return it->second;
    }
    std::optional<albix::startup::Variant> slotValue(int row, const std::string& field, std::string* error) override {
        auto it = values.find({row, field});
        if (it == values.end()) {
            *error = "no field " + field;
            return std::nullopt;
        }
        return it->second;
    }

    std::map<int, std::vector<uint8_t>> rows;
    std::map<std::pair<int, std::string>, albix::startup::Variant> values;
    int chunkReads = 0;
};

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("albix-compiler-test");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { test_support::removeTempDir(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::string p = path(name);
        EXPECT_TRUE(swfbuild::writeBytes(p, bytes));
        return p;
    }
    std::vector<uint8_t> read(const std::string& p) const { return swfbuild::readBytes(p); }
    // Names in the folder, for "nothing else was left behind" checks.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

}  // namespace album_test
