/*
 * Presents one file or a playlist of files as a single byte range and reads it through a cache,
 * down to single bits. CMultiFiles holds one part open at a time and maps a global position to a
 * part and an offset inside it. CAsyncFileReader puts COM interfaces on top and turns a seek plus
 * a read into an all-or-nothing SyncRead. CBaseSplitterFile works on an IAsyncReader given by its
 * creator, using Length to learn whether the source is complete or still growing and SyncRead to
 * fill one cache window. Its byte position, cache window and bit buffer depend on each other, so a
 * change of position has to go through Seek.
 */
#include "splitters/file_readers.h"

#include "win/file.h"
#include "win/handle.h"
#include "win/time.h"

#include <cstring>

// ---- CMultiFiles

CMultiFiles::~CMultiFiles()
{
    Close();
}

// Names, sizes and offsets stay, so a part can be opened again later. Setting m_current to -1
// keeps OpenPart from taking a closed part for the open one.
void CMultiFiles::ClosePart()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_current = -1;
}

bool CMultiFiles::OpenPart(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_names.size())
        return false;
    // The part is already open, so its handle and file pointer stay as they are.
    if (index == m_current && m_file != INVALID_HANDLE_VALUE)
        return true;
    // The old part is closed before the new one is tried, so a failed open leaves no part open and
    // m_current at -1.
    ClosePart();
    HANDLE file = CreateFileW(m_names[static_cast<size_t>(index)].c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_file = file;
    m_current = index;
    // Publishes the start time of the newly opened part to the variable the target points at, so
    // that it follows the part being read.
    if (m_offsetTarget && static_cast<size_t>(index) < m_offsets.size())
        *m_offsetTarget = m_offsets[static_cast<size_t>(index)];
    return true;
}

bool CMultiFiles::Open(const std::wstring& name)
{
    Close();
    m_names.push_back(name);
    m_offsets.push_back(0);
    return OpenPart(0);
}

// Each item is opened once to measure it. Sizes add up to the total length, while time offsets add
// up from out - in: items lasting 10 s and 5 s put the third part at 15 s.
bool CMultiFiles::OpenList(const std::list<BluRayPlaylistItem>& items)
{
    Close();
    REFERENCE_TIME offset = 0;
    for (const BluRayPlaylistItem& item : items) {
        m_names.push_back(item.path);
        m_offsets.push_back(offset);
        if (!OpenPart(static_cast<int>(m_names.size() - 1)))
            return false;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(m_file, &size))
            return false;
        m_sizes.push_back(static_cast<ULONGLONG>(size.QuadPart));
        m_total += static_cast<ULONGLONG>(size.QuadPart);
        offset += item.out - item.in;
    }
    // A single part stays open, because the one-name branches of GetLength and Seek use m_file
    // directly and do not open it.
    if (m_names.size() > 1)
        ClosePart(); // the first read opens the part it needs
    return !m_names.empty();
}

// A single file is asked for its size on each call, so growth shows up at once. A list reports the
// sum measured when it was opened.
ULONGLONG CMultiFiles::GetLength()
{
    if (m_names.size() == 1) {
        LARGE_INTEGER size{};
        if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size))
            return 0;
        return static_cast<ULONGLONG>(size.QuadPart);
    }
    return m_total;
}

// Returns the global position reached, or -1. With parts of 100 and 50 bytes, position 120 passes
// the first part, sets before to 100, seeks to 20 in the second part and returns 120.
LONGLONG CMultiFiles::Seek(LONGLONG position)
{
    if (position < 0)
        return -1;
    LARGE_INTEGER to{}, now{};
    if (m_names.size() == 1) {
        to.QuadPart = position;
        if (!SetFilePointerEx(m_file, to, &now, FILE_BEGIN))
            return -1;
        return now.QuadPart;
    }
    ULONGLONG before = 0;
    for (size_t i = 0; i < m_sizes.size(); ++i) {
        // The strict comparison places a position on a boundary at the start of the next part, and
        // it also steps over empty parts.
        if (before + m_sizes[i] > static_cast<ULONGLONG>(position)) {
            if (!OpenPart(static_cast<int>(i)))
                return -1;
            to.QuadPart = position - static_cast<LONGLONG>(before);
            if (!SetFilePointerEx(m_file, to, &now, FILE_BEGIN))
                return -1;
            return static_cast<LONGLONG>(before) + now.QuadPart;
        }
        before += m_sizes[i];
    }
    return -1; // at or past the end
}

