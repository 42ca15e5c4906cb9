// Fixed-width scalar types of the host interface, shared by host and blocks.
#pragma once

#include <cstdint>

using real_T = double;
using real32_T = float;
using time_T = double;
using int_T = int;
using int8_T = std::int8_t;
using uint8_T = std::uint8_t;
using int32_T = std::int32_t;
using uint32_T = std::uint32_t;
using boolean_T = unsigned char;
using DTypeId = int_T;

static_assert(sizeof(boolean_T) == 1, "host booleans are one byte");
static_assert(sizeof(real_T) == 8 && sizeof(real32_T) == 4, "IEEE double and single");
