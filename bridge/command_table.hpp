#pragma once

#include "bridge/invoke.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovel::bridge {

namespace command_detail {

template <class R, class... P> struct Callable {
    using Return = R;
    using Params = std::tuple<P...>;
};

// A lambda's parameters and result (its first parameter is the owner).
template <class F> struct LambdaSignature;
template <class R, class C, class... P> struct LambdaSignature<R (C::*)(P...) const> : Callable<R, P...> {};

// How a row's function is called: the owner first, then what the function declares.
template <class F> struct Signature : LambdaSignature<decltype(&F::operator())> {};
template <class R, class C, class... P> struct Signature<R (C::*)(P...)> : Callable<R, C&, P...> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> : Callable<R, const C&, P...> {};

// The call's named arguments as the types `Args`, decoded in order; the first that fails is the error.
template <class... Args, std::size_t... I>
Result<std::tuple<Args...>> decode_arguments(const Invoke& invoke, const std::string_view* names,
                                             std::index_sequence<I...>) {
    std::tuple<std::optional<Args>...> decoded;
    std::optional<Error> failure;
    [[maybe_unused]] auto decode_one = [&]<std::size_t K>() {
        if (failure)
            return;
        auto value = invoke.arg<std::tuple_element_t<K, std::tuple<Args...>>>(names[K]);
        if (value)
            std::get<K>(decoded).emplace(std::move(*value));
        else
            failure = value.error();
    };
    (decode_one.template operator()<I>(), ...);
    if (failure)
        return *failure;
    return std::tuple<Args...>(std::move(*std::get<I>(decoded))...);
}

} // namespace command_detail

// A service's commands as rows: the command's name, the names of its arguments and the function that runs
// it. The function is a member function of `Owner` (or a lambda whose first parameter is the owner). It
// may first take what dispatch() is given — the invoke, then `Given...` in that order, as many of them as
// it needs — and then one parameter per argument name, decoded from the call with the page-facing error
// texts of Invoke::arg(). What it returns answers the call (see Invoke::answer()), except that a function
// that takes the invoke and returns nothing answers through the invoke itself, now or later.
//
//     static const CommandTable<EventService> commands = {
//         {"unlisten", {"event", "eventId"}, &EventService::unlisten},
//         {"emit", {"event", "payload"}, &EventService::emit},
//     };
//     return commands.dispatch(*this, invoke);
template <class Owner, class... Given> class CommandTable {
    using Run = std::function<void(Owner&, const Invoke&, Given...)>;

public:
    struct Row {
        template <class F>
        Row(std::string_view command, F function)
            : name(command), run(make_run(std::array<std::string_view, 0>{}, std::move(function))) {}
        template <class F, std::size_t N>
        Row(std::string_view command, const std::string_view (&arguments)[N], F function)
            : name(command), run(make_run(std::to_array(arguments), std::move(function))) {}

        std::string_view name;
        Run run;
    };

    CommandTable(std::initializer_list<Row> rows) : rows_(rows) {}

    bool contains(std::string_view command) const { return find(command) != nullptr; }

    // Runs the invoke's command; false when the table has no such command.
    bool dispatch(Owner& owner, const Invoke& invoke, Given... given) const {
        const Row* row = find(invoke.command_name);
        if (!row)
            return false;
        row->run(owner, invoke, given...);
        return true;
    }

private:
    const Row* find(std::string_view command) const {
        for (const auto& row : rows_)
            if (row.name == command)
                return &row;
        return nullptr;
    }

    template <std::size_t N, class F> static Run make_run(std::array<std::string_view, N> names, F function) {
        using Params = typename command_detail::Signature<F>::Params;
        constexpr std::size_t kParams = std::tuple_size_v<Params>;
        static_assert(kParams >= 1 + N, "the row names more arguments than its function takes");
        constexpr std::size_t kGiven = kParams - 1 - N;
        static_assert(kGiven <= 1 + sizeof...(Given), "the function takes more than dispatch() gives");
        return [names, function](Owner& owner, const Invoke& invoke, Given... given) {
            call<kGiven>(function, owner, invoke, std::forward_as_tuple(invoke, given...), names.data(),
                         std::make_index_sequence<kGiven>(), std::make_index_sequence<N>());
        };
    }

    template <std::size_t kGiven, class F, class Context, std::size_t... G, std::size_t... A>
    static void call(const F& function, Owner& owner, const Invoke& invoke, const Context& context,
                     const std::string_view* names, std::index_sequence<G...>, std::index_sequence<A...>) {
        using Signature = command_detail::Signature<F>;
        using Params = typename Signature::Params;
        auto arguments = command_detail::decode_arguments<
            std::remove_cvref_t<std::tuple_element_t<1 + kGiven + A, Params>>...>(
            invoke, names, std::index_sequence<A...>());
        if (!arguments)
            return invoke.reject(arguments.error().message);
        auto run = [&]() -> decltype(auto) {
            return std::invoke(function, owner, std::get<G>(context)...,
                               std::move(std::get<A>(*arguments))...);
        };
        if constexpr (!std::is_void_v<typename Signature::Return>) {
            invoke.answer(run());
        } else {
            run();
            if constexpr (kGiven == 0) // else the function answers through the invoke
                invoke.resolve(nullptr);
        }
    }

    std::vector<Row> rows_;
};

} // namespace kovel::bridge
