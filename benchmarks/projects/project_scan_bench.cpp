// Time of a project folder scan through get_files_hashes, called the way the
// sync service calls it (project folder with a trailing separator, 4 hashing
// workers), on a generated tree of 20,000 text files (about 200 MB, mixed
// sizes, some CR LF and non-ASCII text) beside node_modules, .git and build
// folders that the scan must not enter:
//   ScanCold     empty hash cache: every file is read and hashed;
//   ScanWarm     the cache of the previous scan: only the walk and a status
//                query per file;
//   Sha256sumTree  `find <tree> -type f -print0 | xargs -0 -P4 sha256sum`
//                on the same tree, the yardstick for the cold scan.
// Every case runs with the operating system's page cache warm (the tree is
// read before it is timed; dropping the cache needs root), so "cold" means
// the scanner's own cache only, for the scan and the yardstick alike.
//
// How to run (from a release build):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTROVA_BUILD_BENCHMARKS=ON
//   ninja -C build/rel bench_projects
//   build/rel/benchmarks/bench_projects --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The tree is generated once into /tmp/zentrova-bench-projects (or the folder
// given with --work-dir=DIR) and reused by later runs; remove it when done.
//
// Memory with a big file: `/usr/bin/time -v build/rel/benchmarks/bench_projects --big-file`
// scans a folder holding one 1 GiB text file once and prints the peak
// resident set; the scan streams, so it stays far below the file's size.
#include "core/projects/project_scanner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

constexpr int kPackages = 20;
constexpr int kModulesPerPackage = 20;
constexpr int kFilesPerModule = 50; // 20 x 20 x 50 = 20,000 scanned files
constexpr int kHashWorkers = 4;     // what the sync service passes
constexpr std::uintmax_t kBigFileSize = std::uintmax_t{1} << 30;
// Bump when the generated tree changes, so an old tree is not reused.
constexpr const char* kTreeVersion = "project-scan-tree 1";

const char* const kExtensions[] = {".py", ".js", ".ts", ".md", ".json", ".cpp", ".h", ".txt"};

fs::path g_work_dir = "/tmp/zentrova-bench-projects";

// A deterministic sequence, so every run generates the same tree.
struct Lcg {
    std::uint64_t state = 20261214;
    std::uint64_t next(std::uint64_t bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    }
};

