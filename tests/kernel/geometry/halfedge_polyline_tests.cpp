// Halfedge polylines of faces and loops: faces without loops and loops
// whose halfedges lack geometry are left alone; a loop with geometry gets
// its chain's parameter-space polylines. Storing: which surfaces keep a
// polyline for which curves, replacing and freeing an earlier node, and a
// rollback that brings the earlier polyline back.
#include "tests/kernel/geometry/face_fixture.h"

#include "kernel/facet/mod.h"
#include "kernel/geometry/qtp.h"
#include "tests/kernel/maths/report_capture.h"

#include <filesystem>
#include <functional>
#include <string>

#include <stdlib.h>

namespace {

// Shares two shapes among the tests, which build small faces by hand and then judge a call by the
// polyline pointer left on a halfedge. The QTP calls start from a face or a loop,
// MOD_set_halfedge_polyline takes ready-made reals, and MOD_halfedge_pspace_polylines computes
// reals from bare curves without any face. The reals come in records of seven: a position in the
// first three, u and v in the next two, and NULL_DOUBLE closing the last record of the
// hand-written arrays.
class HalfedgePolylines : public FaceFixture {
protected:
    node* cylinder() { return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0})); }

    // A cylinder band between two circles of constant v.
    FACE_s* band()
    {
        // The two rings pass opposite direction flags, true at z = 0 and false at z = 2, so the
        // band lies on the same side of both.
        FACE_s* f = face(cylinder());
        loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
        loop(f, {{circle({0, 0, 2}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, false}});
        return f;
    }
};

TEST_F(HalfedgePolylines, LoopsWithoutGeometryAreLeftAlone)
{
    struct row {
        const char* name;
        std::function<FACE_s*()> make;
    };
    // Each row holds a function rather than a face, so a face is built only when its row runs.
    const std::vector<row> rows = {
        {"a face without loops", [&] { return face(cylinder()); }},
        {"a loop of an isolated vertex",
         [&] {
             FACE_s* f = face(cylinder());
             isolated(f, vertex({1, 0, 0}));
             return f;
         }},
        {"an edge without a curve",
         [&] {
             FACE_s* f = face(cylinder());
             loop(f, {{nullptr, nullptr, nullptr, true}});
             return f;
         }},
        {"a vertex without a point",
         [&] {
             FACE_s* f = face(cylinder());
             VERTEX_s* bare = vertex({1, 0, 0});
             bare->point = nullptr;
             loop(f, {{line({1, 0, 0}, {1, 0, 1}), bare, vertex({1, 0, 1}), true},
                      {line({1, 0, 1}, {1, 0, 0}), vertex({1, 0, 1}), bare, true}});
             return f;
         }},
        {"a tolerant edge without a halfedge curve",
         [&] {
             FACE_s* f = face(cylinder());
             std::vector<HALFEDGE_s*> hs = loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0), nullptr, nullptr, true}});
             // The edge still has its circle here. The tolerance is what makes the missing
             // halfedge curve matter.
             hs[0]->edge->tolerance = 1e-5;
             return f;
         }},
    };
    for (const row& r : rows) {
        FACE_s* f = r.make();
        // The face call runs before the loop calls and the pointer is read after both, so a
        // polyline left by either would show. The row without loops checks just that nothing is
        // raised.
        EXPECT_EQ(raised_by([&] { QTP_face_polylines(f); }), "") << r.name;
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            EXPECT_EQ(raised_by([&] { QTP_loop_polyline(l); }), "") << r.name;
            // Reads through the loop's first halfedge, so even the isolated vertex's loop must own
            // one.
            EXPECT_EQ(l->halfedge->polyline, nullptr) << r.name;
        }
    }
}

TEST_F(HalfedgePolylines, LoopsWithGeometryGetTheirChainPolylines)
{
    FACE_s* f = band();
    // Both rows work on the same face, and their order matters: the loop call leaves a polyline
    // behind, which the face row, expecting null, must not find.
    for (const auto& [name, run] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"face", [&] { QTP_face_polylines(f); }},
             {"loop", [&] { QTP_loop_polyline(f->loop); }},
         }) {
        const std::string raised = raised_by(run);
        ASSERT_EQ(raised, "") << name;
        // Circles on a cylinder keep no polyline unless forced.
        const bool forced = std::string(name) == "loop";
        EXPECT_EQ(f->loop->halfedge->polyline != nullptr, forced) << name;
    }
}

