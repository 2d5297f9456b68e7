// Statement lists into DVD VM instructions. Positions are instruction indexes from the start
// of the command group; a goto names index + 1.
#include "dvd_ifo/command_compiler.h"

#include "command_peephole.h"
#include "dvd_ifo/big_endian.h"

#include <cstdarg>
#include <cstdio>

#include <cstring>
#include <vector>

namespace dvd
{

namespace
{

using Instruction = std::array<uint8_t, 8>;

// CompileCondition tests kOpEq to kOpLt as a range and CompileComparison indexes a table with op -
// kOpEq, so the six comparisons must stay adjacent and in this order.
enum Op : int32_t
{
    kOpNop = 0, kOpJump = 1, kOpCall = 2, kOpExit = 3, kOpResume = 4, kOpSet = 5, kOpIf = 6,
    kOpAdd = 7, kOpSub = 8, kOpMul = 9, kOpDiv = 10, kOpMod = 11, kOpAnd = 12, kOpOr = 13, kOpXor = 14,
    kOpValue = 15, kOpEq = 16, kOpNe = 17, kOpGe = 18, kOpGt = 19, kOpLe = 20, kOpLt = 21,
    kOpLogicalAnd = 22, kOpLogicalOr = 23, kOpNot = 24,
};

// Jump and call targets share one number line: 1 to 119 is a menu PGC by number, 120 the plain
// menu, 121 the FPC, up to 127 the menu entries, and 128 + n is title n, so 130 means title 2.
constexpr int kTargetMenu = 120;
constexpr int kTargetFpc = 121;
constexpr int kTargetTitle = 128;
// These flags are added to the number in the chapter operand: 5 is chapter 5, 0x10005 program 5
// and 0x20005 cell 5.
constexpr int kProgramFlag = 0x10000;
constexpr int kCellFlag = 0x20000;
constexpr int kMaxSizingRounds = 64;

// The list cannot be compiled; its reason has been written.
struct CompileStop
{
};

// Every statement method writes from instruction index `at` and returns the index after its last
// instruction, so calls chain by passing that result on. Output goes only into the command area,
// which lets the sizing loops compile the same range again with better targets. An operand value
// of 0 or more is a constant; a negative v names register v + 256, so g3 is -253 and SPRM 4,
// register 132, is -124.
class Compiler
{
public:
    Compiler(Run& run, uint8_t* base, uint8_t* limit, const GenerationSet& set, int pgcIndex, int domain)
        : m_run(run), m_base(base), m_limit(limit), m_set(set), m_pgcIndex(pgcIndex), m_domain(domain)
    {
    }

    // Compiles the outermost list and makes sure that a closing `if` has an instruction to land
    // on.
    int CompileTop(int at, const VmStatement* list)
    {
        const VmStatement* last = nullptr;
        at = CompileList(at, list, &last);
        // The gotos of an `if` may name the line just after it. When it is the last statement
        // nothing follows, so a filler gives that line an instruction.
        if (last != nullptr && last->op == kOpIf)
            at = Put(at, {0, 0, 0, 0, 0, 0, 0, 0});
        return at;
    }

    // The format attribute counts the hidden `this` as argument 1, hence 2 and 3. Text beyond 255
    // characters is cut.
    [[noreturn]] void Stop(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // Printed through "%s" so that a percent sign in the finished text is not taken for a
        // format again.
        m_run.Print("%s", text);
        throw CompileStop{};
    }

private:
    // All instructions pass through here, which makes this the single bounds check on the command
    // area. A full area ends the compilation through Stop before anything is written past the
    // limit.
    int Put(int at, const Instruction& instruction)
    {
        uint8_t* p = m_base + static_cast<ptrdiff_t>(at) * kCommandBytes;
        if (p + kCommandBytes > m_limit)
            Stop("ERR:  Commands do not fit in the command area\n");
        std::memcpy(p, instruction.data(), kCommandBytes);
        return at + 1;
    }

