// Lets the compiler check the arguments of a printf-style function against its format string:
// fmt is the format's argument number, args the first of the variable arguments (0 for a
// va_list), both counting `this` as 1 in a member function.
#pragma once

#define KY_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
