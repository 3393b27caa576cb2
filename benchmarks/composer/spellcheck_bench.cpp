// The composer's spellcheck costs with the shipped en_US dictionary: a full
// highlighter pass over a 2,000-word message, cold (empty caches, every word
// asked of Hunspell) and warm (the check cache answers), as happens 300 ms
// after the user stops typing.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTROVA_BUILD_BENCHMARKS=ON
//   cmake --build build/release --target bench_composer && build/release/benchmarks/bench_composer
#include "services/spellcheck/spellcheck_service.h"
#include "ui/components/composer/spellcheck_highlighter.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

namespace {

// Measures one full spellcheck highlighting pass over a generated 2,000-word message in two cases
// built on the same Fixture. In the cold case the service is reloaded before each timed pass; in
// the warm case one untimed pass runs first. Fixture turns spellcheck on for kProject, and each
// highlighter names that project through its lambda, so the two must agree.
const QString kProject = QStringLiteral("bench");

// Cycles through the sample words, misspellings included, and appends a newline to every 97th word
// (i = 0, 97, …, 1940), which gives 21 newlines and 22 lines for 2,000 words.
QString message_of_words(int count)
{
    const QStringList words = QString::fromLatin1(
        "the parser reads the timeout field as text so the retry loop never ends; we shuold convert it "
        "once, validate the range and log a clear error when a value is out of bounds, then add a test "
        "for each case including negative values and teh empty string")
                                  .split(u' ');
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out << words[i % words.size()] + (i % 97 == 0 ? QStringLiteral("\n") : QString());
    }
    return out.join(u' ');
}

struct Fixture {
    Fixture()
    {
        config.projects[kProject].spellcheck_enabled = true;
        editor.setPlainText(message_of_words(2000));
    }
    SpellcheckDictionaries layer{{.folder = QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/dictionaries")}};
    ProjectsConfigModel config;
    // Members are initialised in declaration order, so layer and config exist before service takes
    // their addresses.
    SpellcheckService service{nullptr, &config,
                              SpellcheckService::DictionarySource{.layer = &layer,
                                                                  .ui_locale = [] { return QString(); },
                                                                  .system_locales = [] { return QStringList(); }}};
    QPlainTextEdit editor;
};

void BM_FullPassCold(benchmark::State& state)
{
    Fixture fixture;
    SpellcheckHighlighter highlighter(fixture.editor.document(), &fixture.service, [] { return kProject; });
    for (auto _ : state) {
        // The reload is left out of the timing, so only the rehighlight is measured.
        state.PauseTiming();
        fixture.service.reload();
        state.ResumeTiming();
        highlighter.rehighlight();
    }
}
BENCHMARK(BM_FullPassCold)->Unit(benchmark::kMillisecond);

void BM_FullPassWarm(benchmark::State& state)
{
    Fixture fixture;
    SpellcheckHighlighter highlighter(fixture.editor.document(), &fixture.service, [] { return kProject; });
    // This untimed pass fills the cache that every timed pass then reuses.
    highlighter.rehighlight();
    for (auto _ : state) {
        highlighter.rehighlight();
    }
}
BENCHMARK(BM_FullPassWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before QApplication is constructed; a value already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Any argument that neither Qt nor Google Benchmark consumed ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
