/*
 * Gives the text form of the class, ER and state diagram enumerations. Each to_string switches
 * over every enumerator, and the return after the switch covers a value outside the enumerators,
 * such as one cast from an unchecked integer, by giving the text of the first member.
 */
#include "skedra/ir/class_model.h"
#include "skedra/ir/er_model.h"
#include "skedra/ir/state_model.h"

namespace skedra {

std::string_view to_string(Visibility value)
{
    switch (value) {
    // Visibility reads as its marker character, so a member's text can be written out with its
    // marker in front.
    case Visibility::PUBLIC: return "+";
    case Visibility::PRIVATE: return "-";
    case Visibility::PROTECTED: return "#";
    case Visibility::PACKAGE: return "~";
    }
    return "+";
}

std::string_view to_string(RelationType value)
{
    switch (value) {
    case RelationType::INHERITANCE: return "inheritance";
    case RelationType::COMPOSITION: return "composition";
    case RelationType::AGGREGATION: return "aggregation";
    case RelationType::ASSOCIATION: return "association";
    case RelationType::DEPENDENCY: return "dependency";
    case RelationType::REALIZATION: return "realization";
    }
    return "association";
}

std::string_view to_string(ERAttributeKey value)
{
    switch (value) {
    case ERAttributeKey::NONE: return "NONE";
    case ERAttributeKey::PK: return "PK";
    case ERAttributeKey::FK: return "FK";
    case ERAttributeKey::UK: return "UK";
    }
    return "NONE";
}

std::string_view to_string(ERCardinality value)
{
    switch (value) {
    case ERCardinality::EXACTLY_ONE: return "EXACTLY_ONE";
    case ERCardinality::ZERO_OR_ONE: return "ZERO_OR_ONE";
    case ERCardinality::ONE_OR_MORE: return "ONE_OR_MORE";
    case ERCardinality::ZERO_OR_MORE: return "ZERO_OR_MORE";
    }
    return "EXACTLY_ONE";
}

std::string_view to_string(ERLineStyle value)
{
    // Any value other than DASHED gives "SOLID".
    return value == ERLineStyle::DASHED ? "DASHED" : "SOLID";
}

}  // namespace skedra

namespace skedra {

std::string_view to_string(StateType value)
{
    switch (value) {
    case StateType::NORMAL: return "normal";
    case StateType::START: return "start";
    case StateType::END: return "end";
    case StateType::CHOICE: return "choice";
    case StateType::FORK: return "fork";
    case StateType::JOIN: return "join";
    }
    return "normal";
}

}  // namespace skedra
