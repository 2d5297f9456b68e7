// The command compiler: golden instruction bytes, the checks of jumps and calls, and
// compiled programs run by an independent VM interpreter.
#include "command_peephole.h"
#include "dvd_ifo/command_compiler.h"
#include "synthetic_stream.h"
#include "vm_oracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{

using Node = std::unique_ptr<dvd::VmStatement>;
using synth::TestRun;

// Builds small command programs as statement trees, compiles them against a made-up disc and
// checks the result in two ways. The golden cases compare instruction bytes or the error message.
// The random tests evaluate the tree directly in C++, run the compiled code on vm_oracle::Machine
// and compare the registers. Make underlies the tree builders and splices in whole sibling chains,
// so a child may itself be a statement list. Compile creates a fresh Disc and TestRun for each
// call, so no state passes from one program to the next.
Node Make(int op, std::vector<Node> children = {}, std::array<int32_t, 4> ints = {})
{
    auto n = std::make_unique<dvd::VmStatement>();
    n->op = op;
    n->ints = ints;
    // tail is the link to fill next. A child that is a chain is followed to its end, so the next
    // child lands behind it, and a null child leaves the link free for its successor.
    Node* tail = &n->child;
    for (Node& c : children) {
        *tail = std::move(c);
        while (*tail)
            tail = &(*tail)->next;
    }
    return n;
}

// Filling a vector from a braced list copies the elements, which unique_ptr forbids, so the lists
// are built with push_back.
std::vector<Node> List(Node a) { std::vector<Node> v; v.push_back(std::move(a)); return v; }
std::vector<Node> List(Node a, Node b) { auto v = List(std::move(a)); v.push_back(std::move(b)); return v; }
std::vector<Node> List(Node a, Node b, Node c) { auto v = List(std::move(a), std::move(b)); v.push_back(std::move(c)); return v; }

// A leaf is opcode 15. A value from 0 up is a constant, a negative one is a register number minus
// 256: G(2) gives -254 and S(8) gives 136 - 256 = -120.
Node C(int v) { return Make(15, {}, {v, 0, 0, 0}); }
Node G(int r) { return Make(15, {}, {r - 256, 0, 0, 0}); }
Node S(int n) { return Make(15, {}, {128 + n - 256, 0, 0, 0}); }
Node Bin(int op, Node a, Node b) { return Make(op, List(std::move(a), std::move(b))); }
// Here reg is the plain number without the 256 taken off: Set(1, ...) writes g1 and Set(128, ...)
// addresses SPRM 0.
Node Set(int reg, Node e) { return Make(5, List(std::move(e)), {reg, 0, 0, 0}); }
Node Then(Node body) { return Make(6, List(std::move(body))); }
// The children are the condition, the wrapped body and then the else statements. The wrapper keeps
// a body of several statements apart from the else part, which is spliced in unwrapped and runs to
// the end of the chain.
Node If(Node cond, Node body, Node otherwise = nullptr)
{
    auto v = List(std::move(cond), Then(std::move(body)));
    if (otherwise)
        v.push_back(std::move(otherwise));
    return Make(6, std::move(v));
}
// ts is 0 when no domain is named, 1 for the VMGM and n + 1 for title set n. t is a menu number,
// 120 for a plain "menu", 121 for the FPC, 123 for the root entry, or 128 + n for title n. c is a
// chapter, with 0x10000 added for a program and 0x20000 for a cell. Jump(3, 129, 2) is thus title
// set 2, title 1, chapter 2.
Node Jump(int ts, int t, int c) { return Make(1, {}, {ts, t, c, 0}); }
// r is the cell to resume at. With 0 the golden bytes show cell 1, with 3 they show cell 3.
Node Call(int ts, int t, int c, int r) { return Make(2, {}, {ts, t, c, r}); }
// Links the statements as siblings without a parent and returns the first, which owns the rest
// through next.
Node Seq(std::vector<Node> nodes)
{
    Node head;
    Node* tail = &head;
    for (Node& n : nodes) {
        *tail = std::move(n);
        while (*tail)
            tail = &(*tail)->next;
    }
    return head;
}

