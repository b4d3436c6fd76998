// Point pairs of face blends: combining and reversing entries, the special
// types, the side radius, finding, merging and choosing pairs of a list.
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/base/utl_print_tables.h"

#include <cstring>
#include <string>

namespace {

using BlendHePairs = BlendCube;

// Pins the entry codes as plain numbers, so a change to their values or to the rules shows up
// here.
TEST(BlendEntries, CombineAndReverse)
{
    // Each row is two inputs and the result. A 1 or 2 wins over 0, 3 and 4; opposite entries (1
    // with 2) give 3, and so do pairs where neither is 1 or 2, such as 0 with 4.
    const int combined[][3] = {{1, 2, 3}, {4, 1, 1}, {3, 2, 2}, {1, 1, 1}, {2, 2, 2},
                               {0, 0, 3}, {0, 4, 3}, {2, 0, 2}, {3, 3, 3}};
    for (const auto& c : combined) EXPECT_EQ(combine_entries(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    // Reversing swaps 1 and 2 and leaves the others as they are.
    const int reversed[][2] = {{1, 2}, {2, 1}, {0, 0}, {3, 3}, {4, 4}};
    for (const auto& r : reversed) EXPECT_EQ(reverse_entry(r[0]), r[1]) << r[0];
}

// Values 0 to 3 convert to themselves. Anything else must not stop the caller: 7 gives one mild
// report and the value 0.
TEST_F(BlendHePairs, UnknownSpecialTypeIsReportedAndZero)
{
    for (int s = 0; s <= 3; ++s) EXPECT_EQ(BLE__convert_special_type(s), s);
    report_capture reports;
    EXPECT_EQ(BLE__convert_special_type(7), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    // The capture holds the raw format, so $d is still there instead of 7.
    EXPECT_EQ(reports.all()[0].format, "Unknown BLE_special_type $d - can't convert");
    EXPECT_EQ(reports.all()[0].file, "BLE_HE_PAIR_UTILS");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
}

// The radius comes from the range for a constant blend and from the law for a variable one; where
// neither applies the answer is NULL_DOUBLE.
TEST_F(BlendHePairs, MaxSideRadius)
{
    BLE_face_blend_data data{};
    data.type = BLE_exact_rb;
    // Negative on purpose: the result is a size, so -2 has to come back as 2.
    data.range[0] = -2;
    data.range[1] = 0.5;
    BLE_face_blend blend{};
    blend.data = &data;
    EXPECT_DOUBLE_EQ(BLE__max_side_radius(&blend, 0), 2);
    EXPECT_DOUBLE_EQ(BLE__max_side_radius(&blend, 1), 0.5);
    // Only sides 0 and 1 exist.
    EXPECT_EQ(BLE__max_side_radius(&blend, 2), NULL_DOUBLE);
    data.type = BLE_chamfer;
    EXPECT_EQ(BLE__max_side_radius(&blend, 0), NULL_DOUBLE);
    data.type = BLE_var_rad;  // without a law
    EXPECT_EQ(BLE__max_side_radius(&blend, 0), NULL_DOUBLE);
    // A law whose x runs over [0.5, 1.5] and y over [-2.5, -1.5].
    data.law = reinterpret_cast<node*>(GDS_create_circle({1, -2, 0}, {0, 0, 1}, 0.5, DS_permanent, {1, 0, 0}));
    for (int type : {BLE_var_rad, BLE_disc, BLE_isoparameter}) {
        data.type = type;
        // Side 0 reads the law's x and side 1 its y. The largest absolute value counts, so y over
        // [-2.5, -1.5] gives 2.5, from its lower end.
        EXPECT_NEAR(BLE__max_side_radius(&blend, 0), 1.5, 1e-6) << type;
        EXPECT_NEAR(BLE__max_side_radius(&blend, 1), 2.5, 1e-6) << type;
    }
}

// A pair at the given points with one side's entry and count.
BLE_he_point_pair* pair_at(vector left, vector right, int side, int entry, int count)
{
    // The other side keeps the defaults of a new pair, and so does the tolerance unless a test
    // sets it.
    BLE_he_point_pair* p = BLE__new_he_point_pair();
    p->pv[0] = left;
    p->pv[1] = right;
    p->type[side]->entry = entry;
    p->type[side]->count = count;
    // Set to the side's entry and not combined with the other side, so a merge has to recompute
    // it.
    p->entry = entry;
    return p;
}

// Searches a list of two pairs five units apart, so a match can only be with the intended one.
TEST_F(BlendHePairs, FindUsesTheLargerToleranceAndNeedsBothPoints)
{
    const double r = RES_session_linear();
    BLE_he_point_pair* a = pair_at({0, 0, 0}, {1, 0, 0}, 0, BLE_enter, 1);
    BLE_he_point_pair* b = pair_at({0, 5, 0}, {1, 5, 0}, 0, BLE_enter, 1);
    a->next = b;
    b->previous = a;

    // Null tolerances compare with the session precision.
    EXPECT_EQ(BLE__find_he_pair(a, pair_at({0, 5, 0.5 * r}, {1, 5, 0}, 0, BLE_leave, 1)), b);
    // Two precisions away on one side is enough to miss, although the right points are equal.
    EXPECT_EQ(BLE__find_he_pair(a, pair_at({0, 5, 2 * r}, {1, 5, 0}, 0, BLE_leave, 1)), nullptr);
    // The larger of the two tolerances holds.
    BLE_he_point_pair* loose = pair_at({0, 5, 0.01}, {1, 5, 0}, 0, BLE_leave, 1);
    // The left points are 0.01 apart, far beyond session precision, but 0.02 on the sought pair
    // alone is enough for a match.
    loose->tolerance = 0.02;
    EXPECT_EQ(BLE__find_he_pair(a, loose), b);
    // A side without a point never matches.
    BLE_he_point_pair* one_sided = pair_at({0, 0, 0}, null_vector, 0, BLE_leave, 1);
    // Its left point equals that of a, so only the missing right point prevents the match.
    EXPECT_EQ(BLE__find_he_pair(a, one_sided), nullptr);
}

// Enter and leave count against each other, so the merged count is their difference and the entry
// is that of the larger. Enter 1 with leave 2 leaves leave 1; equal counts leave touch with 0.
TEST_F(BlendHePairs, MergeCountsEntries)
{
    struct row {
        int b, bc, d, dc;
        int entry, count;
    };
    // Columns are the entry and count already in the list, those of the new pair, then the
    // expected result.
    const row rows[] = {
        {BLE_enter, 1, BLE_enter, 1, BLE_enter, 2},   // equal entries add
        {BLE_enter, 1, BLE_leave, 1, BLE_touch, 0},   // an enter and a leave cancel
        {BLE_enter, 1, BLE_leave, 2, BLE_leave, 1},   // a larger leave wins
        {BLE_enter, 2, BLE_leave, 1, BLE_enter, 1},   // a larger enter stays
        {BLE_touch, 1, BLE_leave, 1, BLE_leave, 2},   // touch takes the crossing
        {BLE_enter, 1, BLE_touch, 3, BLE_enter, 1},   // a touch changes nothing
        {BLE_unset, 0, BLE_leave, 2, BLE_leave, 2},   // unset takes the new
    };
    for (const row& r : rows) {
        BLE_he_point_pair* E = pair_at({0, 0, 0}, {1, 0, 0}, 0, r.b, r.bc);
        BLE_he_point_pair* N = pair_at({0, 0, 0}, {1, 0, 0}, 0, r.d, r.dc);
        // With false the result stays on its own side; the next test covers copying it across.
        BLE__merge_he_pairs(E, N, false);
        EXPECT_EQ(E->type[0]->entry, r.entry) << r.b << " " << r.d;
        EXPECT_EQ(E->type[0]->count, r.count) << r.b << " " << r.d;
        // E->entry began as the entry of side 0 alone, so a merge that forgot to refresh it would
        // show in the rows where that entry changes.
        EXPECT_EQ(E->entry, combine_entries(E->type[0]->entry, E->type[1]->entry));
    }
}

// Only side 1 of N carries a halfedge, so only that side may hand its point, position and vertex
// to E.
TEST_F(BlendHePairs, MergeTakesHalfedgeVertexToleranceAndParameter)
{
    HALFEDGE_s* H = edges[0]->halfedge;
    BLE_he_point_pair* E = pair_at({0, 0, 0}, {1, 0, 0}, 0, BLE_enter, 1);
    E->type[1]->position = BLE_outside;
    E->tolerance = 1e-6;
    // Both points are moved by 1e-9 in z, small enough for a match yet visible, so the checks
    // below can tell which side's point was taken.
    BLE_he_point_pair* N = pair_at({0, 0, 1e-9}, {1, 0, 1e-9}, 1, BLE_leave, 1);
    N->he[1] = H;
    N->type[1]->position = BLE_he_unset;
    N->type[1]->vx = H->vertex;
    N->tolerance = 1e-5;
    N->parameter = 0.25;
    BLE__merge_he_pairs(E, N, true);
    EXPECT_EQ(E->he[1], H);
    EXPECT_DOUBLE_EQ(E->pv[1].z, 1e-9);
    EXPECT_DOUBLE_EQ(E->pv[0].z, 0);  // side 0 of N has no halfedge
    EXPECT_EQ(E->type[1]->position, BLE_he_unset);
    EXPECT_EQ(E->type[1]->vx, H->vertex);
    // E started with 1e-6, so the looser tolerance of N has replaced it.
    EXPECT_DOUBLE_EQ(E->tolerance, 1e-5);
    EXPECT_DOUBLE_EQ(E->parameter, 0.25);

    // With copy-entry, a side whose entries differed passes its result over.
    BLE_he_point_pair* A = pair_at({0, 0, 0}, {1, 0, 0}, 0, BLE_touch, 1);
    BLE__merge_he_pairs(A, pair_at({0, 0, 0}, {1, 0, 0}, 0, BLE_leave, 1), true);
    // On side 0 touch 1 and leave 1 give leave 2; side 1 had no entry of its own and receives both
    // values.
    EXPECT_EQ(A->type[1]->entry, BLE_leave);
    EXPECT_EQ(A->type[1]->count, 2);
}

// The pairs lie at y = 0, 2 and 3, and the last argument is the largest distance allowed.
TEST_F(BlendHePairs, NearestPairWithinLimit)
{
    BLE_he_point_pair* a = pair_at({0, 0, 0}, {1, 0, 0}, 0, BLE_enter, 1);
    BLE_he_point_pair* b = pair_at({0, 2, 0}, {1, 2, 0}, 0, BLE_enter, 1);
    BLE_he_point_pair* c = pair_at({0, 3, 0}, {1, 3, 0}, 0, BLE_enter, 1);
    a->next = b;
    b->next = c;
    // Both b (0.2 away) and c (0.8 away) are within the limit of 1, so the nearer one must win
    // over the later one.
    EXPECT_EQ(BLE__nearest_he_pair(a, {0, 2.2, 0}, 0, 1), b);
    EXPECT_EQ(BLE__nearest_he_pair(a, {1, 2.9, 0}, 1, 1), c);
    // The closest pair is 7 away, beyond the limit, so there is no answer.
    EXPECT_EQ(BLE__nearest_he_pair(a, {0, 10, 0}, 0, 1), nullptr);
    // Side 2 does not exist and gives null instead of reading past the two points.
    EXPECT_EQ(BLE__nearest_he_pair(a, {0, 2.2, 0}, 2, 1), nullptr);
}

TEST_F(BlendHePairs, SetPairsUsedSkipsEmptySlots)
{
    BLE_vertex_work_record* v = BLE__new_vertex_work_record();
    BLE_he_point_pair* a = BLE__new_he_point_pair();
    BLE_he_point_pair* b = BLE__new_he_point_pair();
    BLE_he_point_pair* c = BLE__new_he_point_pair();
    v->pairs[0] = a;
    // Slot 1 stays empty between two filled ones, so marking must go on past a gap and not stop at
    // it.
    v->pairs[2] = b;
    BLE__set_pairs_used(v, c);
    EXPECT_TRUE(a->used && b->used && c->used);
    // Both arguments may be null.
    BLE__set_pairs_used(nullptr, nullptr);  // nothing to mark
}

// Formats through the library's own formatter and returns the text, so expected strings can be
// built with the same routine.
template <class... Args>
std::string printed(const char* format, const Args&... args)
{
    static char buffer[8000];
    std::memset(buffer, 0, sizeof buffer);
    const auto list = UTL_make_args(args...);
    UTL__vformat(buffer, sizeof buffer, format, list);
    // The return value copies the static buffer, which the next call clears; this lets two results
    // be joined in one expression.
    return buffer;
}

TEST_F(BlendHePairs, PrintersShowPairsAndTypes)
{
    // Must come before the first use of the $BLE_ formats below, which these printers serve.
    BLE_register_printers();
    BLE_he_point_pair* p = pair_at({0, 0, 0}, {1, 0, 0}, 1, BLE_leave, 1);
    p->type[1]->position = BLE_limit;
    const std::string text = printed("$BLE_he_point_pair", static_cast<const void*>(p));
    // Finding the name at position 0 means that the text starts with it.
    EXPECT_EQ(text.rfind("BLE_he_point_pair ", 0), 0u) << text;
    for (const char* part : {"entry type BLE_leave", "used false, valid true", "spine dir BLE_sp_dir_unset", "left type BLE_he_type \n",
                             "right type BLE_he_type \nposition BLE_limit", "entry BLE_leave"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    // Printing the links with $p again avoids assuming how a pointer is written.
    const std::string links = printed("next $p, previous $p \nleft pv ", static_cast<const void*>(p->next),
                                      static_cast<const void*>(p->previous));
    EXPECT_NE(text.find(links), std::string::npos) << links << " in\n" << text;
    // A null type prints just its name, while a null pair also prints the null pointer; neither
    // may be dereferenced.
    EXPECT_EQ(printed("$BLE_he_type", static_cast<const void*>(nullptr)), "BLE_he_type \n");
    EXPECT_EQ(printed("$BLE_he_point_pair", static_cast<const void*>(nullptr)),
              "BLE_he_point_pair " + printed("$p", static_cast<const void*>(nullptr)) + "\n");
}

}  // namespace
