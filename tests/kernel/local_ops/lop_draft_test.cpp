// The draft's work on reference topology of the fixture cube: a side merged
// into the top it names as reference, a reference edge's trial curve and
// smoothness, and whether an edge stays near its faces' new surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

class DraftTopology : public LopFixture {
protected:
    FACE_s* drafted_side = nullptr;  // the face x = side
    EDGE_s* foot = nullptr;          // its edge on z = 0

    void SetUp() override
    {
        LopFixture::SetUp();
        for (int i = 0; i < 6; ++i) {
            const auto* p = reinterpret_cast<const PLANE_s*>(face(i)->surface);
            if (std::fabs(p->pvec.x - side) < 1e-12 && std::fabs(std::fabs(p->normal.x) - 1) < 1e-12)
                drafted_side = face(i);
        }
        ASSERT_NE(drafted_side, nullptr);
        for (HALFEDGE_s* h : EUL__fins_of_loop(drafted_side->loop))
            if (h->vertex->point->pvec.z == 0 && h->other->vertex->point->pvec.z == 0) foot = h->edge;
        ASSERT_NE(foot, nullptr);
    }

    static int edges_of(const BODY_s* b)
    {
        int n = 0;
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++n;
        return n;
    }
};

TEST_F(DraftTopology, ASideMergedIntoTheTopLendsItsCurvesToTheEdgesThatWillJoin)
{
    FACE_s* top = face(1);
    HALFEDGE_s* h = nullptr;
    for (HALFEDGE_s* g : EUL__fins_of_loop(top->loop))
        if (g->other->loop->face == drafted_side) h = g;
    ASSERT_NE(h, nullptr);
    EDGE_s* r = h->forward->edge;
    EDGE_s* s = h->backward->edge;
    node* a_curve = h->other->backward->edge->curve;
    node* b_curve = h->other->forward->edge->curve;
    kill_edge_and_vertices(h);
    EXPECT_EQ(faces_of(body).size(), 5u);
    EXPECT_EQ(edges_of(body), 11);
    EXPECT_EQ(r->curve, a_curve) << "the top's edge after it continues the side's edge before the partner";
    EXPECT_EQ(s->curve, b_curve);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// With the top gone the cube is a sheet: a side's halfedge on the open rim
// has a partner in no loop, so there is no face to merge it with.
TEST_F(DraftTopology, AHalfedgeOnAnOpenRimMergesNothing)
{
    FACE_s* top = face(1);
    EUL_g_delete_entities(pointer_list({top}), 0, 0);
    EUL_set_body_type(body, EUL_sheet_body);
    HALFEDGE_s* rim = nullptr;
    for (HALFEDGE_s* g : EUL__fins_of_loop(drafted_side->loop))
        if (g->other != nullptr && g->other->loop == nullptr) rim = g;
    ASSERT_NE(rim, nullptr);
    report_capture reports;
    kill_edge_and_vertices(rim);
    EXPECT_EQ(std::count_if(reports.all().begin(), reports.all().end(),
                            [](const captured_report& r) { return r.format == "Not implemented for split ring"; }),
              1);
    EXPECT_EQ(faces_of(body).size(), 5u);
    EXPECT_EQ(edges_of(body), 12);
    EXPECT_EQ(rim->loop->face, drafted_side);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// An empty faces list drafts nothing and leaves the record's error
// topology from an earlier operation where it is; only the state is set.
TEST_F(DraftTopology, AnEmptyFacesListLeavesTheRecordsErrorTopology)
{
    replace_data rd{};
    LOP__init_replace_data(&rd);
    LOP_note_original_tag(n(drafted_side));
    LOP__add_err_topol(&rd, n(drafted_side), 3);
    LIST_s* earlier = rd.err_topol;
    ASSERT_NE(earlier, nullptr);
    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* references = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(LOP_draft_faces(&rd, body, faces, references, {0, 0, 1}, 0.1, 0, 1e-5, 0), 0);
    EXPECT_EQ(rd.state, 0);
    ASSERT_EQ(rd.err_topol, earlier);
    EXPECT_EQ(LIS_length(rd.err_topol), 1);
    EXPECT_EQ(faces_of(body).size(), 6u);
    LIS_free(rd.err_topol);
}

TEST_F(DraftTopology, AnExactReferenceEdgeKeepsItsCurve)
{
    const DS_temp_scope frame;
    set_ref_edge_geometry(foot, true, 1e-5, drafted_side, NULL_DOUBLE, false);
    const LOP_trial_record* trial = LOP_get_trial_data(n(foot));
    ASSERT_NE(trial, nullptr);
    EXPECT_EQ(trial->geometry, foot->curve);
    EXPECT_EQ(foot->tolerance, NULL_DOUBLE);
    const auto* mark = static_cast<const unsigned char*>(DS_find_ephemeral(foot, LOP_eph_smoothness));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(*mark, 0) << "two faces on different planes";

    // Not made, but still on both new surfaces: nothing to give.
    EDGE_s* other = nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(drafted_side->loop))
        if (h->edge != foot && other == nullptr) other = h->edge;
    set_ref_edge_geometry(other, false, 1e-5, drafted_side, NULL_DOUBLE, false);
    EXPECT_EQ(LOP_get_trial_data(n(other)), nullptr);
    EXPECT_EQ(other->tolerance, NULL_DOUBLE);
}

TEST_F(DraftTopology, AnEdgeIsNearItsNewSurfacesWithinTheTolerance)
{
    const DS_temp_scope frame;
    EXPECT_TRUE(edge_near_new_surfaces(foot, 1e-5)) << "no new surfaces yet";
    struct {
        const char* name;
        double moved;
        bool near;
    } const cases[] = {
        {"the side moved well within the tolerance", 1e-6, true},
        {"the side moved well beyond it", 1e-3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOP_remove_trial_su_on_fa(drafted_side);
        const auto* plane = reinterpret_cast<const PLANE_s*>(drafted_side->surface);
        node* moved = n(GDS_create_plane({side + c.moved, 0, 0}, plane->normal, DS_temporary, plane->x_axis));
        LOP_set_trial_su_on_fa(drafted_side, moved);
        EXPECT_EQ(edge_near_new_surfaces(foot, 1e-5), c.near);
    }
}

}  // namespace
