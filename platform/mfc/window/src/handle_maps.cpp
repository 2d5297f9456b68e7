// Permanent and temporary handle maps.
#include "handle_maps.h"

#include <map>
#include <memory>
#include <mutex>

namespace mfc_window {

namespace {

// Maps Win32 handles to framework objects. Permanent entries are registered by their owners,
// shared by all threads and guarded by the one mutex returned here. Temporary wrappers live in a
// thread-local set, so they need no lock, but a wrapper belongs to the thread that asked for it.
// The Temporary functions make a wrapper on first request and return the same one until it is
// dropped, either by a permanent registration on that thread or by DeleteTemporaries.
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::map<HWND, CWnd*>& Permanent()
{
    static std::map<HWND, CWnd*> map;
    return map;
}

std::map<HMENU, CMenu*>& PermanentMenus()
{
    static std::map<HMENU, CMenu*> map;
    return map;
}

// The maps own their wrappers. Code that received a raw pointer from one of them must not delete
// it or keep it past DeleteTemporaries.
struct Temporaries {
    std::map<HWND, std::unique_ptr<CWnd>> windows;
    std::map<HDC, std::unique_ptr<CDC>> dcs;
    std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;
    std::map<HMENU, std::unique_ptr<CMenu>> menus;
};

thread_local Temporaries t_temporaries;

} // namespace

void AddPermanent(HWND hwnd, CWnd* wnd)
{
    std::lock_guard guard(Lock());
    Permanent()[hwnd] = wnd;
    // The permanent object replaces this thread's wrapper, so earlier pointers to the wrapper end
    // here. The wrapper is marked temporary, which keeps the CWnd destructor from destroying the
    // window or calling RemovePermanent, which would take the non-recursive mutex a second time.
    t_temporaries.windows.erase(hwnd);
}

void RemovePermanent(HWND hwnd)
{
    std::lock_guard guard(Lock());
    Permanent().erase(hwnd);
}

CWnd* LookupPermanent(HWND hwnd)
{
    std::lock_guard guard(Lock());
    auto it = Permanent().find(hwnd);
    return it == Permanent().end() ? nullptr : it->second;
}

CWnd* TemporaryWnd(HWND hwnd)
{
    // operator[] inserts an empty slot for an unknown handle, and the test below fills it once.
    auto& slot = t_temporaries.windows[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
        slot->m_temporary = true;
    }
    return slot.get();
}

CDC* TemporaryDc(HDC dc)
{
    auto& slot = t_temporaries.dcs[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = dc;
        slot->m_temporary = true;
    }
    return slot.get();
}

CGdiObject* TemporaryGdi(HGDIOBJ object)
{
    auto& slot = t_temporaries.objects[object];
    if (!slot) {
        // The wrapper has the object's own class, so that a CPen* from FromHandle is a CPen.
        switch (GetObjectType(object)) {
        case OBJ_PEN:
        case OBJ_EXTPEN: slot = std::make_unique<CPen>(); break;
        case OBJ_BRUSH: slot = std::make_unique<CBrush>(); break;
        case OBJ_FONT: slot = std::make_unique<CFont>(); break;
        case OBJ_BITMAP: slot = std::make_unique<CBitmap>(); break;
        case OBJ_REGION: slot = std::make_unique<CRgn>(); break;
        // Other object types, and a handle whose type cannot be told, get the plain base class.
        default: slot = std::make_unique<CGdiObject>(); break;
        }
        slot->m_hObject = object;
        slot->m_temporary = true;
    }
    return slot.get();
}

void AddPermanentMenu(HMENU menu, CMenu* object)
{
    std::lock_guard guard(Lock());
    PermanentMenus()[menu] = object;
    t_temporaries.menus.erase(menu);
}

void RemovePermanentMenu(HMENU menu)
{
    std::lock_guard guard(Lock());
    PermanentMenus().erase(menu);
}

CMenu* LookupPermanentMenu(HMENU menu)
{
    std::lock_guard guard(Lock());
    auto it = PermanentMenus().find(menu);
    return it == PermanentMenus().end() ? nullptr : it->second;
}

CMenu* TemporaryMenu(HMENU menu)
{
    auto& slot = t_temporaries.menus[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
        slot->m_temporary = true;
    }
    return slot.get();
}

void DeleteTemporaries()
{
    // Handles are cleared first, so that the destructors run by the assignment below find nothing
    // to free. The wrappers merely borrowed them.
    for (auto& [hwnd, wnd] : t_temporaries.windows)
        wnd->m_hWnd = nullptr;
    for (auto& [hdc, dc] : t_temporaries.dcs)
        dc->m_hDC = nullptr;
    for (auto& [h, object] : t_temporaries.objects)
        object->m_hObject = nullptr;
    for (auto& [h, menu] : t_temporaries.menus)
        menu->m_hMenu = nullptr;
    t_temporaries = Temporaries{};
}

} // namespace mfc_window

void AfxDeleteTempObjects()
{
    mfc_window::DeleteTemporaries();
}