// Two titles (3 and 2 chapters) and one menu language of two PGCs, the first the root menu.
struct Disc
{
    dvd::MenuDomain menus;
    std::unique_ptr<dvd::PgcGroup> titles = dvd::MakePgcGroup(dvd::kDomainTitles);
    dvd::GenerationSet set;

    Disc()
    {
        for (int chapters : {3, 2}) {
            auto pgc = std::make_unique<dvd::Pgc>();
            pgc->chapters = chapters;
            pgc->programs = chapters;
            // One cell more than chapters keeps the two range checks apart: in title 1 a jump to
            // cell 4 is accepted although there are just 3 chapters.
            pgc->cells = chapters + 1;
            titles->pgcs.push_back(std::move(pgc));
        }
        dvd::MenuLanguage language;
        language.code = {'e', 'n', 0};
        language.group = dvd::MakePgcGroup(dvd::kDomainVtsMenus);
        // entries is a bit mask, so the second menu, with 0, can be reached by its number but not
        // by an entry.
        for (uint32_t entries : {1u << dvd::kEntryRoot, 0u}) {
            auto pgc = std::make_unique<dvd::Pgc>();
            pgc->entries = entries;
            pgc->programs = 1;
            pgc->cells = 1;
            language.group->pgcs.push_back(std::move(pgc));
        }
        menus.languages.push_back(std::move(language));
        // set borrows both members, so the Disc must stay in place for as long as set is used.
        set.menus = &menus;
        set.titles = titles.get();
    }
};

struct Result
{
    // An error that the compiler reports by returning null leaves both flags false, while one that
    // ends the run sets runEnded.
    bool compiled = false;
    bool runEnded = false;
    std::vector<vm_oracle::Instruction> code;
    std::string log;
};

// Compiles list into a scratch area with room for 200 instructions and cuts the written part into
// 8-byte pieces. pgcIndex counts from 0, and the cases pass -1 for the first play PGC. With
// peephole false the code is left as generated, for comparison.
Result Compile(const dvd::VmStatement& list, int domain, int pgcIndex = 0, bool jumppad = false,
               bool peephole = true)
{
    Disc disc;
    TestRun t;
    t.state.jumppad = jumppad;
    // The 0xEE filling makes a byte that the compiler leaves unwritten stand out from a zero.
    std::vector<uint8_t> area(8 * 200, 0xEE);
    Result r;
    uint8_t* end = nullptr;
    // end stays null when the run breaks off inside the lambda, so the loop below then copies
    // nothing.
    r.runEnded = !t.Try([&](dvd::Run& run) {
        end = peephole ? dvd::CompileCommands(run, area.data(), area.data(), area.data() + area.size(), disc.set,
                                              pgcIndex, list, domain, dvd::kCommandPre)
                       : dvd::CompileWithoutPeephole(run, area.data(), area.data(), area.data() + area.size(),
                                                     disc.set, pgcIndex, list, domain);
    });
    r.compiled = end != nullptr;
    for (uint8_t* p = area.data(); end != nullptr && p < end; p += 8) {
        vm_oracle::Instruction i;
        std::copy(p, p + 8, i.begin());
        r.code.push_back(i);
    }
    r.log = t.log;
    return r;
}

std::string Hex(const std::vector<vm_oracle::Instruction>& code)
{
    std::string s;
    for (const auto& i : code) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%02X %02X %02X %02X %02X %02X %02X %02X", s.empty() ? "" : ", ", i[0],
                      i[1], i[2], i[3], i[4], i[5], i[6], i[7]);
        s += text;
    }
    return s;
}

struct Golden
{
    const char* name;
    // A function rather than a node, because the table is copied from an initialiser list and
    // nodes can only be moved.
    std::function<Node()> program;
    int domain;
    int pgcIndex;
    bool jumppad;
    const char* expected; // bytes, or the message when it starts with "ERR:"
};

