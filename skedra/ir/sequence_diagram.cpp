/*
 * Turns the sequence-diagram enums into their lower-case text names by using each enumerator's
 * position as an index into a fixed table.
 */
#include "skedra/ir/sequence_diagram.h"

#include <array>

namespace skedra {

std::string_view to_string(MessageType type) {
  // The names must stay in the enum's declaration order, because the cast below picks a name by
  // position alone.
  static constexpr std::array<std::string_view, 8> kNames{
      "solid_arrow", "dashed_arrow", "solid_open", "dashed_open",
      "solid_cross", "dashed_cross", "async",      "dashed_async"};
  return kNames[static_cast<std::size_t>(type)];
}

std::string_view to_string(NotePosition position) {
  static constexpr std::array<std::string_view, 3> kNames{"left", "right", "over"};
  return kNames[static_cast<std::size_t>(position)];
}

std::string_view to_string(FragmentType type) {
  static constexpr std::array<std::string_view, 4> kNames{"loop", "alt", "else", "opt"};
  return kNames[static_cast<std::size_t>(type)];
}

}  // namespace skedra