// Returns the number of bytes delivered. If 10 bytes are left in the current part and 30 are
// wanted, 10 come from it and 20 from the next one. The count is short when there is no further
// part or it cannot be opened.
DWORD CMultiFiles::Read(void* buffer, DWORD count)
{
    auto* out = static_cast<BYTE*>(buffer);
    DWORD total = 0;
    while (total < count && m_file != INVALID_HANDLE_VALUE) {
        DWORD got = 0;
        if (!ReadFile(m_file, out + total, count - total, &got, nullptr))
            got = 0;
        total += got;
        if (total >= count)
            break;
        // Short read: go on in the next part, from its start.
        if (m_current < 0 || static_cast<size_t>(m_current) + 1 >= m_names.size())
            break;
        // A freshly opened handle stands at offset 0, so no seek is needed before the loop reads
        // on.
        if (!OpenPart(m_current + 1))
            break;
    }
    return total;
}

// Gives the global end of the part that holds the position. With parts of 100 and 50 bytes, 99
// gives 100 and 100 gives 150. A file opened through Open has no entry in m_sizes and falls
// through to GetLength.
ULONGLONG CMultiFiles::PartEnd(ULONGLONG position)
{
    ULONGLONG end = 0;
    for (ULONGLONG size : m_sizes) {
        end += size;
        if (position < end)
            return end;
    }
    return GetLength();
}

void CMultiFiles::Close()
{
    ClosePart();
    m_names.clear();
    m_sizes.clear();
    m_offsets.clear();
    m_total = 0;
}

// ---- CAsyncFileReader

CAsyncFileReader::CAsyncFileReader(const std::wstring& fileName, HRESULT& hr)
    : CUnknown(L"CAsyncFileReader", nullptr, &hr)
{
    hr = Open(fileName) ? S_OK : E_FAIL;
    // The length is taken once here, and Length keeps reporting this value. SyncRead checks
    // against GetLength instead.
    if (hr == S_OK)
        m_length = static_cast<LONGLONG>(GetLength());
}

CAsyncFileReader::CAsyncFileReader(const std::list<BluRayPlaylistItem>& items, HRESULT& hr)
    : CUnknown(L"CAsyncFileReader", nullptr, &hr)
{
    hr = OpenList(items) ? S_OK : E_FAIL;
    if (hr == S_OK)
        m_length = static_cast<LONGLONG>(GetLength());
}

HRESULT CAsyncFileReader::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The cast picks the base whose vtable the caller expects, which matters because the object
    // implements several interfaces.
    if (riid == IID_IAsyncReader)
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    if (riid == IID_ISyncReader)
        return GetInterface(static_cast<ISyncReader*>(this), ppv);
    if (riid == IID_IFileHandle)
        return GetInterface(static_cast<IFileHandle*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncFileReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    if (position < 0 || length < 0 || !buffer)
        return E_FAIL;
    // Both values are known to be non-negative here, so the unsigned sum cannot wrap, whereas a
    // signed one could overflow near the top of the range.
    if (static_cast<ULONGLONG>(position) + static_cast<ULONGLONG>(length) > GetLength())
        return E_FAIL;
    if (Seek(position) != position)
        return E_FAIL;
    // A short read counts as failure, so S_OK means that the whole buffer is filled.
    return Read(buffer, static_cast<DWORD>(length)) == static_cast<DWORD>(length) ? S_OK : E_FAIL;
}

// Either pointer may be null. Both values are equal, which CBaseSplitterFile takes as full random
// access when they are above zero.
HRESULT CAsyncFileReader::Length(LONGLONG* total, LONGLONG* available)
{
    if (total)
        *total = m_length;
    if (available)
        *available = m_length;
    return S_OK;
}

