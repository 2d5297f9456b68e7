// The atom tree: the atom base, child lists, generic containers, unknown atoms, the movie
// and track containers, the atom factory and the parsed file.
#pragma once

#include "mp4/mp4_basics.h"

#include <string>

// Models an MP4 file as a tree in which a node carries its type, size, flags and a link to its
// parent, and a container is both a node and a holder of child nodes. A factory turns stream bytes
// into nodes and is passed on to containers, which use it to read their own children. Nesting
// depth, context and the inflation allowance therefore live in the factory and not in the tree.
// The file object takes a stream and a factory and exposes the movie, the file type and the
// remaining top-level atoms. Small visitor objects write, inspect, total, collect or find atoms in
// a list.
class MP4_AtomParent;
class MP4_AtomFactory;
class MP4_Movie;
class MP4_TkhdAtom;
class MP4_FtypAtom;

// What inspection talks to; the library has no sink of its own.
class MP4_InspectionSink
{
public:
    virtual ~MP4_InspectionSink() = default;
    virtual MP4_Result BeginItem(const char* name, const char* info) = 0;
    virtual MP4_Result EndItem() = 0;
    virtual MP4_Result AddTextField(const char* name, const char* text, int hint = 0) = 0;
    virtual MP4_Result AddNumberField(const char* name, uint64_t value, int hint = 0) = 0;
};

class MP4_Atom
{
public:
    MP4_Atom(uint32_t type, bool full);
    MP4_Atom(uint32_t type, uint64_t size, bool full);
    // Reads version and flags of a full atom.
    MP4_Atom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& stream);
    MP4_Atom(const MP4_Atom&) = delete;
    MP4_Atom& operator=(const MP4_Atom&) = delete;
    virtual ~MP4_Atom() = default;

    // The stored total, header included. It is not worked out from the content, so code that
    // changes the content must also update the size.
    virtual uint64_t GetSize() const { return m_size; }
    virtual MP4_Result Write(MP4_ByteStream& stream);
    virtual MP4_Result WriteAtomHeader(MP4_ByteStream& stream);
    // The one step without a base version: a concrete atom type has to supply it.
    virtual MP4_Result WritePayload(MP4_ByteStream& stream) = 0;
    virtual MP4_Result Inspect(MP4_InspectionSink& sink);
    virtual MP4_Result DescribeHeader(MP4_InspectionSink& sink);
    virtual MP4_Result DescribeFields(MP4_InspectionSink& sink);
    virtual MP4_Result SetParent(MP4_AtomParent* parent);
    virtual MP4_AtomParent* GetParent() const { return m_parent; }
    virtual MP4_Result Detach();
    // Null means the type has no copy support, so callers must test the result.
    virtual MP4_Atom* Clone() const { return nullptr; }

    uint32_t GetType() const { return m_type; }
    void SetType(uint32_t type) { m_type = type; }
    // Stores the number and tells nobody. Sizes of enclosing containers stay as they were unless
    // the parent is notified through ChildSizeChanged.
    void SetSize(uint64_t size) { m_size = size; }
    bool IsFull() const { return m_full; }
    uint8_t GetVersion() const { return m_version; }
    uint32_t GetFlags() const { return m_flags; }
    // A full atom's header packs an 8-bit version and 24-bit flags into one 32-bit word, so higher
    // bits are dropped: 0x01000001 is kept as 0x000001.
    void SetFlags(uint32_t flags) { m_flags = flags & 0xFFFFFF; }
    // 8, 12 for a full atom; 8 more for an atom stored with the 64-bit size form.
    uint32_t GetHeaderSize() const { return (m_full ? 12 : 8) + (m_long_header ? 8 : 0); }
    // The bytes after the header (0 when the size is below the header).
    uint64_t GetPayloadSize() const { return m_size > GetHeaderSize() ? m_size - GetHeaderSize() : 0; }

protected:
    uint32_t m_type;
    uint64_t m_size;
    bool m_full;
    // Adds 8 to the header size. A full atom in this form has a 20-byte header, so a size of 100
    // leaves a payload of 80.
    bool m_long_header = false;
    uint8_t m_version = 0;
    uint32_t m_flags = 0;
    MP4_AtomParent* m_parent = nullptr;
};

class MP4_AtomParent
{
public:
    MP4_AtomParent() = default;
    // Not copyable: two parents would list the same atoms, while an atom has room for one parent
    // pointer.
    MP4_AtomParent(const MP4_AtomParent&) = delete;
    MP4_AtomParent& operator=(const MP4_AtomParent&) = delete;
    virtual ~MP4_AtomParent();

