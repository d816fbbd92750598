/*
 * Throws the std::logic_error that stops calls through an unbound callback.
 */
#include "foundation/Rvcallback.h"

#include <stdexcept>

void RvThrowInvalidCallback() { throw std::logic_error("Invalid Callback"); }
