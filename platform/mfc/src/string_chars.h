// Character helpers shared by the string sources: conversion, case folding, white space.
#pragma once

#include "win/text.h"

#include <string>
#include <string_view>

namespace mfc_chars {

// Converts between the wide (UTF-32) and narrow (UTF-8) forms; same type is a copy.
template <class To, class From>
std::basic_string<To> Convert(std::basic_string_view<From> text)
{
    if constexpr (std::is_same_v<To, From>)
        return std::basic_string<To>(text);
    else if constexpr (std::is_same_v<To, char>)
        return win::ToUtf8(text);
    else
        return win::FromUtf8(text);
}

// Unicode simple case mapping for wide characters, ASCII for narrow bytes.
wchar_t ToUpper(wchar_t c);
wchar_t ToLower(wchar_t c);
char ToUpper(char c);
char ToLower(char c);

template <class Ch>
bool IsSpace(Ch c)
{
    return c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\r') || c == Ch('\v') ||
           c == Ch('\f');
}

} // namespace mfc_chars
