// What the framework's collections share: POSITION, element comparison and the default hash.
// Keeps: HashKey as the framework defines it for integers (a Park-Miller step on the value
// taken as a 32-bit number; 64-bit values fold both halves) and for strings (h = h * 33 + c
// over the characters), so that a map's iteration order is the framework's. A key type of
// one's own gets a hash by specialising HashKey<ARG_KEY>, as with the framework.
// Threads: no collection locks itself; use one from one thread at a time or under a lock.
// Leaves out: serialization, diagnostics (Dump, AssertValid), CObject run-time classes.
#pragma once

#include "mfc/cstring.h"
#include "win/types.h"

#include <cstdint>
#include <type_traits>

#pragma GCC visibility push(default)

struct AfxPositionTag;
// An opaque place in a list or map; null means none.
using POSITION = AfxPositionTag*;
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(intptr_t(-1)))

template <class TYPE, class ARG_TYPE>
BOOL CompareElements(const TYPE* pElement1, const ARG_TYPE* pElement2)
{
    return *pElement1 == *pElement2;
}

namespace mfc_detail {
inline UINT HashInt32(int32_t value)
{
    // One step of the minimal standard generator, with the quotient/remainder split so that
    // nothing overflows 32 bits.
    int32_t quotient = value / 127773;
    int32_t remainder = value % 127773;
    int32_t r = 16807 * remainder - 2836 * quotient;
    if (r < 0)
        r += 2147483647;
    return UINT(r);
}

template <class Ch>
UINT HashText(const Ch* key)
{
    UINT hash = 0;
    if (key == nullptr)
        return 0;
    while (*key)
        hash = (hash << 5) + hash + UINT(std::make_unsigned_t<Ch>(*key++));
    return hash;
}
} // namespace mfc_detail

template <class ARG_KEY>
UINT HashKey(ARG_KEY key)
{
    using Key = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
    if constexpr (std::is_pointer_v<Key>) {
        return mfc_detail::HashInt32(int32_t(uintptr_t(key)));
    } else if constexpr (std::is_enum_v<Key>) {
        return mfc_detail::HashInt32(int32_t(key));
    } else {
        static_assert(std::is_integral_v<Key>, "specialise HashKey for this key type");
        if constexpr (sizeof(Key) > 4) {
            uint64_t v = uint64_t(key);
            return mfc_detail::HashInt32(int32_t(uint32_t(v))) ^
                   mfc_detail::HashInt32(int32_t(uint32_t(v >> 32)));
        } else {
            return mfc_detail::HashInt32(int32_t(key));
        }
    }
}

template <>
inline UINT HashKey<LPCWSTR>(LPCWSTR key)
{
    return mfc_detail::HashText(key);
}
template <>
inline UINT HashKey<LPCSTR>(LPCSTR key)
{
    return mfc_detail::HashText(key);
}
template <>
inline UINT HashKey<const CString&>(const CString& key)
{
    return mfc_detail::HashText(key.GetString());
}
template <>
inline UINT HashKey<CString>(CString key)
{
    return mfc_detail::HashText(key.GetString());
}
template <>
inline UINT HashKey<const CStringA&>(const CStringA& key)
{
    return mfc_detail::HashText(key.GetString());
}

#pragma GCC visibility pop
