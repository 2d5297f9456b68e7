// Reads bits and Exp-Golomb codes from an unescaped H.264 payload. Reading past the end
// sets the failed flag and gives zeros, so a caller checks once after a group of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class H264BitReader {
public:
    explicit H264BitReader(const std::vector<uint8_t>& data) : m_data(data) {}

    uint32_t Bits(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 1) | Bit();
        return value;
    }
    uint32_t Bit()
    {
        if (m_pos >= m_data.size() * 8) {
            m_failed = true;
            return 0;
        }
        uint32_t bit = (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return bit;
    }
    uint32_t Ue()
    {
        int zeros = 0;
        while (!m_failed && Bit() == 0)
            if (++zeros > 31) {
                m_failed = true;
                return 0;
            }
        if (m_failed)
            return 0;
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
    }
    int32_t Se()
    {
        uint32_t code = Ue();
        return code & 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
    }
    void Skip(int count)
    {
        for (int i = 0; i < count; ++i)
            Bit();
    }
    bool Failed() const { return m_failed; }
    size_t Position() const { return m_pos; }
    size_t Size() const { return m_data.size() * 8; }
    // more_rbsp_data(): anything but the stop bit and zeros left.
    bool MoreRbspData() const
    {
        if (m_failed || m_pos >= m_data.size() * 8)
            return false;
        size_t last = m_data.size();
        while (last > 0 && m_data[last - 1] == 0)
            --last;
        if (last == 0)
            return false;
        int stop = 0;
        while (!((m_data[last - 1] >> stop) & 1))
            ++stop;
        return m_pos < (last - 1) * 8 + static_cast<size_t>(7 - stop);
    }

private:
    const std::vector<uint8_t>& m_data;
    size_t m_pos = 0;
    bool m_failed = false;
};
