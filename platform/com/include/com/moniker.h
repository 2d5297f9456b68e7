// Monikers, bind contexts and the running object table, as far as filters and graphs use them.
// Keeps: the published vtables of IMoniker, IBindCtx, IEnumMoniker and IRunningObjectTable;
// CreateItemMoniker("!", name) gives a moniker whose display name is "!name"; the running
// object table is one per process (Register returns a cookie, Revoke drops it, GetObject
// finds an object by an equal moniker). MkParseDisplayName turns the display names of
// registered parsers (com::RegisterMonikerParser, by prefix such as "@device:") into monikers.
// Leaves out: file, URL, composite and class monikers, persistence of monikers (IPersistStream
// methods answer E_NOTIMPL), other processes' running objects.
#pragma once

#include "com/com_ptr.h"
#include "com/unknwn.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

struct IStream;
struct IEnumString;
struct IBindCtx;
struct IRunningObjectTable;
struct IEnumMoniker;

inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IBindCtx = {0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IRunningObjectTable = {0x00000010, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1
#define ROTFLAGS_ALLOWANYCLIENT 0x2

struct BIND_OPTS {
    DWORD cbStruct;
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
};

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};

struct IMoniker : IPersistStream {
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) = 0;
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) = 0;
    virtual HRESULT Reduce(IBindCtx* context, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) = 0;
    virtual HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) = 0;
    virtual HRESULT Enum(BOOL forward, IEnumMoniker** enumMoniker) = 0;
    virtual HRESULT IsEqual(IMoniker* other) = 0;
    virtual HRESULT Hash(DWORD* hash) = 0;
    virtual HRESULT IsRunning(IBindCtx* context, IMoniker* left, IMoniker* newlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* context, IMoniker* left, FILETIME* time) = 0;
    virtual HRESULT Inverse(IMoniker** inverse) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** relative) = 0;
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPWSTR* name) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, LPWSTR name, ULONG* eaten, IMoniker** out) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;
};

struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** clone) = 0;
};

struct IRunningObjectTable : IUnknown {
    virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
    virtual HRESULT Revoke(DWORD cookie) = 0;
    virtual HRESULT IsRunning(IMoniker* name) = 0;
    virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;
    virtual HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) = 0;
    virtual HRESULT GetTimeOfLastChange(IMoniker* name, FILETIME* time) = 0;
    virtual HRESULT EnumRunning(IEnumMoniker** monikers) = 0;
};

struct IBindCtx : IUnknown {
    virtual HRESULT RegisterObjectBound(IUnknown* object) = 0;
    virtual HRESULT RevokeObjectBound(IUnknown* object) = 0;
    virtual HRESULT ReleaseBoundObjects() = 0;
    virtual HRESULT SetBindOptions(BIND_OPTS* options) = 0;
    virtual HRESULT GetBindOptions(BIND_OPTS* options) = 0;
    virtual HRESULT GetRunningObjectTable(IRunningObjectTable** table) = 0;
    virtual HRESULT RegisterObjectParam(LPWSTR key, IUnknown* object) = 0;
    virtual HRESULT GetObjectParam(LPWSTR key, IUnknown** object) = 0;
    virtual HRESULT EnumObjectParam(IEnumString** keys) = 0;
    virtual HRESULT RevokeObjectParam(LPWSTR key) = 0;
};

COM_DECLARE_IID(IPersistStream, IID_IPersistStream);
COM_DECLARE_IID(IMoniker, IID_IMoniker);
COM_DECLARE_IID(IEnumMoniker, IID_IEnumMoniker);
COM_DECLARE_IID(IRunningObjectTable, IID_IRunningObjectTable);
COM_DECLARE_IID(IBindCtx, IID_IBindCtx);

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** context);
HRESULT CreateItemMoniker(LPCWSTR delimiter, LPCWSTR item, IMoniker** moniker);
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);
HRESULT MkParseDisplayName(IBindCtx* context, LPCWSTR name, ULONG* eaten, IMoniker** moniker);

namespace com {
// Makes a moniker from a whole display name that starts with the parser's prefix.
using MonikerParser = std::function<HRESULT(const std::wstring& name, IMoniker** moniker)>;
void RegisterMonikerParser(const std::wstring& prefix, MonikerParser parser);

// An enumerator over `items`, returned with the one reference the caller owns.
IEnumMoniker* NewMonikerEnumerator(std::vector<ComPtr<IMoniker>> items);

// A base for monikers: the IPersistStream half and the rarely used IMoniker methods
// answer E_NOTIMPL / MK_E_NOTBINDABLE-style codes; IsEqual compares display names.
class MonikerBase : public IMoniker {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override;
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker** composite) override;
    HRESULT Enum(BOOL, IEnumMoniker** enumMoniker) override;
    HRESULT IsEqual(IMoniker* other) override;
    HRESULT Hash(DWORD* hash) override;
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker** inverse) override;
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** prefix) override;
    HRESULT RelativePathTo(IMoniker*, IMoniker** relative) override;
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPWSTR* name) override;
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPWSTR, ULONG*, IMoniker** out) override;
    HRESULT IsSystemMoniker(DWORD* kind) override;

protected:
    explicit MonikerBase(std::wstring displayName) : m_displayName(std::move(displayName)) {}
    virtual ~MonikerBase() = default;
    const std::wstring& DisplayName() const { return m_displayName; }

private:
    std::wstring m_displayName;
    std::atomic<ULONG> m_refs{1};
};
} // namespace com

#pragma GCC visibility pop
