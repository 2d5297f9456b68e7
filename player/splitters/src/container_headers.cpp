/*
 * Reads container headers, namely program stream packs, system headers and PES packets, transport
 * stream packets, PSI sections and PVA packets, from a cached bit reader into plain structs. Each
 * reader clears its struct, takes the fields in stream order and returns false when a marker bit,
 * a value or the amount of data left does not fit. ReadTimeStamp33 and ToTime serve the readers
 * that carry time stamps, and ReadPvaHeader goes through ReadPesHeader for audio with a nested PES
 * header. The transport packet size is measured once and kept in m_tslen for later calls.
 */
#include "splitters/splitter_file_ex.h"

#include <algorithm>

CBaseSplitterFileEx::CBaseSplitterFileEx(IAsyncReader* reader, HRESULT& hr, int cacheSize, bool randomAccess,
                                         bool streaming)
    : CBaseSplitterFile(reader, hr, cacheSize, randomAccess, streaming)
{
}

// Turns 90 kHz ticks into 100 ns units and adds the stream's offset: 90000 ticks give 90000 *
// 10000 / 90 = 10000000, one second.
REFERENCE_TIME CBaseSplitterFileEx::ToTime(int64_t ticks90k) const
{
    return ticks90k * 10000 / 90 + m_rtPTSOffset;
}

// Joins a 33-bit time stamp from pieces of 3, 15 and 15 bits, each followed by a marker bit that
// must be 1, so 36 bits are used. The caller must have taken the prefix bits before it. On false,
// value may hold only the upper pieces.
bool CBaseSplitterFileEx::ReadTimeStamp33(int64_t& value)
{
    value = static_cast<int64_t>(ReadCachedBits(3)) << 30;
    if (ReadCachedBits(1) != 1)
        return false;
    value |= static_cast<int64_t>(ReadCachedBits(15)) << 15;
    if (ReadCachedBits(1) != 1)
        return false;
    value |= static_cast<int64_t>(ReadCachedBits(15));
    return ReadCachedBits(1) == 1;
}

// Slides a 32-bit window over the bytes until it holds 00 00 01 xx and leaves the position just
// after xx. The budget counts bytes read, so a budget of 4 accepts only a start code at the
// current position.
bool CBaseSplitterFileEx::FindNextStartCode(BYTE& code, LONGLONG budget)
{
    AlignToByte();
    // All ones, so that nothing matches before four bytes are in. Starting from zero, a first byte
    // of 01 would already pass for the end of a start code prefix.
    DWORD shift = 0xFFFFFFFF;
    for (LONGLONG i = 0; i < budget && GetPos() < GetLength(); ++i) {
        shift = (shift << 8) | static_cast<DWORD>(ReadCachedBits(8));
        if ((shift & 0xFFFFFF00) == 0x00000100) {
            code = static_cast<BYTE>(shift);
            return true;
        }
    }
    return false;
}

bool CBaseSplitterFileEx::ReadPackHeader(PackHeader& h)
{
    h = {};
    if (!Available(1))
        return false;
    // Only a peek: the top bits (0010 or 01) tell the two layouts apart, and the masks also test
    // the marker bit behind the first three clock bits.
    BYTE first = static_cast<BYTE>(ReadCachedBits(8, true));
    if ((first & 0xF1) == 0x21) {
        h.type = 1;
        ReadCachedBits(4);
        if (!ReadTimeStamp33(h.scr) || ReadCachedBits(1) != 1)
            return false;
        h.bitrate = static_cast<int64_t>(ReadCachedBits(22)) * 400;
        return ReadCachedBits(1) == 1;
    }
    if ((first & 0xC4) == 0x44) {
        h.type = 2;
        ReadCachedBits(2);
        int64_t base = 0;
        if (!ReadTimeStamp33(base))
            return false;
        int64_t extension = static_cast<int64_t>(ReadCachedBits(9));
        if (ReadCachedBits(1) != 1)
            return false;
        // The base runs at 90 kHz and the extension at 27 MHz, so base * 300 + extension counts 27
        // MHz ticks. 27 of them last 1 µs, which is 10 units of 100 ns.
        h.scr = (base * 300 + extension) * 10 / 27;
        h.bitrate = static_cast<int64_t>(ReadCachedBits(22)) * 400;
        if (ReadCachedBits(1) != 1 || ReadCachedBits(1) != 1)
            return false;
        ReadCachedBits(5);
        // Up to 7 stuffing bytes follow the ten fixed ones and must be skipped to reach the next
        // start code.
        int stuffing = static_cast<int>(ReadCachedBits(3));
        if (!Available(stuffing))
            return false;
        Seek(GetPos() + stuffing);
        return true;
    }
    return false;
}

