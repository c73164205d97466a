// The gradient stops: rows reduced as the picture reduces them, runs of frame rows turned
// into output runs, stops laid per run (as many at any scale, doubled at every step, put
// where they follow the rows best), and stop counts from a fine profile that serve a cell
// of any height.

#include "vector/GradientStops.h"

#include "core/Color.h"
#include "frame/Profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace lumivex {
namespace {

template <typename Case>
std::string nameOf(const testing::TestParamInfo<Case>& c)
{
    return c.param.name;
}

StopColour grey(double v, double alpha = 1.0) { return { v, v, v, alpha }; }

FrameRowColour row(double v, double alpha = 1.0) { return { true, grey(v, alpha) }; }

double largestDifference(const StopColour& a, const StopColour& b)
{
    return std::max({ std::fabs(a.red - b.red), std::fabs(a.green - b.green), std::fabs(a.blue - b.blue),
        255.0 * std::fabs(a.alpha - b.alpha) });
}

TEST(ReducedRowsTest, MeansTheCountingFrameRowsOfEachBlockPremultiplied)
{
    // Output row j holds frame rows 2j - 1 and 2j; frame row -1 reads row 0.
    const auto frame = [](int y) -> FrameRowColour {
        switch (y) {
        case 0:
            return row(10);
        case 1:
            return row(30);
        case 2:
            return row(200, 0.0); // a key row: its colour does not count
        case 3:
            return row(100, 0.5);
        case 4:
            return row(50, 1.0);
        default:
            return {}; // not the element's
        }
    };
    const std::vector<StopColour> rows = reducedRows(0, 4, 2, frame);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], grey(10));               // rows 0 (for -1) and 0
    EXPECT_EQ(rows[1], grey(30, 0.5));          // 30 opaque and a key row
    EXPECT_EQ(rows[2], grey((50 + 50) / 1.5, 0.75)); // (100 * 0.5 + 50) / 1.5, alpha the mean
    EXPECT_EQ(rows[3], grey(rows[2].red, 0.0));  // nothing of the element: its neighbour's colour, unseen
}

struct RunsCase {
    const char* name;
    std::vector<FrameRun> frame;
    std::vector<OutputRun> output;
};

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

class OutputRunsTest : public testing::TestWithParam<RunsCase> {};

TEST_P(OutputRunsTest, KeepWholeRowsAndMarkEachMeeting)
{
    const RunsCase& c = GetParam();
    const std::vector<OutputRun> runs = outputRunsOf(c.frame, 2);
    ASSERT_EQ(runs.size(), c.output.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, c.output[i].first) << "run " << i;
        EXPECT_EQ(runs[i].last, c.output[i].last) << "run " << i;
    }
}

// Output row j holds frame rows [2j - 1, 2j + 1): an odd frame row starts an output row.
INSTANTIATE_TEST_SUITE_P(Meetings, OutputRunsTest,
    testing::Values(RunsCase { "on_an_edge", { { 1, 7 }, { 7, 13 } }, { { 1, 4 }, { 4, 4 }, { 4, 7 } } },
        RunsCase { "inside_a_row", { { 1, 8 }, { 8, 13 } }, { { 1, 4 }, { 4, 5 }, { 5, 7 } } },
        RunsCase { "a_run_inside_one_row", { { 1, 4 }, { 4, 5 }, { 5, 9 } },
            { { 1, 2 }, { 2, 3 }, { 3, 3 }, { 3, 3 }, { 3, 5 } } },
        RunsCase { "from_the_frame_top", { { 0, 6 }, { 6, 11 } }, { { 0, 3 }, { 3, 4 }, { 4, 6 } } },
        RunsCase { "empty_run", { { 1, 5 }, { 5, 5 }, { 5, 9 } }, { { 1, 3 }, { 3, 3 }, { 3, 3 }, { 3, 3 }, { 3, 5 } } }),
    nameOf<RunsCase>);

// A column of band-like rows at some scale: a black run, a smooth run, a hard step to a
// second smooth run, black again.
struct Column {
    std::vector<FrameRun> runs;
    std::vector<StopColour> rows;
    int firstRow = 0;
};

