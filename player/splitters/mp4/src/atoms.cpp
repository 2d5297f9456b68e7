// The atom framework: atom base, child lists, containers, unknown atoms, the factory,
// the file, and the movie and track containers.
#include "mp4/mp4_movie.h"

#include "long_header.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Set by the factory right before it makes an atom stored with the 64-bit size form;
// the atom's base constructor takes it.
thread_local bool g_pending_long_header = false;

// Clears the flag as it reads it, so that it marks a single atom. Left set, it would also give the
// next atom a 64-bit size field.
bool TakeLongHeader()
{
    bool pending = g_pending_long_header;
    g_pending_long_header = false;
    return pending;
}
} // namespace

void MP4_SetPendingLongHeader(bool pending)
{
    g_pending_long_header = pending;
}

// ---- MP4_Atom

MP4_Atom::MP4_Atom(uint32_t type, bool full) : m_type(type), m_size(full ? 12 : 8), m_full(full) {}

MP4_Atom::MP4_Atom(uint32_t type, uint64_t size, bool full)
    : m_type(type), m_size(size), m_full(full), m_long_header(TakeLongHeader())
{
}

// The flag is taken here, before a derived constructor can parse children; any later and the first
// child would take the mark meant for its parent.
MP4_Atom::MP4_Atom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& stream)
    : m_type(type), m_size(size), m_full(full), m_long_header(TakeLongHeader())
{
    if (full)
    {
        uint32_t word = 0;
        // One word holds both values: 0x01000003 is version 1 with flags 3. If the read fails,
        // both keep their initial values.
        if (!MP4_FAILED(stream.ReadUInt32(word)))
        {
            m_version = uint8_t(word >> 24);
            m_flags = word & 0xFFFFFF;
        }
    }
}

MP4_Result MP4_Atom::Write(MP4_ByteStream& stream)
{
    MP4_Result result = WriteAtomHeader(stream);
    if (MP4_FAILED(result))
        return result;
    return WritePayload(stream);
}

MP4_Result MP4_Atom::WriteAtomHeader(MP4_ByteStream& stream)
{
    MP4_Result result;
    if (m_long_header)
    {
        // A 1 in the 32-bit size field says that the real size follows the type as 64 bits, which
        // makes this header 16 bytes long.
        if (MP4_FAILED(result = stream.WriteUInt32(1)) || MP4_FAILED(result = stream.WriteUInt32(m_type)) ||
            MP4_FAILED(result = stream.WriteUInt64(m_size)))
            return result;
    }
    else if (MP4_FAILED(result = stream.WriteUInt32(uint32_t(m_size))) ||
             MP4_FAILED(result = stream.WriteUInt32(m_type)))
        return result;
    if (m_full)
    {
        if (MP4_FAILED(result = stream.WriteUInt8(m_version)) ||
            MP4_FAILED(result = stream.WriteUInt24(m_flags)))
            return result;
    }
    return MP4_RESULT_OK;
}

MP4_Result MP4_Atom::Inspect(MP4_InspectionSink& sink)
{
    // Opens the item that EndItem closes, so whatever DescribeFields reports, a container's
    // children included, is nested inside it.
    DescribeHeader(sink);
    DescribeFields(sink);
    sink.EndItem();
    return MP4_RESULT_OK;
}

MP4_Result MP4_Atom::DescribeHeader(MP4_InspectionSink& sink)
{
    char name[7];
    name[0] = '[';
    MP4_FormatFourCC(name + 1, m_type);
    name[5] = ']';
    name[6] = 0;
    char info[64];
    // The payload is the size less the header, so an atom of 108 bytes with an 8-byte header shows
    // as size=8+100.
    std::snprintf(info, sizeof info, "size=%" PRIu32 "+%" PRIu64, GetHeaderSize(),
                  GetSize() - GetHeaderSize());
    return sink.BeginItem(name, info);
}

MP4_Result MP4_Atom::DescribeFields(MP4_InspectionSink&)
{
    return MP4_RESULT_OK;
}

MP4_Result MP4_Atom::SetParent(MP4_AtomParent* parent)
{
    // Sets the back pointer and nothing else. AddChild and RemoveChild keep it in step with the
    // child list.
    m_parent = parent;
    return MP4_RESULT_OK;
}

MP4_Result MP4_Atom::Detach()
{
    // Succeeds for an atom without a parent. After a successful call no parent will delete the
    // atom, so the caller has to.
    return m_parent ? m_parent->RemoveChild(this) : MP4_RESULT_OK;
}

// ---- MP4_AtomParent

