// Figma nodes answers of 5 MB and 50 MB: parsing the answer and building the
// chat's layout summary from it, as the desktop HTTP action does.
//
//   cmake --preset release -DZENTROVA_BUILD_BENCHMARKS=ON && cmake --build build/release --target bench_integrations
//   build/release/benchmarks/bench_integrations --benchmark_filter=5MB
//   build/release/benchmarks/bench_integrations --benchmark_filter=50MB
//
// Run one size per process: `peak_rss_mb` is the process's high-water mark.
#include "core/integrations/figma_layout_summary.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

namespace {

// A nodes answer whose requested frame holds `frames` frames of 20 text
// nodes each, built as text of about `bytes`.
std::string nodes_answer(size_t bytes)
{
    std::string text = R"({"name":"Bench","nodes":{"1:2":{"document":{"id":"1:2","name":"Screen","type":"FRAME",)"
                       R"("absoluteBoundingBox":{"x":0,"y":0,"width":1440,"height":900},"layoutMode":"VERTICAL",)"
                       R"("children":[)";
    int frame = 0;
    while (text.size() < bytes) {
        if (frame > 0) text += ',';
        text += R"({"id":"2:)" + std::to_string(frame) + R"(","name":"Card )" + std::to_string(frame) +
                R"(","type":"FRAME","absoluteBoundingBox":{"x":0,"y":)" + std::to_string(frame * 10) +
                R"(,"width":320,"height":200},"fills":[{"type":"SOLID","color":{"r":0.1,"g":0.2,"b":0.3,"a":1}}],"children":[)";
        for (int i = 0; i < 20; ++i) {
            if (i > 0) text += ',';
            text += R"({"id":"3:)" + std::to_string(frame) + "_" + std::to_string(i) +
                    R"(","name":"Label","type":"TEXT","characters":"Lorem ipsum dolor sit amet, consectetur adipiscing elit",)"
                    R"("style":{"fontFamily":"Inter","fontSize":14,"fontWeight":400,"lineHeightPx":20},)"
                    R"("absoluteBoundingBox":{"x":16,"y":16,"width":280,"height":20}})";
        }
        text += "]}";
        ++frame;
    }
    text += R"(]},"components":{},"styles":{}}}})";
    return text;
}

double peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void parse_and_summarise(benchmark::State& state, size_t bytes)
{
    const std::string answer = nodes_answer(bytes);
    const Json parameters = {{"node_id", "1:2"}, {"depth", 3}};
    for (auto _ : state) {
        const Json parsed = Json::parse(answer);
        Json summary = _fit_figma_layout_message(_extract_figma_layout_context(parsed, parameters));
        benchmark::DoNotOptimize(summary);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
    state.counters["answer_mb"] = double(answer.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_FigmaLayout_5MB(benchmark::State& state)
{
    parse_and_summarise(state, 5u * 1024 * 1024);
}
void BM_FigmaLayout_50MB(benchmark::State& state)
{
    parse_and_summarise(state, 50u * 1024 * 1024);
}

BENCHMARK(BM_FigmaLayout_5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FigmaLayout_50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
