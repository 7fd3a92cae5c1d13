/*
 * Tests the template parser and renderer. A table of tag syntax cases is checked by structure and
 * by plain rendering. Other tests cover echoing into placeholders and repeated blocks, the spare
 * block for unknown names, same-name blocks, copies and assignment, and Clear against CleanUp. The
 * last cover GetNextTag's outputs and loading from a file in a temporary directory.
 */
#include "ZYTTemplate.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ZYTException.h"

namespace {

std::string Std(const ZYTString& str) {
    return std::string(str.GetPtr(), str.Length());
}

// The structure of a block as text: name, then each place in text order with
// its offset and block, recursively: "__root__[1:x[],3:y[0:z[]]]".
std::string Shape(const ZYTTemplate& block) {
    std::string s = Std(block.GetName()) + "[";
    for (std::uint32_t i = 0; i < block.GetCount(); ++i) {
        if (i != 0) {
            s += ",";
        }
        // block[i] gives the spare block, with an empty name, for a place whose block was
        // replaced.
        s += Shape(block[i]);
    }
    return s + "]";
}

TEST(ZYTTemplate, SyntaxTable) {
    // A 40-character name is cut to its first 32 characters, as the name32 shape shows; the
    // closing tag is cut alike, so the block still closes.
    const std::string name32(32, 'n');
    const std::string name40 = name32 + "12345678";
    struct Case {
        const char* name;
        std::string text;
        std::string shape;
        std::string rendered;  // the template rendered with nothing echoed
    } const cases[] = {
        {"plain text", "abc", "__root__[]", "abc"},
        {"empty tag", "a<zyt:x/>b", "__root__[x[]]", "ab"},
        {"block", "a<zyt:x>in</zyt:x>b", "__root__[x[]]", "ab"},
        {"nested", "<zyt:a>1<zyt:b>2<zyt:c/></zyt:b></zyt:a>", "__root__[a[b[c[]]]]", ""},
        {"siblings in text order", "<zyt:b/><zyt:a/>", "__root__[b[],a[]]", ""},
        {"upper case word", "<ZYT:x/>", "__root__[x[]]", ""},
        {"mixed case word", "<Zyt:x>q</zYt:x>", "__root__[x[]]", ""},
        {"white space everywhere", "< / zyt : x >", "__root__[]", "< / zyt : x >"},
        {"white space in an opening tag", "<\tzyt\r\n:\n x  >a</ zyt:x >b", "__root__[x[]]", "b"},
        {"closing spaced tag", "<zyt:x>a< / zyt : x >b", "__root__[x[]]", "b"},
        {"empty tag with attributes", "<zyt:x class=\"y\" />z", "__root__[x[]]", "z"},
        {"no colon", "<zytx>", "__root__[]", "<zytx>"},
        {"empty name", "<zyt:>", "__root__[]", "<zyt:>"},
        {"other tags stay", "<b>x</b><zyt", "__root__[]", "<b>x</b><zyt"},
        {"unterminated tag", "a<zyt:x", "__root__[]", "a<zyt:x"},
        {"name of 32 characters", "<zyt:" + name32 + "/>", "__root__[" + name32 + "[]]", ""},
        {"name of 40 characters", "<zyt:" + name40 + ">a</zyt:" + name40 + ">",
         "__root__[" + name32 + "[]]", ""},
        {"stray closing tag", "a</zyt:x>b", "__root__[]", "a</zyt:x>b"},
        {"closing tag of another block", "<zyt:x>1</zyt:other>2</zyt:x>3", "__root__[x[]]", "3"},
        {"unclosed block takes the rest", "a<zyt:x>b<zyt:y/>c", "__root__[x[y[]]]", "a"},
        {"closing is case-sensitive", "<zyt:x>1</zyt:X>2", "__root__[x[]]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZYTTemplate t;
        // Each case builds a fresh template. With nothing echoed, every block's output is empty,
        // so Render leaves only the root's own text.
        t.Build(c.text.c_str());
        EXPECT_EQ(Shape(t), c.shape);
        t.Render();
        // E.g. in "unclosed block takes the rest", x swallows "b<zyt:y/>c", so only "a" remains; a
        // closing tag of another name is kept as text inside its block.
        EXPECT_EQ(Std(t), c.rendered);
    }
}

TEST(ZYTTemplate, EchoIntoAPlaceholderAndRenderTwice) {
    ZYTTemplate t;
    t.Build("a<zyt:x/>b");
    ASSERT_EQ(t.GetCount(), 1u);
    EXPECT_EQ(Std(t[0].GetName()), "x");
    t("x").Echo("1");
    t.Render();
    EXPECT_EQ(Std(t), "a1b");
    t.Render();
    // The first Render cleared x, so the second appends "ab" with nothing in its place.
    EXPECT_EQ(Std(t), "a1bab");
}

TEST(ZYTTemplate, RepeatedBlocks) {
    ZYTTemplate t;
    t.Build("<ul><zyt:item><li><zyt:v/></li></zyt:item></ul>");
    ZYTTemplate& item = t("item");
    item("v").Echo("p");
    // Each item.Render appends one list entry to item's output and clears v, so two rounds give
    // two entries.
    item.Render();
    item("v").Echo("q");
    item.Render();
    t.Render();
    EXPECT_EQ(Std(t), "<ul><li>p</li><li>q</li></ul>");

    // A table: rows of cells, each round emptied for the next one.
    ZYTTemplate table;
    table.Build("|<zyt:row>[<zyt:cell>(<zyt:v/>)</zyt:cell>]</zyt:row>");
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Row 1, cell 2 echoes 12. Rendering the cell clears v and rendering the row clears
            // the cell, so each level starts empty for its next round.
            table("row")("cell")("v").Echo(ZYTString(r * 10 + c));
            table("row")("cell").Render();
        }
        table("row").Render();
    }
    table.Render();
    EXPECT_EQ(Std(table), "|[(0)(1)(2)][(10)(11)(12)]");
}