TEST_F(HalfedgePolylines, SurfacesKeepPolylinesOnlyForCurvesTheyCannotAnswer)
{
    const double reals[7] = {1, 0, 0, 0, 0, 0, NULL_DOUBLE};
    // Swept along z, the unit circle has the same shape as the cylinder. The same line is
    // nevertheless stored on one and not on the other, so the kind of surface decides, not its
    // geometry.
    node* swept = as_node(GDS_create_swept_surf(circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), {0, 0, 1}, '+',
                                                DS_temporary));
    struct row {
        const char* name;
        node* surface;
        node* curve;
        bool with_edge;
        bool force;
        // Counts reals, not points: 7 is one record. With 0 nothing is stored, even when forced,
        // as the last row shows.
        int count;
        bool stored;
    } rows[] = {
        {"a line on a cylinder", cylinder(), line({1, 0, 0}, {1, 0, 1}), true, false, 7, false},
        {"a line on a cylinder, forced", cylinder(), line({1, 0, 0}, {1, 0, 1}), true, true, 7, true},
        {"a circle on a cylinder", cylinder(), circle({0, 0, 0}, {0, 0, 1}, 1.0), true, false, 7, false},
        {"a parabola on a cylinder", cylinder(),
         as_node(GDS_create_parabola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, DS_temporary)), true, false, 7, true},
        {"a line on a swept surface", swept, line({1, 0, 0}, {1, 0, 1}), true, false, 7, true},
        {"no edge on a cylinder", cylinder(), nullptr, false, false, 7, false},
        {"no edge on a swept surface", swept, nullptr, false, false, 7, true},
        {"nothing to store", swept, line({1, 0, 0}, {1, 0, 1}), true, true, 0, false},
    };
    for (const row& r : rows) {
        FACE_s* f = face(r.surface);
        HALFEDGE_s* h = loop(f, {{r.curve, nullptr, nullptr, true}})[0];
        // Detaching the edge after the loop is built gives a halfedge with no edge at all, which
        // differs from an edge whose curve is null.
        if (!r.with_edge) h->edge = nullptr;
        EXPECT_EQ(MOD_set_halfedge_polyline(h, reals, r.count, r.force), r.stored ? 1 : 0) << r.name;
        // Stops the test on a mismatch, because the checks below read through the pointer.
        ASSERT_EQ(h->polyline != nullptr, r.stored) << r.name;
        if (!r.stored) continue;
        EXPECT_EQ(DS_variable_length(h->polyline), 7) << r.name;
        EXPECT_EQ(h->polyline->values[0], 1.0) << r.name;
        // The node's permanence goes with its halfedge's: the rollback test makes the halfedge
        // permanent first and gets a permanent node.
        EXPECT_EQ(DS_node_permanence(h->polyline), DS_temporary) << r.name;
    }
}

TEST_F(HalfedgePolylines, AFaceWithoutSurfaceIsReportedAndKeepsNothing)
{
    FACE_s* f = face(nullptr);
    HALFEDGE_s* h = loop(f, {{line({1, 0, 0}, {1, 0, 1}), nullptr, nullptr, true}})[0];
    const double reals[7] = {1, 0, 0, 0, 0, 0, NULL_DOUBLE};
    const report_capture reports;
    // Force is on and the count is valid, so the refusal comes from the missing surface alone.
    EXPECT_EQ(MOD_set_halfedge_polyline(h, reals, 7, true), 0);
    EXPECT_EQ(h->polyline, nullptr);
    // Must hold before element 0 is read below.
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].format, "no surface so shouldn't be trying to mark");
}

TEST_F(HalfedgePolylines, StoringAgainFreesTheFirstNode)
{
    FACE_s* f = face(cylinder());
    HALFEDGE_s* h = loop(f, {{line({1, 0, 0}, {1, 0, 1}), nullptr, nullptr, true}})[0];
    const double first[7] = {1, 0, 0, 0, 0, 0, NULL_DOUBLE};
    // Two records: index 7 opens the second one, so the 3 there shows later that the longer array
    // arrived whole.
    const double second[14] = {2, 0, 0, 0, 0, 0, 0.1, 3, 0, 0, 0, 0, 0, NULL_DOUBLE};
    ASSERT_EQ(MOD_set_halfedge_polyline(h, first, 7, true), 1);
    REAL_VALUES_s* old = h->polyline;
    ASSERT_TRUE(DS_validate(old, 1000));
    // The store may hand the freed block out again at once, so the first
    // node's freeing shows in the count of nodes of its type, not in its
    // address.
    const auto real_values_nodes = [] {
        DS_nt_statistics_t s{};
        DS_nt_statistics_d(REAL_VALUES_nt, &s);
        // Adding both kinds keeps the count independent of the permanence the nodes are given.
        return s.permanent_nodes + s.temporary_nodes;
    };
    // The first node is already counted here. Storing again adds one node and frees one, so the
    // total stays level; a node left behind would make it one higher.
    const int before = real_values_nodes();
    ASSERT_EQ(MOD_set_halfedge_polyline(h, second, 14, true), 1);
    EXPECT_EQ(real_values_nodes(), before) << "the first node is freed";
    ASSERT_NE(h->polyline, nullptr);
    EXPECT_EQ(DS_variable_length(h->polyline), 14);
    EXPECT_EQ(h->polyline->values[7], 3.0);
}