    virtual MP4_Result AddChild(MP4_Atom* atom, int position = -1);
    virtual MP4_Result RemoveChild(MP4_Atom* atom);
    virtual MP4_Result DeleteChild(uint32_t type);
    virtual MP4_Atom* GetChild(uint32_t type, uint32_t index = 0) const;
    virtual MP4_Atom* FindChild(const char* path, bool auto_create = false);
    // These hooks do nothing here, so a parent that is not itself an atom, and has no size to
    // maintain, can ignore them.
    virtual void ChildSizeChanged(MP4_Atom*) {}
    virtual void ChildAttached(MP4_Atom*) {}
    virtual void ChildDetached(MP4_Atom*) {}

    const MP4_List<MP4_Atom>& GetChildren() const { return m_children; }
    uint64_t SumChildSizes() const;

protected:
    MP4_List<MP4_Atom> m_children;
};

// The two bases are separate subobjects. Getting from an MP4_Atom pointer to its child list takes
// a dynamic_cast, which gives null for an atom that is not a parent.
class MP4_ContainerAtom : public MP4_Atom, public MP4_AtomParent
{
public:
    MP4_ContainerAtom(uint32_t type, bool full);
    MP4_ContainerAtom(uint32_t type, uint64_t size, bool full);
    MP4_ContainerAtom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& stream);
    MP4_ContainerAtom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& stream,
                      MP4_AtomFactory& factory);

    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    virtual MP4_Result DescribeChildren(MP4_InspectionSink& sink);
    // GetSize is not overridden in this class, so the reported size stays right only if changes
    // among the children are carried into m_size.
    void ChildSizeChanged(MP4_Atom* child) override;
    void ChildAttached(MP4_Atom* child) override;
    void ChildDetached(MP4_Atom* child) override;

    // Reads child atoms from `payload_size` bytes at the stream's position.
    MP4_Result ParseChildAtoms(MP4_AtomFactory& factory, MP4_ByteStream& stream, uint64_t payload_size);
};

// An atom the library does not model; its payload is only skipped.
class MP4_UnknownAtom : public MP4_Atom
{
public:
    MP4_UnknownAtom(uint32_t type, uint64_t size, MP4_ByteStream& stream);
    ~MP4_UnknownAtom() override;
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    uint64_t GetSourcePosition() const { return m_source_position; }

private:
    // Stream and position are kept instead of the payload bytes, so a huge unknown atom takes no
    // more memory than a tiny one.
    MP4_ByteStream* m_source;
    uint64_t m_source_position = 0;
};

class MP4_TrakAtom : public MP4_ContainerAtom
{
public:
    MP4_TrakAtom(uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    MP4_TkhdAtom* GetTkhdAtom() const { return m_tkhd; }
    uint64_t GetDuration() const;

private:
    // Starts null, so users of GetTkhdAtom must expect a track without one.
    MP4_TkhdAtom* m_tkhd = nullptr;
};

class MP4_MoovAtom : public MP4_ContainerAtom
{
public:
    MP4_MoovAtom(uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    ~MP4_MoovAtom() override;
    const MP4_List<MP4_TrakAtom>& GetTrakAtoms() const { return m_traks; }
    // Replaces the container's version, so the container's own bookkeeping happens for this type
    // only if the override calls it.
    void ChildAttached(MP4_Atom* child) override;
    void ChildDetached(MP4_Atom* child) override;

    // The largest compressed movie header the library inflates.
    static constexpr uint64_t MaxInflatedSize = 64ull << 20;

private:
    void InflateCompressedHeader(MP4_AtomFactory& factory);

    // A second list of atoms that are also children. An entry must go when its child is detached,
    // or it would point to an atom no longer in the tree.
    MP4_List<MP4_TrakAtom> m_traks;
    // The inflated header, alive as long as the atoms read from it.
    MP4_ByteStream* m_inflated = nullptr;
};

class MP4_AtomFactory
{
public:
    class TypeHandler
    {
    public:
        virtual ~TypeHandler() = default;
        virtual MP4_Result MakeAtom(uint32_t type, uint64_t size, MP4_ByteStream& stream,
                                    MP4_Atom*& atom) = 0;
    };

    // The library's one factory.
    static MP4_AtomFactory DefaultFactory;

    MP4_AtomFactory() = default;
    MP4_Result AddTypeHandler(TypeHandler* handler);
    MP4_Result RemoveTypeHandler(TypeHandler* handler);

    // The count is passed by reference so that one running total can serve successive siblings
    // within the same payload.
    MP4_Result ReadAtom(MP4_ByteStream& stream, uint64_t& bytes_available, MP4_Atom*& atom,
                        MP4_Atom* parent);
    MP4_Result ReadTopLevelAtom(MP4_ByteStream& stream, MP4_Atom*& atom);

