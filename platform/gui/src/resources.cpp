// The resource registry: strings, picture files for bitmaps and icons, accelerator tables.
#include "gui/resources.h"

#include "gdi_object.h"
#include "gui/image.h"
#include "gui/message_loop.h"
#include "win/path.h"
#include "win/program_folder.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace gui {

namespace {

// Maps numeric ids to strings, picture paths and accelerator entries, all guarded by one mutex.
// The program registers entries first, and the Load functions look them up later. Pictures are
// stored as paths only, so a file is read on each load and a missing one shows up then as a null
// handle. Registering an id again replaces its entry.
struct Registry {
    std::mutex lock;
    std::map<UINT, std::wstring> strings;
    std::map<UINT, std::wstring> bitmaps;
    std::map<UINT, std::wstring> icons;
    std::map<UINT, std::vector<ACCEL>> accelerators;
};

Registry& TheRegistry()
{
    // Built on first use, so registration also works from static initialisers in other source
    // files.
    static Registry registry;
    return registry;
}

// Returns a copy, so the caller can read the file without holding the lock. An unknown id gives an
// empty string, which callers take as not found.
std::wstring Lookup(std::map<UINT, std::wstring>& map, UINT id)
{
    std::lock_guard guard(TheRegistry().lock);
    auto it = map.find(id);
    return it == map.end() ? std::wstring() : it->second;
}

std::wstring Resolve(const std::wstring& path)
{
    // A leading slash or backslash marks a full path; other paths are taken relative to the
    // program folder, not the current directory.
    if (!path.empty() && (path[0] == L'/' || path[0] == L'\\'))
        return path;
    return win::WidePath(win::ProgramFolder()) + L"/" + path;
}

// A premultiplied 32-bit DIB section of the picture (what the program's AlphaBlend calls want
// from a 32-bit bitmap resource).
HBITMAP BitmapFromFile(const std::wstring& path)
{
    LoadedImage image;
    if (!LoadImageFile(Resolve(path), &image))
        return nullptr;
    HBITMAP bitmap = NewBitmap(image.width, image.height, false, true);
    auto object = LookupBitmap(bitmap);
    Surface& s = *object->surface;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
            uint32_t a = p >> 24;
            // Scales a colour channel by alpha, rounding to nearest: 200 at alpha 128 gives (25600
            // + 127) / 255 = 100. Alpha 255 leaves the channel unchanged and alpha 0 makes it 0.
            auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
            s.Row(y)[x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
        }
    // The pixels were written behind cairo's back, so it must be told before it draws from the
    // surface.
    s.MarkDirty();
    return bitmap;
}

HICON IconFromFile(const std::wstring& path)
{
    HBITMAP color = BitmapFromFile(path);
    if (!color)
        return nullptr;
    ICONINFO info{TRUE, 0, 0, nullptr, color};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect makes its own copy of the bitmap, so this one is freed whether or not the
    // icon was created.
    DeleteObject(color);
    return icon;
}

UINT IdOf(LPCWSTR name)
{
    // Ids travel inside the pointer value, as with MAKEINTRESOURCE; a real string name maps to 0.
    return IS_INTRESOURCE(name) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) : 0;
}

} // namespace

void RegisterStringResource(UINT id, std::wstring text)
{
    std::lock_guard guard(TheRegistry().lock);
    TheRegistry().strings[id] = std::move(text);
}

void RegisterBitmapResource(UINT id, std::wstring path)
{
    std::lock_guard guard(TheRegistry().lock);
    TheRegistry().bitmaps[id] = std::move(path);
}

void RegisterIconResource(UINT id, std::wstring path)
{
    std::lock_guard guard(TheRegistry().lock);
    TheRegistry().icons[id] = std::move(path);
}

void RegisterAcceleratorResource(UINT id, std::vector<ACCEL> entries)
{
    std::lock_guard guard(TheRegistry().lock);
    TheRegistry().accelerators[id] = std::move(entries);
}

} // namespace gui

using namespace gui;

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int capacity)
{
    if (!buffer)
        return 0;
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.strings.find(id);
    if (it == r.strings.end()) {
        if (capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    const std::wstring& text = it->second;
    // In this mode buffer is really the address of a pointer. The pointer handed out refers to the
    // registry's own string, so it holds only until that id is registered again.
    if (capacity == 0) {
        // The text itself, read-only, as Windows hands out its resource memory.
        *reinterpret_cast<const wchar_t**>(buffer) = text.c_str();
        return static_cast<int>(text.size());
    }
    // Leaves room for the terminator: ten characters into a capacity of 5 copies 4, ends at
    // buffer[4] and returns 4.
    int n = std::min<int>(static_cast<int>(text.size()), capacity - 1);
    std::wmemcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name)
{
    std::wstring path = Lookup(TheRegistry().bitmaps, IdOf(name));
    return path.empty() ? nullptr : BitmapFromFile(path);
}

HICON LoadIconResource(HINSTANCE, UINT id)
{
    std::wstring path = Lookup(TheRegistry().icons, id);
    return path.empty() ? nullptr : IconFromFile(path);
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name)
{
    std::vector<ACCEL> entries;
    {
        std::lock_guard guard(TheRegistry().lock);
        auto it = TheRegistry().accelerators.find(IdOf(name));
        if (it == TheRegistry().accelerators.end())
            return nullptr;
        // Copied so that the table is created after the lock is released.
        entries = it->second;
    }
    return CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

// The requested width and height are not used; pictures load at the size they have in the file.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT flags)
{
    if (!name)
        return nullptr;
    if (flags & LR_LOADFROMFILE) {
        // Loading from a file needs a real string, and an id packed into the pointer must not be
        // read as one.
        if (IS_INTRESOURCE(name))
            return nullptr;
        // Types other than IMAGE_ICON are loaded as bitmaps here, while the resource path below
        // returns null for types it doesn't know.
        return type == IMAGE_ICON ? static_cast<HANDLE>(IconFromFile(name)) : static_cast<HANDLE>(BitmapFromFile(name));
    }
    if (type == IMAGE_ICON)
        return LoadIconResource(instance, IdOf(name));
    if (type == IMAGE_BITMAP)
        return LoadBitmapW(instance, name);
    return nullptr;
}