MP4_AtomParent::~MP4_AtomParent()
{
    m_children.DeleteItems();
}

MP4_Result MP4_AtomParent::AddChild(MP4_Atom* atom, int position)
{
    // An atom that already has a parent is refused, since two lists would both delete it. On
    // failure the atom stays with the caller.
    if (!atom || atom->GetParent())
        return MP4_RESULT_BAD_ARGUMENT;
    if (position == -1)
        m_children.Append(atom);
    else if (position == 0)
        m_children.InsertAfter(nullptr, atom);
    else
    {
        if (position < 0)
            return MP4_RESULT_OUT_OF_RANGE;
        // Stops at the child numbered `position`, counting from 1. For children A, B, C, position
        // 2 inserts after B and 3 after C, while 4 runs off the list and is out of range.
        MP4_List<MP4_Atom>::Item* item = m_children.FirstItem();
        for (int i = 1; item && i < position; ++i)
            item = item->GetNext();
        if (!item)
            return MP4_RESULT_OUT_OF_RANGE;
        m_children.InsertAfter(item, atom);
    }
    atom->SetParent(this);
    ChildAttached(atom);
    return MP4_RESULT_OK;
}

MP4_Result MP4_AtomParent::RemoveChild(MP4_Atom* atom)
{
    if (!atom || atom->GetParent() != this)
        return MP4_RESULT_BAD_ARGUMENT;
    MP4_Result result = m_children.Remove(atom);
    if (MP4_FAILED(result))
        return result;
    // Reached only once the list has let the atom go, so a failed removal leaves the link to the
    // parent intact.
    atom->SetParent(nullptr);
    ChildDetached(atom);
    return MP4_RESULT_OK;
}

MP4_Result MP4_AtomParent::DeleteChild(uint32_t type)
{
    MP4_Atom* child = GetChild(type, 0);
    if (!child)
        return MP4_RESULT_FAILED;
    // Has to come before the delete, because ChildDetached still reads the child's type and size.
    RemoveChild(child);
    delete child;
    return MP4_RESULT_OK;
}

MP4_Atom* MP4_AtomParent::GetChild(uint32_t type, uint32_t index) const
{
    MP4_Atom* atom = nullptr;
    m_children.Find(MP4_AtomFinder(type, index), atom);
    return atom;
}

// Walks a path such as "trak[1]/mdia/minf" one level per turn; [1] asks for index 1, and no
// brackets mean 0. A malformed path, a missing child or a step through an atom that is not a
// container gives null. With auto_create, containers made on the way stay in the tree even if a
// later part fails.
MP4_Atom* MP4_AtomParent::FindChild(const char* path, bool auto_create)
{
    if (!path || !*path)
        return nullptr;
    MP4_AtomParent* parent = this;
    const char* p = path;
    for (;;)
    {
        // Tests the bytes in order and stops at the terminator, so a part of fewer than four
        // characters is not read past its end.
        for (int i = 0; i < 4; ++i)
            if (p[i] == 0)
                return nullptr;
        // First character in the top byte: "trak" becomes 0x7472616B. The uint8_t casts keep
        // characters above 127 from being sign-extended over the other bytes.
        uint32_t type = (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
                        (uint32_t(uint8_t(p[2])) << 8) | uint8_t(p[3]);
        p += 4;
        uint32_t index = 0;
        bool last = false;
        if (*p == 0)
            last = true;
        else if (*p == '/')
            ++p;
        else if (*p == '[')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
            {
                // "[12]" gives 1, then 1 * 10 + 2 = 12. Empty brackets leave the index at 0.
                index = index * 10 + uint32_t(*p - '0');
                ++p;
            }
            if (*p != ']')
                return nullptr;
            ++p;
            if (*p == 0)
                last = true;
            else
                ++p; // one separator character
        }
        else
            return nullptr;

        MP4_Atom* child = parent->GetChild(type, index);
        if (!child)
        {
            // Only index 0 can be created, as adding one child would not in general supply the one
            // a higher index asks for.
            if (!auto_create || index != 0)
                return nullptr;
            child = new MP4_ContainerAtom(type, false);
            parent->AddChild(child, -1);
        }
        if (last)
            return child;
        // Only a step that is to be entered must be a container; the last atom of the path was
        // returned above whatever its class.
        MP4_ContainerAtom* container = dynamic_cast<MP4_ContainerAtom*>(child);
        if (!container)
            return nullptr;
        parent = container;
    }
}

uint64_t MP4_AtomParent::SumChildSizes() const
{
    uint64_t total = 0;
    m_children.ForEach(MP4_AtomSizeAdder(total));
    return total;
}