bool CBaseSplitterFileEx::ReadSystemHeader(SystemHeader& h)
{
    h = {};
    if (!Available(8))
        return false;
    WORD length = static_cast<WORD>(ReadCachedBits(16));
    if (ReadCachedBits(1) != 1)
        return false;
    h.rate_bound = static_cast<DWORD>(ReadCachedBits(22));
    if (ReadCachedBits(1) != 1)
        return false;
    h.audio_bound = static_cast<BYTE>(ReadCachedBits(6));
    h.fixed_rate = static_cast<BYTE>(ReadCachedBits(1));
    h.csps = static_cast<BYTE>(ReadCachedBits(1));
    h.audio_lock = static_cast<BYTE>(ReadCachedBits(1));
    h.video_lock = static_cast<BYTE>(ReadCachedBits(1));
    if (ReadCachedBits(1) != 1)
        return false;
    h.video_bound = static_cast<BYTE>(ReadCachedBits(5));
    ReadCachedBits(8);
    if (static_cast<WORD>(length - 6) > 3) {
        int entries = (length - 10) / 3 + 1;
        for (int i = 0; i < entries; ++i) {
            if (!Available(3))
                return false;
            ReadCachedBits(24);
        }
    }
    return true;
}

// Expects the start code to be consumed already, with its last byte passed as streamId. h.len is
// lowered by the header bytes as they are taken, never below 0, and a length given as 0 stays 0.
bool CBaseSplitterFileEx::ReadPesHeader(PesHeader& h, BYTE streamId)
{
    h = {};
    if (!((streamId >= 0xBD && streamId <= 0xEF) || streamId == 0xFD))
        return false;
    if (!Available(2))
        return false;
    h.len = static_cast<WORD>(ReadCachedBits(16));
    // Packets with these two ids have no optional header, so data follows the length directly.
    if (streamId == 0xBE || streamId == 0xBF)
        return true;

    // Skips up to 16 stuffing bytes of an MPEG-1 header. An MPEG-2 header starts with the bits 10
    // and so cannot be taken for stuffing.
    for (int i = 0; i < 16 && Available(1) && ReadCachedBits(8, true) == 0xFF; ++i) {
        ReadCachedBits(8);
        if (h.len)
            --h.len;
    }
    if (!Available(1))
        return false;

    if (ReadCachedBits(2, true) == 2) {
        h.type = 2;
        if (!Available(3))
            return false;
        ReadCachedBits(2);
        h.scrambling = static_cast<BYTE>(ReadCachedBits(2));
        h.priority = ReadCachedBits(1);
        h.alignment = ReadCachedBits(1);
        h.copyright = ReadCachedBits(1);
        h.original = ReadCachedBits(1);
        h.fpts = ReadCachedBits(1);
        h.fdts = ReadCachedBits(1);
        h.escr = ReadCachedBits(1);
        h.esrate = ReadCachedBits(1);
        h.dsmtrickmode = ReadCachedBits(1);
        h.morecopyright = ReadCachedBits(1);
        h.crc = ReadCachedBits(1);
        h.extension = ReadCachedBits(1);
        h.hdrlen = static_cast<BYTE>(ReadCachedBits(8));
    } else {
        h.type = 1;
        uint64_t bits = ReadCachedBits(2);
        if (bits == 1) {
            int scale = static_cast<int>(ReadCachedBits(1));
            int size = static_cast<int>(ReadCachedBits(13));
            // The scale bit picks the unit: size 46 with scale 1 means 46 * 1024 = 47104 bytes.
            h.std_buff_size = static_cast<int64_t>(size) * (scale ? 1024 : 128);
            if (h.len)
                h.len = static_cast<WORD>(h.len > 2 ? h.len - 2 : 0);
            if (!Available(1))
                return false;
            bits = ReadCachedBits(2);
        }
        // After 00, the next two bits announce the time stamps: 0010 is a PTS alone, 0011 a PTS
        // and a DTS. With neither, the byte is 0F, and its low half is checked further down.
        if (bits == 0) {
            h.fpts = ReadCachedBits(1);
            h.fdts = ReadCachedBits(1);
        }
    }

    if (h.fpts) {
        // MPEG-1 has read the time stamp's 4-bit prefix with the flags.
        if (!AvailableBits(h.type == 2 ? 40 : 36))
            return false;
        if (h.type == 2) {
            BYTE prefix = static_cast<BYTE>(ReadCachedBits(4));
            if (prefix != (h.fdts ? 3 : 2))
                return false;
        }
        int64_t pts = 0;
        if (!ReadTimeStamp33(pts))
            return false;
        h.pts = ToTime(pts);
    }
    if (h.fdts) {
        if (!Available(5))
            return false;
        if (ReadCachedBits(4) != 1)
            return false;
        int64_t dts = 0;
        if (!ReadTimeStamp33(dts))
            return false;
        h.dts = ToTime(dts);
    }

    if (h.type == 1) {
        if (!h.fpts && !h.fdts && ReadCachedBits(4) != 0xF)
            return false;
        if (h.len) {
            // The first time stamp shares its byte with the flags, hence 1 + 4 bytes for a PTS and
            // 5 more for a DTS, 10 with both.
            int used = 1 + (h.fpts ? 4 : 0) + (h.fdts ? 5 : 0);
            h.len = static_cast<WORD>(h.len > used ? h.len - used : 0);
        }
    } else {
        if (h.len)
            h.len = static_cast<WORD>(h.len > h.hdrlen + 3 ? h.len - (h.hdrlen + 3) : 0);
        // Counts the declared header bytes not yet read. Every branch below must take off exactly
        // what it read, or the final skip would miss the start of the payload.
        int left = h.hdrlen - (h.fpts ? 5 : 0) - (h.fdts ? 5 : 0);
        if (h.extension && left > 0) {
            if (!Available(std::min(left, 3)))
                return false;
            BYTE f = static_cast<BYTE>(ReadCachedBits(8));
            // Adds up the sizes of the optional fields by their flags: bit 7 gives 8 + 8 = 16
            // bytes, bit 5 gives 2 + 0 and bit 4 gives 1 + 1. For f = 0x91 that is 18 bytes to
            // skip before the second extension.
            int skip = ((f >> 4) & 0x0B) + ((f >> 4) & 0x09);
            // A pack header field (0x40) has its own variable length, and a skip beyond the header
            // cannot be right. In both cases the extension is given up and the rest skipped as a
            // whole.
            if ((f & 0x40) || skip > left - 1) {
                f = 0;
                skip = 0;
            }
            if (!Available(skip))
                return false;
            Seek(GetPos() + skip);
            if (f & 1) {
                if (left - 1 - skip >= 1) {
                    BYTE length = static_cast<BYTE>(ReadCachedBits(8));
                    if ((length & 0x7F) && left - 2 - skip >= 1) {
                        BYTE id = static_cast<BYTE>(ReadCachedBits(8));
                        if (!(id & 0x80))
                            h.id_ext = id;
                        left -= skip + 3;
                    } else {
                        left -= skip + 2;
                    }
                } else {
                    left -= skip + 1;
                }
            } else {
                left -= skip + 1;
            }
        }
        if (left > 0) {
            if (!Available(left))
                return false;
            Seek(GetPos() + left);
        }
    }
    return Available(0);
}