Column column(int scale, std::size_t stops)
{
    Column c;
    const int top = 3 * scale + 1;
    const int middle = top + 40 * scale;
    const int bottom = middle + 40 * scale;
    const int end = bottom + 5 * scale;
    c.runs = { { 0, top, 0 }, { top, middle, stops }, { middle, bottom, stops }, { bottom, end, 0 } };
    const auto frame = [&](int y) -> FrameRowColour {
        if (y < top || y >= bottom)
            return row(0);
        if (y < middle)
            return row(255.0 * std::sin(static_cast<double>(y - top) / (middle - top)));
        return row(100.0 - 90.0 * static_cast<double>(y - middle) / (bottom - middle));
    };
    c.firstRow = 0;
    c.rows = reducedRows(0, end / 2 + 1, 2, frame);
    return c;
}

TEST(RunStopsTest, AsManyStopsAtAnyScaleWithAHardStepAtEveryMeeting)
{
    std::size_t count = 0;
    for (const int scale : { 1, 2, 3, 7, 16 }) {
        const Column c = column(scale, 3);
        const std::vector<OutputRun> runs = outputRunsOf(c.runs, 2);
        const std::vector<GradientStop> stops = runStops(c.rows, c.firstRow, runs);
        if (count == 0)
            count = stops.size();
        EXPECT_EQ(stops.size(), count) << "scale " << scale;
        for (std::size_t i = 1; i < stops.size(); ++i)
            EXPECT_LE(stops[i - 1].position, stops[i].position) << "scale " << scale << ", stop " << i;
        // Every run ends with its last row's colour on its edge and the next begins there
        // with its own first row's.
        for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
            const double edge = runs[r].last;
            if (runs[r].first >= runs[r].last)
                continue;
            const auto at = std::find_if(stops.begin(), stops.end(), [&](const GradientStop& s) {
                return s.position == edge && s.colour == c.rows[static_cast<std::size_t>(runs[r].last - 1)];
            });
            ASSERT_NE(at, stops.end()) << "scale " << scale << ", run " << r;
            const auto next = at + 1;
            ASSERT_NE(next, stops.end());
            EXPECT_EQ(next->position, edge) << "scale " << scale << ", run " << r;
        }
        // At every output row's centre the gradient is the row itself where a stop sits,
        // and everywhere the rows of a run stay between their run's stops.
        for (const GradientStop& s : stops) {
            if (s.position == std::floor(s.position))
                continue; // an edge
            const int j = static_cast<int>(std::floor(s.position));
            EXPECT_EQ(s.colour, c.rows[static_cast<std::size_t>(j)]) << "scale " << scale;
        }
    }
}

TEST(RunStopsTest, AFlatRowBetweenTwoRunsIsSampledAsItself)
{
    // Frame rows 1..8 bright, 8..13 dark: output row 4 (frame rows 7 and 8) is their mean.
    const Column c { { { 1, 8 }, { 8, 13 } }, {}, 0 };
    const std::vector<StopColour> rows = reducedRows(0, 7, 2, [](int y) { return row(y < 8 ? 200.0 : 20.0); });
    const std::vector<GradientStop> stops = runStops(rows, 0, outputRunsOf(c.runs, 2));
    for (int j = 1; j < 7; ++j)
        EXPECT_EQ(colourAt(stops, j + 0.5), rows[static_cast<std::size_t>(j)]) << "row " << j;
    EXPECT_EQ(rows[4], grey(110));
}

TEST(SimplifiedFractionsTest, ThePolylineStaysWithinTheToleranceOfEverySample)
{
    std::mt19937 random(21);
    std::uniform_real_distribution<double> amplitude(20.0, 250.0);
    for (int trial = 0; trial < 20; ++trial) {
        const double a = amplitude(random);
        const double b = amplitude(random);
        std::vector<StopColour> samples;
        const int n = 513;
        for (int i = 0; i < n; ++i) {
            const double u = static_cast<double>(i) / (n - 1);
            samples.push_back({ a * std::sin(3.0 * u), std::min(255.0, b * u * u * 4.0), 128.0, 1.0 - u * 0.5 });
        }
        const double tolerance = 1.0;
        const std::vector<double> fractions = simplifiedFractions(samples, tolerance);
        std::vector<GradientStop> polyline { { 0.0, samples.front() } };
        for (const double f : fractions)
            polyline.push_back({ f, samples[static_cast<std::size_t>(std::lround(f * (n - 1)))] });
        polyline.push_back({ 1.0, samples.back() });
        for (int i = 0; i < n; ++i)
            EXPECT_LE(largestDifference(colourAt(polyline, static_cast<double>(i) / (n - 1)), samples[static_cast<std::size_t>(i)]),
                tolerance + 1e-9)
                << "trial " << trial << ", sample " << i;
        EXPECT_LT(fractions.size(), 40u) << "a smooth profile keeps few samples";
    }
    const std::vector<StopColour> straight { grey(0), grey(10), grey(20), grey(30) };
    EXPECT_TRUE(simplifiedFractions(straight, 0.5).empty());
}

