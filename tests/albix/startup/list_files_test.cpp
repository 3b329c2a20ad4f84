/*
 * Checks the list-file parsers. parsePhotoList turns a photo list into NUL-joined, blank-trimmed
 * entries with a line count, a multi flag and the number of any over-long line. listFileText drops
 * a leading byte order mark and turns UTF-16 into UTF-8. parseTemplateList, readTemplateList and
 * formatTemplateList read and write "name,path" lines. Cases are tables of input bytes and
 * expected results. Template file existence is asked through a callback, so no files are touched.
 */
#include "albix/startup/list_files.h"
#include "tests/support/photolist/nul_list.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace albix::startup;

namespace {}  // namespace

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
        {"blanks, an empty line, CR LF", " /p/a.jpg\r\n\r\n/p/b.jpg \r\n",
         test_support::nulJoined({"/p/a.jpg", "", "/p/b.jpg"}), 3, true},
        {"LF endings", "/p/a.jpg\n/p/b.jpg\n", test_support::nulJoined({"/p/a.jpg", "/p/b.jpg"}), 2, true},
        {"CR endings", "/p/a.jpg\r/p/b.jpg", test_support::nulJoined({"/p/a.jpg", "/p/b.jpg"}), 2, true},
        {"mixed endings", "a\r\nb\nc\rd", test_support::nulJoined({"a", "b", "c", "d"}), 4, true},
        {"LF CR is two ends", "a\n\rb", test_support::nulJoined({"a", "", "b"}), 3, true},
        {"empty file", "", "", 0, false},
        {"one empty line", "\r\n", "", 1, false},
        {"tabs stay, blanks go", "\t/p/a.jpg  ", "\t/p/a.jpg", 1, false},
        {"inner blanks stay", "  /my photos/a b.jpg  \n", "/my photos/a b.jpg", 1, false},
        {"NUL inside a line is kept as bytes", std::string("a\0b\n", 4), std::string("a\0b", 3), 1, false},
    };
    for (const Case& c : cases) {
        // A final line ending adds no line, so "/p/a.jpg\r\n" counts 1, "" counts 0 and "\r\n"
        // counts 1. In every case MuiltPhoto is true exactly when there is more than one line.
        // Only spaces are trimmed; tabs stay.
        PhotoListFile f = parsePhotoList(c.bytes);
        EXPECT_EQ(f.PhotoList, c.list) << c.what;
        EXPECT_EQ(f.lineCount, c.lines) << c.what;
        EXPECT_EQ(f.MuiltPhoto, c.multi) << c.what;
    }
}

// UTF-16 text with its mark, from UTF-8.
std::string utf16(std::u16string_view text, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
        // Each code unit is split into its low and high byte; '/' (0x002F) becomes bytes 2F 00 in
        // little-endian and 00 2F in big-endian.
        const char lo = char(u & 0xFF), hi = char(u >> 8);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

TEST(ListFiles, AByteOrderMarkIsSkippedAndUtf16IsRead) {
    const std::string plain = "/p/相片 1.jpg\r\n/p/b.jpg\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no mark", plain},
        {"UTF-8 mark", "\xEF\xBB\xBF" + plain},
        {"UTF-16 little-endian", utf16(u"/p/相片 1.jpg\r\n/p/b.jpg\r\n", true)},
        {"UTF-16 big-endian", utf16(u"/p/相片 1.jpg\r\n/p/b.jpg\r\n", false)},
        {"UTF-16 with an odd last byte", utf16(u"/p/相片 1.jpg\r\n/p/b.jpg\r\n", true) + "x"},
    };
    for (const Case& c : cases) {
        // Every encoding must come back as the same UTF-8 text. In the odd-byte case a lone final
        // byte is dropped.
        EXPECT_EQ(listFileText(c.bytes), plain) << c.what;
        PhotoListFile f = parsePhotoList(c.bytes);
        EXPECT_EQ(f.PhotoList, test_support::nulJoined({"/p/相片 1.jpg", "/p/b.jpg"}))
            << c.what << ": every photo, the first one whole";
        EXPECT_EQ(f.lineCount, 2) << c.what;
    }
    // A mark only at the start counts; one further in is part of the line.
    EXPECT_EQ(listFileText("a\xEF\xBB\xBF"), "a\xEF\xBB\xBF");
    // Two of the three mark bytes are not a mark and stay as text.
    EXPECT_EQ(listFileText("\xEF\xBB"), "\xEF\xBB");
    // A file holding only the mark has no lines, like an empty file.
    EXPECT_EQ(parsePhotoList("\xEF\xBB\xBF").lineCount, 0);

    // The template and music lists read the same way.
    auto exists = [](const std::string& p) { return p == "/t/a.tpe"; };
    for (const std::string& bytes : std::vector<std::string>{"\xEF\xBB\xBF"
                                                             "Alpha,/t/a.tpe\r\n",
                                                             utf16(u"Alpha,/t/a.tpe\r\n", true)}) {
        // Template lists go through the same mark and UTF-16 handling before they are split into
        // lines.
        auto items = parseTemplateList(bytes, exists);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].text, "Alpha");
        EXPECT_EQ(items[0].tag, "/t/a.tpe");
    }
}