// The pointer belongs to m_names and dies when the list is closed or reopened. With no part open,
// the first name stands in.
LPCWSTR CAsyncFileReader::GetFileName()
{
    if (m_names.empty())
        return nullptr;
    return m_names[m_current >= 0 ? static_cast<size_t>(m_current) : 0].c_str();
}

// ---- CBaseSplitterFile

CBaseSplitterFile::CBaseSplitterFile(IAsyncReader* reader, HRESULT& hr, int cacheSize, bool randomAccess,
                                     bool streaming)
    : m_reader(reader)
{
    if (!m_reader) {
        hr = E_UNEXPECTED;
        return;
    }
    // This reference is released in the destructor, also when one of the checks below fails.
    m_reader->AddRef();
    LONGLONG total = 0, available = 0;
    hr = m_reader->Length(&total, &available);
    // A total of zero with some bytes available marks a source that is still growing. Its m_len
    // starts at 0 here and is brought up to date by RefreshStreamingLength.
    m_streaming = total == 0 && available > 0;
    m_randomAccess = total > 0 && total == available;
    m_len = total;
    // The two flags differ in sense: randomAccess demands a complete source, while streaming
    // merely permits a growing one.
    if (FAILED(hr) || (randomAccess && !m_randomAccess) || (!streaming && m_streaming) || m_len < 0) {
        hr = E_FAIL;
        return;
    }
    // SetCacheSize returns false both for a size of zero or less and for a failed allocation. The
    // second test tells them apart, since running without a cache is allowed.
    hr = SetCacheSize(cacheSize) || cacheSize <= 0 ? S_OK : E_OUTOFMEMORY;
}

CBaseSplitterFile::~CBaseSplitterFile()
{
    if (m_reader)
        m_reader->Release();
}

// The old window is dropped first, and m_cacheLen of 0 makes the hit test in Read fail until the
// next fill. Returns true only when a new buffer is in place.
bool CBaseSplitterFile::SetCacheSize(int bytes)
{
    m_cache.reset();
    m_cacheSize = 0;
    m_cacheLen = 0;
    if (bytes <= 0)
        return false;
    m_cache.reset(new (std::nothrow) BYTE[static_cast<size_t>(bytes)]);
    if (!m_cache)
        return false;
    m_cacheSize = bytes;
    return true;
}

void CBaseSplitterFile::RefreshStreamingLength()
{
    if (m_streaming && m_reader) {
        LONGLONG total = 0, available = 0;
        if (SUCCEEDED(m_reader->Length(&total, &available)))
            m_len = available;
    }
}

// A growing source is asked again on each call, whatever update says. Otherwise the stored length
// is returned unless update is set.
LONGLONG CBaseSplitterFile::GetLength(bool update)
{
    if (m_streaming) {
        RefreshStreamingLength();
    } else if (update && m_reader) {
        LONGLONG total = 0, available = 0;
        if (SUCCEEDED(m_reader->Length(&total, &available)))
            m_len = total;
    }
    return m_len;
}

// The length is refreshed first so that newly arrived data can be reached, then the position is
// clamped to 0..m_len. Leftover bits belong to the old position and are dropped.
void CBaseSplitterFile::Seek(LONGLONG position)
{
    RefreshStreamingLength();
    m_pos = std::min(std::max<LONGLONG>(position, 0), m_len);
    m_bitBuffer = 0;
    m_bitCount = 0;
}

