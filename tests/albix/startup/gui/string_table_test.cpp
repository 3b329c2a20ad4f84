/*
 * Checks the program's string table and message texts. The tests confirm that the English set
 * 101–182 and the Chinese set 201–282 hold the same ids, that chosen ids give known texts, and
 * that every message id has an English and a shown entry with the same placeholders. They also
 * check that messageText fills placeholders. Each test walks the whole table through stringTable()
 * and looks single ids up with stringTableEntry. A message's English id is mapped to its shown id
 * with shownMessageId.
 */
#include "albix/resources/messages.h"
#include "albix/resources/string_table.h"

#include <gtest/gtest.h>
#include <set>

using namespace albix::resources;

namespace {
// Whether `id` is one of the messages, in either language.
bool inMessageBlock(int id) {
    // The id counts if it lies in any block's English range first..last, or in that range mapped
    // through shownMessageId.
    for (const MessageBlock& b : kMessageBlocks)
        if ((id >= b.first && id <= b.last) || (id >= shownMessageId(b.first) && id <= shownMessageId(b.last)))
            return true;
    return false;
}
}  // namespace

TEST(StringTable, BothSetsHoldTheSameIds) {
    std::set<int> english, chinese;
    for (const StringEntry& e : stringTable()) {
        EXPECT_FALSE(e.text.empty()) << e.id;
        // Chinese ids are shifted down by 100 before they are stored, so 213 is stored as 113 and
        // the two sets can be compared directly.
        if (e.id >= 101 && e.id <= 182) english.insert(e.id);
        else if (e.id >= 201 && e.id <= 282) chinese.insert(e.id - 100);
        else if (inMessageBlock(e.id)) continue;  // the messages' blocks
        else ADD_FAILURE() << "id outside both sets: " << e.id;
    }
    EXPECT_EQ(english, chinese);
    std::set<int> expected;
    // Ids 174–176 and 181 are gaps inside the English range, so the expected set is 101–173 plus
    // five single ids.
    for (int id = 101; id <= 173; ++id) expected.insert(id);
    for (int id : {177, 178, 179, 180, 182}) expected.insert(id);
    EXPECT_EQ(english, expected);
    // Each of these ids lies in a gap or outside both sets, so the lookup must return nothing.
    for (int id : {100, 174, 175, 176, 181, 183, 200, 274, 281, 301, 1000}) EXPECT_FALSE(stringTableEntry(id)) << id;
}

TEST(StringTable, ShownTexts) {
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {213, "导出Swf文件"},
        {205, "生成EXE"},
        {214, "取消"},
        {243, "确定"},
        {221, "读取照片"},
        {282, "专业电子相册制作系统"},
        {279, "尺寸:"},
        {240, "正在打开媒体文件，请稍候....."},
        {268, "裁切尺寸："},
        {113, "Export swf file"},
        {171, "Can not export Avi file,for your software incomplete installation,please contact your software supplier "
              "for help"},
        {153, "Default Crop "},
        {251, "获取更多模板，请访问"},
    };
    for (const Case& c : cases) {
        auto t = stringTableEntry(c.id);
        ASSERT_TRUE(t) << c.id;
        EXPECT_EQ(*t, c.text) << c.id;
    }
    // 151 and 251 are reported as taking the address and 250 is not; in the windows test, 251's
    // text comes back with makerAddress appended.
    EXPECT_TRUE(stringTakesAddress(151));
    EXPECT_TRUE(stringTakesAddress(251));
    EXPECT_FALSE(stringTakesAddress(250));
}

// The program's own messages: every id of the block in both languages, nothing else in the block
// or between the sets, ids ascending and unique across the whole table.
TEST(StringTable, OwnMessagesHaveBothLanguages) {
    std::set<int> english, chinese;
    int last = 0;
    for (const StringEntry& e : stringTable()) {
        // Because last starts at 0, this check also requires every id to be positive, and a
        // repeated id or a drop fails it.
        EXPECT_GT(e.id, last) << "ids ascend, each once";
        last = e.id;
        // Only ids from msg::kFirst up are sorted into the two languages here.
        if (e.id < msg::kFirst) continue;
        bool isEnglish = false;
        for (const MessageBlock& b : kMessageBlocks)
            isEnglish = isEnglish || (e.id >= b.first && e.id < shownMessageId(b.first));
        // Every other id from kFirst up is stored as id − 100, so the test passes only if each
        // shown id is its English id plus 100.
        if (isEnglish) english.insert(e.id);
        else chinese.insert(e.id - 100);
    }
    std::set<int> expected;
    for (const MessageBlock& b : kMessageBlocks)
        for (int id = b.first; id <= b.last; ++id) expected.insert(id);
    EXPECT_EQ(english, expected);
    EXPECT_EQ(chinese, expected);
    // If a block's last English id reached its first shown id, an id would fall in both ranges and
    // the split above would put it in the wrong set.
    EXPECT_LT(msg::kLast, shownMessageId(msg::kFirst)) << "the English block runs into the shown one";
    EXPECT_LT(msg::kLast2, shownMessageId(msg::kFirst2)) << "the English block runs into the shown one";
    for (int id : expected) {
        // The shown text has the placeholders of the English one.
        const std::string_view en = *stringTableEntry(id), zh = *stringTableEntry(shownMessageId(id));
        // Only the presence of each placeholder must match between the two texts; their order and
        // count are not compared.
        for (const char* p : {"%1", "%2", "%3"})
            EXPECT_EQ(en.find(p) == std::string_view::npos, zh.find(p) == std::string_view::npos) << id << " " << p;
    }
}

TEST(StringTable, MessageTextFillsPlaceholders) {
    struct Case {
        int id;
        std::initializer_list<std::string_view> args;
        const char* shown;
    } cases[] = {
        {msg::kTemplateMissing, {}, "模板文件不存在: "},
        {msg::kStepFailed, {"3", "turn"}, "第 3 步无法完成: turn"},
        // An argument holding a placeholder is not filled again; a missing one stays as written.
        {msg::kPhotoFailed, {"%2", "x"}, "第 %2 张照片: x"},
        {msg::kPhotoFailed, {"7"}, "第 7 张照片: %2"},
        {msg::kBadSlotSize, {"640x"}, "模板的照片尺寸无法识别: \"640x\""},
        {msg::kLast + 1, {"a"}, ""},
        {msg::kMusicNotForTemplate,
         {},
         "音乐没有放入影片: 这个模板没有音乐长度 (只有 .tpe 模板才有), 影片保留它自己的声音。"},
        {msg::kLast2 + 1, {"a"}, ""},
        {msg::kOutputIsInput, {"/a/t.tpe", "./t.tpe"}, "不能写入 /a/t.tpe: 它就是制作它所用的文件 ./t.tpe。"},
    };
    // Each case compares the whole shown text. So it checks that the Chinese entry is used, that
    // an id one past either block's end gives an empty string, and that a missing argument leaves
    // its placeholder unfilled.
    for (const Case& c : cases) EXPECT_EQ(messageText(c.id, c.args), c.shown) << c.id;
}
