#pragma once

// What an operation that can fail gives back: its value, or the error that stopped it. Every
// seam between the layers reports failures this way; a missing value that is not a failure
// stays a std::optional. Result<void, E> is an operation with nothing to give but success.
//
// A Result is made from a value or from an error, so `return value;` and `return error;` both
// read naturally. Where an error would also make a value (a Result whose value is itself a
// Result with the same error type), the error is spelled out: `return failure(error);`.
// It never converts to bool: `ok()` says which it holds, so no reader takes it for an
// error_code (true on failure) or an optional (true with a value). Reading the value of a
// failure, or the error of a success, is a programming error.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// An error on its way into a Result, never mistaken for a value.
template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<std::remove_cvref_t<E>> failure(E&& error)
{
    return {std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    template <typename U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                 !std::is_same_v<std::remove_cvref_t<U>, E> && !std::is_same_v<std::remove_cvref_t<U>, Failure<E>>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    template <typename U = E>
        requires(std::is_same_v<std::remove_cvref_t<U>, E> && !std::is_convertible_v<E, T>)
    Result(U&& error) : state_(std::in_place_index<1>, std::forward<U>(error))
    {
    }
    Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }

    T& value() &
    {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const&
    {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    E& error() &
    {
        assert(!ok());
        return std::get<1>(state_);
    }
    const E& error() const&
    {
        assert(!ok());
        return std::get<1>(state_);
    }
    E&& error() &&
    {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    // Success.
    Result() = default;
    Result(const E& error) : error_(error) {}
    Result(E&& error) : error_(std::move(error)) {}
    Result(Failure<E> failure) : error_(std::move(failure.error)) {}

    bool ok() const { return !error_.has_value(); }

    E& error() &
    {
        assert(!ok());
        return *error_;
    }
    const E& error() const&
    {
        assert(!ok());
        return *error_;
    }
    E&& error() &&
    {
        assert(!ok());
        return *std::move(error_);
    }

private:
    std::optional<E> error_;
};

}  // namespace platform
