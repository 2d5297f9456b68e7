// A DVD-Video navigation command interpreter written from the published command format
// (command types, compare codes, set operations, links and jumps, general and system
// registers), independent of the compiler's own tables.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vm_oracle
{

using Instruction = std::array<uint8_t, 8>;

struct Machine
{
    std::array<uint16_t, 16> gprm{};
    std::array<uint16_t, 24> sprm{};
    // What ended the program: "end" when it ran past its last instruction, otherwise the
    // index and bytes of the link, jump or call instruction taken.
    std::string outcome;
    int stoppedAt = -1;

    uint16_t Reg(uint8_t code) const { return code & 0x80 ? sprm[code & 0x1F] : gprm[code & 0x0F]; }

    static bool Compare(int op, uint16_t a, uint16_t b)
    {
        switch (op) {
        case 1: return (a & b) != 0;
        case 2: return a == b;
        case 3: return a != b;
        case 4: return a >= b;
        case 5: return a > b;
        case 6: return a <= b;
        case 7: return a < b;
        default: return true;
        }
    }

    static uint16_t Apply(int op, uint16_t a, uint16_t b)
    {
        switch (op) {
        case 1: return b;
        case 3: return static_cast<uint16_t>(a + b);
        case 4: return static_cast<uint16_t>(a - b);
        case 5: return static_cast<uint16_t>(a * b);
        case 6: return b == 0 ? 0xFFFF : static_cast<uint16_t>(a / b);
        case 7: return b == 0 ? 0xFFFF : static_cast<uint16_t>(a % b);
        case 9: return a & b;
        case 10: return a | b;
        case 11: return a ^ b;
        default: return a;
        }
    }

    // Type 0 and links: register in byte 3, value in bytes 4-5 (immediate) or byte 5.
    bool ConditionOne(const Instruction& i) const
    {
        const int op = (i[1] >> 4) & 7;
        const uint16_t b = i[1] & 0x80 ? static_cast<uint16_t>(i[4] << 8 | i[5]) : Reg(i[5]);
        return Compare(op, Reg(i[3]), b);
    }
    // Jumps and system settings: two registers in bytes 6 and 7.
    bool ConditionTwo(const Instruction& i) const { return Compare((i[1] >> 4) & 7, Reg(i[6]), Reg(i[7])); }
    // Register settings: register in byte 2, value in bytes 6-7 (immediate) or byte 7.
    bool ConditionThree(const Instruction& i) const
    {
        const int op = (i[1] >> 4) & 7;
        const uint16_t b = i[1] & 0x80 ? static_cast<uint16_t>(i[6] << 8 | i[7]) : Reg(i[7]);
        return Compare(op, Reg(i[2]), b);
    }

    void Stop(int pc, const Instruction& i)
    {
        stoppedAt = pc;
        char text[40];
        std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X %02X %02X", i[0], i[1], i[2], i[3], i[4],
                      i[5], i[6], i[7]);
        outcome = text;
    }

    // Runs from the first instruction; false on an instruction outside the format.
    bool Run(const std::vector<Instruction>& code)
    {
        size_t pc = 0;
        for (int steps = 0; steps < 10000; ++steps) {
            if (pc >= code.size()) {
                outcome = "end";
                return true;
            }
            const Instruction& i = code[pc];
            const int type = i[0] >> 5;
            const int pcNow = static_cast<int>(pc);
            ++pc;
            switch (type) {
            case 0:
                if (!ConditionOne(i))
                    break;
                if ((i[1] & 0x0F) == 1)
                    pc = static_cast<size_t>(i[7]) - 1;
                else if ((i[1] & 0x0F) != 0)
                    return false;
                break;
            case 1:
                if (i[0] & 0x10 ? ConditionTwo(i) : ConditionOne(i)) {
                    Stop(pcNow, i);
                    return true;
                }
                break;
            case 2: {
                if (!ConditionTwo(i))
                    break;
                const bool immediate = i[0] & 0x10;
                const int op = i[0] & 0x0F;
                if (op == 1) {
                    for (int k = 0; k < 3; ++k)
                        if (i[3 + k] & 0x80)
                            sprm[1 + k] = immediate ? (i[3 + k] & 0x7F) : Reg(i[3 + k] & 0x7F);
                } else if (op == 6) {
                    sprm[8] = immediate ? static_cast<uint16_t>(i[4] << 8 | i[5]) : Reg(i[5]);
                } else {
                    return false;
                }
                break;
            }
            case 3: {
                if (!ConditionThree(i))
                    break;
                const uint16_t value = i[0] & 0x10 ? static_cast<uint16_t>(i[4] << 8 | i[5]) : Reg(i[5]);
                uint16_t& dest = gprm[i[3] & 0x0F];
                if ((i[0] & 0x0F) == 2) { // swap with a general register
                    gprm[i[5] & 0x0F] = dest;
                    dest = value;
                    break;
                }
                dest = Apply(i[0] & 0x0F, dest, value);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
};

} // namespace vm_oracle