// Comparing bytes also pins down what the peephole pass merges: audio 1 and subtitle 66 share one
// instruction as 81 and C2, which are 0x80 + 1 and 0x80 + 66.
TEST(DvdIfoCompiler, GoldenInstructionsAndMessages)
{
    const int vts = dvd::kDomainTitles, vtsm = dvd::kDomainVtsMenus, vmgm = dvd::kDomainTocMenus;
    // In g0 = g1 - 5 - g0 the target is still needed as the last operand, so the work is done in
    // register 13 and copied over. 5 > g0 is mirrored to g0 < 5; the skip over the body tests the
    // opposite, g0 >= 5, and goes to instruction 4. With the jumppad, register 15 takes t and ts
    // as its two bytes, 0x8103 for title 1 of title set 2, and register 14 takes the chapter.
    const std::vector<Golden> cases = {
        {"g1 = g2 + 3", [] { return Set(1, Bin(7, G(2), C(3))); }, vts, 0, false,
         "61 00 00 01 00 02 00 00, 73 00 00 01 00 03 00 00"},
        {"g0 = g1 - 5 - g0",
         [] { return Set(0, Make(8, List(G(1), C(5), G(0)))); }, vts, 0, false,
         "61 00 00 0D 00 01 00 00, 74 00 00 0D 00 05 00 00, 64 00 00 0D 00 00 00 00, 61 00 00 00 00 0D 00 00"},
        {"if (5 > g0) { g1 = 1; g2 = 2; } mirrored, negated, filler kept as target",
         [] { return If(Bin(19, C(5), G(0)), Seq(List(Set(1, C(1)), Set(2, C(2))))); }, vts, 0, false,
         "00 C1 00 00 00 05 00 04, 71 00 00 01 00 01 00 00, 71 00 00 02 00 02 00 00, 00 00 00 00 00 00 00 00"},
        {"if (5 > g0) g1 = 1; folds into a conditional set, filler gone",
         [] { return If(Bin(19, C(5), G(0)), Set(1, C(1))); }, vts, 0, false, "71 F0 00 01 00 01 00 05"},
        {"g1 = 1; then no filler", [] { return Set(1, C(1)); }, vts, 0, false, "71 00 00 01 00 01 00 00"},
        {"audio = 2", [] { return Set(129, C(2)); }, vts, 0, false, "51 00 00 82 00 00 00 00"},
        {"audio = g3", [] { return Set(129, G(3)); }, vts, 0, false, "41 00 00 83 00 00 00 00"},
        {"angle = s8 through register 13", [] { return Set(131, S(8)); }, vts, 0, false,
         "61 00 00 0D 00 88 00 00, 41 00 00 00 00 8D 00 00"},
        {"audio = 1; subtitle = 2 merge", [] { return Seq(List(Set(129, C(1)), Set(130, C(66)))); }, vts, 0, false,
         "51 00 00 81 C2 00 00 00"},
        {"button = 2048; jump chapter 2 merge", [] { return Seq(List(Set(136, C(2048)), Jump(0, 0, 2))); }, vts, 0,
         false, "20 05 00 00 00 00 08 02"},
        {"button = g4", [] { return Set(136, G(4)); }, vts, 0, false, "46 00 00 00 00 04 00 00"},
        {"exit; g1 = 1 drops the unreachable set", [] { return Seq(List(Make(3), Set(1, C(1)))); }, vts, 0, false,
         "30 01 00 00 00 00 00 00"},
        {"resume", [] { return Make(4); }, vts, 0, false, "20 01 00 00 00 00 00 10"},
        {"s0 = 1", [] { return Set(128, C(1)); }, vts, 0, false, "ERR:  Cannot set SPRM 0\n"},
        {"opcode 99", [] { return Make(99); }, vts, 0, false, "ERR:  Unsupported VM opcode 99\n"},
        // Jump checks, in order.
        {"jump menu 1 from a title", [] { return Jump(0, 1, 0); }, vts, 0, false,
         "ERR:  Cannot jump to a menu from a title, use 'call' instead\n"},
        {"jump vmgm from a title", [] { return Jump(1, 0, 0); }, vts, 0, false,
         "ERR:  Cannot jump to a menu from a title, use 'call' instead\n"},
        {"jump menu entry root chapter 2", [] { return Jump(0, 123, 2); }, vtsm, 0, false,
         "ERR:  Cannot specify chapter when jumping to another menu\n"},
        {"jump titleset 1 alone", [] { return Jump(2, 0, 0); }, vtsm, 0, false,
         "ERR:  Cannot omit menu/title if specifying vmgm/titleset\n"},
        {"jump;", [] { return Jump(0, 0, 0); }, vtsm, 0, false, "ERR:  Nop jump statement\n"},
        {"jump fpc from a title set menu", [] { return Jump(0, 121, 0); }, vtsm, 0, false,
         "ERR:  VMGM must be specified with FPC\n"},
        // A: another title set's menu entry.
        {"jump titleset 2 menu", [] { return Jump(3, 120, 0); }, vtsm, 0, false, "30 06 00 01 02 83 00 00"},
        // B: through the jumppad.
        {"jump titleset 2 title 1 without jumppad", [] { return Jump(3, 129, 0); }, vtsm, 0, false,
         "ERR:  That form of jumping is not allowed\n"},
        {"jump titleset 2 title 1 chapter 2 from a menu", [] { return Jump(3, 129, 2); }, vtsm, 0, true,
         "71 00 00 0F 81 03 00 00, 71 00 00 0E 00 02 00 00, 30 06 00 00 00 42 00 00"},
        {"jump vmgm title 2 from a title", [] { return Jump(1, 130, 0); }, vts, 0, true,
         "71 00 00 0F 82 01 00 00, 71 00 00 0E 00 00 00 00, 30 08 00 00 00 42 00 00"},
        {"jump title 2 chapter 2 from the first play", [] { return Jump(0, 130, 2); }, vmgm, -1, true,
         "71 00 00 0F 82 01 00 00, 71 00 00 0E 00 02 00 00, 30 06 00 00 00 42 00 00"},
        {"jump title 2 chapter 2 from the first play without jumppad", [] { return Jump(0, 130, 2); }, vmgm, -1,
         false, "ERR:  That form of jumping is not allowed\n"},
        // C: the table of contents.
        {"jump vmgm fpc", [] { return Jump(1, 121, 0); }, vtsm, 0, false, "30 06 00 00 00 00 00 00"},
        {"jump vmgm menu", [] { return Jump(1, 120, 0); }, vtsm, 0, false, "30 06 00 00 00 42 00 00"},
        {"jump vmgm menu 2", [] { return Jump(1, 2, 0); }, vtsm, 0, false, "30 06 00 02 00 C0 00 00"},
        {"jump fpc inside the table of contents", [] { return Jump(0, 121, 0); }, vmgm, 0, false,
         "30 06 00 00 00 00 00 00"},
        // D: the current PGC.
        {"jump chapter 2", [] { return Jump(0, 0, 2); }, vts, 0, false, "20 05 00 00 00 00 00 02"},
        {"jump program 3", [] { return Jump(0, 0, 0x10003); }, vts, 0, false, "20 06 00 00 00 00 00 03"},
        {"jump cell 4", [] { return Jump(0, 0, 0x20004); }, vts, 0, false, "20 07 00 00 00 00 00 04"},
        {"jump chapter 5", [] { return Jump(0, 0, 5); }, vts, 0, false,
         "ERR:  Cannot jump to chapter 5, only 3 exist\n"},
        {"jump cell 5", [] { return Jump(0, 0, 0x20005); }, vts, 0, false, "ERR:  Cannot jump to cell 5, only 4 exist\n"},
        {"jump chapter 1 in a menu", [] { return Jump(0, 0, 1); }, vtsm, 0, false, "ERR:  Menus do not have chapters\n"},
        {"jump cell 1 in a menu", [] { return Jump(0, 0, 0x20001); }, vtsm, 0, false, "20 07 00 00 00 00 00 01"},
        {"jump chapter 1 from the first play", [] { return Jump(0, 0, 1); }, vmgm, -1, false,
         "ERR:  Cannot jump to a chapter from a FPC\n"},
        // E: menus of the current domain.
        {"jump menu entry root", [] { return Jump(0, 123, 0); }, vtsm, 1, false, "20 04 00 00 00 00 00 01"},
        {"jump menu entry subtitle", [] { return Jump(0, 124, 0); }, vtsm, 1, false,
         "ERR:  Cannot find PGC with entry subtitle\n"},
        {"jump menu 2", [] { return Jump(0, 2, 0); }, vtsm, 0, false, "20 04 00 00 00 00 00 02"},
        {"jump menu 3", [] { return Jump(0, 3, 0); }, vtsm, 0, false,
         "ERR:  Cannot jump to menu PGC #3, only 2 exist\n"},
        {"jump menu 1 in the table of contents", [] { return Jump(0, 1, 0); }, vmgm, 1, false,
         "30 06 00 01 00 C0 00 00"},
        // F: titles.
        {"jump title 1", [] { return Jump(0, 129, 0); }, vts, 0, false, "30 03 00 00 00 01 00 00"},
        {"jump title 2 chapter 2", [] { return Jump(0, 130, 2); }, vts, 0, false, "30 05 00 02 00 02 00 00"},
        {"jump title 3", [] { return Jump(0, 131, 0); }, vts, 0, false, "ERR:  Cannot jump to title #3, only 2 exist\n"},
        {"jump title 2 chapter 3", [] { return Jump(0, 130, 3); }, vts, 0, false,
         "ERR:  Cannot jump to chapter 3 of title 2, only 2 exist\n"},
        {"jump title 2 from the table of contents", [] { return Jump(0, 130, 0); }, vmgm, 0, false,
         "30 02 00 00 00 02 00 00"},
        // Calls.
        {"call from a menu", [] { return Call(0, 123, 0, 0); }, vtsm, 0, false,
         "ERR:  Cannot 'call' a menu from another menu, use 'jump' instead\n"},
        {"call title 1", [] { return Call(0, 129, 0, 0); }, vts, 0, false,
         "ERR:  Cannot 'call' another title, use 'jump' instead\n"},
        {"call with nothing", [] { return Call(0, 0, 0, 0); }, vts, 0, false,
         "ERR:  Cannot 'call' another title, use 'jump' instead\n"},
        {"call menu chapter 2", [] { return Call(0, 123, 2, 0); }, vts, 0, false,
         "ERR:  Cannot 'call' a chatper within a menu\n"},
        {"call fpc", [] { return Call(0, 121, 0, 0); }, vts, 0, false, "ERR:  VMGM must be specified with FPC\n"},
        {"call titleset 2 menu without jumppad", [] { return Call(3, 123, 0, 0); }, vts, 0, false,
         "ERR:  Cannot call to a menu in another titleset\n"},
        {"call titleset 2 menu entry root", [] { return Call(3, 123, 0, 0); }, vts, 0, true,
         "71 00 00 0F 7B 03 00 00, 71 00 00 0E 00 00 00 00, 30 08 00 00 01 42 00 00"},
        {"call menu 2 without jumppad", [] { return Call(0, 2, 0, 0); }, vts, 0, false,
         "ERR:  Cannot call to a specific menu PGC, only an entry\n"},
        {"call menu 2", [] { return Call(0, 2, 0, 0); }, vts, 0, true,
         "71 00 00 0F 02 00 00 00, 30 08 00 00 01 87 00 00"},
        {"call vmgm menu", [] { return Call(1, 120, 0, 0); }, vts, 0, false, "30 08 00 00 01 42 00 00"},
        {"call vmgm menu 2 resume 3", [] { return Call(1, 2, 0, 3); }, vts, 0, false, "30 08 00 02 03 C0 00 00"},
        {"call menu entry root", [] { return Call(0, 123, 0, 0); }, vts, 0, false, "30 08 00 00 01 83 00 00"},
        {"call menu (ptt) with no ptt menu", [] { return Call(0, 120, 0, 0); }, vts, 0, false,
         "ERR:  Cannot find PGC with entry ptt\n"},
    };
    for (const Golden& g : cases) {
        SCOPED_TRACE(g.name);
        Node program = g.program();
        const Result r = Compile(*program, g.domain, g.pgcIndex, g.jumppad);
        if (std::string(g.expected).rfind("ERR:", 0) == 0) {
            EXPECT_FALSE(r.compiled);
            // These errors are logged and give null, but the run itself goes on.
            EXPECT_FALSE(r.runEnded);
            EXPECT_EQ(r.log, g.expected);
        } else {
            EXPECT_TRUE(r.compiled) << r.log;
            EXPECT_EQ(Hex(r.code), g.expected);
            // A success must leave the log empty, so an unexpected message fails the case too.
            EXPECT_EQ(r.log, "");
        }
    }
}