TEST(ClosestRowsTest, PutsTheStopsWhereTheRowsBend)
{
    // Flat, then falling: one stop, on the last flat row, follows them exactly.
    std::vector<StopColour> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back(grey(i <= 9 ? 255.0 : 255.0 - 10.0 * (i - 9)));
    EXPECT_EQ(closestRows(rows, 1), std::vector<std::size_t> { 9 });
    // Two bends, and stops to spare: the bends are among them, the rest where the
    // polyline missed most, every row kept at most once.
    std::vector<StopColour> bent;
    for (int i = 0; i < 40; ++i)
        bent.push_back(grey(i < 12 ? 0.0 : i < 25 ? 13.0 * (i - 12) : 169.0));
    const std::vector<std::size_t> picked = closestRows(bent, 4);
    ASSERT_EQ(picked.size(), 4u);
    EXPECT_TRUE(std::is_sorted(picked.begin(), picked.end()));
    EXPECT_NE(std::find(picked.begin(), picked.end(), 12), picked.end());
    EXPECT_NE(std::find(picked.begin(), picked.end(), 25), picked.end());
    EXPECT_EQ(std::adjacent_find(picked.begin(), picked.end()), picked.end());
    // Fewer rows than stops: every row between the ends, then the last again.
    EXPECT_EQ(closestRows({ grey(1), grey(2), grey(3) }, 3), (std::vector<std::size_t> { 1, 1, 1 }));
}

// As many stops as a band profile needs on a fine cell, laid on a cell of any height
// reduced to output rows: every output row within two levels of the gradient there.
TEST(RunStopsTest, StopCountsFromAFineCellServeEveryCellHeight)
{
    for (const PackedColor text : { PackedColor { 0x202090 }, PackedColor { 0xE0A020 }, PackedColor { 0x101010 } }) {
        const PackedColor lighten = lightenVector(text, 0.6f);
        const PackedColor darken = darkenVector(text, 0.8f);
        const auto profile = [&](int th, bool upper) {
            std::vector<StopColour> samples;
            for (int i = 0; i <= th / 2; ++i) {
                const PackedColor c = upper ? upperBandColor(i, th, text, lighten) : lowerBandColor(i, th, text, darken);
                samples.push_back({ static_cast<double>(redOf(c)), static_cast<double>(greenOf(c)),
                    static_cast<double>(blueOf(c)), 1.0 });
            }
            return samples;
        };
        const std::size_t upper = simplifiedFractions(profile(2048, true), 1.0).size();
        const std::size_t lower = simplifiedFractions(profile(2048, false), 1.0).size();
        for (const int th : { 40, 96, 191, 192, 777, 3072 }) {
            const std::vector<StopColour> up = profile(th, true);
            const std::vector<StopColour> down = profile(th, false);
            // The cell: the upper profile from frame row 1, the lower one from its middle.
            const int top = 1;
            const int middle = top + th / 2;
            const int end = middle + th / 2 + 1;
            const auto frame = [&](int y) -> FrameRowColour {
                if (y >= top && y < middle)
                    return { true, up[static_cast<std::size_t>(y - top)] };
                if (y >= middle && y < end)
                    return { true, down[static_cast<std::size_t>(y - middle)] };
                return {};
            };
            const int last = end / 2 + 1;
            const std::vector<StopColour> rows = reducedRows(0, last, 2, frame);
            const std::vector<GradientStop> stops
                = runStops(rows, 0, outputRunsOf({ { 0, top, 0 }, { top, middle, upper }, { middle, end, lower } }, 2));
            for (int j = 1; j < last - 1; ++j)
                EXPECT_LE(largestDifference(colourAt(stops, j + 0.5), rows[static_cast<std::size_t>(j)]), 2.0)
                    << "text colour " << std::hex << text << std::dec << ", cell " << th << ", row " << j;
        }
    }
}

} // namespace
} // namespace lumivex