    static uint8_t Line(int position) { return static_cast<uint8_t>(position + 1); }
    static uint8_t Hi(int v) { return static_cast<uint8_t>(v >> 8); }
    static uint8_t Lo(int v) { return static_cast<uint8_t>(v); }
    static bool IsValue(const VmStatement* e) { return e->op == kOpValue; }
    static bool IsRegisterValue(int v) { return v < 0; }
    // Registers from 128 up are system registers: SPRM 0 is 128, held as -128. The v < 0 test
    // keeps constants of 128 and more out.
    static bool IsSystemValue(int v) { return v < 0 && v + 256 >= 128; }
    static bool IsDirect(int v) { return !IsSystemValue(v); } // constant or general register

    // Temporaries are registers 13 to 15, handed out by nesting depth: any target below 13 gets
    // 13, then 14, then 15. Needing one more while already computing into 15 is an error.
    int NextTemporary(int reg)
    {
        const int t = reg < 13 ? 13 : reg + 1;
        if (t >= 16)
            m_run.Fail("ERR:  Expression is too complicated, ran out of registers\n");
        return t;
    }

    // Register 15 also carries jumppad requests (see JumppadRequest), so an expression value must
    // not be left behind in it.
    int ClearIfFifteen(int at, int t)
    {
        return t == 15 ? Put(at, {0x71, 0, 0, 0x0F, 0, 0, 0, 0}) : at;
    }

    // reg (op)= value, the value a constant or (when negative) a register.
    int CompileOp(int at, int op, int reg, int value)
    {
        int s = 0;
        switch (op) {
        case kOpValue: s = 1; break;
        case kOpAdd: s = 3; break;
        case kOpSub: s = 4; break;
        case kOpMul: s = 5; break;
        case kOpDiv: s = 6; break;
        case kOpMod: s = 7; break;
        case kOpAnd: s = 9; break;
        case kOpOr: s = 10; break;
        case kOpXor: s = 11; break;
        default: m_run.Fail("ERR:  Unknown op in compileop: %d\n", op);
        }
        // The constant form splits the value over bytes 4 and 5, so 0x1234 is stored as 0x12,
        // 0x34. The register form below puts the register number in byte 5.
        if (value >= 0)
            return Put(at, {static_cast<uint8_t>(0x70 | s), 0, 0, Lo(reg), Hi(value), Lo(value), 0, 0});
        const int q = value + 256;
        // Copying a register to itself emits nothing. CompileExpression counts on this for g1 = g1
        // + 2, which becomes a single add.
        if (op == kOpValue && q == reg)
            return at;
        return Put(at, {static_cast<uint8_t>(0x60 | s), 0, 0, Lo(reg), 0, Lo(q), 0, 0});
    }

    // Searches the whole expression tree, not just the direct operands, because a nested read is
    // just as much affected by an early overwrite of the register.
    static bool ReadsRegister(const VmStatement* e, int reg)
    {
        if (IsValue(e))
            return e->ints[0] == reg - 256;
        for (const VmStatement* c = e->child.get(); c != nullptr; c = c->next.get())
            if (ReadsRegister(c, reg))
                return true;
        return false;
    }

    static bool Commutative(int op)
    {
        return op == kOpAdd || op == kOpMul || op == kOpAnd || op == kOpOr || op == kOpXor;
    }