TEST(DvdIfoCompiler, FourNestedTemporariesEndTheRun)
{
    // g0 = g1 - (g2 - (g3 - (g4 - (g5 - g6)))): 13, 14, 15 and then one more.
    Node program = Set(0, Bin(8, G(1), Bin(8, G(2), Bin(8, G(3), Bin(8, G(4), Bin(8, G(5), G(6)))))));
    const Result r = Compile(*program, dvd::kDomainTitles);
    // Running out of registers ends the run, unlike the errors of the golden cases.
    EXPECT_TRUE(r.runEnded);
    EXPECT_EQ(r.log, "ERR:  Expression is too complicated, ran out of registers\n");
}

TEST(DvdIfoCompiler, RegisterFifteenIsClearedAfterUse)
{
    // Three temporaries: the last is register 15, cleared once it has been applied.
    Node program = Set(0, Bin(8, G(1), Bin(8, G(2), Bin(8, G(3), Bin(8, G(4), G(5))))));
    const Result r = Compile(*program, dvd::kDomainTitles);
    ASSERT_TRUE(r.compiled) << r.log;
    vm_oracle::Machine m;
    // Register i starts at i + 1, so register 15 holds 16 and a zero at the end proves that the
    // code cleared it.
    for (int i = 0; i < 16; ++i)
        m.gprm[static_cast<size_t>(i)] = static_cast<uint16_t>(i + 1);
    ASSERT_TRUE(m.Run(r.code));
    // From the inside out: 5 - 6 = -1, 4 + 1 = 5, 3 - 5 = -2 and 2 + 2 = 4. The registers hold -1
    // as 65535 and -2 as 65534, but arithmetic modulo 65536 still ends at 4.
    EXPECT_EQ(m.gprm[0], static_cast<uint16_t>(2 - (3 - (4 - (5 - 6)))));
    EXPECT_EQ(m.gprm[15], 0);
}

