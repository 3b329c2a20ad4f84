#include "albix/startup/list_files.h"

#include <gtest/gtest.h>
#include <set>

using namespace albix::startup;

namespace {
std::string nul(std::initializer_list<const char*> parts) {
    std::string s;
    bool first = true;
    for (const char* p : parts) {
        if (!first) s.push_back('\0');
        s += p;
        first = false;
    }
    return s;
}
}  // namespace

TEST(PhotoList, LinesBecomeTrimmedNulSeparatedEntries) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string list;
        int lines;
        bool multi;
    } cases[] = {
        {"one line", "/p/a.jpg\r\n", "/p/a.jpg", 1, false},
        {"one line without ending", "/p/a.jpg", "/p/a.jpg", 1, false},
        {"blanks, an empty line, CR LF", " /p/a.jpg\r\n\r\n/p/b.jpg \r\n", nul({"/p/a.jpg", "", "/p/b.jpg"}), 3, true},
        {"LF endings", "/p/a.jpg\n/p/b.jpg\n", nul({"/p/a.jpg", "/p/b.jpg"}), 2, true},
        {"CR endings", "/p/a.jpg\r/p/b.jpg", nul({"/p/a.jpg", "/p/b.jpg"}), 2, true},
        {"mixed endings", "a\r\nb\nc\rd", nul({"a", "b", "c", "d"}), 4, true},
        {"LF CR is two ends", "a\n\rb", nul({"a", "", "b"}), 3, true},
        {"empty file", "", "", 0, false},
        {"one empty line", "\r\n", "", 1, false},
        {"tabs stay, blanks go", "\t/p/a.jpg  ", "\t/p/a.jpg", 1, false},
        {"inner blanks stay", "  /my photos/a b.jpg  \n", "/my photos/a b.jpg", 1, false},
        {"NUL inside a line is kept as bytes", std::string("a\0b\n", 4), std::string("a\0b", 3), 1, false},
    };
    for (const Case& c : cases) {
        PhotoListFile f = parsePhotoList(c.bytes);
        EXPECT_EQ(f.PhotoList, c.list) << c.what;
        EXPECT_EQ(f.lineCount, c.lines) << c.what;
        EXPECT_EQ(f.MuiltPhoto, c.multi) << c.what;
    }
}

TEST(TemplateList, ParseTable) {
    const std::set<std::string> files = {"/t/a.tpe", "/t/c,d.tpe", " /t/b.tpe", "x"};
    auto exists = [&](const std::string& p) { return files.count(p) > 0; };
    struct Case {
        const char* line;
        std::vector<TemplateItem> items;
    } cases[] = {
        {"Alpha,/t/a.tpe", {{"Alpha", "/t/a.tpe"}}},
        {"   ", {}},
        {"", {}},
        {"no comma", {}},
        {"Gone,/t/gone.tpe", {}},
        {"Blank , /t/b.tpe", {{"Blank ", " /t/b.tpe"}}},
        {"Comma,/t/c,d.tpe", {{"Comma", "/t/c,d.tpe"}}},
        {"A,b,/t/a.tpe", {{"A,b", "/t/a.tpe"}}},
        {"Extra,/t/a.tpe,ignored", {{"Extra", "/t/a.tpe"}}},
        {",/t/a.tpe", {{"", "/t/a.tpe"}}},
        {"Empty path,", {}},
        {"Short,x,/t/none", {{"Short", "x"}}},
    };
    for (const Case& c : cases) {
        auto got = parseTemplateList(c.line, exists);
        ASSERT_EQ(got.size(), c.items.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.items[i].text) << c.line;
            EXPECT_EQ(got[i].tag, c.items[i].tag) << c.line;
        }
    }
    EXPECT_EQ(parseTemplateList("Alpha,/t/a.tpe\rB,/t/a.tpe\nC,/t/a.tpe\r\n", exists).size(), 3u);
}

TEST(TemplateList, SaveTrimsAndEndsEveryLine) {
    EXPECT_EQ(formatTemplateList({}), "");
    EXPECT_EQ(formatTemplateList({{"  Name ", " /t/a.tpe  "}, {"B", "/t/b"}}), "Name,/t/a.tpe\r\nB,/t/b\r\n");
    // What is saved loads back as it was saved.
    auto back = parseTemplateList(formatTemplateList({{"Name", "/t/a.tpe"}}),
                                  [](const std::string& p) { return p == "/t/a.tpe"; });
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].text, "Name");
}
