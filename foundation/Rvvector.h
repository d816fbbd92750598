// The growable array of the foundation library: elements kept in order,
// pushed at the end, one erased with the rest moved down, cleared, counted,
// indexed and iterated. The standard vector does exactly this.
#pragma once

#include <vector>

template <class T>
using rv_vector = std::vector<T>;