    // Builds the result in `reg`: the first operand is loaded, then each further one is applied to
    // it from left to right. Operands are reordered only for commutative operators, and only in
    // the local vector, so the statement tree stays unchanged for later sizing rounds.
    int CompileExpression(int at, int reg, const VmStatement* e)
    {
        if (IsValue(e))
            return CompileOp(at, kOpValue, reg, e->ints[0]);
        std::vector<const VmStatement*> operands;
        for (const VmStatement* c = e->child.get(); c != nullptr; c = c->next.get())
            operands.push_back(c);
        if (operands.empty())
            m_run.Fail("ERR:  Unknown op in compileop: %d\n", e->op);
        const bool commutative = Commutative(e->op);
        auto toFront = [&](size_t i) {
            const VmStatement* moved = operands[i];
            operands.erase(operands.begin() + static_cast<ptrdiff_t>(i));
            operands.insert(operands.begin(), moved);
        };
        // With the target itself in front, its load costs nothing: g1 = 4 + g1 turns into g1 += 4.
        if (commutative)
            for (size_t i = 1; i < operands.size(); ++i)
                if (IsValue(operands[i]) && operands[i]->ints[0] == reg - 256) {
                    toFront(i);
                    break;
                }
        // Loading the first operand would destroy the old value of `reg` that a later operand
        // still needs. For g1 = g2 - g1 the whole expression is computed in 13 (13 = g2, 13 -= g1)
        // and then copied to g1.
        for (size_t i = 1; i < operands.size(); ++i)
            if (ReadsRegister(operands[i], reg)) {
                const int t = NextTemporary(reg);
                at = CompileExpression(at, t, e);
                at = Put(at, {0x61, 0, 0, Lo(reg), 0, Lo(t), 0, 0});
                return ClearIfFifteen(at, t);
            }
        // An operand that needs computing goes first so that it can be built in `reg` without a
        // temporary: g1 = 5 + g2 * 3 becomes g1 = g2, g1 *= 3, g1 += 5.
        if (commutative && IsValue(operands[0]) && operands[0]->ints[0] != reg - 256)
            for (size_t i = 1; i < operands.size(); ++i)
                if (!IsValue(operands[i]) || IsSystemValue(operands[i]->ints[0])) {
                    toFront(i);
                    break;
                }
        at = CompileExpression(at, reg, operands[0]);
        for (size_t i = 1; i < operands.size(); ++i) {
            // Constants and general registers can be used directly as the second operand. System
            // registers and nested expressions are first brought into a temporary.
            if (IsValue(operands[i]) && IsDirect(operands[i]->ints[0])) {
                at = CompileOp(at, e->op, reg, operands[i]->ints[0]);
                continue;
            }
            const int t = NextTemporary(reg);
            at = CompileExpression(at, t, operands[i]);
            at = CompileOp(at, e->op, reg, t - 256);
            at = ClearIfFifteen(at, t);
        }
        return at;
    }

    int CompileSet(int at, const VmStatement& s)
    {
        const int dest = s.ints[0];
        const VmStatement* e = s.child.get();
        if (e == nullptr)
            Stop("ERR:  Set statement without a value\n");
        // Registers 13 to 15 are refused as targets because expressions and jumppad requests use
        // them; they fall through to the error at the end.
        if (dest >= 0 && dest <= 12)
            return CompileExpression(at, dest, e);
        // SPRM 1 to 3 occupy bytes 3 to 5 of one instruction. Bit 0x80 marks a byte as being set,
        // so SPRM 2 = 1 stores 0x81 in byte 4 and leaves the other two registers alone.
        if (dest >= 129 && dest <= 131) {
            Instruction i{};
            if (IsValue(e) && IsDirect(e->ints[0])) {
                const int v = e->ints[0];
                i[0] = v >= 0 ? 0x51 : 0x41;
                i[3 + dest - 129] = static_cast<uint8_t>(Lo(v >= 0 ? v : v + 256) | 0x80);
                return Put(at, i);
            }
            // Anything else is computed in register 13 first; 0x8D is 13 with the set bit.
            at = CompileExpression(at, 13, e);
            i[0] = 0x41;
            i[3 + dest - 129] = 0x8D;
            return Put(at, i);
        }
        // SPRM 8 has its own instruction, with a 16-bit constant in bytes 4 and 5 or a register
        // number in byte 5.
        if (dest == 136) {
            if (IsValue(e) && e->ints[0] >= 0)
                return Put(at, {0x56, 0, 0, 0, Hi(e->ints[0]), Lo(e->ints[0]), 0, 0});
            if (IsValue(e) && IsDirect(e->ints[0]))
                return Put(at, {0x46, 0, 0, 0, 0, Lo(e->ints[0] + 256), 0, 0});
            at = CompileExpression(at, 13, e);
            return Put(at, {0x46, 0, 0, 0, 0, 0x0D, 0, 0});
        }
        Stop("ERR:  Cannot set SPRM %d\n", dest - 128);
    }

