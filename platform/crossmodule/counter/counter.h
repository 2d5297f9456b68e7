// A small static module with a global table, linked into the program and, as a private
// copy, into each probe library: it stands for code that several modules of one process
// carry as their own (the thread library with its thread table).
#pragma once

#include <string>

namespace counter {

// Adds `amount` to the named entry of this copy's table and returns its new value.
int Add(const std::string& name, int amount);
int Value(const std::string& name);

} // namespace counter
