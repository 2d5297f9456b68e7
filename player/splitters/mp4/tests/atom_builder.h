// Crafts atoms byte by byte for the tests: big-endian numbers, plain and full atoms,
// and a parsed file over a memory block.
#pragma once

#include "mp4/mp4.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace mp4_test
{

using Bytes = std::vector<uint8_t>;

inline Bytes U8(uint8_t v)
{
    return {v};
}
inline Bytes U16(uint16_t v)
{
    return {uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes U24(uint32_t v)
{
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes U32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes U64(uint64_t v)
{
    Bytes b = U32(uint32_t(v >> 32));
    Bytes low = U32(uint32_t(v));
    b.insert(b.end(), low.begin(), low.end());
    return b;
}
inline Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}
inline Bytes Zeros(size_t n)
{
    return Bytes(n, 0);
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes Atom(const std::string& type, const Bytes& payload)
{
    return Cat({U32(uint32_t(8 + payload.size())), Text(type), payload});
}

inline Bytes FullAtom(const std::string& type, uint8_t version, uint32_t flags, const Bytes& payload)
{
    return Atom(type, Cat({U8(version), U24(flags), payload}));
}

// An atom in the 64-bit size form.
inline Bytes LongAtom(const std::string& type, const Bytes& payload)
{
    return Cat({U32(1), Text(type), U64(16 + payload.size()), payload});
}

// A stream over a copy of the bytes, released when the holder goes.
struct Stream
{
    explicit Stream(const Bytes& bytes)
        : data(bytes), stream(new MP4_MemoryByteStream(data.data(), data.size()))
    {
    }
    ~Stream() { stream->Release(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Bytes data;
    MP4_MemoryByteStream* stream;
};

// A parsed file with its stream.
struct ParsedFile
{
    explicit ParsedFile(const Bytes& bytes) : source(bytes), file(*source.stream, MP4_AtomFactory::DefaultFactory) {}
    Stream source;
    MP4_File file;
};

// Reads one atom as the factory would at the top level.
inline std::unique_ptr<MP4_Atom> ReadOne(const Bytes& bytes, MP4_Result* result = nullptr)
{
    Stream s(bytes);
    MP4_Atom* atom = nullptr;
    MP4_Result r = MP4_AtomFactory::DefaultFactory.ReadTopLevelAtom(*s.stream, atom);
    if (result)
        *result = r;
    return std::unique_ptr<MP4_Atom>(atom);
}

// A minimal movie: one track of `handler` with the given sample tables.
inline Bytes Track(uint32_t id, const std::string& handler, const Bytes& stbl_children, uint32_t media_scale = 1000,
                   uint32_t duration = 0, uint16_t language = 0x55C4, const std::string& name = "")
{
    Bytes tkhd = FullAtom("tkhd", 0, 1, Cat({U32(0), U32(0), U32(id), U32(0), U32(duration), Zeros(52), U32(0), U32(0)}));
    Bytes mdhd = FullAtom("mdhd", 0, 0, Cat({U32(0), U32(0), U32(media_scale), U32(0), U16(language), U16(0)}));
    Bytes hdlr_name = Text(name);
    hdlr_name.push_back(0);
    Bytes hdlr = FullAtom("hdlr", 0, 0, Cat({U32(0), Text(handler), Zeros(12), hdlr_name}));
    Bytes stbl = Atom("stbl", stbl_children);
    return Atom("trak", Cat({tkhd, Atom("mdia", Cat({mdhd, hdlr, Atom("minf", stbl)}))}));
}

inline Bytes Mvhd(uint32_t scale, uint32_t duration = 0)
{
    return FullAtom("mvhd", 0, 0, Cat({U32(0), U32(0), U32(scale), U32(duration), U32(0x10000), U16(0x100), Zeros(10),
                                        Zeros(36), Zeros(24), U32(2)}));
}

} // namespace mp4_test
