/*
 * Table tests of ZYTCommandLine: Split's blank and quote rules, including empty, blank-only and
 * unclosed input, and Expand's whole-argument and in-argument replacement. The placeholder values
 * carry quotes, shell syntax and a placeholder name of their own, so the expected rows show such
 * text passing through as one literal argument and never being searched again.
 */
#include "ZYTCommandLine.h"

#include <gtest/gtest.h>

using ZYTCommandLine::Arguments;

TEST(ZYTCommandLine, SplitsAtBlanksWithQuoteGrouping) {
    struct Row {
        const char* text;
        Arguments args;
    } rows[] = {
        {"", {}},
        {"   \t ", {}},
        {"g++ -c  -O2\t-fPIC", {"g++", "-c", "-O2", "-fPIC"}},
        {"\"/opt/my tools/g++\" -c", {"/opt/my tools/g++", "-c"}},
        {"-I\"/a b\"/c", {"-I/a b/c"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unclosed quote runs on", {"unclosed quote runs on"}},
        {"sh -c \"echo $HOME; ls\"", {"sh", "-c", "echo $HOME; ls"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ZYTCommandLine::Split(row.text), row.args);
    }
}

TEST(ZYTCommandLine, PlaceholdersBecomeWholeArguments) {
    const std::vector<std::pair<std::string, Arguments>> values = {
        {"%opt", {"-I/srv/a \"b\" $(touch x); `id`"}},
        {"%src", {"/srv/%out/p.cpp"}},
        {"%out", {"-o", "ZYT_1_app.o"}},
        {"%none", {}},
    };
    struct Row {
        const char* text;
        Arguments args;
    } rows[] = {
        {"g++ %opt %out %src",
         {"g++", "-I/srv/a \"b\" $(touch x); `id`", "-o", "ZYT_1_app.o", "/srv/%out/p.cpp"}},
        {"g++ \"%src\" %src", {"g++", "/srv/%out/p.cpp", "/srv/%out/p.cpp"}},
        {"g++ %none -c", {"g++", "-c"}},
        {"g++ -x%out=%src", {"g++", "-x-o ZYT_1_app.o=/srv/%out/p.cpp"}},
        {"g++ \"%out %none\"", {"g++", "-o ZYT_1_app.o "}},
        {"g++ %OPT %op", {"g++", "%OPT", "%op"}},
    };
    // The last row shows names matching case-sensitively and only in full: %OPT and %op stay as
    // written.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ZYTCommandLine::Expand(row.text, values), row.args);
    }
}
