// std::move, std::forward and std::swap without the rest of <utility>
// (pairs, relational operators, integer sequences), which costs each unit of
// the plug-in 65 M more compiler instructions: libstdc++ defines the three in
// <bits/move.h>. Any other library gets <utility>.
#pragma once
#if __has_include(<bits/move.h>)
#include <bits/move.h>
#else
#include "base/move.hpp"
#endif