    // Emits a goto to the farther target and, if needed, a plain goto to the nearer one. The
    // result may be one or two instructions long depending on the targets, which is why callers
    // have to iterate.
    int CompileComparison(int at, const VmStatement& c, int onTrue, int onFalse)
    {
        const VmStatement* left = c.child.get();
        const VmStatement* right = left ? left->next.get() : nullptr;
        if (right == nullptr)
            m_run.Fail("ERR:  Unknown bool op: %d\n", c.op);
        static const int kCompare[] = {2, 3, 4, 5, 6, 7};
        int cmp = kCompare[c.op - kOpEq];
        int lv;
        bool leftInThirteen = false;
        if (IsValue(left)) {
            lv = left->ints[0];
        } else {
            at = CompileExpression(at, 13, left);
            lv = 13 - 256;
            leftInThirteen = true;
        }
        int rv;
        // The instruction compares a register with a register or a constant, so at least one side
        // must be a register. For two constants the right one is loaded into a temporary. A
        // computed left side already holds 13, so the right side then takes 14.
        if (IsValue(right) && (IsRegisterValue(lv) || IsRegisterValue(right->ints[0]))) {
            rv = right->ints[0];
        } else {
            const int r = leftInThirteen ? 14 : 13;
            at = CompileExpression(at, r, right);
            rv = r - 256;
        }
        // The register has to be on the left. Swapping sides mirrors the order tests: 5 < g1
        // becomes g1 > 5, code 7 to code 5, while equal and not equal stay as they are.
        if (!IsRegisterValue(lv)) {
            std::swap(lv, rv);
            static const int kMirror[8] = {0, 1, 2, 3, 6, 7, 4, 5};
            cmp = kMirror[cmp];
        }
        // Jumping to the farther target lets the nearer one be reached by falling through. The
        // swap of targets requires the opposite test: >= (4) becomes < (7).
        if (onFalse > onTrue) {
            std::swap(onTrue, onFalse);
            static const int kNegate[8] = {0, 1, 3, 2, 7, 6, 5, 4};
            cmp = kNegate[cmp];
        }
        const uint8_t left8 = Lo(lv + 256);
        if (rv >= 0)
            at = Put(at, {0, static_cast<uint8_t>(0x81 | cmp << 4), 0, left8, Hi(rv), Lo(rv), 0, Line(onTrue)});
        else
            at = Put(at, {0, static_cast<uint8_t>(0x01 | cmp << 4), 0, left8, 0, Lo(rv + 256), 0, Line(onTrue)});
        // After the swap onFalse is the nearer target. If it is the very next instruction, falling
        // through is enough.
        if (onFalse > at)
            at = Put(at, {0, 0x01, 0, 0, 0, 0, 0, Line(onFalse)});
        return at;
    }

    // Emits code that continues at onTrue or onFalse without producing a value, so `and` and `or`
    // stop at the first operand that decides the result.
    int CompileCondition(int at, const VmStatement& c, int onTrue, int onFalse)
    {
        if (c.op >= kOpEq && c.op <= kOpLt)
            return CompileComparison(at, c, onTrue, onFalse);
        // A negation costs no instruction; it only exchanges the two targets.
        if (c.op == kOpNot) {
            if (!c.child)
                m_run.Fail("ERR:  Unknown bool op: %d\n", c.op);
            return CompileCondition(at, *c.child, onFalse, onTrue);
        }
        if (c.op != kOpLogicalAnd && c.op != kOpLogicalOr)
            m_run.Fail("ERR:  Unknown bool op: %d\n", c.op);
        for (const VmStatement* sub = c.child.get(); sub != nullptr; sub = sub->next.get()) {
            if (!sub->next)
                return CompileCondition(at, *sub, onTrue, onFalse);
            // Each operand but the last must jump to the start of the next one, whose position
            // depends on this operand's own length. Start with a length of one instruction and
            // recompile over the same place until the guess equals the real end.
            int guess = at + 1;
            for (int round = 0;; ++round) {
                if (round == kMaxSizingRounds)
                    Stop("ERR:  Command positions of a condition do not settle\n");
                // For `and`, a true operand goes on to the next one and a false one leaves; for
                // `or` it is the other way round.
                const int end = c.op == kOpLogicalAnd ? CompileCondition(at, *sub, guess, onFalse)
                                                      : CompileCondition(at, *sub, onTrue, guess);
                if (end == guess)
                    break;
                guess = end;
            }
            at = guess;
        }
        m_run.Fail("ERR:  Unknown bool op: %d\n", c.op);
    }

