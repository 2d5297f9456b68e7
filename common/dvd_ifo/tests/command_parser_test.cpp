// The command language: statements built, syntax errors with their expected tokens, and
// parsed programs compiled and run by the VM interpreter.
#include "dvd_ifo/command_compiler.h"
#include "dvd_ifo/command_parser.h"
#include "synthetic_stream.h"
#include "vm_oracle.h"

#include <gtest/gtest.h>

namespace
{

using synth::TestRun;

// Runs command text through dvd::ParseCommands and checks either the statement tree it returns or
// the exact text it logs. Parse gathers one run's tree, log and success flag, and Count measures
// the sibling lists inside such a tree. The last test goes further: CompileFirstPlay turns text
// into 8-byte instructions, and Outcome executes them on the oracle machine and returns where the
// program ended. Parse and CompileFirstPlay create a new TestRun on each call, so one program's
// messages can't leak into the next check.
struct Parsed
{
    std::unique_ptr<dvd::VmStatement> list;
    std::string log;
    bool ok = false;
};

// The list is assigned only when ParseCommands returns. After a failure it stays null, so the
// tests assert ok before they follow it.
Parsed Parse(const std::string& text)
{
    TestRun t;
    Parsed p;
    p.ok = t.Try([&](dvd::Run& run) { p.list = dvd::ParseCommands(run, text.c_str()); });
    p.log = t.log;
    return p;
}

// Follows only the next links: children of a statement aren't counted, and a null list gives 0.
int Count(const dvd::VmStatement* s)
{
    int n = 0;
    for (; s != nullptr; s = s->next.get())
        ++n;
    return n;
}

TEST(DvdIfoParser, StatementsAreBuiltAsTheCompilerReadsThem)
{
    Parsed menu = Parse("jump menu;");
    ASSERT_TRUE(menu.ok) << menu.log;
    EXPECT_EQ(menu.list->op, 1);
    EXPECT_EQ(menu.list->ints, (std::array<int32_t, 4>{0, 120, 0, 0}));

    Parsed bare = Parse("jump;");
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare.list->ints, (std::array<int32_t, 4>{0, 0, 0, 0}));

    Parsed forms = Parse("jump titleset 2 menu entry ptt; call vmgm title 3 chapter 2 resume 4; jump cell 5;\n"
                         "\tjump program 2; jump vmgm fpc;");
    ASSERT_TRUE(forms.ok) << forms.log;
    const dvd::VmStatement* s = forms.list.get();
    // Slot 0 tells the domains apart: titleset 2 gives 3 and vmgm gives 1, which leaves 0 for a
    // jump that names neither.
    EXPECT_EQ(s->ints, (std::array<int32_t, 4>{3, 127, 0, 0}));
    s = s->next.get();
    EXPECT_EQ(s->op, 2);
    EXPECT_EQ(s->ints, (std::array<int32_t, 4>{1, 131, 2, 4}));
    s = s->next.get();
    // Slot 2 carries the kind of target in its upper half: cell 5 gives 0x20005 and program 2
    // gives 0x10002, while the chapter 2 above is a plain 2.
    EXPECT_EQ(s->ints[2], 0x20005);
    s = s->next.get();
    EXPECT_EQ(s->ints[2], 0x10002);
    EXPECT_EQ(s->next->ints, (std::array<int32_t, 4>{1, 121, 0, 0}));

    // Equal operators in a row collapse into one node with three operands, read from left to
    // right.
    Parsed chain = Parse("g1 = g2 - g3 - g4;");
    ASSERT_TRUE(chain.ok);
    EXPECT_EQ(chain.list->op, 5);
    EXPECT_EQ(chain.list->child->op, 8);
    EXPECT_EQ(Count(chain.list->child->child.get()), 3);

    // Parentheses must keep their own node, or the result changes: 10 - 3 - 2 is 5, but 10 - (3 -
    // 2) is 9.
    Parsed nested = Parse("g1 = g2 - (g3 - g4);");
    ASSERT_TRUE(nested.ok);
    const dvd::VmStatement* sub = nested.list->child.get();
    EXPECT_EQ(Count(sub->child.get()), 2);
    EXPECT_EQ(sub->child->next->op, 8);

