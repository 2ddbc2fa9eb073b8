#pragma once
// The environment of the test process, set and unset the same way on Linux and on Windows.
#include <cstdlib>

namespace pivoine::testing_support {

inline void set_environment(const char* name, const char* value)
{
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void unset_environment(const char* name)
{
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

}  // namespace pivoine::testing_support