// ---- MP4_ContainerAtom

MP4_ContainerAtom::MP4_ContainerAtom(uint32_t type, bool full) : MP4_Atom(type, full) {}

MP4_ContainerAtom::MP4_ContainerAtom(uint32_t type, uint64_t size, bool full) : MP4_Atom(type, size, full)
{
}

// Reads no children, which leaves a derived class free to read fields that come before them.
MP4_ContainerAtom::MP4_ContainerAtom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& stream)
    : MP4_Atom(type, size, full, stream)
{
}

MP4_ContainerAtom::MP4_ContainerAtom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& stream,
                                     MP4_AtomFactory& factory)
    : MP4_Atom(type, size, full, stream)
{
    ParseChildAtoms(factory, stream, GetPayloadSize());
}

MP4_Result MP4_ContainerAtom::WritePayload(MP4_ByteStream& stream)
{
    m_children.ForEach(MP4_AtomListWriter(stream));
    return MP4_RESULT_OK;
}

MP4_Result MP4_ContainerAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return DescribeChildren(sink);
}

MP4_Result MP4_ContainerAtom::DescribeChildren(MP4_InspectionSink& sink)
{
    m_children.ForEach(MP4_AtomListInspector(sink));
    return MP4_RESULT_OK;
}

void MP4_ContainerAtom::ChildSizeChanged(MP4_Atom*)
{
    // A full recount of header and children. Classes with fixed fields in between override this,
    // and the call to the parent carries the change up to the root.
    SetSize(GetHeaderSize() + SumChildSizes());
    if (m_parent)
        m_parent->ChildSizeChanged(this);
}

void MP4_ContainerAtom::ChildAttached(MP4_Atom* child)
{
    // Adds the difference instead of recounting, so that fixed fields already in the size stay
    // counted.
    SetSize(GetSize() + child->GetSize());
    if (m_parent)
        m_parent->ChildSizeChanged(this);
}

void MP4_ContainerAtom::ChildDetached(MP4_Atom* child)
{
    // Relies on the child still having the size with which it was counted.
    SetSize(GetSize() - child->GetSize());
    if (m_parent)
        m_parent->ChildSizeChanged(this);
}

MP4_Result MP4_ContainerAtom::ParseChildAtoms(MP4_AtomFactory& factory, MP4_ByteStream& stream,
                                              uint64_t payload_size)
{
    // Past the depth limit the children are left unread; the factory's final seek
    // skips them, so no file can exhaust the stack.
    if (!factory.EnterContainer())
    {
        // The refused path calls this too, so that each EnterContainer has its LeaveContainer.
        factory.LeaveContainer();
        return MP4_RESULT_OK;
    }
    uint64_t budget = payload_size;
    for (;;)
    {
        MP4_Atom* child = nullptr;
        // Failure is also the normal end of the loop. Children read before it are kept, so a
        // damaged container still gives what came first.
        if (MP4_FAILED(factory.ReadAtom(stream, budget, child, this)))
            break;
        // Not AddChild: the size read from the file already includes the children, and
        // ChildAttached would add them again, turning a 108-byte atom with a 100-byte child into
        // 208.
        child->SetParent(this);
        m_children.Append(child);
    }
    factory.LeaveContainer();
    return MP4_RESULT_OK;
}

// ---- MP4_UnknownAtom

MP4_UnknownAtom::MP4_UnknownAtom(uint32_t type, uint64_t size, MP4_ByteStream& stream)
    : MP4_Atom(type, size, false), m_source(&stream)
{
    // Holds the stream open for the atom's lifetime, because the payload is not read now; its
    // position is noted and the bytes are copied on writing.
    m_source->AddRef();
    m_source->Tell(m_source_position);
}

MP4_UnknownAtom::~MP4_UnknownAtom()
{
    if (m_source)
        m_source->Release();
}

MP4_Result MP4_UnknownAtom::WritePayload(MP4_ByteStream& stream)
{
    // Below 8 the unsigned subtraction further down would wrap to a huge byte count.
    if (!m_source || GetSize() < 8)
        return MP4_RESULT_FAILED;
    // Moves the source stream, so other users of it must seek before they read again.
    MP4_Result result = m_source->Seek(m_source_position);
    if (MP4_FAILED(result))
        return result;
    return m_source->CopyTo(stream, GetSize() - GetHeaderSize());
}

// ---- MP4_TrakAtom

