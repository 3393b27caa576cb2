/*
 * Exercises parse_er_diagram through its error messages, entity blocks with typed and keyed
 * attributes, relationship lines with cardinality and line-style tokens, and lines it ignores
 * without error. error_of turns a failure into its message, or "<no error>", and checks that the
 * error carries no line number. entity_ids reduces a diagram to its entity ids in order, so
 * expected orders compare as vectors.
 */
#include "skedra/parser/er_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skedra {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_er_diagram(text);
  } catch (const ParseError& error) {
    // Every ER parse error reached here must come without a line number.
    EXPECT_FALSE(error.line().has_value()) << text;
    return error.what();
  }
  return "<no error>";
}

std::vector<std::string> entity_ids(const ERDiagram& diagram) {
  std::vector<std::string> ids;
  for (const auto& entity : diagram.entities) ids.push_back(entity.id);
  return ids;
}

// The declaration keyword is accepted in any case ("erdiagram" parses) but must stand alone on its
// line; input holding only blank and "%%" lines counts as empty, and blank lines before another
// keyword are skipped in the message.
TEST(ErParser, Failures) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "Empty input"},
      {"%% nothing\n   \n", "Empty input"},
      {"erdiagram\n", "<no error>"},
      {"erDiagram LR\n", "Expected 'erDiagram' declaration, got: 'erDiagram LR'"},
      {"\n\nclassDiagram\n", "Expected 'erDiagram' declaration, got: 'classDiagram'"},
      {"erDiagram\nCUSTOMER {\n  name\n}\n", "Invalid attribute: 'name'"},
      {"erDiagram\nCUSTOMER { string name; id }\n", "Invalid attribute: 'id'"},
      // Inside a block every line is an attribute line.
      {"erDiagram\nA {\n  B{\n}\n", "Invalid attribute: 'B{'"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(ErParser, EntitiesAndAttributes) {
  ERDiagram diagram = parse_er_diagram(
      "erDiagram\n"
      "  CUSTOMER {\n"
      "    string name\n"
      "    int id PK \"the key\"\n"
      "    string email UK\n"
      "    int order_id FK\n"
      "    string a PK, FK\n"
      "    string b pk\n"
      "  }\n"
      "  ORDER { string name; int id PK }\n"
      "  EMPTY { }\n"
      "  BARE {}\n"
      "  LINE-ITEM {\n"
      "    A ||--o{ B : looks like a relation\n"
      "  }\n"
      "  LONELY\n"
      "  }\n"
      "  9LIVES { int x }\n");
  // LONELY without a block, the stray closing brace and 9LIVES, whose name starts with a digit,
  // yield no entity, so only five ids are expected.
  EXPECT_EQ(entity_ids(diagram),
            (std::vector<std::string>{"CUSTOMER", "ORDER", "EMPTY", "BARE", "LINE-ITEM"}));
  const auto& customer = diagram.entities[0].attributes;
  ASSERT_EQ(customer.size(), 6u);
  EXPECT_EQ(customer[0], (ERAttribute{"string", "name", ERAttributeKey::NONE}));
  EXPECT_EQ(customer[1], (ERAttribute{"int", "id", ERAttributeKey::PK}));
  EXPECT_EQ(customer[2].key, ERAttributeKey::UK);
  EXPECT_EQ(customer[3].key, ERAttributeKey::FK);
  // Only a single uppercase key is recognised: "PK, FK" and lowercase "pk" both leave the key as
  // NONE.
  EXPECT_EQ(customer[4].key, ERAttributeKey::NONE);
  EXPECT_EQ(customer[5].key, ERAttributeKey::NONE);
  EXPECT_EQ(diagram.entities[1].attributes,
            (std::vector<ERAttribute>{{"string", "name", ERAttributeKey::NONE},
                                      {"int", "id", ERAttributeKey::PK}}));
  EXPECT_TRUE(diagram.entities[2].attributes.empty());
  // Inside the LINE-ITEM block the relationship-like line becomes one attribute whose type is "A",
  // so no relationship is recorded.
  EXPECT_EQ(diagram.entities[4].attributes.size(), 1u);
  EXPECT_EQ(diagram.entities[4].attributes[0].type_str, "A");
  EXPECT_TRUE(diagram.relationships.empty());
}

TEST(ErParser, UnclosedBlockTakesTheRest) {
  ERDiagram diagram = parse_er_diagram("erDiagram\nA {\nint x\nA ||--o{ B : has\n");
  ASSERT_EQ(diagram.entities.size(), 1u);
  // With no closing brace the block runs to the end of input, so "int x" and the relationship line
  // are both counted as attributes.
  EXPECT_EQ(diagram.entities[0].attributes.size(), 2u);
  EXPECT_TRUE(diagram.relationships.empty());
}

// The cases show a label may be quoted (quotes dropped, "" giving an empty label), may follow the
// colon without a space, may itself contain a colon, and loses trailing blanks.
TEST(ErParser, RelationshipTokens) {
  struct Case {
    const char* line;
    ERCardinality source;
    ERLineStyle style;
    ERCardinality target;
    const char* label;
  } cases[] = {
      {"A ||--o{ B : places", ERCardinality::EXACTLY_ONE, ERLineStyle::SOLID,
       ERCardinality::ZERO_OR_MORE, "places"},
      {"A }|..|{ B : links", ERCardinality::ONE_OR_MORE, ERLineStyle::DASHED,
       ERCardinality::ONE_OR_MORE, "links"},
      {"A o|--|o B: \"is a\"", ERCardinality::ZERO_OR_ONE, ERLineStyle::SOLID,
       ERCardinality::ZERO_OR_ONE, "is a"},
      {"A }o..|| B :\"\"", ERCardinality::ZERO_OR_MORE, ERLineStyle::DASHED,
       ERCardinality::EXACTLY_ONE, ""},
      {"A ||--|| B : a: b  ", ERCardinality::EXACTLY_ONE, ERLineStyle::SOLID,
       ERCardinality::EXACTLY_ONE, "a: b"},
  };
  for (const auto& c : cases) {
    ERDiagram diagram = parse_er_diagram(std::string("erDiagram\n") + c.line);
    ASSERT_EQ(diagram.relationships.size(), 1u) << c.line;
    // ERRelationship takes both cardinalities before the line style, unlike the order of the Case
    // fields.
    EXPECT_EQ(diagram.relationships[0],
              (ERRelationship{"A", "B", c.source, c.target, c.style, c.label}))
        << c.line;
  }
}

TEST(ErParser, RelationshipLinesThatAreSkipped) {
  for (const char* line :
       {"A ||--o{ B", "A ||--o{ B :", "A||--o{ B : x", "A ||--o{B : x", "A |o--o{ B : x",
        "A ||--{o B : x", "A ||==o{ B : x", "A one-to-many B : x", "_A ||--o{ B : x",
        "A[alias] ||--o{ B : x", "direction LR", "title Shop", "}"}) {
    ERDiagram diagram = parse_er_diagram(std::string("erDiagram\n") + line);
    EXPECT_TRUE(diagram.relationships.empty()) << line;
    // A rejected relationship line adds no entities either, so nothing of it reaches the diagram.
    EXPECT_TRUE(diagram.entities.empty()) << line;
  }
}

// Entities are created in order of first mention, left side before right; the later CUSTOMER block
// adds its attribute to the existing entity instead of making a fourth.
TEST(ErParser, RelationshipsCreateEntitiesLeftFirst) {
  ERDiagram diagram = parse_er_diagram(
      "erDiagram\nORDER ||--|{ LINE-ITEM : contains\nCUSTOMER ||--o{ ORDER : places\n"
      "CUSTOMER { string name }\n");
  EXPECT_EQ(entity_ids(diagram), (std::vector<std::string>{"ORDER", "LINE-ITEM", "CUSTOMER"}));
  EXPECT_EQ(diagram.relationships.size(), 2u);
  EXPECT_EQ(diagram.entities[2].attributes.size(), 1u);
}

}  // namespace
}  // namespace skedra