    Parsed compound = Parse("audio += s8;");
    ASSERT_TRUE(compound.ok);
    // A register is stored differently by role: as the target audio is 129, as an operand it is
    // 129 - 256 = -127. The compound form also puts the target in as the first operand of the
    // addition.
    EXPECT_EQ(compound.list->ints[0], 129);
    EXPECT_EQ(compound.list->child->op, 7);
    EXPECT_EQ(compound.list->child->child->ints[0], 129 - 256);
    EXPECT_EQ(compound.list->child->child->next->ints[0], 136 - 256);

    // The else must belong to the nearest if. An if links condition, then branch and else branch
    // through next, so the outer then has no successor while the inner one does.
    Parsed dangling = Parse("if (g1 == 1) if (g2 == 2) g3 = 1; else g3 = 2;");
    ASSERT_TRUE(dangling.ok);
    const dvd::VmStatement* outerThen = dangling.list->child->next.get();
    EXPECT_EQ(outerThen->next, nullptr);
    const dvd::VmStatement* inner = outerThen->child.get();
    ASSERT_EQ(inner->op, 6);
    ASSERT_NE(inner->child->next->next, nullptr);
    EXPECT_EQ(inner->child->next->next->child->ints[0], 2);

    // The words and symbols mix freely, and both spellings of "or" land in one node with three
    // children. The first child being the "not" shows that it covers g1 == 1 alone, and "and"
    // binds tighter than "or".
    Parsed logic = Parse("if (not g1 == 1 or g2 == 2 and g3 eq 3 || g4 != 4) exit;");
    ASSERT_TRUE(logic.ok) << logic.log;
    const dvd::VmStatement* orNode = logic.list->child.get();
    EXPECT_EQ(orNode->op, 23);
    EXPECT_EQ(Count(orNode->child.get()), 3);
    EXPECT_EQ(orNode->child->op, 24);
    EXPECT_EQ(orNode->child->next->op, 22);

    TestRun t;
    // Null text still has to yield a statement, because the result is dereferenced at once.
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { EXPECT_EQ(dvd::ParseCommands(run, nullptr)->op, 0); }));
}

