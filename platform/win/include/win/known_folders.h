// Known folders: the Windows folder ids mapped onto the XDG folders.
// Keeps: CSIDL_APPDATA -> $XDG_CONFIG_HOME (default ~/.config); CSIDL_LOCAL_APPDATA ->
// $XDG_DATA_HOME (default ~/.local/share); CSIDL_PERSONAL/CSIDL_MYDOCUMENTS ->
// $XDG_DOCUMENTS_DIR (default ~/Documents); CSIDL_MYVIDEO -> $XDG_VIDEOS_DIR (~/Videos);
// CSIDL_MYMUSIC, CSIDL_MYPICTURES likewise (~/Music, ~/Pictures); CSIDL_DESKTOP and
// CSIDL_DESKTOPDIRECTORY -> $XDG_DESKTOP_DIR (~/Desktop); CSIDL_COMMON_APPDATA ->
// $XDG_DATA_HOME/ProgramData (there is no machine-wide folder a user may write, so it is
// per-user, like HKEY_LOCAL_MACHINE); CSIDL_PROGRAM_FILES -> the program folder's parent.
// A folder that does not exist is created with CSIDL_FLAG_CREATE / KF_FLAG_CREATE / fCreate;
// otherwise the call fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (FALSE for
// SHGetSpecialFolderPathW). An unknown id gives E_INVALIDARG.
// KNOWNFOLDERID is a plain GUID-shaped struct here until the COM area brings GUID; the
// string from SHGetKnownFolderPath is freed with CoTaskMemFree (the COM area's
// com/task_mem.h; its task allocator is the C heap, which this area allocates from).
// The user folders (documents, videos, music, pictures, desktop) come from their XDG
// variable when it holds an absolute path, else from $XDG_CONFIG_HOME/user-dirs.dirs
// ("$HOME/..." or absolute values), else the default below the home folder.
// Leaves out: per-user tokens, redirection.
#pragma once

#include "win/hresult.h"
#include "win/types.h"

#pragma GCC visibility push(default)

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

#define KF_FLAG_DEFAULT 0x00000000u
#define KF_FLAG_CREATE 0x00008000u
#define KF_FLAG_DONT_VERIFY 0x00004000u

using HWND = struct HWND__*;

struct KNOWNFOLDERID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

inline bool operator==(const KNOWNFOLDERID& a, const KNOWNFOLDERID& b)
{
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;
}

inline constexpr KNOWNFOLDERID FOLDERID_RoamingAppData = {0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
inline constexpr KNOWNFOLDERID FOLDERID_LocalAppData = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
inline constexpr KNOWNFOLDERID FOLDERID_Documents = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
inline constexpr KNOWNFOLDERID FOLDERID_Videos = {0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
inline constexpr KNOWNFOLDERID FOLDERID_Music = {0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}};
inline constexpr KNOWNFOLDERID FOLDERID_Pictures = {0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};
inline constexpr KNOWNFOLDERID FOLDERID_Desktop = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
inline constexpr KNOWNFOLDERID FOLDERID_ProgramData = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
inline constexpr KNOWNFOLDERID FOLDERID_ProgramFiles = {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};

// `path` must hold MAX_PATH characters.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);
// *path is allocated with CoTaskMemAlloc (also on failure, then null).
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);
// Creates the folder and every missing parent: ERROR_SUCCESS, ERROR_ALREADY_EXISTS
// (also when it exists as a file: ERROR_FILE_EXISTS), ERROR_PATH_NOT_FOUND or the failure.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* security);

#pragma GCC visibility pop
