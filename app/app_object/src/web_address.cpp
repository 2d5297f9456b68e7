// Web-address check of the links the program opens.
#include "app_object/web_address.h"

bool IsWebAddress(const CString& address)
{
    const CString lower = CString(address).MakeLower();
    return lower.Left(7) == L"http://" || lower.Left(8) == L"https://";
}