// A line longer than any path refuses the list at once, wherever it stands; a line of that
// length in blanks is an empty line.
TEST(PhotoList, ALineLongerThanAnyPathRefusesTheList) {
    // justFits is kMaxPathBytes − 1 bytes long and is kept. Adding "z" makes it kMaxPathBytes
    // bytes, which refuses the list.
    const std::string longPath = "/p/" + std::string(3u << 20, 'x') + ".jpg";
    const std::string justFits = "/" + std::string(kMaxPathBytes - 2, 'y');
    struct Case {
        const char* what;
        std::string bytes;
        int longLine;
        int lines;
    } cases[] = {
        {"first line", longPath + "\r\n/p/b.jpg\r\n", 1, 0},
        {"third line", "/p/a.jpg\n/p/b.jpg\n" + longPath, 3, 0},
        {"just one path long", justFits + "\n/p/b.jpg", 0, 2},
        {"one byte more", justFits + "z\n/p/b.jpg", 1, 0},
        {"long but blank", std::string(1u << 20, ' ') + "\n/p/b.jpg", 0, 2},
    };
    for (const Case& c : cases) {
        PhotoListFile f = parsePhotoList(c.bytes);
        // longLine is the 1-based number of the first over-long line, or 0 if there is none. On
        // refusal, lineCount is 0 and the list is empty.
        EXPECT_EQ(f.longLine, c.longLine) << c.what;
        EXPECT_EQ(f.lineCount, c.lines) << c.what;
        if (c.longLine) {
            EXPECT_TRUE(f.PhotoList.empty()) << c.what;
        }
    }
}

TEST(TemplateList, ParseTable) {
    // " /t/b.tpe" with its leading blank and the short name "x" exist, so the cases can show that
    // paths are not trimmed and which comma the line is split at.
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
    // In each item the name and path are kept untrimmed. The path is the comma-separated part that
    // names an existing file, and anything after it is dropped. A line with no comma, no existing
    // file or an empty path gives no item.
    for (const Case& c : cases) {
        auto got = parseTemplateList(c.line, exists);
        ASSERT_EQ(got.size(), c.items.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.items[i].text) << c.line;
            EXPECT_EQ(got[i].tag, c.items[i].tag) << c.line;
        }
    }
    // CR, LF and CR LF each end a template line, so three items come back.
    EXPECT_EQ(parseTemplateList("Alpha,/t/a.tpe\rB,/t/a.tpe\nC,/t/a.tpe\r\n", exists).size(), 3u);

    // A long line of commas asks only about parts that could be paths.
    size_t asked = 0, longest = 0;
    auto counting = [&](const std::string& p) {
        ++asked;
        longest = std::max(longest, p.size());
        return false;
    };
    // On 1 MiB of commas the existence callback is asked fewer than kMaxPathBytes times, and only
    // about parts shorter than kMaxPathBytes.
    EXPECT_TRUE(parseTemplateList(std::string(1u << 20, ','), counting).empty());
    EXPECT_LT(longest, kMaxPathBytes);
    EXPECT_LT(asked, kMaxPathBytes);
}

TEST(TemplateList, SaveTrimsAndEndsEveryLine) {
    EXPECT_EQ(formatTemplateList({}), "");
    // Name and path are trimmed, and every line ends with CR LF, the last one too. An empty list
    // saves as an empty string.
    EXPECT_EQ(formatTemplateList({{"  Name ", " /t/a.tpe  "}, {"B", "/t/b"}}), "Name,/t/a.tpe\r\nB,/t/b\r\n");
    // What is saved loads back as it was saved.
    auto back = parseTemplateList(formatTemplateList({{"Name", "/t/a.tpe"}}),
                                  [](const std::string& p) { return p == "/t/a.tpe"; });
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].text, "Name");
}

// Lines that name no file now are kept as they were read, and saved after the items; one that
// an item says again (its file came back and was added) is written once.
TEST(TemplateList, LinesNotShownAreKeptForTheSave) {
    auto exists = [](const std::string& p) { return p == "/t/a.tpe" || p == "/t/b.tpe"; };
    const TemplateListFile list =
        readTemplateList("\xEF\xBB\xBFGone, /mnt/x.tpe \r\n\r\nA,/t/a.tpe\nno comma\rB,/t/b.tpe,more\r\n", exists);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.itemLines, (std::vector<std::string>{"A,/t/a.tpe", "B,/t/b.tpe,more"}));
    EXPECT_EQ(list.unshown, (std::vector<std::string>{"Gone, /mnt/x.tpe ", "no comma"}));
    // Items are written first, trimmed and without the text after their path, so "B,/t/b.tpe,more"
    // becomes "B,/t/b.tpe". The unshown lines follow as read.
    EXPECT_EQ(formatTemplateList(list.items, list.unshown),
              "A,/t/a.tpe\r\nB,/t/b.tpe\r\nGone, /mnt/x.tpe \r\nno comma\r\n");
    // " Gone,/mnt/x.tpe" matches the item once it is trimmed, so it is not written again.
    EXPECT_EQ(formatTemplateList({{"Gone", "/mnt/x.tpe"}}, {" Gone,/mnt/x.tpe", "C,/c"}),
              "Gone,/mnt/x.tpe\r\nC,/c\r\n");
}