bool CBaseSplitterFileEx::ReadTsHeader(TsHeader& h, bool resync)
{
    h = {};
    AlignToByte();
    Seek(GetPos());

    // Measures the packet size by looking for 47 bytes 188 or 192 apart. On failure m_tslen stays
    // 0, so the next call tries again.
    if (m_tslen == 0) {
        const LONGLONG start = GetPos();
        int recorded = 0, inRow = 0;
        for (int step = 0; step < 192 && inRow < 3 && GetPos() + 188 < GetLength(); ++step) {
            LONGLONG here = GetPos();
            BYTE b = static_cast<BYTE>(ReadCachedBits(8));
            if (b != 0x47)
                continue;
            int found = 0;
            for (int candidate : {188, 192}) {
                if (here + candidate >= GetLength())
                    break;
                Seek(here + candidate);
                if (ReadCachedBits(8) == 0x47) {
                    found = candidate;
                    break;
                }
            }
            if (found) {
                // Three hops of the same size in a row end the search early. If the scan runs out
                // before that, the size found last is used.
                inRow = found == recorded ? inRow + 1 : 1;
                recorded = found;
                Seek(here + found);
            } else {
                Seek(here + 192); // on from the byte tested last
            }
        }
        Seek(start);
        if (!recorded)
            return false;
        m_tslen = static_cast<BYTE>(recorded);
    }

    if (resync) {
        LONGLONG start = GetPos();
        bool synced = false;
        for (int i = 0; i < m_tslen && Available(1); ++i) {
            LONGLONG here = start + i;
            Seek(here);
            if (ReadCachedBits(8) != 0x47)
                continue;
            // A sync byte at the current position is taken at once. One found further on could be
            // payload, so it needs a second 47 a packet later.
            if (i == 0) {
                synced = true;
            } else if (here + m_tslen < GetLength()) {
                Seek(here + m_tslen);
                synced = ReadCachedBits(8) == 0x47;
            }
            if (synced) {
                Seek(here);
                break;
            }
        }
        if (!synced)
            return false;
    }

    if (!Available(4) || ReadCachedBits(8, true) != 0x47)
        return false;
    // Taken while the position is still on the sync byte, so for 192-byte packets it also steps
    // over the 4 extra bytes.
    h.next = GetPos() + m_tslen;
    h.sync = static_cast<BYTE>(ReadCachedBits(8));
    h.error = ReadCachedBits(1);
    h.payloadstart = ReadCachedBits(1);
    h.transportpriority = ReadCachedBits(1);
    h.pid = static_cast<WORD>(ReadCachedBits(13));
    h.scrambling = static_cast<BYTE>(ReadCachedBits(2));
    h.adapfield = ReadCachedBits(1);
    h.payload = ReadCachedBits(1);
    h.counter = static_cast<BYTE>(ReadCachedBits(4));
    h.bytes = 184;

    if (h.adapfield) {
        if (!Available(1))
            return false;
        h.length = static_cast<BYTE>(ReadCachedBits(8));
        if (h.length > 0) {
            if (!Available(1))
                return false;
            h.discontinuity = ReadCachedBits(1);
            h.randomaccess = ReadCachedBits(1);
            h.espriority = ReadCachedBits(1);
            h.fPCR = ReadCachedBits(1);
            h.fOPCR = ReadCachedBits(1);
            h.splicingpoint = ReadCachedBits(1);
            h.privatedata = ReadCachedBits(1);
            h.extension = ReadCachedBits(1);
            int used = 1;
            // The PCR takes 6 bytes after the flag byte, so the field must be at least 7 long.
            if (h.fPCR && h.length > 6) {
                if (!Available(6))
                    return false;
                int64_t base = static_cast<int64_t>(ReadCachedBits(33));
                ReadCachedBits(6);
                int64_t extension = static_cast<int64_t>(ReadCachedBits(9));
                h.PCR = (base * 300 + extension) * 10 / 27;
                used = 7;
            }
            // After the 4-byte header and the length byte, 183 bytes are left at most. A length of
            // 7 leaves 184 - 1 - 7 = 176 payload bytes.
            h.length = std::min<BYTE>(h.length, 183);
            int skip = h.length - used;
            if (skip > 0) {
                if (!Available(skip))
                    return false;
                Seek(GetPos() + skip);
            }
        }
        h.bytes = 184 - 1 - h.length;
    }
    return true;
}