    int CompileIf(int start, const VmStatement& s)
    {
        const VmStatement* condition = s.child.get();
        const VmStatement* then = condition ? condition->next.get() : nullptr;
        if (then == nullptr)
            Stop("ERR:  If statement without a body\n");
        const VmStatement* otherwise = then->next.get();
        int conditionEnd = start + 1;
        // No real position equals -1, so a second round is forced, and a result is accepted only
        // after it reproduces both positions.
        int elseStart = -1;
        for (int round = 0;; ++round) {
            if (round == kMaxSizingRounds)
                Stop("ERR:  Command positions of an if statement do not settle\n");
            // The body is compiled before the condition because the condition needs to know where
            // the else part starts. A condition that outgrows its guess overwrites the start of
            // the body, and the next round writes the body again further on.
            const int thenEnd = CompileList(conditionEnd, then->child.get(), nullptr);
            int newElseStart = thenEnd;
            int end = thenEnd;
            if (otherwise != nullptr) {
                newElseStart = thenEnd + 1;
                end = CompileList(newElseStart, otherwise, nullptr);
                Put(thenEnd, {0, 0x01, 0, 0, 0, 0, 0, Line(end)});
            }
            const int newConditionEnd = CompileCondition(start, *condition, conditionEnd, newElseStart);
            if (newConditionEnd == conditionEnd && newElseStart == elseStart)
                return end;
            conditionEnd = newConditionEnd;
            elseStart = newElseStart;
        }
    }

    // The PGCs that a jump without a title set can reach: the titles, or the menus of the language
    // being generated. Null when there are no menus or the language index is out of range.
    const PgcGroup* CurrentGroup() const
    {
        if (m_domain == kDomainTitles)
            return m_set.titles;
        if (m_set.menus == nullptr || m_set.currentLanguage < 0 ||
            static_cast<size_t>(m_set.currentLanguage) >= m_set.menus->languages.size())
            return nullptr;
        return m_set.menus->languages[static_cast<size_t>(m_set.currentLanguage)].group.get();
    }

    static int CountOf(const PgcGroup* group) { return group ? static_cast<int>(group->pgcs.size()) : 0; }

    // Returns a PGC number counted from 1, so 0 is free to mean that none has the entry. A null
    // group counts as empty.
    int FirstPgcWithEntry(const PgcGroup* group, int bit) const
    {
        for (int i = 0; i < CountOf(group); ++i)
            if (group->pgcs[static_cast<size_t>(i)]->entries & (1u << bit))
                return i + 1;
        return 0;
    }

    // Used for calls out of a title, which name an entry and no language, so one language having
    // it is enough.
    bool AnyLanguageHasEntry(int bit) const
    {
        if (m_set.menus == nullptr)
            return false;
        for (const MenuLanguage& language : m_set.menus->languages)
            if (FirstPgcWithEntry(language.group.get(), bit) != 0)
                return true;
        return false;
    }

    // The FPC must be addressed through ts 1; only the TOC menus may leave it out.
    void CheckFpc(int ts, int t)
    {
        if (t == kTargetFpc && (ts >= 2 || (ts == 0 && m_domain != kDomainTocMenus)))
            Stop("ERR:  VMGM must be specified with FPC\n");
    }