HRESULT CBaseSplitterFile::Read(BYTE* buffer, LONGLONG length)
{
    if (!m_reader)
        return E_NOINTERFACE;
    if (length <= 0)
        return S_OK;
    if (!m_randomAccess) {
        LONGLONG total = 0, available = 0;
        // Once the source has become complete, the flag is set and the hook runs. Later reads then
        // skip this query.
        if (SUCCEEDED(m_reader->Length(&total, &available)) && total == available) {
            m_randomAccess = true;
            OnFullyAvailable();
        }
    }
    if (m_cacheSize <= 0) {
        // SyncRead takes a 32-bit LONG, so a larger request cannot be passed on in one call.
        if (length > 0x7FFFFFFF)
            return E_INVALIDARG;
        HRESULT hr = m_reader->SyncRead(m_pos, static_cast<LONG>(length), buffer);
        m_pos += length;
        return hr;
    }

    BYTE* out = buffer;
    // Serves what overlaps the window. With the window at 1000, 500 bytes long, and m_pos at 1400,
    // a request for 300 bytes copies 100 and leaves 200.
    if (m_cachePos <= m_pos && m_pos < m_cachePos + m_cacheLen) {
        LONGLONG n = std::min(length, m_cachePos + m_cacheLen - m_pos);
        std::memcpy(out, &m_cache[static_cast<size_t>(m_pos - m_cachePos)], static_cast<size_t>(n));
        out += n;
        length -= n;
        m_pos += n;
    }
    // Large requests go straight into the caller's buffer and leave the cache window alone. With a
    // 64-byte cache, 150 bytes become two direct reads of 64, and the last 22 go through the cache
    // below.
    while (length > m_cacheSize) {
        HRESULT hr = m_reader->SyncRead(m_pos, static_cast<LONG>(m_cacheSize), out);
        if (hr != S_OK)
            return hr;
        out += m_cacheSize;
        length -= m_cacheSize;
        m_pos += m_cacheSize;
    }
    while (length > 0) {
        RefreshStreamingLength();
        LONGLONG k = std::min(m_cacheSize, m_len - m_pos);
        const LONGLONG fillEnd = FillEnd(m_pos);
        // A boundary ahead of m_pos shortens the fill so that it does not cross it. One at or
        // behind m_pos is ignored.
        if (fillEnd > m_pos)
            k = std::min(k, fillEnd - m_pos);
        // End of the data: bytes copied so far stay in the buffer, and m_pos stands after them.
        if (k <= 0)
            return S_FALSE;
        HRESULT hr = m_reader->SyncRead(m_pos, static_cast<LONG>(k), m_cache.get());
        if (hr != S_OK)
            return hr;
        m_cachePos = m_pos;
        m_cacheLen = k;
        LONGLONG n = std::min(k, length);
        std::memcpy(out, m_cache.get(), static_cast<size_t>(n));
        out += n;
        length -= n;
        m_pos += n;
    }
    return S_OK;
}

HRESULT CBaseSplitterFile::ReadCachedBytes(BYTE* buffer, LONGLONG length)
{
    // Seeking to the current position discards leftover bits, so the read starts on a byte
    // boundary. After 3 bits of a byte have been used, its other 5 are skipped.
    Seek(GetPos());
    return Read(buffer, length);
}

// Bits come most significant first. From byte 0xB4, a request for 3 gives 5 and the next for 5
// gives 0x14. With peek the bits stay queued. A result of 0 can also mean a bad count or a failed
// read.
uint64_t CBaseSplitterFile::ReadCachedBits(int count, bool peek)
{
    if (count <= 0 || count > 64)
        return 0;
    // With 7 bits left over, a 64-bit request queues 71 bits, so m_bitBuffer has to be wider than
    // 64 bits.
    while (m_bitCount < count) {
        BYTE b = 0;
        if (Read(&b, 1) != S_OK)
            return 0;
        m_bitBuffer = (m_bitBuffer << 8) | b;
        m_bitCount += 8;
    }
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    uint64_t mask = count == 64 ? ~0ULL : ((1ULL << count) - 1);
    uint64_t value = static_cast<uint64_t>(m_bitBuffer >> (m_bitCount - count)) & mask;
    if (!peek)
        m_bitCount -= count;
    return value;
}

// Sleeps once at most and returns S_FALSE without looking again, so the caller has to call
// repeatedly. For a source that is not growing, length is ignored and one remaining byte is enough
// for S_OK.
HRESULT CBaseSplitterFile::WaitForData(LONGLONG length, DWORD milliseconds)
{
    RefreshStreamingLength();
    LONGLONG remaining = m_len - GetPos();
    if (!m_streaming)
        return remaining > 0 ? S_OK : E_FAIL;
    if (remaining >= length)
        return S_OK;
    if (milliseconds)
        Sleep(milliseconds);
    return S_FALSE;
}