// Starts at the pointer field, which tells how many bytes to skip to the section. The fields are
// filled in even when the final check of the two syntax bits fails.
bool CBaseSplitterFileEx::ReadPsiSectionHeader(PsiSectionHeader& h)
{
    h = {};
    if (!Available(1))
        return false;
    int pointer = static_cast<int>(ReadCachedBits(8));
    if (!Available(pointer + 8))
        return false;
    Seek(GetPos() + pointer);
    h.table_id = static_cast<BYTE>(ReadCachedBits(8));
    h.section_syntax_indicator = ReadCachedBits(1);
    h.zero = ReadCachedBits(1);
    h.reserved1 = static_cast<BYTE>(ReadCachedBits(2));
    h.section_length = static_cast<WORD>(ReadCachedBits(12));
    h.transport_stream_id = static_cast<WORD>(ReadCachedBits(16));
    h.reserved2 = static_cast<BYTE>(ReadCachedBits(2));
    h.version_number = static_cast<BYTE>(ReadCachedBits(5));
    h.current_next_indicator = ReadCachedBits(1);
    h.section_number = static_cast<BYTE>(ReadCachedBits(8));
    h.last_section_number = static_cast<BYTE>(ReadCachedBits(8));
    return h.section_syntax_indicator && !h.zero;
}

