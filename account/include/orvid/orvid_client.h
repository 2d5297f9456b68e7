// The account client library (liborvidclient.so): the main program's front door.
// The host implements AppContext, fills a ClientOptions block and calls
// orvID::GetOrvIDClient()->Initialize. Every interface keeps its operations in this order;
// none has a virtual destructor, since the host never deletes what the library hands out.
// Texts cross the boundary only as parameters and are copied into the caller's buffers.
// Nothing throws across the boundary.
#pragma once

#include "gui/types.h"
#include "win/dll_export.h"
#include "win/types.h"

#include <cstddef>
#include <cstdint>

namespace orvID {

// A colour set the host can fill (six COLORREFs).
class ORV_DLL_EXPORT UIColors {
public:
    UIColors();
    UIColors(COLORREF background, COLORREF text, COLORREF link, COLORREF header);
    UIColors(const UIColors& other);
    UIColors& operator=(const UIColors& other);
    UIColors& operator=(UIColors&& other) noexcept;

    COLORREF GetBackgroundColor() const;
    void SetBackgroundColor(COLORREF color);
    COLORREF GetTextColor() const;
    void SetTextColor(COLORREF color);
    COLORREF GetLinkColor() const;
    void SetLinkColor(COLORREF color);
    COLORREF GetHeaderColor() const;
    void SetHeaderColor(COLORREF color);
    COLORREF GetEditHintTextColor() const;
    void SetEditHintTextColor(COLORREF color);
    COLORREF GetMissingFieldTextColor() const;
    void SetMissingFieldTextColor(COLORREF color);

private:
    COLORREF m_background;
    COLORREF m_text;
    COLORREF m_link;
    COLORREF m_header;
    COLORREF m_editHint;
    COLORREF m_missingField;
};
static_assert(sizeof(UIColors) == 24);

// The callback class the host implements and hands to Initialize.
class ORV_DLL_EXPORT AppContext {
public:
    AppContext();
    AppContext(const AppContext& other);
    AppContext(AppContext&& other) noexcept;
    AppContext& operator=(const AppContext& other);
    AppContext& operator=(AppContext&& other) noexcept;

    virtual const wchar_t* GetProductName() = 0;
    // Answered like GetProductName by the main program; the client never calls it.
    virtual const wchar_t* GetProductTitle() = 0;
    // Relative to a hive, e.g. "Software\ORV Systems\ORVKV\5.0".
    virtual const wchar_t* GetProductRegistryPath() = 0;
    virtual void GetColors(UIColors* colors) = 0;
    virtual int OnClientRequest(int kind) = 0;

protected:
    ~AppContext();
};

// The option block passed by address to Initialize and copied whole.
class ORV_DLL_EXPORT ClientOptions {
public:
    ClientOptions();
    ClientOptions(const ClientOptions& other);
    ClientOptions& operator=(const ClientOptions& other);
    ClientOptions& operator=(ClientOptions&& other) noexcept;

    bool m_first;
    bool m_second;
    bool m_third;
    bool m_useThreadLibrary; // the client starts and stops the thread library
    bool m_fifth;
    uint16_t m_values[3];
};
static_assert(sizeof(ClientOptions) == 12);
static_assert(offsetof(ClientOptions, m_useThreadLibrary) == 3);
static_assert(offsetof(ClientOptions, m_values) == 6);

class IOrvIDClient {
public:
    virtual bool Initialize(AppContext* context, ClientOptions* options) = 0;
    virtual void Uninitialize() = 0;
    // 1 go on; 3 the host must quit.
    virtual int RunStartupTasks(HWND owner) = 0;
    virtual bool CheckForUpdates(HWND owner, int mode, bool includeAll) = 0;
    virtual bool OpenMessageCenter(HWND owner) = 0;
    // The text length; copied with its terminator only when size >= length + 1.
    virtual int GetUserFullName(wchar_t* buffer, unsigned size) = 0;
    virtual int GetUserExtraInfo(wchar_t* buffer, unsigned size) = 0;
    virtual int GetUserEmail(wchar_t* buffer, unsigned size) = 0;
    // 0 copied; 3 buffer too small (*length = token length + 1); 1-5 failures; 4 not initialised.
    virtual int GetUserToken(wchar_t* buffer, unsigned size, int* length) = 0;
    // The buffer holds 8 characters.
    virtual void GetLanguage(wchar_t* buffer) = 0;
    // The buffer holds 32 characters.
    virtual void GetProductIdentifier(wchar_t* buffer) = 0;

protected:
    ~IOrvIDClient() = default;
};

struct HeraldTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};
static_assert(sizeof(HeraldTime) == 24);

class IOrvIDHerald {
public:
    virtual HeraldTime GetLastMessageTime() = 0;
    virtual int GetUnreadMessageCount() = 0;
    virtual bool OpenMessageCenter() = 0;
    virtual void SetMessageNotificationAllowed(bool allowed) = 0;

protected:
    ~IOrvIDHerald() = default;
};

class IOrvIDBannerAd {
public:
    virtual int GetPid(wchar_t* buffer, unsigned size) = 0;
    virtual int GetText(wchar_t* buffer, unsigned size) = 0;
    virtual int GetContentUrl(wchar_t* buffer, unsigned size) = 0;
    virtual int GetLinkUrl(wchar_t* buffer, unsigned size) = 0;
    virtual int GetDate(wchar_t* buffer, unsigned size) = 0;
    virtual int GetType(wchar_t* buffer, unsigned size) = 0;

protected:
    ~IOrvIDBannerAd() = default;
};

class IOrvIDBannerAds {
public:
    virtual bool Load() = 0;
    virtual unsigned GetCount() = 0;
    virtual IOrvIDBannerAd* GetAt(unsigned index) = 0;

protected:
    ~IOrvIDBannerAds() = default;
};

class IOrvIDStatistics {
public:
    virtual int GetMaxNameLength() = 0;
    virtual void IncrementCounter(const wchar_t* name) = 0;
    virtual void SetProperty(const wchar_t* name, const wchar_t* value) = 0;
    virtual void SetProperty(const wchar_t* name, int32_t value) = 0;

protected:
    ~IOrvIDStatistics() = default;
};

// Never null; the same object before and after Initialize.
ORV_DLL_EXPORT IOrvIDClient* GetOrvIDClient();
// Null unless initialised; loads an empty list first.
ORV_DLL_EXPORT IOrvIDBannerAds* GetOrvIDBannerAds();
// Null unless initialised.
ORV_DLL_EXPORT IOrvIDStatistics* GetOrvIDStatistics();
// Null unless initialised.
ORV_DLL_EXPORT IOrvIDHerald* GetOrvIDHerald();

} // namespace orvID