TEST(ZYTTemplate, UnknownNamesGiveASpareBlockThatIsNeverShown) {
    ZYTTemplate t;
    t.Build("a<zyt:x/>b");
    // Unknown names go to a spare block, and t("x")("deeper") reaches x's own spare; neither has a
    // place, so nothing shows.
    t("nope").Echo("hidden");
    t("x")("deeper").Echo("hidden too");
    t.Render();
    EXPECT_EQ(Std(t), "ab");
    // All unknown names share one spare block per template.
    EXPECT_EQ(&t("nope"), &t("other"));

    ZYTTemplate bare(false);
    bare.Build("z");
    // A template built without a spare block returns itself when a lookup fails.
    EXPECT_EQ(&bare("nope"), &bare);
    // Index 1 is past the single place.
    EXPECT_THROW(t[1], ZYTSystemException);
}

TEST(ZYTTemplate, TwoBlocksOfOneNameTheLaterWins) {
    ZYTTemplate t;
    t.Build("<zyt:x>1</zyt:x>-<zyt:x>2</zyt:x>");
    // The text has two places, yet GetCount reports one.
    EXPECT_EQ(t.GetCount(), 1u);
    t("x").Render();
    t.Render();
    // Place 0 lost its block and renders nothing; place 1 renders x's "2" after the "-" text.
    EXPECT_EQ(Std(t), "-2");
    // The earlier place has no block any more.
    EXPECT_EQ(t[0].GetCount(), 0u);
    EXPECT_TRUE(Std(t[0].GetName()).empty());
}

TEST(ZYTTemplate, CopiesAreDeepAndIndependent) {
    ZYTTemplate t;
    t.Build("|<zyt:row>[<zyt:v/>]</zyt:row>");
    t("row")("v").Echo("kept");
    // The copy carries the echoed "kept" along with the structure.
    ZYTTemplate copy(t);
    copy("row")("v").Echo("+");
    copy("row").Render();
    copy.Render();
    EXPECT_EQ(Std(copy), "|[kept+]");
    t("row").Render();
    t.Render();
    // Echoes into the copy leave the original unchanged.
    EXPECT_EQ(Std(t), "|[kept]");

    ZYTTemplate assigned;
    ZYTTemplate* spare = &assigned("none");
    assigned = t;
    // Assignment keeps the target's own spare block.
    EXPECT_EQ(&assigned("none"), spare);
    // The output copied over includes t's rendered text.
    EXPECT_EQ(Std(assigned), "|[kept]");
    assigned.Clear();
    assigned("row")("v").Echo("x");
    assigned("row").Render();
    assigned.Render();
    EXPECT_EQ(Std(assigned), "|[x]");
    EXPECT_EQ(Std(t), "|[kept]");
}

