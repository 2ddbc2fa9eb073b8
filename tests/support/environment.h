#pragma once
// The environment of the test process, set and unset the same way on Linux and on Windows.
#include <cstdlib>
#include <optional>
#include <string>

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

// A variable set for one scope, and put back as it was at its end.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* before = std::getenv(name))
            m_before = before;
        set_environment(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_before)
            set_environment(m_name.c_str(), m_before->c_str());
        else
            unset_environment(m_name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_before;
};

}  // namespace pivoine::testing_support
