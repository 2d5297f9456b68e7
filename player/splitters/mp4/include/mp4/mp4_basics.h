// Ground of the MP4 atom library: result codes, reference-counted byte streams (a window
// onto another stream and a stream over a memory block), lists, arrays, the byte buffer,
// the sample record, and byte-order and time-scale helpers. Nothing here throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

typedef int32_t MP4_Result;

constexpr MP4_Result MP4_RESULT_OK = 0;
constexpr MP4_Result MP4_RESULT_FAILED = -1;
constexpr MP4_Result MP4_RESULT_NO_MEMORY = -2;
constexpr MP4_Result MP4_RESULT_BAD_ARGUMENT = -3;
constexpr MP4_Result MP4_RESULT_END_OF_STREAM = -7;
constexpr MP4_Result MP4_RESULT_WRITE_ERROR = -8;
constexpr MP4_Result MP4_RESULT_READ_ERROR = -9;
constexpr MP4_Result MP4_RESULT_BAD_FORMAT = -10;
constexpr MP4_Result MP4_RESULT_NOT_FOUND = -11;
constexpr MP4_Result MP4_RESULT_OUT_OF_RANGE = -12;
constexpr MP4_Result MP4_RESULT_INCONSISTENT = -13;

inline bool MP4_FAILED(MP4_Result result)
{
    return result < 0;
}