// Source-like lines, some with multi-byte UTF-8, that files are cut from.
std::vector<std::string> line_pool()
{
    Lcg random;
    const char* const words[] = {"return", "value", "config", "items", "result", "index", "parser",
                                 "request", "handler", "buffer", "count", "error", "token", "stream"};
    std::vector<std::string> lines;
    for (int i = 0; i < 997; ++i) {
        std::string line(random.next(9) * 4, ' ');
        const int word_count = 2 + static_cast<int>(random.next(12));
        for (int w = 0; w < word_count; ++w) {
            line += words[random.next(std::size(words))];
            line += w % 3 == 2 ? "(" : w % 3 == 1 ? " = " : "_";
        }
        if (i % 17 == 0) {
            line += " // \xd0\xbf\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb5\xd1\x80\xd0\xba\xd0\xb0 \xe2\x9c\x93";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Mostly small files with a long tail, about 10 KB on average.
std::size_t pick_size(Lcg& random)
{
    const std::uint64_t bucket = random.next(1000);
    if (bucket < 650) {
        return 1000 + random.next(4000);
    }
    if (bucket < 930) {
        return 5000 + random.next(15000);
    }
    if (bucket < 995) {
        return 20000 + random.next(60000);
    }
    return 100000 + random.next(500000);
}

void write_text_file(const fs::path& path, std::size_t size, bool crlf, const std::vector<std::string>& lines,
                     Lcg& random)
{
    std::string text;
    text.reserve(size + 256);
    std::size_t line = random.next(lines.size());
    while (text.size() < size) {
        text += lines[line];
        text += crlf ? "\r\n" : "\n";
        line = (line + 1) % lines.size();
    }
    text.resize(size);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Files that the default ignore rules keep out of the scan, or that have no
// included extension; they are there so the walk has something to skip.
void write_skipped_files(const fs::path& root, const std::vector<std::string>& lines, Lcg& random)
{
    for (int p = 0; p < 50; ++p) {
        const fs::path package = root / "node_modules" / ("dep" + std::to_string(p)) / "lib";
        fs::create_directories(package);
        for (int f = 0; f < 20; ++f) {
            write_text_file(package / ("part" + std::to_string(f) + ".js"), 4000, false, lines, random);
        }
    }
    for (int d = 0; d < 16; ++d) {
        const fs::path objects = root / ".git" / "objects" / ("a" + std::to_string(d));
        fs::create_directories(objects);
        for (int f = 0; f < 30; ++f) {
            write_text_file(objects / ("obj" + std::to_string(f) + ".txt"), 2000, false, lines, random);
        }
    }
    fs::create_directories(root / "build" / "gen");
    for (int f = 0; f < 300; ++f) {
        write_text_file(root / "build" / "gen" / ("out" + std::to_string(f) + ".cpp"), 10000, false, lines, random);
    }
    fs::create_directories(root / "src" / "pkg5" / "node_modules" / "local");
    for (int f = 0; f < 50; ++f) {
        write_text_file(root / "src" / "pkg5" / "node_modules" / "local" / ("m" + std::to_string(f) + ".ts"), 3000,
                        false, lines, random);
    }
}

struct Tree {
    QString root; // with a trailing separator, as the sync passes it
    std::uintmax_t scanned_bytes = 0;
};

void refuse_link(const fs::path& path)
{
    if (fs::is_symlink(path)) {
        throw std::runtime_error(path.string() + " is a symbolic link; refusing to write through it");
    }
}

// The tree is made once and kept: later runs find the marker with the
// generator's version and byte count and reuse the files.
Tree prepare_tree()
{
    const fs::path root = g_work_dir / "tree";
    const fs::path marker = root / ".bench-tree";
    refuse_link(g_work_dir);
    refuse_link(root);
    Tree tree{QString::fromStdString(root.string()) + u'/'};
    {
        std::ifstream in(marker);
        std::string version;
        if (std::getline(in, version) && version == kTreeVersion && in >> tree.scanned_bytes) {
            return tree;
        }
    }
    fs::remove_all(root);
    fs::create_directories(root);
    const std::vector<std::string> lines = line_pool();
    Lcg random;
    int index = 0;
    for (int p = 0; p < kPackages; ++p) {
        for (int m = 0; m < kModulesPerPackage; ++m) {
            const fs::path module = root / "src" / ("pkg" + std::to_string(p)) / ("module" + std::to_string(m));
            fs::create_directories(module);
            for (int f = 0; f < kFilesPerModule; ++f, ++index) {
                const std::size_t size = pick_size(random);
                const char* ext = kExtensions[random.next(std::size(kExtensions))];
                write_text_file(module / ("file" + std::to_string(f) + ext), size, index % 10 == 0, lines, random);
                tree.scanned_bytes += size;
            }
            write_text_file(module / "logo.png", 3000, false, lines, random);
        }
    }
    write_skipped_files(root, lines, random);
    std::ofstream(marker) << kTreeVersion << '\n' << tree.scanned_bytes << '\n';
    return tree;
}

QStringList scanned_extensions()
{
    QStringList out;
    for (const char* ext : kExtensions) {
        out << QString::fromLatin1(ext + 1); // the project settings store them without the dot
    }
    return out;
}

HashComputationResult scan(const Tree& tree, const FileHashCache& cache)
{
    return get_files_hashes(tree.root, tree.root, scanned_extensions(), {}, {}, cache, kHashWorkers);
}

std::map<std::string, std::string> sorted(const Json& hashes)
{
    std::map<std::string, std::string> out;
    for (const auto& [path, hash] : hashes.items()) {
        out.emplace(path, hash.get<std::string>());
    }
    return out;
}

const Tree& shared_tree()
{
    static const Tree tree = prepare_tree();
    return tree;
}

void report(benchmark::State& state, const Tree& tree, std::size_t files)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.scanned_bytes));
    state.counters["files"] = static_cast<double>(files);
}

void BM_ScanCold(benchmark::State& state)
{
    const Tree& tree = shared_tree();
    std::size_t files = 0;
    for (auto _ : state) {
        HashComputationResult result = scan(tree, {});
        files = result.cache.size();
        benchmark::DoNotOptimize(result);
    }
    if (files != kPackages * kModulesPerPackage * kFilesPerModule) {
        state.SkipWithError("the scan did not find every generated file");
    }
    report(state, tree, files);
}

void BM_ScanWarm(benchmark::State& state)
{
    const Tree& tree = shared_tree();
    const HashComputationResult cold = scan(tree, {});
    std::size_t files = 0;
    for (auto _ : state) {
        HashComputationResult result = scan(tree, cold.cache);
        files = result.cache.size();
        benchmark::DoNotOptimize(result);
    }
    // The order differs (reused hashes stay in walk order), the content may not.
    if (sorted(scan(tree, cold.cache).hashes) != sorted(cold.hashes)) {
        state.SkipWithError("a scan with the cache gave other hashes than without it");
    }
    report(state, tree, files);
}

void BM_Sha256sumTree(benchmark::State& state)
{
    const Tree& tree = shared_tree();
    const std::string command =
        "find '" + tree.root.toStdString() + "' -type f -print0 | xargs -0 -P4 sha256sum > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sha256sum failed");
            break;
        }
    }
}

