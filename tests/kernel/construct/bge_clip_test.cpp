// Clipping control polygons to a band of values: hull crossings from both
// ends, the local hulls of degree + 1 points, the 1 % rule, empty and steep
// polygons, envelopes, and the position of a point against a plane band.
#include "kernel/construct/bge.h"

#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Clip = NodeStore;

struct clip_case {
    const char* name;
    int degree;
    std::vector<double> parameters;
    std::vector<double> values;
    double lo;
    double hi;
    int code;
    bool ok;
    interval range;
};

TEST_F(Clip, ClipToBandFromBothEnds)
{
    const clip_case cases[] = {
        // From the start the hull edge (0, 1)-(2/3, -1) reaches 0.5 at 1/6;
        // from the end the edge (1, -1)-(1/3, 1) reaches -0.5 at 5/6.
        {"both ends clipped", 3, {0, 1.0 / 3, 2.0 / 3, 1}, {1, 1, -1, -1}, -0.5, 0.5, BGE_clip_both, true,
         {1.0 / 6, 5.0 / 6}},
        {"start already in the band", 3, {0, 1.0 / 3, 2.0 / 3, 1}, {0, 2, 2, 2}, -0.5, 0.5, BGE_clip_end, true,
         {0, 0.25}},
        {"wholly below the band", 2, {0, 0.5, 1}, {-3, -2, -1}, -0.5, 0.5, BGE_clip_empty, true, null_interval},
        {"wholly above the band", 1, {0, 1}, {1, 2}, -0.5, 0.5, BGE_clip_empty, true, null_interval},
        // The start crossing at 0.1/100.6 moves the start by under 1 %.
        {"a clip of under 1 % is not taken", 1, {0, 1}, {0.6, -100}, -0.5, 0.5, BGE_clip_end, true,
         {0, 1.1 / 100.6}},
        // The window (2, 2, 0, -3) holds more than degree + 1 points: the
        // hulls of (2, 2, 0) and (2, 0, -3) reach 0.5 at 1.5 and 1.6, while
        // the hull of all four would reach it at 0.9.
        {"local hulls of degree + 1 points", 2, {0, 1, 2, 3}, {2, 2, 0, -3}, -0.5, 0.5, BGE_clip_both, true,
         {1.5, 3 - 2.5 / 3}},
        {"nothing to clip", 2, {0, 0.5, 1}, {0.1, 3, -0.2}, -0.5, 0.5, BGE_clip_none, true, {0, 1}},
        {"a hull edge too steep", 1, {0, 1e-37}, {1, -1}, -0.5, 0.5, BGE_clip_none, false, null_interval},
    };
    for (const clip_case& c : cases) {
        interval range{};
        bool ok = !c.ok;
        const int code = BGE_clip_to_band(&range, &ok, c.degree, static_cast<int>(c.values.size()),
                                          c.parameters.data(), c.values.data(), c.lo, c.hi);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_NEAR(range.low, c.range.low, 1e-15) << c.name;
        EXPECT_NEAR(range.high, c.range.high, 1e-15) << c.name;
    }
}

// A function between two envelopes can reach the band wherever the upper
// envelope is not below it and the lower not above it.
TEST_F(Clip, EnvelopeClipsOnlyWhereTheFunctionCannotReachTheBand)
{
    const std::vector<double> p{0, 1.0 / 3, 2.0 / 3, 1};
    struct case_t {
        const char* name;
        std::vector<double> upper;
        std::vector<double> lower;
        int code;
        interval range;
    };
    const case_t cases[] = {
        {"envelopes straddling the band", {2, 2, 2, 2}, {0, 0, 0, 0}, BGE_clip_none, {0, 1}},
        {"upper envelope below at the start", {-1, -1, -1, 1}, {-2, -2, -2, 0}, BGE_clip_start, {0.25, 1}},
        {"lower envelope above at the end", {3, 3, 3, 3}, {-1, 1, 1, 1}, BGE_clip_end, {0, 0.75}},
        {"upper envelope wholly below", {-1, -1, -1, -1}, {-2, -2, -2, -2}, BGE_clip_empty, null_interval},
    };
    for (const case_t& c : cases) {
        interval range{};
        const int code = BGE_clip_envelope_to_band(&range, 3, 4, p.data(), c.upper.data(), c.lower.data(), -0.5, 0.5);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NEAR(range.low, c.range.low, 1e-15) << c.name;
        EXPECT_NEAR(range.high, c.range.high, 1e-15) << c.name;
    }
}

TEST_F(Clip, BandPositionAgainstTheBounds)
{
    struct case_t {
        const char* name;
        double low;
        double high;
        double z;
        int position;
        double distance;
    };
    const case_t cases[] = {
        {"no bounds", NULL_DOUBLE, NULL_DOUBLE, 100, 2, 100},
        {"inside", -1, 1, 0.25, 2, 0.25},
        {"at the low bound within tolerance", -1, 1, -1.05, 1, -1.05},
        {"below the low bound", -1, 1, -1.2, 0, NULL_DOUBLE},
        {"at the high bound", -1, 1, 0.95, 3, 0.95},
        {"above the high bound", NULL_DOUBLE, 1, 1.3, 0, NULL_DOUBLE},
        {"far below with only a high bound", NULL_DOUBLE, 1, -50, 2, -50},
    };
    for (const case_t& c : cases) {
        const BGE_plane_band band{{0, 0, 1}, {0, 0, 1}, c.low, c.high};
        double distance = 0;
        EXPECT_EQ(band_position(&distance, &band, vector{3, 4, c.z + 1}, 0.1, 0.1), c.position) << c.name;
        EXPECT_NEAR(distance, c.distance, 1e-12) << c.name;
    }
}

}  // namespace
