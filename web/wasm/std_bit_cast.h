// std_bit_cast.h - std::bit_cast for emscripten's C++ library, which predates it.
// Forced into every file of the WebAssembly build; the compiler's own builtin
// does the work, exactly as std::bit_cast does in newer libraries.
#pragma once

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
