// The knot-vector work record: building from distinct or expanded knots,
// sizes and samples of a clamped cubic, span location and trim cuts, split
// and join (the join may return into one of its inputs), and the Bezier-form
// test with clamped periodic vectors.
#include "kernel/construct/bge.h"

#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds knot records from distinct knots with multiplicities, or from an expanded vector, puts
// them through one operation after another and compares the knots, multiplicities and end codes
// that result. A record shows its knots through a pointer that may stand inside its store, so the
// helpers read the visible part and not the store. Records own their memory: a test frees what it
// made, except where a join has already emptied one of its inputs. The end codes tell natural ends
// from those made by a split or a clamp, and later operations depend on them.
class Knots : public NodeStore {
protected:
    // The vectors die when this returns, so the record relies on BGE_knots_init copying them.
    // There must be one multiplicity for each knot, and the caller frees the record.
    static BGE_knots make(int degree, std::vector<double> knots, std::vector<BGE_mult> mults, bool periodic = false)
    {
        BGE_knots r{};
        BGE_knots_init(&r, degree, static_cast<int>(knots.size()), knots.data(), mults.data(), periodic);
        return r;
    }
    // Not for a record emptied by a join, whose knot pointer is null and whose count is NULL_INT.
    static std::vector<double> knots_of(const BGE_knots& r) { return {r.knots, r.knots + r.n_knots}; }
    static std::vector<int> mults_of(const BGE_knots& r) { return {r.mults, r.mults + r.n_knots}; }
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }
};

TEST_F(Knots, FromFullMergesRelativelyEqualNeighboursOfOneSign)
{
    struct case_t {
        const char* name;
        int degree;
        std::vector<double> full;
        std::vector<double> knots;
        std::vector<int> mults;
    };
    // The merging tolerance is relative and lies between 1e-15 and 1e-13. A merged knot keeps the
    // first value, here exactly 1.0, and counts both copies.
    const case_t cases[] = {
        {"clamped quadratic Bezier", 2, {0, 0, 0, 1, 1, 1}, {0, 1}, {3, 3}},
        {"equal magnitudes of opposite sign stay apart", 1, {-1, 1}, {-1, 1}, {1, 1}},
        {"a difference of 1e-15 merges", 1, {1.0, 1.0 + 1e-15}, {1.0}, {2}},
        {"a difference of 1e-13 does not", 1, {1.0, 1.0 + 1e-13}, {1.0, 1.0 + 1e-13}, {1, 1}},
    };
    for (const case_t& c : cases) {
        BGE_knots r{};
        BGE_knots_from_full(&r, c.degree, static_cast<int>(c.full.size()), c.full.data(), true);
        EXPECT_EQ(knots_of(r), c.knots) << c.name;
        EXPECT_EQ(mults_of(r), c.mults) << c.name;
        EXPECT_EQ(r.start_code, BGE_end_periodic) << c.name;
        EXPECT_EQ(r.end_code, BGE_end_periodic) << c.name;
        BGE_knots_free(&r);
    }
}