TEST_F(HalfedgePolylines, ARollbackBringsBackTheEarlierPolylineOfAPermanentHalfedge)
{
    const std::filesystem::path old_dir = std::filesystem::current_path();
    // A writable array, because mkdtemp replaces the trailing X characters in place.
    char pattern[] = "/tmp/gravolith-polyline-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::filesystem::current_path(dir);  // the roll file goes here

    FACE_s* f = face(cylinder());
    HALFEDGE_s* h = loop(f, {{line({1, 0, 0}, {1, 0, 1}), nullptr, nullptr, true}})[0];
    // Has to come before the first store, so that the polyline is created permanent, as checked
    // below.
    DS_make_permanent(as_node(h));
    const double first[7] = {1, 0, 0, 0, 0, 0, NULL_DOUBLE};
    const double second[14] = {2, 0, 0, 0, 0, 0, 0.1, 3, 0, 0, 0, 0, 0, NULL_DOUBLE};
    ASSERT_EQ(MOD_set_halfedge_polyline(h, first, 7, true), 1);
    REAL_VALUES_s* kept = h->polyline;
    EXPECT_EQ(DS_node_permanence(kept), DS_permanent);

    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    // The mark lies between the two stores: the first polyline belongs to the state it records,
    // the second is what the rollback undoes.
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    ASSERT_EQ(MOD_set_halfedge_polyline(h, second, 14, true), 1);
    // Without a different node here, finding the old address after the rollback would prove
    // nothing.
    EXPECT_NE(h->polyline, kept);
    ASSERT_TRUE(DS_roll_to_mark(mark));
    EXPECT_EQ(h->polyline, kept);
    ASSERT_NE(h->polyline, nullptr);
    // The address alone could hide changed contents. Length 7 and a leading 1 identify the first
    // array, against 14 and 2 for the second.
    EXPECT_EQ(DS_variable_length(h->polyline), 7);
    EXPECT_EQ(h->polyline->values[0], 1.0);
    EXPECT_TRUE(DS_roll_off());

    // The working directory belongs to the whole process, so it is put back before the temporary
    // one is deleted.
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}

TEST_F(HalfedgePolylines, ChainPolylinesFollowTheCurvesInParameterSpace)
{
    // A full circle at v = 0 of a cylinder, closed on its seam, twice: the
    // second one skipped.
    node* surface = cylinder();
    node* low = circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0});
    // Both ends are the same point on the seam, and just the parameters 0 and 2 pi tell a full
    // turn from an empty stretch.
    cvec low_end{low, {1, 0, 0}, 0.0}, low_far{low, {1, 0, 0}, 2 * pi};
    // The two entries are identical, so any difference in the output comes from the skip flag.
    const bounded_curve curves[2] = {{&low_end, &low_far}, {&low_end, &low_far}};
    const unsigned char periodic[2] = {1, 1};
    const unsigned char skip[2] = {0, 1};
    MOD_pspace_polyline* out = nullptr;
    ASSERT_EQ(raised_by([&] { out = MOD_halfedge_pspace_polylines(curves, 2, skip, periodic, surface, 0); }), "");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[1].reals, nullptr) << "a skipped halfedge gets nothing";
    EXPECT_EQ(out[1].count, 0);
    ASSERT_NE(out[0].reals, nullptr);
    ASSERT_GE(out[0].count, 3 * 7);
    const int n = out[0].count / 7;
    // Starts below zero so that a first point at u = 0 passes the comparison.
    double last_u = -1.0;
    int points = 0;
    // Stops at a record that opens with NULL_DOUBLE or after n records. Testing k first keeps the
    // read inside the array.
    for (int k = 0; k < n && out[0].reals[7 * k] != NULL_DOUBLE; ++k, ++points) {
        const double* p = out[0].reals + 7 * k;
        EXPECT_NEAR(p[4], 0.0, 1e-9) << "v stays on the circle's height, point " << k;
        EXPECT_NEAR(p[0] * p[0] + p[1] * p[1], 1.0, 1e-9) << "on the cylinder, point " << k;
        EXPECT_GE(p[3], last_u - 1e-9) << "u runs on without jumping back, point " << k;
        last_u = p[3];
    }
    EXPECT_GE(points, 2);
    // The last point coincides with the first in space, but its u must be 2 pi rather than wrapped
    // back to 0.
    EXPECT_NEAR(last_u, 2 * pi, 1e-6) << "a full turn ends one period on";
    // Each array of reals is a separate block reached through out, so these are freed before out
    // itself.
    for (int i = 0; i < 2; ++i)
        if (out[i].reals != nullptr) DS_free(out[i].reals);
    DS_free(out);
}

}  // namespace