    uint32_t GetContext() const { return m_context; }
    void SetContext(uint32_t context) { m_context = context; }

    // Containers nest at most this deep; deeper children are skipped.
    static constexpr int MaxDepth = 64;
    bool EnterContainer();
    // Pair with one successful EnterContainer on every way out, early returns included. The
    // counter has no floor: an extra call makes it negative and lets nesting pass MaxDepth, and a
    // forgotten one makes later containers look too deep.
    void LeaveContainer() { --m_depth; }
    bool InInflatedHeader() const { return m_in_inflated_header; }
    // What is left of the file's allowance for inflated movie headers (one per file, so
    // that many compressed headers in one file cannot add up).
    uint64_t InflationAllowance() const { return m_inflation_allowance; }
    void SetInflationAllowance(uint64_t bytes) { m_inflation_allowance = bytes; }
    void SetInInflatedHeader(bool inside) { m_in_inflated_header = inside; }

private:
    MP4_Atom* MakeAtom(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_Atom* parent);

    uint32_t m_context = 0;
    MP4_List<TypeHandler> m_handlers;
    int m_depth = 0;
    bool m_in_inflated_header = false;
    // Equal to MaxInflatedSize, 67,108,864 bytes, so a single header of the largest size can use
    // up the whole allowance.
    uint64_t m_inflation_allowance = 64ull << 20;
};

class MP4_File
{
public:
    // Parsing state sits in the factory, and the default one is shared. Files parsed at the same
    // time need a factory each.
    MP4_File(MP4_ByteStream& stream, MP4_AtomFactory& factory = MP4_AtomFactory::DefaultFactory);
    MP4_File(const MP4_File&) = delete;
    MP4_File& operator=(const MP4_File&) = delete;
    virtual ~MP4_File();
    virtual MP4_Result Inspect(MP4_InspectionSink& sink);

    // Null when no movie was set, so check before use.
    MP4_Movie* GetMovie() const { return m_movie; }
    MP4_FtypAtom* GetFileType() const { return m_file_type; }
    const MP4_List<MP4_Atom>& GetOtherAtoms() const { return m_other_atoms; }

private:
    MP4_Movie* m_movie = nullptr;
    MP4_FtypAtom* m_file_type = nullptr;
    MP4_List<MP4_Atom> m_other_atoms;
};

// Operators and finders over atom lists.
class MP4_AtomListWriter : public MP4_List<MP4_Atom>::Item::Operator
{
public:
    explicit MP4_AtomListWriter(MP4_ByteStream& stream) : m_stream(stream) {}
    MP4_Result Visit(MP4_Atom* atom) const override { return atom->Write(m_stream); }

private:
    MP4_ByteStream& m_stream;
};

class MP4_AtomListInspector : public MP4_List<MP4_Atom>::Item::Operator
{
public:
    explicit MP4_AtomListInspector(MP4_InspectionSink& sink) : m_sink(sink) {}
    MP4_Result Visit(MP4_Atom* atom) const override { return atom->Inspect(m_sink); }

private:
    MP4_InspectionSink& m_sink;
};

class MP4_AtomSizeAdder : public MP4_List<MP4_Atom>::Item::Operator
{
public:
    explicit MP4_AtomSizeAdder(uint64_t& total) : m_total(total) {}
    // Can be const because the total lives outside, behind a reference. It is added to and never
    // reset: starting from 8, children of 100 and 20 give 128.
    MP4_Result Visit(MP4_Atom* atom) const override
    {
        m_total += atom->GetSize();
        return MP4_RESULT_OK;
    }

private:
    uint64_t& m_total;
};

class MP4_TrakAtomCollector : public MP4_List<MP4_Atom>::Item::Operator
{
public:
    explicit MP4_TrakAtomCollector(MP4_List<MP4_TrakAtom>& traks) : m_traks(traks) {}
    MP4_Result Visit(MP4_Atom* atom) const override;

private:
    MP4_List<MP4_TrakAtom>& m_traks;
};

class MP4_AtomFinder : public MP4_List<MP4_Atom>::Item::Finder
{
public:
    MP4_AtomFinder(uint32_t type, uint32_t index) : m_type(type), m_index(index) {}
    // The index counts down over atoms of the wanted type only. With index 1, the first match
    // lowers it to 0 and is refused, and the second is accepted. A refusal means "not this one",
    // not an error. The count is used up by a search, so build a new finder for the next.
    MP4_Result Matches(MP4_Atom* atom) const override
    {
        if (atom->GetType() != m_type)
            return MP4_RESULT_FAILED;
        if (m_index == 0)
            return MP4_RESULT_OK;
        --m_index;
        return MP4_RESULT_FAILED;
    }

private:
    uint32_t m_type;
    mutable uint32_t m_index;
};