TEST_F(Knots, ClampedCubicSizesGrevilleRangeAndBreaks)
{
    BGE_knots r = make(3, {0, 1, 2}, {4, 1, 4});
    EXPECT_EQ(r.start_code, BGE_end_open);
    // The multiplicities add up to 9, and 9 - 3 - 1 leaves 5 vertices.
    EXPECT_EQ(BGE_knots_vertex_count(&r), 5);
    double g[5];
    BGE_knots_greville(g, &r, 5);
    // Each abscissa is the mean of three successive knots of 0 0 0 0 1 2 2 2 2, leaving out the
    // first and the last: the second is (0 + 0 + 1) / 3, the fourth (1 + 2 + 2) / 3.
    const double expected[5] = {0, 1.0 / 3, 1, 5.0 / 3, 2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(g[i], expected[i], 1e-15) << "abscissa " << i;
    EXPECT_EQ(BGE_knots_first_index(&r), 0);
    EXPECT_EQ(BGE_knots_last_index(&r), 2);
    interval range{};
    BGE_knots_interval(&range, &r);
    EXPECT_EQ(range.low, 0.0);
    EXPECT_EQ(range.high, 2.0);
    int breaks[3];
    BGE_knots_breaks(breaks, &r);
    EXPECT_EQ(std::vector<int>(breaks, breaks + 3), (std::vector<int>{NULL_INT, NULL_INT, NULL_INT}));
    // At multiplicity 3, the degree, the inner knot becomes a break: the curve then passes through
    // vertex 3 of its seven, and the entry changes from null to 3. The end knots stay null in both
    // calls.
    r.mults[1] = 3;
    BGE_knots_breaks(breaks, &r);
    EXPECT_EQ(std::vector<int>(breaks, breaks + 3), (std::vector<int>{NULL_INT, 3, NULL_INT}));
    BGE_knots_free(&r);
}

TEST_F(Knots, UnclampedVectorsHaveTheirValidRangeInside)
{
    // A uniform cubic: t(3) = 3 and t(m - 3) = 4.
    BGE_knots r = make(3, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, true);
    EXPECT_EQ(BGE_knots_vertex_count(&r), 4);
    EXPECT_EQ(BGE_knots_first_index(&r), 3);
    EXPECT_EQ(BGE_knots_last_index(&r), 4);
    double g[4];
    BGE_knots_greville(g, &r, 4);
    // The means are whole numbers, from (1 + 2 + 3) / 3 = 2 to (4 + 5 + 6) / 3 = 5, so they
    // compare exactly. The outer two lie outside the valid range of 3 to 4.
    EXPECT_EQ(std::vector<double>(g, g + 4), (std::vector<double>{2, 3, 4, 5}));
    BGE_knots_free(&r);
}

TEST_F(Knots, LocateSpanAndTrimCut)
{
    BGE_knots r = make(2, {0, 1, 2, 3, 4}, {3, 1, 1, 1, 3});
    struct case_t {
        double x;
        int lower;
        int upper;
    };
    // On an inner knot both answers are that knot. At or beyond an end they are the two knots of
    // the end span, so 4.0 gives 3 and 4 and not 4 twice.
    const case_t spans[] = {{2.0, 2, 2}, {2.5, 2, 3}, {-1.0, 0, 1}, {0.0, 0, 1}, {4.0, 3, 4}, {9.0, 3, 4}};
    for (const case_t& c : spans) {
        EXPECT_EQ(BGE_knots_locate_span(&r, false, c.x), c.lower) << "x " << c.x;
        EXPECT_EQ(BGE_knots_locate_span(&r, true, c.x), c.upper) << "x " << c.x;
    }
    struct cut_t {
        const char* name;
        double x;
        int upper;
        int index;
        double parameter;
    };
    // The index is the lower knot of the span for a low end and the upper knot for a high end. A
    // null parameter means that the existing knot serves as the cut and a little more than asked
    // is kept: a low end at 2.5 cuts at knot 2. In an end span the value itself comes back, to be
    // inserted.
    const cut_t cuts[] = {
        {"low end in an interior span cuts at its start", 2.5, 0, 2, NULL_DOUBLE},
        {"low end in the first span is inserted", 0.5, 0, 0, 0.5},
        {"low end in the last span is inserted", 3.5, 0, 3, 3.5},
        {"high end in an interior span cuts at its end", 1.5, 1, 2, NULL_DOUBLE},
        {"high end in the last span is inserted", 3.5, 1, 4, 3.5},
        {"high end in the first span is inserted", 0.5, 1, 1, 0.5},
    };
    for (const cut_t& c : cuts) {
        // Both results start as values other than null, so a null parameter below must have been
        // written by the call.
        int index = 0;
        double parameter = 0;
        BGE_knots_trim_cut(&index, &parameter, &r, c.x, c.upper);
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(parameter, c.parameter) << c.name;
    }
    BGE_knots_free(&r);
}

TEST_F(Knots, SplitAtAKnotThenJoinGivesTheVectorBack)
{
    BGE_knots in = make(3, {0, 1, 2, 3}, {4, 3, 3, 4});
    BGE_knots* in_address = &in;
    const double* store = in.knot_store;
    BGE_knots out{};
    // A null value splits at the existing knot 1. The last argument, false, sends the part before
    // the cut to `out`.
    BGE_knots_split(&out, &in, NULL_DOUBLE, 1, false);
    // `in` keeps the part after in its own store, viewed from old knot 1.
    EXPECT_EQ(in.knot_store, store);
    EXPECT_EQ(in.knots, store + 1);
    EXPECT_EQ(knots_of(in), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(mults_of(in), (std::vector<int>{4, 3, 4}));
    EXPECT_EQ(knots_of(out), (std::vector<double>{0, 1}));
    EXPECT_EQ(mults_of(out), (std::vector<int>{4, 4}));
    EXPECT_EQ(out.start_code, BGE_end_open);
    EXPECT_EQ(out.end_code, BGE_end_split);
    EXPECT_EQ(in.start_code, BGE_end_split);
    EXPECT_EQ(in.end_code, BGE_end_open);
    // The whole has 14 - 4 = 10 vertices, the parts 8 - 4 = 4 and 11 - 4 = 7. The cut knot goes
    // from multiplicity 3 to 4 on both sides, which accounts for the extra vertex.
    EXPECT_EQ(BGE_knots_vertex_count(&out) + BGE_knots_vertex_count(&in), 10 + 1) << "the break vertex is shared";

    // Joined back into its first input: the joint gets multiplicity 3.
    BGE_knots_join(&out, &out, in_address);
    EXPECT_EQ(knots_of(out), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(mults_of(out), (std::vector<int>{4, 3, 3, 4}));
    EXPECT_EQ(out.degree, 3);
    EXPECT_EQ(out.start_code, BGE_end_open);
    EXPECT_EQ(out.end_code, BGE_end_open);
    // The second input gives up its store and is marked as emptied, so `out` alone is left to
    // free.
    EXPECT_EQ(in.knot_store, nullptr);
    EXPECT_EQ(in.knots, nullptr);
    EXPECT_EQ(in.n_knots, NULL_INT);
    EXPECT_EQ(in.degree, NULL_INT);
    EXPECT_EQ(in.start_code, BGE_end_emptied);
    EXPECT_EQ(in.end_code, BGE_end_emptied);
    BGE_knots_free(&out);
}

TEST_F(Knots, SplitAtANewValueOnEitherSide)
{
    for (const bool after : {false, true}) {
        BGE_knots in = make(2, {0, 1, 2}, {3, 1, 3});
        BGE_knots out{};
        // x lies after knot 1 when the part before goes out, before knot 2
        // when the part after does.
        BGE_knots_split(&out, &in, 1.5, after ? 2 : 1, after);
        // Both rounds must give the same two parts; the flag only decides which record holds
        // which.
        const BGE_knots& before = after ? in : out;
        const BGE_knots& past = after ? out : in;
        EXPECT_EQ(knots_of(before), (std::vector<double>{0, 1, 1.5})) << "after " << after;
        EXPECT_EQ(mults_of(before), (std::vector<int>{3, 1, 3})) << "after " << after;
        EXPECT_EQ(knots_of(past), (std::vector<double>{1.5, 2})) << "after " << after;
        EXPECT_EQ(mults_of(past), (std::vector<int>{3, 3})) << "after " << after;
        EXPECT_EQ(before.end_code, BGE_end_split);
        EXPECT_EQ(past.start_code, BGE_end_split);
        BGE_knots_free(&in);
        BGE_knots_free(&out);
    }
}

TEST_F(Knots, ClampShiftCopyAndProductTakeOnlyWhatTheySay)
{
    BGE_knots r = make(2, {0, 1, 2, 3}, {3, 1, 2, 3});
    // Counted with `r` already built, so its own blocks are included; the last check relies on
    // that.
    const int blocks = live_blocks();
    // The high end goes first, while index 2 still names the knot of value 2. That knot takes the
    // value 2.5 and the one after it drops out. The null value then clamps the low end at knot 1
    // as it stands, and both ends rise to multiplicity 3, the degree plus 1.
    BGE_knots_clamp_at(&r, 2.5, 2, true);
    BGE_knots_clamp_at(&r, NULL_DOUBLE, 1, false);
    EXPECT_EQ(live_blocks(), blocks) << "a clamp allocates nothing";
    EXPECT_EQ(knots_of(r), (std::vector<double>{1, 2.5}));
    EXPECT_EQ(mults_of(r), (std::vector<int>{3, 3}));
    EXPECT_EQ(r.start_code, BGE_end_clamped);
    EXPECT_EQ(r.end_code, BGE_end_clamped);
    BGE_knots_shift(&r, -1);
    EXPECT_EQ(knots_of(r), (std::vector<double>{0, 1.5}));

    BGE_knots product{};
    BGE_knots_product(&product, &r);
    // Squaring doubles the degree to 4, so a clamped end needs multiplicity 5. The end codes carry
    // over, but the product has a store of its own.
    EXPECT_EQ(product.degree, 4);
    EXPECT_EQ(knots_of(product), (std::vector<double>{0, 1.5}));
    EXPECT_EQ(mults_of(product), (std::vector<int>{5, 5}));
    EXPECT_EQ(product.start_code, BGE_end_clamped);
    EXPECT_NE(product.knot_store, r.knot_store);
    BGE_knots_free(&product);
    BGE_knots_free(&r);
    // A record takes two blocks. Those of `product` came after the count and cancel out, while
    // those of `r` were in it.
    EXPECT_EQ(live_blocks(), blocks - 2);
}

TEST_F(Knots, ExpandForwardsAndBackwards)
{
    BGE_knots r = make(2, {0, 1, 2}, {3, 2, 3});
    double out[8] = {};
    // The return value counts the copies of the last knot written when some of it is still to
    // come, and is 0 when the output ends with a knot used up, as in the next call, which writes
    // both copies of knot 1.
    EXPECT_EQ(BGE_knots_expand(out, &r, 0, 4), 1) << "one copy of knot 1 written";
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(BGE_knots_expand(out, &r, 1, 2), 0);
    EXPECT_EQ(BGE_knots_expand_reversed(out, &r, 2, 4), 1);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{2, 2, 2, 1}));
    // A marker value: a request for no knots must leave the output alone.
    out[0] = -7;
    EXPECT_EQ(BGE_knots_expand(out, &r, 0, 0), 0);
    EXPECT_EQ(out[0], -7);
    BGE_knots_free(&r);
}

TEST_F(Knots, InnerRangeDropsTheSpansMadeByCuts)
{
    struct case_t {
        const char* name;
        int start_code;
        int end_code;
        int n_knots;
        bool ok;
        int first;
        int last;
    };
    // Split and clamped ends count as cuts, open and periodic ones do not. Each cut drops one span
    // at its end, so two cuts in four knots leave knots 1 to 2, while in three knots they leave no
    // span and both indices become null.
    const case_t cases[] = {
        {"no cut end", BGE_end_open, BGE_end_periodic, 2, true, 0, 1},
        {"a cut start", BGE_end_split, BGE_end_open, 3, true, 1, 2},
        {"a cut start with two knots", BGE_end_clamped, BGE_end_open, 2, false, NULL_INT, NULL_INT},
        {"both ends cut", BGE_end_split, BGE_end_clamped, 4, true, 1, 2},
        {"both ends cut with three knots", BGE_end_split, BGE_end_split, 3, false, NULL_INT, NULL_INT},
    };
    for (const case_t& c : cases) {
        // Only the count and the end codes are set, which is all this function may rely on here;
        // the record has no store, so there is nothing to free.
        BGE_knots r{};
        r.n_knots = c.n_knots;
        r.start_code = c.start_code;
        r.end_code = c.end_code;
        int first = 0;
        int last = 0;
        EXPECT_EQ(BGE_knots_inner_range(&first, &last, &r), c.ok) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
    }
}

// A periodic vector clamped at the ends of its valid range has end knots of
// multiplicity d + 1 there; they count as breaks, so a clamped periodic
// piece can be of Bezier form.
TEST_F(Knots, BezierFormCountsClampedPeriodicEndsAsBreaks)
{
    struct case_t {
        const char* name;
        std::vector<double> knots;
        std::vector<BGE_mult> mults;
        bool periodic;
        bool bezier;
    };
    // All rows have degree 3, so an inner knot needs multiplicity 3. In the unclamped row with
    // breaks in range, the expanded vector 0 1 1 1 2 2 2 3 3 3 4 is valid from 1 to 3, so its
    // single end knots lie outside and do not count.
    const case_t cases[] = {
        {"clamped periodic, interior knots of multiplicity d", {0, 1, 2, 3}, {4, 3, 3, 4}, true, true},
        {"one clamped periodic span", {0, 1}, {4, 4}, true, true},
        {"clamped periodic with an interior knot of multiplicity 1", {0, 1, 2}, {4, 1, 4}, true, false},
        {"unclamped periodic", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, true, false},
        {"unclamped periodic, breaks in range", {0, 1, 2, 3, 4}, {1, 3, 3, 3, 1}, true, true},
        {"open with an interior knot of multiplicity 1", {0, 1, 2}, {4, 1, 4}, false, false},
        {"open Bezier spans", {0, 1, 2}, {4, 3, 4}, false, true},
        {"open single span", {0, 1}, {4, 4}, false, true},
    };
    for (const case_t& c : cases) {
        BGE_knots r = make(3, c.knots, c.mults, c.periodic);
        EXPECT_EQ(BGE_knots_is_bezier_form(&r), c.bezier) << c.name;
        BGE_knots_free(&r);
    }
}

}  // namespace
