/*
 * Gives the error classes a heap-allocated message that each object owns, copies deeply and frees.
 * A null message is a valid state, reached when memory runs out or a text is too long.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pixmap/pixmap.h"

namespace {

char* Duplicate(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

MyError::MyError(const MyError& other) : m_message(Duplicate(other.m_message)) {}

MyError& MyError::operator=(const MyError& other) {
  if (this != &other) {
    // The copy is made before the old text is freed; if it fails, the message becomes null.
    char* copy = Duplicate(other.m_message);
    std::free(m_message);
    m_message = copy;
  }
  return *this;
}

MyError::~MyError() { std::free(m_message); }

void MyError::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatList(fmt, args);
  va_end(args);
}

void MyError::FormatList(const char* fmt, va_list args) {
  // Buffers of 1 KiB doubling up to 32 KiB; a longer text leaves the message null.
  for (size_t size = 1024; size <= 32768; size *= 2) {
    std::free(m_message);
    m_message = static_cast<char*>(std::malloc(size));
    if (!m_message) return;
    // vsnprintf uses up its argument list, so each attempt needs a fresh copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(m_message, size, fmt, copy);
    va_end(copy);
    // The length excludes the terminator, so 1024 characters need the 2048-byte buffer.
    if (length >= 0 && static_cast<size_t>(length) < size) return;
  }
  std::free(m_message);
  m_message = nullptr;
}

MyMemoryError::MyMemoryError() { Format("Out of memory"); }