// Random programs, evaluated directly and by the interpreter.
class Random
{
public:
    // A fixed seed repeats the same numbers on the next run, so a failing case number can be found
    // again.
    explicit Random(uint32_t seed) : m_engine(seed) {}
    // n must be at least 1. Below(3) gives 0, 1 or 2, so "Below(3) ? a : b" picks a two times in
    // three.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_engine); }

private:
    std::mt19937 m_engine;
};

using Registers = std::array<uint16_t, 16>;

// The reference for compiled expressions: folds the operands from left to right and cuts to 16
// bits after each step, so 2 - 5 gives 65533. Leaves may come from C and G but not from S, whose
// index (136 for S(8)) lies outside the 16 registers. Divisors must not be 0, which
// RandomExpression sees to.
uint16_t Evaluate(const dvd::VmStatement& e, const Registers& g)
{
    if (e.op == 15)
        return e.ints[0] >= 0 ? static_cast<uint16_t>(e.ints[0]) : g[static_cast<size_t>(e.ints[0] + 256)];
    const dvd::VmStatement* c = e.child.get();
    uint16_t v = Evaluate(*c, g);
    for (c = c->next.get(); c != nullptr; c = c->next.get()) {
        const uint16_t b = Evaluate(*c, g);
        switch (e.op) {
        case 7: v = static_cast<uint16_t>(v + b); break;
        case 8: v = static_cast<uint16_t>(v - b); break;
        case 9: v = static_cast<uint16_t>(v * b); break;
        case 10: v = static_cast<uint16_t>(v / b); break;
        case 11: v = static_cast<uint16_t>(v % b); break;
        case 12: v &= b; break;
        case 13: v |= b; break;
        case 14: v ^= b; break;
        }
    }
    return v;
}