    // Packs the request into two registers: 15 holds the target in its high byte and the title set
    // in its low byte, 14 the chapter. Title 2 (130) with ts 3 gives 0x8203. An omitted title set
    // is sent as 1.
    int JumppadRequest(int at, int t, int ts, int chapter)
    {
        at = Put(at, {0x71, 0, 0, 0x0F, Lo(t), Lo(ts == 0 ? 1 : ts), 0, 0});
        return Put(at, {0x71, 0, 0, 0x0E, 0, Lo(chapter), 0, 0});
    }

    // Operands are title set, target and chapter. In the title set, 0 means not given, 1 the VMGM
    // and n + 1 titleset n. The cases are tried in order, and later ones rely on earlier ones
    // having returned or stopped.
    int CompileJump(int at, const VmStatement& s)
    {
        int ts = s.ints[0];
        int t = s.ints[1];
        const int c = s.ints[2];
        const bool inToc = m_domain == kDomainTocMenus;
        // Inside the TOC menus the VMGM is the current place, so naming it is the same as leaving
        // it out.
        if (inToc && ts == 1)
            ts = 0;
        const bool menuTarget = (t > 0 && t < kTargetTitle);
        if (m_domain == kDomainTitles && (menuTarget || (ts == 1 && t == 0)))
            Stop("ERR:  Cannot jump to a menu from a title, use 'call' instead\n");
        if (m_domain != kDomainTitles && menuTarget && t != kTargetFpc && c != 0)
            Stop("ERR:  Cannot specify chapter when jumping to another menu\n");
        if (ts != 0 && t == 0)
            Stop("ERR:  Cannot omit menu/title if specifying vmgm/titleset\n");
        if (ts == 0 && t == 0 && c == 0)
            Stop("ERR:  Nop jump statement\n");
        CheckFpc(ts, t);

        // Another titleset's menu can be reached directly by entry only. The plain menu is taken
        // as entry 123, which becomes 123 + 8 = 0x83.
        if (ts >= 2 && t >= kTargetMenu && t < kTargetTitle) {
            const int entry = t == kTargetMenu ? 123 : t;
            return Put(at, {0x30, 0x06, 0, 0x01, Lo(ts - 1), Lo(entry + 8), 0, 0});
        }
        // No single instruction is used for these targets: a title or numbered menu in another
        // titleset, a title from the VMGM named elsewhere, or a chapter of a title from the TOC
        // menus. They go through the jumppad, if enabled.
        if (ts >= 2 || (ts == 1 && t >= kTargetTitle) || (inToc && t >= kTargetTitle && c != 0)) {
            if (!m_run.jumppad())
                Stop("ERR:  That form of jumping is not allowed\n");
            at = JumppadRequest(at, t, ts, c);
            return Put(at, {0x30, static_cast<uint8_t>(m_domain == kDomainTitles ? 0x08 : 0x06), 0, 0, 0, 0x42, 0, 0});
        }
        if (ts == 1 || t == kTargetFpc) {
            if (t == kTargetMenu || t == 0)
                t = 122;
            if (t < kTargetMenu)
                return Put(at, {0x30, 0x06, 0, Lo(t), 0, 0xC0, 0, 0});
            return Put(at, {0x30, 0x06, 0, 0, 0, Lo(t == kTargetFpc ? 0 : 0x40 + t - kTargetMenu), 0, 0});
        }
        // Only a position inside the current PGC is left here, since ts and t are both 0 and c is
        // not.
        if (t == 0) {
            if (m_pgcIndex < 0)
                Stop("ERR:  Cannot jump to a chapter from a FPC\n");
            // The cell flag is the larger one and must be tested first: 0x20007 also exceeds the
            // program flag, but means cell 7.
            const char* what = c >= kCellFlag ? "cell" : c >= kProgramFlag ? "program" : "chapter";
            const int n = c >= kCellFlag ? c - kCellFlag : c >= kProgramFlag ? c - kProgramFlag : c;
            if (c < kProgramFlag && m_domain != kDomainTitles)
                Stop("ERR:  Menus do not have chapters\n");
            const PgcGroup* group = CurrentGroup();
            if (group == nullptr || m_pgcIndex >= CountOf(group))
                Stop("ERR:  Cannot jump to %s %d, no current PGC\n", what, n);
            const Pgc& pgc = *group->pgcs[static_cast<size_t>(m_pgcIndex)];
            const int count = c >= kCellFlag ? pgc.cells : c >= kProgramFlag ? pgc.programs : pgc.chapters;
            if (n > count)
                Stop("ERR:  Cannot jump to %s %d, only %d exist\n", what, n, count);
            const uint8_t code = c >= kCellFlag ? 0x07 : c >= kProgramFlag ? 0x06 : 0x05;
            return Put(at, {0x20, code, 0, 0, 0, 0, 0, Lo(n)});
        }
        if (t < kTargetTitle) {
            const PgcGroup* group = CurrentGroup();
            int n = t;
            if (t >= kTargetMenu) {
                // A plain `menu` means the title entry within the TOC menus and the root entry
                // within a titleset's menus.
                const int bit = t == kTargetMenu ? (inToc ? kEntryTitle : kEntryRoot) : t - kTargetMenu;
                n = FirstPgcWithEntry(group, bit);
                if (n == 0)
                    Stop("ERR:  Cannot find PGC with entry %s\n", EntryName(bit));
            } else if (n > CountOf(group)) {
                Stop("ERR:  Cannot jump to menu PGC #%d, only %d exist\n", n, CountOf(group));
            }
            if (inToc)
                return Put(at, {0x30, 0x06, 0, Lo(n), 0, 0xC0, 0, 0});
            return Put(at, {0x20, 0x04, 0, 0, 0, 0, 0, Lo(n)});
        }
        const int title = t - kTargetTitle;
        // Title and chapter counts are known only for the titleset at hand, so a title number used
        // from the TOC menus is not checked here.
        if (!inToc) {
            const PgcGroup* titles = m_set.titles;
            if (title > CountOf(titles))
                Stop("ERR:  Cannot jump to title #%d, only %d exist\n", title, CountOf(titles));
            if (title >= 1) {
                const int chapters = titles->pgcs[static_cast<size_t>(title - 1)]->chapters;
                if (c > chapters)
                    Stop("ERR:  Cannot jump to chapter %d of title %d, only %d exist\n", c, title, chapters);
            }
        }
        const uint8_t k = inToc ? 0x02 : c != 0 ? 0x05 : 0x03;
        return Put(at, {0x30, k, 0, Lo(c), 0, Lo(title), 0, 0});
    }