TEST(DvdIfoParser, FailuresNameTheTokenAndWhatWasExpected)
{
    // The log holds only the lines specific to a case; the loop appends the closing "Parser
    // failed" line that all of them share.
    struct Case
    {
        const char* text;
        const char* log;
    };
    // Among the rules pinned here: a register out of range logs its own error before the parse
    // error, a carriage return isn't skipped as blank space, there is no unary minus, an empty
    // block is rejected, and keywords are case-sensitive.
    const Case cases[] = {
        {"g13 = 1;",
         "ERR:  Can only access g0-g12 (g13)\n"
         "ERR:  Parse error 'syntax error, unexpected ERROR_TOK' on token 'g13'\n"},
        {"s24 = 1;",
         "ERR:  Can only access s0-s23 (s24)\n"
         "ERR:  Parse error 'syntax error, unexpected ERROR_TOK' on token 's24'\n"},
        {"g1 = 1;\r", "ERR:  Parse error 'syntax error, unexpected ERROR_TOK, expecting $end' on token '\r'\n"},
        {"jump title;", "ERR:  Parse error 'syntax error, unexpected SEMICOLON_TOK, expecting NUM_TOK' on token ';'\n"},
        {"if g1 == 1 exit;", "ERR:  Parse error 'syntax error, unexpected G_TOK, expecting OPENPAREN_TOK' on token 'g1'\n"},
        {"exit", "ERR:  Parse error 'syntax error, unexpected $end, expecting SEMICOLON_TOK' on token ''\n"},
        {"g1 = -1;", "ERR:  Parse error 'syntax error, unexpected SUB_TOK' on token '-'\n"},
        {"{ }", "ERR:  Parse error 'syntax error, unexpected CLOSEBRACE_TOK' on token '}'\n"},
        {"if (g1 + 1 < 2 and 3) exit;",
         "ERR:  Parse error 'syntax error, unexpected CLOSEPAREN_TOK' on token ')'\n"},
        {"Jump menu;", "ERR:  Parse error 'syntax error, unexpected ID_TOK' on token 'Jump'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = Parse(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.log, std::string(c.log) + "ERR:  Parser failed on code '" + c.text + "'.\n");
    }
}

TEST(DvdIfoParser, TheStackGrowsToTenThousandThenOverflows)
{
    // Every open parenthesis has to wait on the parser's stack, so 4000 of them fit and 11000
    // exceed the limit of ten thousand.
    auto nested = [](int depth) { return "g1 = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";"; };
    Parsed deep = Parse(nested(4000));
    EXPECT_TRUE(deep.ok) << deep.log.substr(0, 200);
    Parsed tooDeep = Parse(nested(11000));
    EXPECT_FALSE(tooDeep.ok);
    // A search from position 0 that must return 0 is a starts-with test; the rest of the log would
    // repeat the whole long program.
    EXPECT_EQ(tooDeep.log.rfind("ERR:  Parse error 'parser stack overflow' on token '('\n", 0), 0u);
}

// Parses and compiles `text` as the first-play program; empty after a failure (in `log`).
std::vector<vm_oracle::Instruction> CompileFirstPlay(const std::string& text, std::string* log = nullptr)
{
    TestRun t;
    dvd::MenuDomain menus;
    dvd::GenerationSet set;
    set.menus = &menus;
    // Room for 64 instructions of 8 bytes each.
    std::vector<uint8_t> area(8 * 64, 0);
    // Stays null unless the compiler returns a position, and the copy loop then yields no
    // instructions.
    uint8_t* end = nullptr;
    EXPECT_TRUE(t.Try([&](dvd::Run& run) {
        auto list = dvd::ParseCommands(run, text.c_str());
        end = dvd::CompileCommands(run, area.data(), area.data(), area.data() + area.size(), set, -1, *list,
                                   dvd::kDomainTocMenus, dvd::kCommandPre);
    })) << t.log;
    if (log != nullptr)
        *log = t.log;
    std::vector<vm_oracle::Instruction> code;
    for (uint8_t* p = area.data(); end != nullptr && p < end; p += 8) {
        vm_oracle::Instruction i;
        std::copy(p, p + 8, i.begin());
        code.push_back(i);
    }
    return code;
}

std::string Outcome(const std::string& text)
{
    vm_oracle::Machine m;
    EXPECT_TRUE(m.Run(CompileFirstPlay(text)));
    return m.outcome;
}

TEST(DvdIfoParser, FirstPlayProgramsCompileAndRunToTheirJump)
{
    // With g2 = 7, g3 becomes 7 * 3 - 1 = 20 and both conditions hold, so title 2 is chosen. With
    // g2 = 9 it becomes 26, and the else branch jumps to title 1. The title number is the sixth
    // byte of the outcome.
    EXPECT_EQ(Outcome("g2 = 7; g3 = g2 * 3 - 1; if (g3 == 20 and g2 lt 8) jump title 2; else jump title 1;"),
              "30 02 00 00 00 02 00 00");
    EXPECT_EQ(Outcome("g2 = 9; g3 = g2 * 3 - 1; if (g3 == 20 and g2 lt 8) jump title 2; else jump title 1;"),
              "30 02 00 00 00 01 00 00");

    // The sum needs two instructions, first g1 = g2 and then g1 += 3. The audio number 2 appears
    // as 0x82, which is 0x80 + 2.
    const std::vector<vm_oracle::Instruction> expected = {{0x61, 0, 0, 1, 0, 2, 0, 0},
                                                          {0x73, 0, 0, 1, 0, 3, 0, 0},
                                                          {0x51, 0, 0, 0x82, 0, 0, 0, 0},
                                                          {0x30, 0x02, 0, 0, 0, 1, 0, 0}};
    EXPECT_EQ(CompileFirstPlay("g1 = g2 + 3; audio = 2; jump title 1;"), expected);

    std::string log;
    // The rejected jump must be logged without making the run itself fail, since CompileFirstPlay
    // expects Try to succeed here too.
    EXPECT_TRUE(CompileFirstPlay("jump title 2 chapter 2;", &log).empty());
    EXPECT_EQ(log, "ERR:  That form of jumping is not allowed\n");
}

} // namespace