MP4_TrakAtom::MP4_TrakAtom(uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory)
    : MP4_ContainerAtom(MP4_Type("trak"), size, false, stream, factory)
{
    // The children exist by now, as the base constructor has parsed them. The pointer owns nothing
    // and is null without a 'tkhd', in which case GetDuration gives 0.
    m_tkhd = dynamic_cast<MP4_TkhdAtom*>(GetChild(MP4_Type("tkhd"), 0));
}

uint64_t MP4_TrakAtom::GetDuration() const
{
    return m_tkhd ? m_tkhd->GetDuration() : 0;
}

MP4_Result MP4_TrakAtomCollector::Visit(MP4_Atom* atom) const
{
    if (atom->GetType() == MP4_Type("trak"))
        if (MP4_TrakAtom* trak = dynamic_cast<MP4_TrakAtom*>(atom))
            m_traks.Append(trak);
    return MP4_RESULT_OK;
}

// ---- MP4_MoovAtom

MP4_MoovAtom::MP4_MoovAtom(uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory)
    : MP4_ContainerAtom(MP4_Type("moov"), size, false, stream, factory)
{
    // Must run before the tracks are collected, since with a compressed header the 'trak' atoms
    // appear only here.
    InflateCompressedHeader(factory);
    // Tracks moved up by the inflation went through AddChild and are listed already, while those
    // parsed by the base constructor are not. Clearing and collecting afresh lists each once.
    m_traks.Clear();
    m_children.ForEach(MP4_TrakAtomCollector(m_traks));
}

MP4_MoovAtom::~MP4_MoovAtom()
{
    // The children first: unknown atoms among them hold the inflated stream.
    m_children.DeleteItems();
    if (m_inflated)
        m_inflated->Release();
}

void MP4_MoovAtom::ChildAttached(MP4_Atom* child)
{
    // m_traks follows the order of attaching, so a track inserted at the front of the children
    // still goes last here.
    if (child->GetType() == MP4_Type("trak"))
        if (MP4_TrakAtom* trak = dynamic_cast<MP4_TrakAtom*>(child))
            m_traks.Append(trak);
    MP4_ContainerAtom::ChildAttached(child);
}

void MP4_MoovAtom::ChildDetached(MP4_Atom* child)
{
    // m_traks does not own its tracks; without this, one that is removed and deleted would leave a
    // dangling pointer in it.
    if (child->GetType() == MP4_Type("trak"))
        if (MP4_TrakAtom* trak = dynamic_cast<MP4_TrakAtom*>(child))
            m_traks.Remove(trak);
    MP4_ContainerAtom::ChildDetached(child);
}

namespace
{
// Inflates at most `limit` bytes; null when the data is broken or holds more.
uint8_t* Inflate(const MP4_DataBuffer& input, uint64_t limit, uint64_t& total)
{
    total = 0;
    // zlib counts its input in a 32-bit field, so a longer buffer would be cut when it is assigned
    // below.
    if (!input.GetData() || input.GetDataSize() == 0 || input.GetDataSize() > UINT32_MAX || limit == 0)
        return nullptr;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return nullptr;
    z.next_in = const_cast<Bytef*>(input.GetData());
    z.avail_in = uInt(input.GetDataSize());
    // One byte beyond the limit tells whether there is more than the limit.
    const uint64_t capacity_limit = limit + 1;
    uint64_t capacity = 0;
    uint8_t* block = nullptr;
    bool ok = false;
    for (;;)
    {
        // The buffer doubles when full, up to limit + 1. With a limit of 100000 it is 65536 bytes
        // and then 100001; if that fills as well, the data is over the limit and is rejected.
        if (z.total_out == capacity)
        {
            if (capacity >= capacity_limit)
                break; // more than the limit
            uint64_t grown = capacity ? capacity * 2 : 64 * 1024;
            if (grown > capacity_limit)
                grown = capacity_limit;
            // Kept in a second pointer, because on failure the old block is still allocated and is
            // freed at the end.
            uint8_t* bigger = static_cast<uint8_t*>(std::realloc(block, grown));
            if (!bigger)
                break;
            block = bigger;
            capacity = grown;
        }
        // Set on each turn, as realloc may have moved the block.
        z.next_out = block + z.total_out;
        z.avail_out = uInt(capacity - z.total_out);
        int ret = inflate(&z, Z_NO_FLUSH);
        if (ret == Z_STREAM_END)
        {
            ok = z.total_out <= limit;
            break;
        }
        if (ret != Z_OK)
            break;
        // With no input left and room in the buffer, nothing more can come. A full buffer may only
        // mean that output is waiting, so that case goes round again.
        if (z.avail_in == 0 && z.avail_out != 0)
        {
            ok = true; // input ended without a stream end: keep what came out
            break;
        }
    }
    total = z.total_out;
    inflateEnd(&z);
    if (!ok || total == 0)
    {
        std::free(block);
        total = 0;
        return nullptr;
    }
    return block;
}
} // namespace