    // Calls are allowed from titles only, and `r` is the resume cell, 1 if not given. The order of
    // tests matters: other titlesets first, then numbered menus of this one, then the VMGM, then
    // entries of this titleset.
    int CompileCall(int at, const VmStatement& s)
    {
        const int ts = s.ints[0];
        int t = s.ints[1];
        const int c = s.ints[2];
        const uint8_t r = Lo(s.ints[3] == 0 ? 1 : s.ints[3]);
        if (m_domain != kDomainTitles)
            Stop("ERR:  Cannot 'call' a menu from another menu, use 'jump' instead\n");
        if (t == 0 || t >= kTargetTitle)
            Stop("ERR:  Cannot 'call' another title, use 'jump' instead\n");
        if (c != 0)
            Stop("ERR:  Cannot 'call' a chatper within a menu\n");
        CheckFpc(ts, t);
        if (ts >= 2) {
            if (!m_run.jumppad())
                Stop("ERR:  Cannot call to a menu in another titleset\n");
            at = JumppadRequest(at, t, ts, c);
            return Put(at, {0x30, 0x08, 0, 0, r, 0x42, 0, 0});
        }
        if (ts == 0 && t < kTargetMenu) {
            if (!m_run.jumppad())
                Stop("ERR:  Cannot call to a specific menu PGC, only an entry\n");
            at = Put(at, {0x71, 0, 0, 0x0F, Lo(t), 0, 0, 0});
            return Put(at, {0x30, 0x08, 0, 0, r, 0x87, 0, 0});
        }
        if (ts == 1) {
            if (t == kTargetMenu)
                t = 122;
            if (t < kTargetMenu)
                return Put(at, {0x30, 0x08, 0, Lo(t), r, 0xC0, 0, 0});
            return Put(at, {0x30, 0x08, 0, 0, r, Lo(t == kTargetFpc ? 0 : 0x40 + t - kTargetMenu), 0, 0});
        }
        // The plain menu becomes 127, so entry bit 7 is looked up and 127 + 8 = 0x87 is emitted.
        if (t == kTargetMenu)
            t = 127;
        if (!AnyLanguageHasEntry(t - kTargetMenu))
            Stop("ERR:  Cannot find PGC with entry %s\n", EntryName(t - kTargetMenu));
        return Put(at, {0x30, 0x08, 0, 0, r, Lo(t + 8), 0, 0});
    }