TEST(ZYTTemplate, ClearKeepsTheStructureAndCleanUpDropsIt) {
    ZYTTemplate t;
    t.Build("a<zyt:x/>");
    t("x").Echo("1");
    // Clear empties the root's own echoed "pre" as well as the children's output.
    t.Echo("pre");
    t.Clear();
    t.Render();
    EXPECT_EQ(Std(t), "a");
    t.CleanUp();
    EXPECT_EQ(t.GetCount(), 0u);
    EXPECT_TRUE(t.GetName().IsEmpty());
    // CleanUp emptied the text, so Render adds nothing.
    t.Render();
    EXPECT_EQ(Std(t), "");
}

TEST(ZYTTemplate, GetNextTagReportsWhereTheTagIs) {
    ZYTTemplate t;
    ZYTString name;
    int kind = -1;
    std::uint32_t offset = 99;
    const char* next = nullptr;
    const char* text = "ab<zyt:x/>cd";
    ASSERT_TRUE(t.GetNextTag(text, name, &kind, &offset, &next));
    EXPECT_EQ(Std(name), "x");
    // Kind 3 is an empty tag and kind 2 a closing one; offset 2 is that of "<", and next points
    // just past ">", at byte 10.
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(offset, 2u);
    EXPECT_EQ(next, text + 10);

    const char* closing = "</zyt:y>";
    ASSERT_TRUE(t.GetNextTag(closing, name, &kind, &offset, &next));
    EXPECT_EQ(kind, 2);

    const char* none = "no tag <zyt";
    // An unterminated "<zyt" is no tag: the outputs are reset and next points at the terminating
    // zero.
    EXPECT_FALSE(t.GetNextTag(none, name, &kind, &offset, &next));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(next, none + std::strlen(none));
    // A null text or a null offset pointer fails before any scanning.
    EXPECT_FALSE(t.GetNextTag(nullptr, name, &kind, &offset, &next));
    EXPECT_FALSE(t.GetNextTag(text, name, &kind, nullptr, &next));
}

class ZYTTemplateFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zyt-template-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The trailing "/" is needed because LoadFromFile joins directory and name directly.
        m_dir = std::string(pattern) + "/";
    }
    void TearDown() override {
        // Only page.html is ever written, so removing it lets rmdir succeed.
        std::remove((m_dir + "page.html").c_str());
        rmdir(m_dir.c_str());
    }
    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode writes the embedded zero byte as it is.
        std::ofstream(m_dir + name, std::ios::binary) << bytes;
    }
    std::string m_dir;
};

TEST_F(ZYTTemplateFile, LoadFromFileReadsTheCurrentDirectoryPlusTheName) {
    // The 31 bytes are the 15-character markup, a zero byte, then text and a second tag that the
    // parser never sees, because it stops at the zero.
    Write("page.html", std::string("<p><zyt:v/></p>\0ignored<zyt:w/>", 31));
    ZYTTemplate t;
    t.SetCurrentDirectoryA(m_dir.c_str());
    ASSERT_TRUE(t.LoadFromFile("page.html"));
    EXPECT_EQ(Shape(t), "__root__[v[]]");
    t("v").Echo("value");
    t.Render();
    EXPECT_EQ(Std(t), "<p>value</p>");

    ZYTTemplate direct;
    // A full path works when no directory was set.
    EXPECT_TRUE(direct.LoadFromFile((m_dir + "page.html").c_str()));
}

TEST_F(ZYTTemplateFile, LoadFromFileFailures) {
    ZYTTemplate t;
    t.SetCurrentDirectoryA(m_dir.c_str());
    // A missing file gives false even on a template that throws, because the file object is set
    // not to throw.
    EXPECT_FALSE(t.LoadFromFile("missing.html"));
    try {
        // The empty name throws because a new template has m_bThrowExceptions set.
        t.LoadFromFile("");
        ADD_FAILURE() << "no exception";
    } catch (ZYTException& e) {
        EXPECT_EQ(Std(e.GetMsg()), "ZYTTemplate: File not found.");
        EXPECT_EQ(e.GetCode(), 0u);
    }
    t.m_bThrowExceptions = false;
    EXPECT_FALSE(t.LoadFromFile(""));
}

}  // namespace