// Inflates the data in 'cmov/cmvd', parses it as further children of this atom and moves the
// children of the 'moov' found there up to this level, so callers find the tracks as in a plain
// file. If a part is missing, the method is not zlib or the data is broken, the atom stays as it
// was parsed.
void MP4_MoovAtom::InflateCompressedHeader(MP4_AtomFactory& factory)
{
    // A compressed header inside an inflated one is left alone.
    if (factory.InInflatedHeader())
        return;
    MP4_ContainerAtom* cmov = dynamic_cast<MP4_ContainerAtom*>(GetChild(MP4_Type("cmov"), 0));
    if (!cmov)
        return;
    MP4_DcomAtom* dcom = dynamic_cast<MP4_DcomAtom*>(cmov->GetChild(MP4_Type("dcom"), 0));
    MP4_CmvdAtom* cmvd = dynamic_cast<MP4_CmvdAtom*>(cmov->GetChild(MP4_Type("cmvd"), 0));
    if (!dcom || !cmvd || dcom->GetCompressionType() != MP4_Type("zlib"))
        return;
    // The limit is the smallest of the declared size, MaxInflatedSize and the allowance left. Data
    // that inflates to more than that is dropped whole, not cut.
    uint64_t limit = cmvd->GetUncompressedSize();
    if (limit > MaxInflatedSize)
        limit = MaxInflatedSize;
    if (limit > factory.InflationAllowance())
        limit = factory.InflationAllowance();
    uint64_t total = 0;
    uint8_t* block = Inflate(cmvd->GetDataBuffer(), limit, total);
    if (!block)
        return;
    // Cannot wrap, because `total` is at most the limit, which is at most the allowance.
    factory.SetInflationAllowance(factory.InflationAllowance() - total);
    m_inflated = new MP4_MemoryByteStream(block, total, true);
    // Set just for this parse, so that the constructor of an inner 'moov' returns from its own
    // call of this function at once.
    factory.SetInInflatedHeader(true);
    ParseChildAtoms(factory, *m_inflated, total);
    factory.SetInInflatedHeader(false);

    MP4_ContainerAtom* inner = dynamic_cast<MP4_ContainerAtom*>(GetChild(MP4_Type("moov"), 0));
    if (!inner)
        return;
    // Detach takes the item off the list, so the first one is fetched anew until none is left.
    while (MP4_List<MP4_Atom>::Item* item = inner->GetChildren().FirstItem())
    {
        MP4_Atom* child = item->GetData();
        // AddChild refuses an atom that still has a parent, so this has to come first.
        child->Detach();
        AddChild(child, -1);
    }
    // Empty by now, so deleting it takes none of the moved children along.
    inner->Detach();
    delete inner;
}

// ---- MP4_File

MP4_File::MP4_File(MP4_ByteStream& stream, MP4_AtomFactory& factory)
{
    // One allowance for the whole file: several compressed 'moov' atoms share it instead of each
    // getting the maximum.
    factory.SetInflationAllowance(MP4_MoovAtom::MaxInflatedSize);
    for (;;)
    {
        MP4_Atom* atom = nullptr;
        if (MP4_FAILED(factory.ReadTopLevelAtom(stream, atom)))
            break;
        if (atom->GetType() == MP4_Type("moov"))
        {
            if (MP4_MoovAtom* moov = dynamic_cast<MP4_MoovAtom*>(atom))
            {
                // The last 'moov' wins. The `continue` keeps the atom out of m_other_atoms, whose
                // items the destructor deletes.
                delete m_movie;
                m_movie = new MP4_Movie(moov, stream);
                continue;
            }
        }
        if (atom->GetType() == MP4_Type("ftyp"))
            if (MP4_FtypAtom* ftyp = dynamic_cast<MP4_FtypAtom*>(atom))
                m_file_type = ftyp;
        m_other_atoms.Append(atom);
    }
}

MP4_File::~MP4_File()
{
    delete m_movie;
    m_other_atoms.DeleteItems();
}

MP4_Result MP4_File::Inspect(MP4_InspectionSink& sink)
{
    // The movie comes first wherever its 'moov' stood, so the output need not follow the order of
    // the file.
    if (m_movie)
        m_movie->Inspect(sink);
    m_other_atoms.ForEach(MP4_AtomListInspector(sink));
    return MP4_RESULT_OK;
}
