#pragma once

// One entity-relationship diagram: entities with typed, keyed attributes and
// relationships with a cardinality at each end. Built by parse_er_diagram,
// read by the ER layout and writer.

#include <string>
#include <string_view>
#include <vector>

namespace skedra {

enum class ERAttributeKey { NONE, PK, FK, UK };
enum class ERCardinality { EXACTLY_ONE, ZERO_OR_ONE, ONE_OR_MORE, ZERO_OR_MORE };
enum class ERLineStyle { SOLID, DASHED };

// Each value's text is its own name ("PK", "ZERO_OR_MORE", "DASHED").
std::string_view to_string(ERAttributeKey value);
std::string_view to_string(ERCardinality value);
std::string_view to_string(ERLineStyle value);

struct ERAttribute {
    std::string type_str{};
    std::string name{};
    ERAttributeKey key = ERAttributeKey::NONE;

    friend bool operator==(const ERAttribute&, const ERAttribute&) = default;
};

// The id is also the displayed name.
struct EREntity {
    std::string id{};
    std::vector<ERAttribute> attributes{};

    friend bool operator==(const EREntity&, const EREntity&) = default;
};

// Source and target are the entities written left and right of the operator.
struct ERRelationship {
    std::string source{};
    std::string target{};
    ERCardinality source_cardinality = ERCardinality::EXACTLY_ONE;
    ERCardinality target_cardinality = ERCardinality::EXACTLY_ONE;
    ERLineStyle line_style = ERLineStyle::SOLID;
    std::string label{};

    friend bool operator==(const ERRelationship&, const ERRelationship&) = default;
};

struct ERDiagram {
    std::vector<EREntity> entities{};  // in the order first named
    std::vector<ERRelationship> relationships{};

    friend bool operator==(const ERDiagram&, const ERDiagram&) = default;
};

}  // namespace skedra
