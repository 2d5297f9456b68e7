// Peephole rules: conditions folded into the guarded instruction, fillers and unreachable
// instructions dropped, stream and button settings merged.
#include "command_peephole.h"

namespace dvd
{

namespace
{

using Code = std::vector<std::array<uint8_t, 8>>;

bool IsGoto(const std::array<uint8_t, 8>& i)
{
    return (i[0] >> 4) == 0 && (i[1] & 0x0F) == 1;
}

// Bits 4 to 6 of byte 1 hold the comparison code, 2 to 7 as the compiler writes it; 0 means
// unconditional.
bool HasCondition(const std::array<uint8_t, 8>& i)
{
    return (i[1] & 0x70) != 0;
}

bool IsNop(const std::array<uint8_t, 8>& i)
{
    for (uint8_t b : i)
        if (b != 0)
            return false;
    return true;
}

// Looks through the whole group, including instructions before `first`, since any goto may land
// here.
bool Targeted(const Code& code, size_t index)
{
    for (const auto& i : code)
        if (IsGoto(i) && i[7] == index + 1)
            return true;
    return false;
}

// Lines above the removed one move down by one. A goto naming the removed line itself keeps its
// number and so lands on the instruction that followed.
void Remove(Code& code, size_t index)
{
    code.erase(code.begin() + static_cast<ptrdiff_t>(index));
    for (auto& i : code)
        if (IsGoto(i) && i[7] > index + 1)
            --i[7];
}

// A conditional goto over exactly one instruction becomes that instruction under the
// negated condition.
bool FoldCondition(Code& code, size_t index)
{
    const auto& g = code[index];
    if (!IsGoto(g) || !HasCondition(g) || g[7] != index + 3 || index + 1 >= code.size())
        return false;
    auto next = code[index + 1];
    const bool constant = (g[1] & 0x80) != 0;
    const int type = next[0] >> 4;
    // The guarded instruction must not be reachable by another goto, which would bypass the
    // condition, nor have a condition already. Types 3 to 5 have room for a register comparison
    // only.
    if (Targeted(code, index + 1) || next[0] >= 0x80 || HasCondition(next) ||
        ((type >= 3 && type <= 5) && constant))
        return false;
    static const int kNegate[8] = {0, 1, 3, 2, 7, 6, 5, 4};
    // The goto skipped the instruction when its test held, so the instruction must run on the
    // opposite test: a skip on g0 != 1 becomes a set if g0 == 1.
    const uint8_t cmp = static_cast<uint8_t>(kNegate[(g[1] >> 4) & 7] << 4);
    if (type <= 2) {
        next[1] = static_cast<uint8_t>((next[1] & 0x0F) | cmp | (constant ? 0x80 : 0));
        next[3] = g[3];
        next[4] = g[4];
        next[5] = g[5];
    } else if (type <= 5) {
        next[1] = static_cast<uint8_t>((next[1] & 0x0F) | cmp);
        next[6] = g[3];
        next[7] = g[5];
    } else {
        // The immediate flag keeps a constant comparison a constant one.
        next[1] = static_cast<uint8_t>(cmp | (constant ? 0x80 : 0));
        next[2] = g[3];
        next[6] = g[4];
        next[7] = g[5];
    }
    code[index] = next;
    // Leaves a filler so that positions stay valid; ApplyOnce removes it later and corrects the
    // goto lines.
    code[index + 1] = {};
    return true;
}

bool IsUnconditionalTransfer(const std::array<uint8_t, 8>& i)
{
    return i[0] < 0x40 && (i[1] & 0x0F) != 0 && !HasCondition(i);
}

bool IsStreamSet(const std::array<uint8_t, 8>& i)
{
    return (i[0] == 0x41 || i[0] == 0x51) && i[1] == 0;
}

bool IsLocalLink(const std::array<uint8_t, 8>& i)
{
    if (i[0] != 0x20 || HasCondition(i))
        return false;
    const int code = i[1] & 0x0F;
    return code == 5 || code == 6 || code == 7 || (code == 1 && (i[7] & 0x1F) != 0);
}

// Returns right after the first change, because a removal shifts positions and invalidates the
// references held here.
bool ApplyOnce(Code& code, size_t first)
{
    for (size_t k = first; k < code.size(); ++k) {
        if (FoldCondition(code, k))
            return true;
        // A final filler that is a goto's target has to stay, or that goto would name a line past
        // the end.
        if (IsNop(code[k]) && !(k + 1 == code.size() && Targeted(code, k))) {
            Remove(code, k);
            return true;
        }
        if (k + 1 >= code.size() || Targeted(code, k + 1))
            continue;
        auto& a = code[k];
        auto& b = code[k + 1];
        if (IsUnconditionalTransfer(a)) {
            Remove(code, k + 1);
            return true;
        }
        // The later setting wins for each stream. Constant and register forms cannot share an
        // instruction, hence the equal first bytes.
        if (IsStreamSet(a) && IsStreamSet(b) && a[0] == b[0]) {
            for (int j = 3; j <= 5; ++j)
                if (b[j] != 0)
                    a[j] = b[j];
            Remove(code, k + 1);
            return true;
        }
        // The link can carry the button in its byte 6, taken from the high byte of the constant. A
        // link that already names a button keeps its own.
        if (a[0] == 0x56 && a[1] == 0 && IsLocalLink(b)) {
            if (b[6] == 0)
                b[6] = a[4];
            Remove(code, k);
            return true;
        }
    }
    return false;
}

} // namespace

// Starts over after each change, since one rule can open the way for another: folding leaves a
// filler, and removing that brings new neighbours together.
void OptimiseCommands(Code& code, size_t first)
{
    while (ApplyOnce(code, first)) {
    }
}

} // namespace dvd
