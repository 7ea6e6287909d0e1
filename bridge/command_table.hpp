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

// Where a command runs. Calls arrive on the UI thread, which owns windows and web views: a command on the
// UI thread runs there and then, one on the workers is handed to the shared command threads, and one with
// a task of its own starts that task on the UI thread and returns (it may wait on a server for minutes).
enum class RunsOn { UiThread, Workers, OwnTask };

// One command of a registered service, as the bridge dispatches it.
struct Command {
    std::string_view name;
    RunsOn runs_on = RunsOn::Workers;
    std::function<void(const Invoke&)> run;
};

// A service's commands as rows: the command's name, the names of its arguments, the function that runs
// it and where it runs (one place for the whole table: a service whose commands run in two places has two
// tables). The function is a member function of `Owner` (or a lambda whose first parameter is the owner). It
// may first take what its runner is given — the invoke, then `Given...` in that order, as many of them as
// it needs — and then one parameter per argument name, decoded from the call with the page-facing error
// texts of Invoke::arg(). What it returns answers the call (see Invoke::answer()), except that a function
// that takes the invoke and returns nothing answers through the invoke itself, now or later.
//
//     static const CommandTable<EventService> commands(RunsOn::UiThread, {
//         {"unlisten", {"event", "eventId"}, &EventService::unlisten},
//         {"emit", {"event", "payload"}, &EventService::emit},
//     });
//     return commands.bind(*this);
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

    CommandTable(RunsOn runs_on, std::initializer_list<Row> rows) : runs_on_(runs_on), rows_(rows) {}

    RunsOn runs_on() const { return runs_on_; }
    const std::vector<Row>& rows() const { return rows_; }

    // The rows as commands on `owner`, which must outlive them.
    std::vector<Command> bind(Owner& owner) const requires(sizeof...(Given) == 0) {
        return bind_each([&owner](const Row& row) {
            return [&owner, &row](const Invoke& invoke) { row.run(owner, invoke); };
        });
    }

    // The rows as commands, each run by what `runner(row)` makes of it: for an owner found at each call,
    // or a task that gives the function its further arguments. The table must outlive the commands.
    template <class MakeRunner> std::vector<Command> bind_each(MakeRunner runner) const {
        std::vector<Command> commands;
        commands.reserve(rows_.size());
        for (const auto& row : rows_)
            commands.push_back({row.name, runs_on_, runner(row)});
        return commands;
    }

private:
    template <std::size_t N, class F> static Run make_run(std::array<std::string_view, N> names, F function) {
        using Params = typename command_detail::Signature<F>::Params;
        constexpr std::size_t kParams = std::tuple_size_v<Params>;
        static_assert(kParams >= 1 + N, "the row names more arguments than its function takes");
        constexpr std::size_t kGiven = kParams - 1 - N;
        static_assert(kGiven <= 1 + sizeof...(Given), "the function takes more than its runner gives");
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

    RunsOn runs_on_;
    std::vector<Row> rows_;
};

} // namespace kovel::bridge