bool CBaseSplitterFileEx::ReadPvaHeader(PvaHeader& h, bool resync)
{
    h = {};
    AlignToByte();
    Seek(GetPos());
    // Tests the eight fixed bytes and puts the position back, so the resync loop can move on one
    // byte at a time.
    auto matches = [this] {
        if (!Available(8))
            return false;
        const LONGLONG here = GetPos();
        BYTE b[8];
        bool ok = ReadCachedBytes(b, 8) == S_OK && b[0] == 'A' && b[1] == 'V' && b[2] <= 3 && b[4] == 0x55 &&
                  (b[5] & 0xE0) == 0;
        Seek(here);
        return ok;
    };
    if (resync) {
        for (int i = 0; i < 65536 && Available(8) && !matches(); ++i)
            Seek(GetPos() + 1);
    }
    if (!matches())
        return false;

    h.sync = static_cast<WORD>(ReadCachedBits(16));
    h.streamid = static_cast<BYTE>(ReadCachedBits(8));
    h.counter = static_cast<BYTE>(ReadCachedBits(8));
    h.res1 = static_cast<BYTE>(ReadCachedBits(8));
    h.res2 = static_cast<BYTE>(ReadCachedBits(3));
    h.fpts = ReadCachedBits(1);
    h.postbytes = static_cast<BYTE>(ReadCachedBits(2));
    h.prebytes = static_cast<BYTE>(ReadCachedBits(2));
    h.length = static_cast<WORD>(ReadCachedBits(16));
    if (h.length > 6136)
        return false;

    const LONGLONG afterFixed = GetPos();
    if (h.streamid == 1 && h.fpts) {
        if (!Available(4))
            return false;
        h.pts = ToTime(static_cast<int64_t>(ReadCachedBits(32)));
    } else if (h.streamid == 2 && (h.fpts || (Available(4) && (ReadCachedBits(32, true) & 0xFFFFFFE0) == 0x000001C0))) {
        BYTE code = 0;
        PesHeader pes;
        if (!FindNextStartCode(code, 4) || !ReadPesHeader(pes, code))
            return false;
        h.fpts = pes.fpts;
        h.pts = pes.pts;
    }
    if (!Available(h.prebytes))
        return false;
    Seek(GetPos() + h.prebytes);
    // Everything read since the fixed header counts as part of the packet: a length of 1000 with a
    // 4-byte PTS and 2 prebytes leaves 994.
    LONGLONG used = GetPos() - afterFixed;
    h.length = static_cast<WORD>(h.length > used ? h.length - used : 0);
    return true;
}
