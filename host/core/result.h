#pragma once
// Errors as values: every boundary of the host (commands, services, transports)
// answers with a Result rather than throwing across layers.
#include <string>
#include <utility>
#include <variant>

namespace pivoine {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(m_state); }
    Error&& error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, Error> m_state;
};

struct Unit {};

// Result<void> in spirit: success carries nothing.
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace pivoine

// Propagates the error of an expression returning a Result, otherwise yields its value.
#define PIVOINE_TRY(expr)                                        \
    __extension__ ({                                                        \
        auto _pivoine_result = (expr);                           \
        if (!_pivoine_result.ok())                               \
            return ::pivoine::Error{_pivoine_result.error().message}; \
        std::move(_pivoine_result).value();                      \
    })
