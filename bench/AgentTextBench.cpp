// The inline-markup parser, the link finder and the shown-text cut on hostile agent texts of
// growing size, up to the wire's 1,000,000-byte line. Linear work shows as time per byte that
// stays flat as the size grows. Build with -DCORVELLE_BENCH=ON in a Release folder; not run by CI:
//   bench_AgentText --benchmark_counters_tabular=true
#include "app/kit/LinkFinder.h"
#include "app/kit/ShownText.h"
#include "app/views/InlineMarkup.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <functional>

using namespace corvelle;

namespace
{

// A run of '[' with nothing to close any of them, `size` characters long; the smallest size gives
// 16384 brackets.
QString unclosedBrackets(int size)
{
    return QString(size, QLatin1Char('['));
}

// This makes size/6 openers followed by size/6 copies of a five-character closed link, so about
// `size` characters: 16384 gives 2730 + 13650 = 16380. All openers come before any close, so the
// links nest 2730 deep.
QString nestedLinks(int size)
{
    return QStringLiteral("[").repeated(size / 6) + QStringLiteral("x](u)").repeated(size / 6);
}

// A URL followed by `size` closing parentheses, so the link finder meets a long run of ')' right
// where the URL could end.
QString closingBracketsAfterLink(int size)
{
    return QStringLiteral("curl https://example.com/") + QString(size, QLatin1Char(')'));
}

// Lines of twelve characters, size/12 of them: 16384 gives 1365 lines and 16380 characters.
QString shortLines(int size)
{
    return QStringLiteral("echo a line\n").repeated(size / 12);
}

// Openings of three characters, then as many closings of three, so 16384 gives 2730 of each and
// 16380 characters, each emphasis opened inside the one before.
QString nestedEmphasis(int size)
{
    return QStringLiteral("*a ").repeated(size / 6) + QStringLiteral("a* ").repeated(size / 6);
}

// The text is built once, before the timed loop, so only `work` is measured; its size is the
// benchmark's range argument.
void run(benchmark::State& state,
         const std::function<QString(int)>& make,
         const std::function<void(const QString&)>& work)
{
    const QString text = make(static_cast<int>(state.range(0)));
    for (auto _ : state)
        work(text);
    // The bytes counted are QString characters (UTF-16 units), not encoded bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
    // Characters per iteration as a rate over the measured time, inverted, give time per
    // character.
    state.counters["ns/char"] = benchmark::Counter(
        static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// DoNotOptimize keeps each result alive, so the call cannot be dropped as unused; the same holds
// for the two helpers below.
void parse(const QString& text)
{
    benchmark::DoNotOptimize(parseInlineMarkup(text));
}

void findLinks(const QString& text)
{
    benchmark::DoNotOptimize(LinkFinder::links(text, 3));
}

void cut(const QString& text)
{
    benchmark::DoNotOptimize(shownText(text));
}

} // namespace

// Declares one benchmark per text and work pair, run at 16 KiB, 64 KiB, 256 KiB and 1 MiB: 16<<10
// multiplied by 4 up to 1<<20.
#define CORVELLE_TEXT_BENCH(name, make, work)                                                                          \
    static void name(benchmark::State& state)                                                                          \
    {                                                                                                                  \
        run(state, make, work);                                                                                        \
    }                                                                                                                  \
    BENCHMARK(name)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMillisecond)

CORVELLE_TEXT_BENCH(ParseUnclosedBrackets, unclosedBrackets, parse);
CORVELLE_TEXT_BENCH(ParseNestedLinks, nestedLinks, parse);
CORVELLE_TEXT_BENCH(ParseNestedEmphasis, nestedEmphasis, parse);
CORVELLE_TEXT_BENCH(ParseShortLines, shortLines, parse);
CORVELLE_TEXT_BENCH(LinksClosingBrackets, closingBracketsAfterLink, findLinks);
CORVELLE_TEXT_BENCH(LinksNestedLinks, nestedLinks, findLinks);
CORVELLE_TEXT_BENCH(LinksShortLines, shortLines, findLinks);
CORVELLE_TEXT_BENCH(ShownPartOfNestedLinks, nestedLinks, cut);

BENCHMARK_MAIN();