    int CompileStatement(int at, const VmStatement& s)
    {
        switch (s.op) {
        case kOpNop: return at;
        case kOpJump: return CompileJump(at, s);
        case kOpCall: return CompileCall(at, s);
        case kOpExit: return Put(at, {0x30, 0x01, 0, 0, 0, 0, 0, 0});
        case kOpResume: return Put(at, {0x20, 0x01, 0, 0, 0, 0, 0, 0x10});
        case kOpSet: return CompileSet(at, s);
        case kOpIf: return CompileIf(at, s);
        default: Stop("ERR:  Unsupported VM opcode %d\n", s.op);
        }
    }

    // `last` receives the final statement even if it emitted nothing, and stays untouched for an
    // empty list. Only CompileTop asks for it.
    int CompileList(int at, const VmStatement* s, const VmStatement** last)
    {
        for (; s != nullptr; s = s->next.get()) {
            at = CompileStatement(at, *s);
            if (last != nullptr)
                *last = s;
        }
        return at;
    }

    Run& m_run;
    uint8_t* m_base;
    uint8_t* m_limit;
    const GenerationSet& m_set;
    int m_pgcIndex;
    int m_domain;
};

} // namespace

// Indexes count from `base`, not from `position`, so that goto lines stay right when commands
// already precede this list. Returns the new end, or null after a Stop, when part of the list may
// already have been written.
uint8_t* CompileWithoutPeephole(Run& run, uint8_t* base, uint8_t* position, uint8_t* limit,
                                const GenerationSet& set, int pgcIndex, const VmStatement& list, int domain)
{
    Compiler compiler(run, base, limit, set, pgcIndex, domain);
    try {
        const int end = compiler.CompileTop(static_cast<int>((position - base) / kCommandBytes), &list);
        return base + static_cast<ptrdiff_t>(end) * kCommandBytes;
    } catch (const CompileStop&) {
        return nullptr;
    }
}

uint8_t* CompileCommands(Run& run, uint8_t* base, uint8_t* position, uint8_t* limit, const GenerationSet& set,
                         int pgcIndex, const VmStatement& list, int domain, int /*kind*/)
{
    uint8_t* end = CompileWithoutPeephole(run, base, position, limit, set, pgcIndex, list, domain);
    if (end == nullptr)
        return nullptr;
    // The copy starts at `base` because goto lines refer to the whole group, though only
    // instructions from `position` on may be optimised.
    std::vector<std::array<uint8_t, 8>> code(static_cast<size_t>((end - base) / kCommandBytes));
    for (size_t i = 0; i < code.size(); ++i)
        std::memcpy(code[i].data(), base + i * kCommandBytes, kCommandBytes);
    OptimiseCommands(code, static_cast<size_t>((position - base) / kCommandBytes));
    // The pass never lengthens the code, so writing it back always fits. Callers must use the
    // returned end, as older instructions may remain beyond it.
    for (size_t i = 0; i < code.size(); ++i)
        std::memcpy(base + i * kCommandBytes, code[i].data(), kCommandBytes);
    return base + code.size() * kCommandBytes;
}

} // namespace dvd