// One 1 GiB text file in a folder of its own, scanned once; prints the time
// and the process's peak resident set.
int scan_big_file()
{
    const fs::path folder = g_work_dir / "big";
    const fs::path file = folder / "huge.txt";
    refuse_link(g_work_dir);
    refuse_link(folder);
    fs::create_directories(folder);
    if (!fs::exists(file) || fs::file_size(file) != kBigFileSize) {
        const std::vector<std::string> lines = line_pool();
        std::string block;
        for (std::size_t i = 0; block.size() < (1u << 20); i = (i + 1) % lines.size()) {
            block += lines[i] + "\r\n";
        }
        block.resize(1u << 20);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (std::uintmax_t written = 0; written < kBigFileSize; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!out) {
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    const QString root = QString::fromStdString(folder.string()) + u'/';
    const auto start = std::chrono::steady_clock::now();
    const HashComputationResult result =
        get_files_hashes(root, root, {QStringLiteral("txt")}, {}, {}, {}, kHashWorkers);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("scanned %lld file(s), %.0f MiB, in %.2f s; hash %s\npeak resident set: %.1f MiB\n",
                static_cast<long long>(result.cache.size()), kBigFileSize / 1048576.0, seconds,
                qPrintable(result.cache.value(QStringLiteral("[ROOT]/huge.txt")).hash), usage.ru_maxrss / 1024.0);
    return result.cache.size() == 1 ? 0 : 1;
}

// Takes this program's own options out of the argument list before Google
// Benchmark sees it.
bool take_own_options(int& argc, char** argv)
{
    bool big_file = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--big-file") {
            big_file = true;
        } else if (arg.rfind("--work-dir=", 0) == 0) {
            g_work_dir = arg.substr(std::string("--work-dir=").size());
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return big_file;
}

} // namespace

BENCHMARK(BM_ScanCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ScanWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Sha256sumTree)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    try {
        if (take_own_options(argc, argv)) {
            return scan_big_file();
        }
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_projects: %s\n", error.what());
        return 1;
    }
}