// Small constants are favoured, but one in three is drawn from the full range up to 65535, so that
// results wrap around.
Node Leaf(Random& r, int registers)
{
    return r.Below(2) ? G(r.Below(registers)) : C(r.Below(3) ? r.Below(10) : r.Below(65536));
}

Node RandomExpression(Random& r, int depth)
{
    // Register numbers stay below 13, since the compiler takes 13 to 15 for its temporaries. At
    // depth 0 a leaf ends the recursion.
    if (depth == 0 || r.Below(3) == 0)
        return Leaf(r, 13);
    const int op = 7 + r.Below(8);
    std::vector<Node> operands;
    operands.push_back(RandomExpression(r, depth - 1));
    const int more = 1 + r.Below(2);
    // Division and remainder get constants from 1 to 300, as a register or a subexpression could
    // turn out to be 0.
    for (int i = 0; i < more; ++i)
        operands.push_back(op == 10 || op == 11 ? C(1 + r.Below(300)) : RandomExpression(r, depth - 1));
    return Make(op, std::move(operands));
}

Registers RandomRegisters(Random& r)
{
    Registers g{};
    for (int i = 0; i < 13; ++i)
        g[static_cast<size_t>(i)] = static_cast<uint16_t>(r.Below(3) ? r.Below(20) : r.Below(65536));
    return g;
}

