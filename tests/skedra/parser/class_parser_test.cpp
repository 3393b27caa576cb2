/*
 * Checks the class-diagram parser: the required header, member lines parsed into name, type,
 * visibility and method flag, class blocks and annotations, relation arrows, labels and
 * cardinalities, and lines that yield nothing. In a relation the end with the marker becomes the
 * target, and a line without markers keeps its written order. Classes are listed in the order of
 * first mention, whether by declaration or inside a relation. Errors are thrown as ParseError,
 * whose message gives the line number and echoes the offending text.
 */
#include "skedra/parser/class_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skedra {
namespace {

// Turns a parse into its error text, or "<no error>" when it succeeds, so header cases compare as
// plain strings.
std::string error_of(const std::string& text) {
  try {
    parse_class_diagram(text);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "<no error>";
}

std::vector<std::string> class_ids(const ClassDiagram& diagram) {
  std::vector<std::string> ids;
  for (const auto& node : diagram.classes) ids.push_back(node.id);
  return ids;
}

// Throws instead of returning a dummy, so a missing class fails the test at once.
const ClassNode& class_named(const ClassDiagram& diagram, const std::string& id) {
  for (const auto& node : diagram.classes) {
    if (node.id == id) return node;
  }
  throw std::runtime_error("no class " + id);
}

TEST(ClassParser, HeaderAndEmptyTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "Empty input"},
      {"  \n%% only a comment\n\n", "Empty input"},
      {"classDiagram\nclass A {\n+x int\n", "<no error>"},
      {"class A {\n+x int\n", "Empty input"},
      {"classDiagram", "<no error>"},
      {"CLASSDIAGRAM  \n", "<no error>"},
      {"%% intro\n\nclassDiagram-v2\nA --> B", "Line 3: Expected 'classDiagram' declaration, got: 'classDiagram-v2'"},
      {"classDiagram TB", "Line 1: Expected 'classDiagram' declaration, got: 'classDiagram TB'"},
      {"graph TD\n", "Line 1: Expected 'classDiagram' declaration, got: 'graph TD'"},
      {"it's\n", "Line 1: Expected 'classDiagram' declaration, got: \"it's\""},
      {"a\tb\\c\n", "Line 1: Expected 'classDiagram' declaration, got: 'a\\tb\\\\c'"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // A header alone parses to no classes and no relations.
  ClassDiagram empty = parse_class_diagram("classDiagram\n");
  EXPECT_TRUE(empty.classes.empty());
  EXPECT_TRUE(empty.relations.empty());
}

TEST(ClassParser, MemberTexts) {
  struct Case {
    const char* text;
    const char* name;
    const char* type;
    Visibility visibility;
    bool method;
  } cases[] = {
      {"+name: String", "name", "String", Visibility::PUBLIC, false},
      {"-age int", "age", "int", Visibility::PRIVATE, false},
      {"#eat(food: Food) bool", "eat", "bool", Visibility::PROTECTED, true},
      {"~getName() : String", "getName", ": String", Visibility::PACKAGE, true},
      {"String name", "String", "name", Visibility::PUBLIC, false},
      {"count", "count", "", Visibility::PUBLIC, false},
      {"+ spaced", "spaced", "", Visibility::PUBLIC, false},
      {"run(", "run(", "", Visibility::PUBLIC, true},
      {"$static()*", "$static()*", "", Visibility::PUBLIC, true},
      {"List~int~ items", "List~int~", "items", Visibility::PUBLIC, false},
  };
  for (const auto& c : cases) {
    // Visibility comes from a leading + - # ~ and defaults to public. A colon or the first blank
    // splits the name from the type, and a "(" makes a method. A colon after the parentheses stays
    // in the type, as in ": String", and unmatched or trailing marks stay in the name.
    ClassMember member = parse_class_member(c.text);
    EXPECT_EQ(member.name, c.name) << c.text;
    EXPECT_EQ(member.type_str, c.type) << c.text;
    EXPECT_EQ(member.visibility, c.visibility) << c.text;
    EXPECT_EQ(member.is_method, c.method) << c.text;
  }
}

TEST(ClassParser, BlocksAnnotationsAndMemberLines) {
  // One diagram covers braces with an inline %% comment, members separated by ';', annotations
  // inside and outside a block, and member lines written as "Name : member".
  ClassDiagram diagram = parse_class_diagram(
      "classDiagram\n"
      "  class Animal {  %% the base\n"
      "    +name: String\n"
      "    -age int\n"
      "    +run() void\n"
      "  }\n"
      "  class Loose {\n"
      "    String name\n"
      "    int age\n"
      "  }\n"
      "  class Split { +x int; +y() }\n"
      "  class Iface { <<interface>> +x int }\n"
      "  <<abstract>> Shape\n"
      "  class Shape\n"
      "  <<service>> Shape\n"
      "  Animal : +isMammal()\n"
      "  Animal :missing-space\n"
      "  class Empty {}\n"
      "  class Box~T~ {\n"
      "  }\n"
      "  class Bad-Name\n");
  // Box~T~ and Bad-Name are not listed, and Shape appears once, at its first mention.
  EXPECT_EQ(class_ids(diagram),
            (std::vector<std::string>{"Animal", "Loose", "Split", "Iface", "Shape", "Empty"}));
  const auto& animal = class_named(diagram, "Animal");
  ASSERT_EQ(animal.members.size(), 4u);
  EXPECT_EQ(animal.members[0], (ClassMember{"name", "String", Visibility::PUBLIC, false}));
  EXPECT_EQ(animal.members[1], (ClassMember{"age", "int", Visibility::PRIVATE, false}));
  EXPECT_EQ(animal.members[2], (ClassMember{"run", "void", Visibility::PUBLIC, true}));
  // Only "Animal : +isMammal()", with a blank after the colon, adds a member; ":missing-space"
  // adds none.
  EXPECT_EQ(animal.members[3], (ClassMember{"isMammal", "", Visibility::PUBLIC, true}));
  EXPECT_EQ(animal.label, "Animal");
  // Without markers consecutive lines run together into one member.
  const auto& loose = class_named(diagram, "Loose");
  // Lines in the block are joined with blanks before the split, so the first blank cuts off
  // "String" and the rest becomes the type.
  ASSERT_EQ(loose.members.size(), 1u);
  EXPECT_EQ(loose.members[0].name, "String");
  EXPECT_EQ(loose.members[0].type_str, "name int age");
  EXPECT_EQ(class_named(diagram, "Split").members.size(), 2u);
  EXPECT_EQ(class_named(diagram, "Iface").annotation, "<<interface>>");
  EXPECT_EQ(class_named(diagram, "Iface").members.size(), 1u);
  // A later annotation replaces an earlier one for the same class.
  EXPECT_EQ(class_named(diagram, "Shape").annotation, "<<service>>");
  EXPECT_TRUE(class_named(diagram, "Empty").members.empty());
}

TEST(ClassParser, UnclosedBlockSwallowsTheRest) {
  // A brace after a member on the same line does not close the block. The block therefore runs to
  // the end of the input, takes "B --> C" with it, and A is never added.
  ClassDiagram diagram = parse_class_diagram("classDiagram\nclass A {\n+x int }\nB --> C\n");
  EXPECT_TRUE(diagram.classes.empty());
  EXPECT_TRUE(diagram.relations.empty());
}

TEST(ClassParser, RelationOperatorsAndDirections) {
  struct Case {
    const char* line;
    const char* source;
    const char* target;
    RelationType type;
  } cases[] = {
      {"A <|-- B", "B", "A", RelationType::INHERITANCE},
      {"B --|> A", "B", "A", RelationType::INHERITANCE},
      {"A <|.. B", "B", "A", RelationType::REALIZATION},
      {"B ..|> A", "B", "A", RelationType::REALIZATION},
      {"A *-- B", "B", "A", RelationType::COMPOSITION},
      {"B --* A", "B", "A", RelationType::COMPOSITION},
      {"A o-- B", "B", "A", RelationType::AGGREGATION},
      {"B --o A", "B", "A", RelationType::AGGREGATION},
      {"A <.. B", "B", "A", RelationType::DEPENDENCY},
      {"B ..> A", "B", "A", RelationType::DEPENDENCY},
      {"A <-- B", "B", "A", RelationType::ASSOCIATION},
      {"B --> A", "B", "A", RelationType::ASSOCIATION},
      {"B -- A", "B", "A", RelationType::ASSOCIATION},
      {"B .. A", "B", "A", RelationType::DEPENDENCY},
      {"B<|--A", "A", "B", RelationType::INHERITANCE},
      // A name's own letter "o" is no aggregation end.
      {"Foo--Bar", "Foo", "Bar", RelationType::ASSOCIATION},
      {"Foo-->Bar", "Foo", "Bar", RelationType::ASSOCIATION},
      {"Foo--oBar", "Foo", "oBar", RelationType::ASSOCIATION},
      {"Foo --o Bar", "Foo", "Bar", RelationType::AGGREGATION},
      {"Zoo o-- Bar", "Bar", "Zoo", RelationType::AGGREGATION},
      {"Émile --> Ünal", "Émile", "Ünal", RelationType::ASSOCIATION},
  };
  for (const auto& c : cases) {
    // "A <|-- B" and "B --|> A" give the same relation, with the marked end as target. Without a
    // blank, a letter o touching a name stays part of that name, as in "oBar", so the line reads
    // as a plain association.
    ClassDiagram diagram = parse_class_diagram(std::string("classDiagram\n") + c.line);
    ASSERT_EQ(diagram.relations.size(), 1u) << c.line;
    const auto& relation = diagram.relations[0];
    EXPECT_EQ(relation.source, c.source) << c.line;
    EXPECT_EQ(relation.target, c.target) << c.line;
    EXPECT_EQ(relation.rel_type, c.type) << c.line;
  }
}

TEST(ClassParser, LabelsAndCardinalities) {
  struct Case {
    const char* line;
    const char* source;
    const char* target;
    const char* label;
    const char* source_cardinality;
    const char* target_cardinality;
  } cases[] = {
      {"A \"1\" --> \"0..*\" B : owns", "A", "B", "owns", "1", "0..*"},
      {"A \"0..1\" o-- \"many\" B", "B", "A", "", "many", "0..1"},
      {"\"1\" A --> B \"2\"", "A", "B", "", "1", "2"},
      {"A --> B : uses : often", "A", "B", "uses : often", "", ""},
      {"A --> \"\" B", "A", "B", "", "", ""},
  };
  for (const auto& c : cases) {
    ClassDiagram diagram = parse_class_diagram(std::string("classDiagram\n") + c.line);
    ASSERT_EQ(diagram.relations.size(), 1u) << c.line;
    // A quoted cardinality beside a name belongs to that class. When the arrow is turned round,
    // the values swap along with the ends. The label is everything after the first " : ", later
    // colons included, and an empty quoted string gives an empty cardinality.
    EXPECT_EQ(diagram.relations[0], (ClassRelation{c.source, c.target,
                                                   diagram.relations[0].rel_type, c.label,
                                                   c.source_cardinality, c.target_cardinality}))
        << c.line;
  }
}

TEST(ClassParser, LinesThatAreNoStatement) {
  for (const char* line : {"A --> B :uses", "A --> B-C", "direction LR", "note for A \"hi\"",
                           "style A fill:#f9f", "click A call cb()", "A-->", "--> B",
                           "namespace Shapes {", "class A:::warn", "class Box~T~"}) {
    // Each of these lines yields neither a relation nor a class. They include a label with no
    // blank after the colon, a hyphen inside a name, a missing end, a class with a style or
    // generic but no block, and directives such as direction, note, style, click and namespace.
    ClassDiagram diagram = parse_class_diagram(std::string("classDiagram\n") + line);
    EXPECT_TRUE(diagram.relations.empty()) << line;
    EXPECT_TRUE(diagram.classes.empty()) << line;
  }
}

TEST(ClassParser, ClassOrderFollowsFirstMention) {
  ClassDiagram diagram = parse_class_diagram(
      "classDiagram\nclass C\nB <|-- A\nA : +x int\nclass D { +y int }\nC --> D\n");
  // B comes before A because it is written first on its line, even though A becomes the source.
  // The member line for A and the block for D do not move either class.
  EXPECT_EQ(class_ids(diagram), (std::vector<std::string>{"C", "B", "A", "D"}));
  ASSERT_EQ(diagram.relations.size(), 2u);
  // Relations keep their written order.
  EXPECT_EQ(diagram.relations[1].source, "C");
}

}  // namespace
}  // namespace skedra
