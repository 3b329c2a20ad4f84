#include "albix/resources/string_table.h"

#include <gtest/gtest.h>
#include <set>

using namespace albix::resources;

TEST(StringTable, BothSetsHoldTheSameIds) {
    std::set<int> english, chinese;
    for (const StringEntry& e : stringTable()) {
        EXPECT_FALSE(e.text.empty()) << e.id;
        if (e.id >= 101 && e.id <= 182) english.insert(e.id);
        else if (e.id >= 201 && e.id <= 282) chinese.insert(e.id - 100);
        else ADD_FAILURE() << "id outside both sets: " << e.id;
    }
    EXPECT_EQ(english, chinese);
    std::set<int> expected;
    for (int id = 101; id <= 173; ++id) expected.insert(id);
    for (int id : {177, 178, 179, 180, 182}) expected.insert(id);
    EXPECT_EQ(english, expected);
    for (int id : {100, 174, 175, 176, 181, 183, 200, 274, 281, 301, 1000}) EXPECT_FALSE(stringTableEntry(id)) << id;
}

TEST(StringTable, ShownTexts) {
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {213, "导出Swf文件"}, {205, "生成EXE"}, {214, "取消"},         {243, "确定"},
        {221, "读取照片"},    {282, "专业电子相册制作系统"},             {279, "尺寸:"},
        {240, "正在打开媒体文件，请稍候....."},                        {268, "裁切尺寸："},
        {113, "Export swf file"}, {171, "Can not export Avi file,for your software incomplete installation,please contact your software supplier for help"},
        {153, "Default Crop "},   {251, "获取更多模板，请访问"},
    };
    for (const Case& c : cases) {
        auto t = stringTableEntry(c.id);
        ASSERT_TRUE(t) << c.id;
        EXPECT_EQ(*t, c.text) << c.id;
    }
    EXPECT_TRUE(stringTakesAddress(151));
    EXPECT_TRUE(stringTakesAddress(251));
    EXPECT_FALSE(stringTakesAddress(250));
}
