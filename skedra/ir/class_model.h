#pragma once

// One class diagram: classes with their members and stereotype, and typed
// relations between them. Built by parse_class_diagram, read by the class
// layout and writer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skedra {

// The member's marker character is its value: "+", "-", "#" or "~".
enum class Visibility { PUBLIC, PRIVATE, PROTECTED, PACKAGE };

std::string_view to_string(Visibility value);

struct ClassMember {
    std::string name{};      // for a method without parentheses and parameters
    std::string type_str{};  // as written; for a method what follows ")"
    Visibility visibility = Visibility::PUBLIC;
    bool is_method = false;

    friend bool operator==(const ClassMember&, const ClassMember&) = default;
};

struct ClassNode {
    std::string id{};
    std::string label{};
    std::optional<std::string> annotation{};  // brackets included: "<<interface>>"
    std::vector<ClassMember> members{};       // fields and methods as written

    friend bool operator==(const ClassNode&, const ClassNode&) = default;
};

enum class RelationType { INHERITANCE, COMPOSITION, AGGREGATION, ASSOCIATION, DEPENDENCY, REALIZATION };

// "inheritance", "composition", ...
std::string_view to_string(RelationType value);

// The target is where the writer draws the marker: the parent of an
// inheritance or realization, the whole of a composition or aggregation,
// the arrowhead end of an association or dependency.
struct ClassRelation {
    std::string source{};
    std::string target{};
    RelationType rel_type = RelationType::ASSOCIATION;
    std::string label{};
    std::string source_cardinality{};
    std::string target_cardinality{};

    friend bool operator==(const ClassRelation&, const ClassRelation&) = default;
};

// Classes in the order they are first named; every relation end is one of them.
struct ClassDiagram {
    std::vector<ClassNode> classes{};
    std::vector<ClassRelation> relations{};

    friend bool operator==(const ClassDiagram&, const ClassDiagram&) = default;
};

}  // namespace skedra
