#pragma once

// One state diagram: a tree of states (composite states hold their
// children), the transitions of every level in text order, and notes.
// Built by parse_state_diagram, read by the state layout and writer.

#include <string>
#include <string_view>
#include <vector>

namespace skedra {

enum class StateType { NORMAL, START, END, CHOICE, FORK, JOIN };

// "normal", "start", "end", "choice", "fork", "join".
std::string_view to_string(StateType value);

// A state with children is a composite state.
struct State {
    std::string id{};
    std::string label{};
    StateType state_type = StateType::NORMAL;
    std::vector<State> children{};

    friend bool operator==(const State&, const State&) = default;
};

struct Transition {
    std::string source{};
    std::string target{};
    std::string label{};

    friend bool operator==(const Transition&, const Transition&) = default;
};

struct StateNote {
    std::string state_id{};
    std::string text{};
    std::string position = "right";  // "left" or "right"

    friend bool operator==(const StateNote&, const StateNote&) = default;
};

struct StateDiagram {
    std::vector<State> states{};  // top level, in order of first mention
    std::vector<Transition> transitions{};
    std::vector<StateNote> notes{};

    friend bool operator==(const StateDiagram&, const StateDiagram&) = default;
};

}  // namespace skedra