// A four-character code, first character in the most significant byte.
constexpr uint32_t MP4_Type(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

uint64_t MP4_LoadUInt64BE(const uint8_t* bytes);
uint32_t MP4_LoadUInt32BE(const uint8_t* bytes);
uint32_t MP4_LoadUInt24BE(const uint8_t* bytes);
uint16_t MP4_LoadUInt16BE(const uint8_t* bytes);
double MP4_LoadDoubleBE(const uint8_t* bytes);
void MP4_StoreUInt64BE(uint8_t* bytes, uint64_t value);
void MP4_StoreUInt32BE(uint8_t* bytes, uint32_t value);
void MP4_StoreUInt24BE(uint8_t* bytes, uint32_t value);
void MP4_StoreUInt16BE(uint8_t* bytes, uint16_t value);
// Four characters and a terminating zero.
void MP4_FormatFourCC(char* text, uint32_t code);
std::string MP4_FourCCText(uint32_t code);
// value × 1000 ÷ units_per_second, truncated; exact in 128-bit integers. 0 for scale 0.
uint64_t MP4_UnitsToMilliseconds(uint64_t value, uint32_t units_per_second);
// value × to_scale ÷ from_scale, truncated; exact in 128-bit integers. 0 for from_scale 0.
uint64_t MP4_RescaleTime(uint64_t value, uint32_t from_scale, uint32_t to_scale);

// Base of everything shared by reference count; a new object holds one reference.
class MP4_Referenceable
{
public:
    virtual ~MP4_Referenceable() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// Positioned, sized bytes; numbers are big-endian.
class MP4_ByteStream : public MP4_Referenceable
{
public:
    void AddRef() override;
    void Release() override;

    virtual MP4_Result ReadUpTo(void* buffer, uint64_t count, uint64_t* counted = nullptr) = 0;
    virtual MP4_Result ReadDouble(double& value);
    virtual MP4_Result ReadUInt64(uint64_t& value);
    virtual MP4_Result ReadUInt32(uint32_t& value);
    virtual MP4_Result ReadUInt24(uint32_t& value);
    virtual MP4_Result ReadUInt16(uint16_t& value);
    virtual MP4_Result ReadUInt8(uint8_t& value);
    // Zero-terminated text of at most size − 1 characters.
    virtual MP4_Result ReadString(char* buffer, uint64_t size);
    virtual MP4_Result WriteUpTo(const void* buffer, uint64_t count, uint64_t* counted = nullptr) = 0;
    virtual MP4_Result WriteString(const char* text);
    virtual MP4_Result WriteUInt64(uint64_t value);
    virtual MP4_Result WriteUInt32(uint32_t value);
    virtual MP4_Result WriteUInt24(uint32_t value);
    virtual MP4_Result WriteUInt16(uint16_t value);
    virtual MP4_Result WriteUInt8(uint8_t value);
    virtual MP4_Result Seek(uint64_t position) = 0;
    virtual MP4_Result Tell(uint64_t& position) = 0;
    virtual MP4_Result GetSize(uint64_t& size) = 0;
    virtual MP4_Result CopyTo(MP4_ByteStream& target, uint64_t count);

    // All `count` bytes or a failure (END_OF_STREAM when the stream ran out; what was
    // there is consumed). Not a slot of the interface, a helper over ReadUpTo.
    MP4_Result ReadFully(void* buffer, uint64_t count, uint64_t* counted = nullptr);
    MP4_Result WriteFully(const void* buffer, uint64_t count);

protected:
    MP4_ByteStream() = default;

private:
    // Atomic: sample records may be released by the thread that delivers a track.
    std::atomic<int32_t> m_references{1};
};

// A window of another stream; it reads the container where the container stands.
class MP4_SubStream : public MP4_ByteStream
{
public:
    MP4_SubStream(MP4_ByteStream& container, uint64_t offset, uint64_t size);
    ~MP4_SubStream() override;

    MP4_Result ReadUpTo(void* buffer, uint64_t count, uint64_t* counted = nullptr) override;
    MP4_Result WriteUpTo(const void* buffer, uint64_t count, uint64_t* counted = nullptr) override;
    MP4_Result Seek(uint64_t position) override;
    MP4_Result Tell(uint64_t& position) override;
    MP4_Result GetSize(uint64_t& size) override;

private:
    template <typename Transfer>
    MP4_Result Through(uint64_t count, uint64_t* counted, Transfer transfer);

    MP4_ByteStream& m_container;
    uint64_t m_offset;
    uint64_t m_size;
    uint64_t m_position = 0;
};

// A stream over a memory block. The borrowing form leaves the block its maker's; the
// owning form frees it (with free) when the stream goes.
class MP4_MemoryByteStream : public MP4_ByteStream
{
public:
    MP4_MemoryByteStream(const uint8_t* block, uint64_t size);
    MP4_MemoryByteStream(uint8_t* block, uint64_t size, bool owns_block);
    ~MP4_MemoryByteStream() override;

    MP4_Result ReadUpTo(void* buffer, uint64_t count, uint64_t* counted = nullptr) override;
    MP4_Result WriteUpTo(const void* buffer, uint64_t count, uint64_t* counted = nullptr) override;
    MP4_Result Seek(uint64_t position) override;
    MP4_Result Tell(uint64_t& position) override;
    MP4_Result GetSize(uint64_t& size) override;

private:
    bool m_owns_block;
    uint8_t* m_block;
    uint64_t m_size;
    uint64_t m_position = 0;
};

// A doubly linked list of pointers it does not own (DeleteItems destroys them on request).
template <typename T>
class MP4_List
{
public:
    class Item
    {
    public:
        class Finder
        {
        public:
            virtual ~Finder() = default;
            virtual MP4_Result Matches(T* data) const = 0;
        };
        class Operator
        {
        public:
            virtual ~Operator() = default;
            virtual MP4_Result Visit(T* data) const = 0;
        };

        explicit Item(T* data) : m_data(data) {}
        T* GetData() const { return m_data; }
        Item* GetNext() const { return m_next; }
        Item* GetPrev() const { return m_prev; }

    private:
        friend class MP4_List;
        T* m_data;
        Item* m_next = nullptr;
        Item* m_prev = nullptr;
    };

    MP4_List() = default;
    MP4_List(const MP4_List&) = delete;
    MP4_List& operator=(const MP4_List&) = delete;
    ~MP4_List() { Clear(); }

    uint32_t ItemCount() const { return m_count; }
    Item* FirstItem() const { return m_first; }
    Item* LastItem() const { return m_last; }

    MP4_Result Append(T* data)
    {
        Item* item = new Item(data);
        item->m_prev = m_last;
        if (m_last)
            m_last->m_next = item;
        else
            m_first = item;
        m_last = item;
        ++m_count;
        return MP4_RESULT_OK;
    }

    MP4_Result InsertAfter(Item* after, T* data)
    {
        if (after == m_last && after)
            return Append(data);
        Item* item = new Item(data);
        if (!after)
        {
            item->m_next = m_first;
            if (m_first)
                m_first->m_prev = item;
            else
                m_last = item;
            m_first = item;
        }
        else
        {
            item->m_prev = after;
            item->m_next = after->m_next;
            after->m_next->m_prev = item;
            after->m_next = item;
        }
        ++m_count;
        return MP4_RESULT_OK;
    }

    MP4_Result Remove(T* data)
    {
        for (Item* item = m_first; item; item = item->m_next)
        {
            if (item->m_data != data)
                continue;
            Unlink(item);
            return MP4_RESULT_OK;
        }
        return MP4_RESULT_NOT_FOUND;
    }

    MP4_Result Find(const typename Item::Finder& finder, T*& data) const
    {
        for (Item* item = m_first; item; item = item->m_next)
        {
            if (finder.Matches(item->m_data) == MP4_RESULT_OK)
            {
                data = item->m_data;
                return MP4_RESULT_OK;
            }
        }
        data = nullptr;
        return MP4_RESULT_NOT_FOUND;
    }

    MP4_Result ForEach(const typename Item::Operator& op) const
    {
        for (Item* item = m_first; item;)
        {
            Item* next = item->m_next; // a visit may not unlink, but stay safe
            op.Visit(item->m_data);
            item = next;
        }
        return MP4_RESULT_OK;
    }

    void DeleteItems()
    {
        for (Item* item = m_first; item;)
        {
            Item* next = item->m_next;
            delete item->m_data;
            delete item;
            item = next;
        }
        m_first = m_last = nullptr;
        m_count = 0;
    }

    void Clear()
    {
        for (Item* item = m_first; item;)
        {
            Item* next = item->m_next;
            delete item;
            item = next;
        }
        m_first = m_last = nullptr;
        m_count = 0;
    }

private:
    void Unlink(Item* item)
    {
        if (item->m_prev)
            item->m_prev->m_next = item->m_next;
        else
            m_first = item->m_next;
        if (item->m_next)
            item->m_next->m_prev = item->m_prev;
        else
            m_last = item->m_prev;
        delete item;
        --m_count;
    }

    uint32_t m_count = 0;
    Item* m_first = nullptr;
    Item* m_last = nullptr;
};

// A growable array. Indexing at or past the item count answers a spare zero entry, so a
// lookup past a table's end reads zero instead of memory outside the block.
template <typename T>
class MP4_Array
{
public:
    MP4_Array() = default;
    MP4_Array(const MP4_Array&) = delete;
    MP4_Array& operator=(const MP4_Array&) = delete;
    ~MP4_Array() { delete[] m_items; }

    uint32_t ItemCount() const { return m_count; }

    MP4_Result Reserve(uint32_t count)
    {
        if (m_capacity >= count)
            return MP4_RESULT_OK;
        uint64_t capacity = m_capacity ? m_capacity : 64;
        while (capacity < count)
            capacity *= 2;
        if (capacity > 0xFFFFFFFFull)
            capacity = 0xFFFFFFFFull;
        T* items = new (std::nothrow) T[capacity];
        if (!items)
            return MP4_RESULT_NO_MEMORY;
        for (uint32_t i = 0; i < m_count; ++i)
            items[i] = std::move(m_items[i]);
        delete[] m_items;
        m_items = items;
        m_capacity = static_cast<uint32_t>(capacity);
        return MP4_RESULT_OK;
    }

    MP4_Result Append(const T& value)
    {
        if (m_count == 0xFFFFFFFFu)
            return MP4_RESULT_NO_MEMORY;
        MP4_Result result = Reserve(m_count + 1);
        if (MP4_FAILED(result))
            return result;
        m_items[m_count++] = value;
        return MP4_RESULT_OK;
    }

    const T& operator[](uint32_t index) const { return index < m_count ? m_items[index] : m_spare; }
    // Only for indexes below ItemCount().
    T& Item(uint32_t index) { return m_items[index]; }

    void Clear() { m_count = 0; }

private:
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    T* m_items = nullptr;
    T m_spare{};
};

// A byte buffer that owns its block or borrows one.
class MP4_DataBuffer
{
public:
    MP4_DataBuffer() = default;
    explicit MP4_DataBuffer(uint64_t size);
    MP4_DataBuffer(const void* data, uint64_t size);
    MP4_DataBuffer(const MP4_DataBuffer& other);
    MP4_DataBuffer& operator=(const MP4_DataBuffer&) = delete;
    virtual ~MP4_DataBuffer();

    virtual MP4_Result SetBuffer(uint8_t* block, uint64_t size);
    virtual MP4_Result SetBufferSize(uint64_t size);
    virtual uint64_t GetBufferSize() const { return m_block_size; }
    virtual const uint8_t* GetData() const { return m_block; }
    virtual uint8_t* MutableData() { return m_block; }
    virtual uint64_t GetDataSize() const { return m_data_size; }
    virtual MP4_Result SetDataSize(uint64_t size);
    virtual MP4_Result SetData(const void* bytes, uint64_t size);

private:
    MP4_Result Reallocate(uint64_t size);

    bool m_owns_block = true;
    uint8_t* m_block = nullptr;
    uint64_t m_block_size = 0;
    uint64_t m_data_size = 0;
};

// One sample's place and times, in media time-scale units.
class MP4_SampleInfo
{
public:
    MP4_SampleInfo() = default;
    MP4_SampleInfo(const MP4_SampleInfo& other);
    MP4_SampleInfo& operator=(const MP4_SampleInfo& other);
    ~MP4_SampleInfo();

    MP4_ByteStream* GetDataStream() const { return m_stream; }
    void SetDataStream(MP4_ByteStream* stream);
    uint64_t GetOffset() const { return m_offset; }
    void SetOffset(uint64_t offset) { m_offset = offset; }
    uint64_t GetSize() const { return m_size; }
    void SetSize(uint64_t size) { m_size = size; }
    uint32_t GetDescriptionIndex() const { return m_description_index; }
    void SetDescriptionIndex(uint32_t index) { m_description_index = index; }
    uint64_t GetDts() const { return m_dts; }
    void SetDts(uint64_t dts) { m_dts = dts; }
    uint64_t GetCts() const { return m_cts; }
    void SetCts(uint64_t cts) { m_cts = cts; }
    uint64_t GetDuration() const { return m_duration; }
    void SetDuration(uint64_t duration) { m_duration = duration; }

    // The whole sample.
    MP4_Result ReadData(MP4_DataBuffer& data);
    // `size` bytes from `offset` inside the sample. The data size becomes what was really
    // read; a short read fails, so no stale bytes pass for sample data.
    MP4_Result ReadData(MP4_DataBuffer& data, uint64_t size, uint64_t offset);

private:
    MP4_ByteStream* m_stream = nullptr;
    uint64_t m_offset = 0;
    uint64_t m_size = 0;
    uint32_t m_description_index = 0;
    uint64_t m_dts = 0;
    uint64_t m_cts = 0;
    uint64_t m_duration = 0;
};