TEST(DvdIfoCompiler, RandomExpressionsRunLikeDirectEvaluation)
{
    Random r(2511);
    int compiled = 0;
    for (int n = 0; n < 1500; ++n) {
        const int dest = r.Below(13);
        Node program = Set(dest, RandomExpression(r, 3));
        const Result c = Compile(*program, dvd::kDomainTitles);
        // A program may be skipped for this one reason. The count at the end makes sure that more
        // than 1200 of the 1500 were really compiled and run.
        if (c.runEnded) {
            ASSERT_EQ(c.log, "ERR:  Expression is too complicated, ran out of registers\n");
            continue;
        }
        ASSERT_TRUE(c.compiled) << c.log;
        ++compiled;
        for (int k = 0; k < 4; ++k) {
            vm_oracle::Machine m;
            m.gprm = RandomRegisters(r);
            Registers expected = m.gprm;
            // Evaluated before Run changes the registers, so a target that also appears in its own
            // expression is read with its old value.
            expected[static_cast<size_t>(dest)] = Evaluate(*program->child, m.gprm);
            ASSERT_TRUE(m.Run(c.code)) << Hex(c.code);
            // Registers 0 to 12 are all compared, not just the target, so a stray write shows up.
            // 13 and 14 may keep leftovers of the calculation.
            for (int i = 0; i < 13; ++i)
                ASSERT_EQ(m.gprm[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
                    << "case " << n << " register " << i << ": " << Hex(c.code);
            EXPECT_EQ(m.gprm[15], 0);
        }
    }
    EXPECT_GT(compiled, 1200);
}

// Conditions over g0-g9 and nests of if/else setting g10-g12.
bool Holds(const dvd::VmStatement& c, const Registers& g)
{
    // Opcodes 22, 23 and 24 are "and", "or" and "not" over conditions, while 16 to 21 compare two
    // values as unsigned 16-bit numbers. Stopping early cannot change the answer, since evaluation
    // has no side effects.
    switch (c.op) {
    case 22: for (auto* s = c.child.get(); s; s = s->next.get()) if (!Holds(*s, g)) return false; return true;
    case 23: for (auto* s = c.child.get(); s; s = s->next.get()) if (Holds(*s, g)) return true; return false;
    case 24: return !Holds(*c.child, g);
    default: break;
    }
    const uint16_t a = Evaluate(*c.child, g), b = Evaluate(*c.child->next, g);
    switch (c.op) {
    case 16: return a == b;
    case 17: return a != b;
    case 18: return a >= b;
    case 19: return a > b;
    case 20: return a <= b;
    default: return a < b;
    }
}

// The condition test starts registers 0 to 9 between 0 and 5, the same range as these constants,
// so equal operands come up often.
Node SmallLeaf(Random& r) { return r.Below(2) ? G(r.Below(10)) : C(r.Below(6)); }

Node RandomCondition(Random& r, int depth)
{
    // Kind 0 is a comparison, 1 "and", 2 "or" and 3 "not". Depth 0 forces a comparison, which ends
    // the recursion.
    const int kind = depth == 0 ? 0 : r.Below(4);
    if (kind == 0) {
        // About one left side in four is a sum and one right side in four a difference, so that
        // computed operands are compared too. 1 - 3 wraps to 65534 and counts as large.
        Node left = r.Below(4) ? SmallLeaf(r) : Bin(7, SmallLeaf(r), SmallLeaf(r));
        Node right = r.Below(4) ? SmallLeaf(r) : Bin(8, SmallLeaf(r), SmallLeaf(r));
        return Bin(16 + r.Below(6), std::move(left), std::move(right));
    }
    if (kind == 3)
        return Make(24, List(RandomCondition(r, depth - 1)));
    std::vector<Node> subs;
    const int count = 2 + r.Below(2);
    for (int i = 0; i < count; ++i)
        subs.push_back(RandomCondition(r, depth - 1));
    return Make(kind == 1 ? 22 : 23, std::move(subs));
}

Node RandomStatements(Random& r, int depth);

Node RandomStatement(Random& r, int depth)
{
    // Sets write registers 10 to 12 and conditions read 0 to 9, so no set can alter a later
    // condition.
    if (depth == 0 || r.Below(3) == 0)
        return Set(10 + r.Below(3), C(r.Below(1000)));
    Node body = RandomStatements(r, depth - 1);
    Node otherwise = r.Below(2) ? RandomStatements(r, depth - 1) : nullptr;
    return If(RandomCondition(r, 2), std::move(body), std::move(otherwise));
}

Node RandomStatements(Random& r, int depth)
{
    std::vector<Node> list;
    const int count = 1 + r.Below(2);
    for (int i = 0; i < count; ++i)
        list.push_back(RandomStatement(r, depth));
    return Seq(std::move(list));
}

// The reference for compiled statements. An if node keeps condition, wrapped body and else chain
// side by side, so then->next is the first else statement. Without an else it is null, and the
// nested call does nothing.
void Execute(const dvd::VmStatement* s, Registers& g)
{
    for (; s != nullptr; s = s->next.get()) {
        if (s->op == 5) {
            g[static_cast<size_t>(s->ints[0])] = Evaluate(*s->child, g);
        } else if (s->op == 6) {
            const dvd::VmStatement* then = s->child->next.get();
            if (Holds(*s->child, g))
                Execute(then->child.get(), g);
            else
                Execute(then->next.get(), g);
        }
    }
}

TEST(DvdIfoCompiler, RandomConditionsReachTheRightBranchBeforeAndAfterThePeephole)
{
    Random r(25);
    for (int n = 0; n < 600; ++n) {
        Node program = RandomStatements(r, 3);
        const Result optimised = Compile(*program, dvd::kDomainTitles);
        // The same tree without the peephole pass. Its registers are checked first below, so a
        // failure marked "unoptimised" points at code generation and one marked "optimised" at the
        // pass.
        const Result plain = Compile(*program, dvd::kDomainTitles, 0, false, false);
        ASSERT_TRUE(optimised.compiled && plain.compiled) << optimised.log << plain.log;
        ASSERT_LE(optimised.code.size(), plain.code.size());
        for (int k = 0; k < 6; ++k) {
            Registers g{};
            // Registers 10 to 12 start at 0, while the sets mostly store other values, so a branch
            // skipped by mistake is likely to show.
            for (int i = 0; i < 10; ++i)
                g[static_cast<size_t>(i)] = static_cast<uint16_t>(r.Below(6));
            Registers expected = g;
            Execute(program.get(), expected);
            vm_oracle::Machine a, b;
            a.gprm = g;
            b.gprm = g;
            ASSERT_TRUE(a.Run(optimised.code)) << Hex(optimised.code);
            ASSERT_TRUE(b.Run(plain.code)) << Hex(plain.code);
            EXPECT_EQ(a.gprm[15], 0);
            for (int i = 0; i < 13; ++i) {
                ASSERT_EQ(b.gprm[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
                    << "case " << n << " unoptimised: " << Hex(plain.code);
                ASSERT_EQ(a.gprm[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
                    << "case " << n << " optimised: " << Hex(optimised.code) << " from " << Hex(plain.code);
            }
        }
    }
}

TEST(DvdIfoCompiler, TheEngineUsesTheCompilerAndWritesNoFurtherThanTheLimit)
{
    Disc disc;
    TestRun t;
    // Room for two 8-byte instructions, while the three sets need 24 bytes.
    std::vector<uint8_t> area(16, 0);
    Node program = Seq(List(Set(1, C(1)), Set(2, C(2)), Set(3, C(3))));
    uint8_t* end = nullptr;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) {
        end = dvd::CompileCommands(run, area.data(), area.data(), area.data() + area.size(), disc.set, 0, *program,
                                   dvd::kDomainTitles, dvd::kCommandPre);
    }));
    // Code that does not fit gives null and a message, yet Try succeeds: the run is not ended.
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(t.log, "ERR:  Commands do not fit in the command area\n");
}

} // namespace
