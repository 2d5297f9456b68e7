// INI profiles with the Windows semantics of the private-profile calls.
// Keeps: sections and keys matched ignoring case (the first match wins); the section and
// key names a caller gives lose their leading and trailing spaces (not tabs), in reads and
// in writes, so "KEY " finds KEY=val and writing "  key  " writes key=; in the file, white
// space (tabs, \v, \f and ^Z too) around names and values is trimmed; a value in matching
// surrounding quotes (" or ') loses them; lines starting with ';' are comments; a line
// without '=' is no key (GetPrivateProfileSectionW lists it as written); a line ends at LF,
// CR LF or a lone CR; NULs at the end of a file are ignored; a missing file, section or
// key gives the default (only its trailing spaces trimmed). Last error: ERROR_SUCCESS when
// found or written, ERROR_FILE_NOT_FOUND for a missing key or a null file name,
// ERROR_INVALID_PARAMETER for a null section in GetPrivateProfileSectionW or a null
// buffer, ERROR_FILE_NOT_FOUND for a write with a null section and a value,
// ERROR_ACCESS_DENIED for a write to an empty file name. Buffer results as Windows gives
// them: a value is cut to size-1 characters and the count copied is returned (size-1 when
// cut); the double-NUL-terminated lists (section names for a null section, key names for a
// null key, GetPrivateProfileSectionW) return size-2 when cut, section names also when only
// one of the two terminators fits; a list from a file that cannot be read is one NUL. GetPrivateProfileIntW reads a leading
// decimal number with an optional sign (negative numbers come back as their UINT bit
// pattern); a value without digits gives 0, a missing key or an empty value the default.
// Writing: a missing file or section is created; an existing key's line is replaced in place,
// a new key goes after the last entry of its section; a null value deletes the key, a null
// key deletes the section (in a file that does not exist, either leaves an empty file). Comments and layout elsewhere are kept.
// Files: UTF-8 with or without BOM, UTF-16LE with BOM, and, when the bytes are not valid
// UTF-8, Latin-1 (the ANSI fallback). Written back in the encoding they were read in, except
// that a Latin-1 file that now holds characters outside Latin-1 becomes UTF-8 (nothing is
// lost); a new file is UTF-8 without BOM with CRLF line ends; an existing file keeps its
// line ends. Every write takes an exclusive lock on the file's folder shared by all
// processes, re-reads the file under it and replaces it through a flushed temporary file
// and a rename (through a symbolic link, the file it points at is replaced). The path goes
// through win::ResolvePath. Reads keep each file's decoded lines per process and decode it
// again only when its bytes differ from the last read, so every change is seen at once.
// Leaves out: a bare file name is taken from the current folder, not the Windows folder;
// the WIN.INI forms (GetProfileStringW, ...), the registry mapping of profiles, struct calls.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returnedString,
                               DWORD size, LPCWSTR fileName);
UINT GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName);
// "key=value" lines of the section (comments left out), double-NUL-terminated.
DWORD GetPrivateProfileSectionW(LPCWSTR appName, LPWSTR returnedString, DWORD size, LPCWSTR fileName);
DWORD GetPrivateProfileSectionNamesW(LPWSTR returnBuffer, DWORD size, LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR string, LPCWSTR fileName);
// Replaces the section's entries with the double-NUL-terminated "key=value" lines.
BOOL WritePrivateProfileSectionW(LPCWSTR appName, LPCWSTR string, LPCWSTR fileName);

#pragma GCC visibility pop
