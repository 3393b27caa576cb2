// Whole documents compared byte for byte with files reviewed by eye (rendered
// to PNG with rsvg-convert). After an intended change, regenerate them with
// SKEDRA_UPDATE_GOLDEN=1 and look at them again before committing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../xml_check.h"
#include "skedra/skedra.h"

namespace skedra {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, RendersExactlyAsReviewed) {
  fs::path dir(ZENTROVA_TEST_DATA_DIR);
  std::string name = GetParam();
  std::string svg = render_diagram(read(dir / (name + ".mmd")));
  EXPECT_EQ(testing::xml_error(svg), "");
  EXPECT_EQ(svg, render_diagram(read(dir / (name + ".mmd"))));
  if (std::getenv("SKEDRA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(dir / (name + ".svg"), std::ios::binary) << svg;
    // Comparing the file just written would prove nothing.
    GTEST_SKIP() << "wrote " << name << ".svg: look at it before committing";
  }
  EXPECT_EQ(svg, read(dir / (name + ".svg")));
}

INSTANTIATE_TEST_SUITE_P(Flowcharts, Golden,
                         ::testing::Values("shapes_and_labels", "subgraphs_lr", "breaks_and_loops"));
INSTANTIATE_TEST_SUITE_P(ClassAndEr, Golden, ::testing::Values("class_relations", "er_shop"));
INSTANTIATE_TEST_SUITE_P(States, Golden, ::testing::Values("state_machine"));
INSTANTIATE_TEST_SUITE_P(Sequences, Golden, ::testing::Values("sequence_checkout"));
INSTANTIATE_TEST_SUITE_P(Pies, Golden, ::testing::Values("pie_pets"));
INSTANTIATE_TEST_SUITE_P(Gantts, Golden, ::testing::Values("gantt_release"));
INSTANTIATE_TEST_SUITE_P(GitGraphs, Golden, ::testing::Values("gitgraph_release"));
INSTANTIATE_TEST_SUITE_P(Mindmaps, Golden, ::testing::Values("mindmap_shapes"));

}  // namespace
}  // namespace skedra
