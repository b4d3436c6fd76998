// The direct imprint of a face's intervals on the bottom face of the
// hand-built cube: nothing to do, a line across the face, a face imprinted
// before, interval ends of neighbouring faces meeting at a corner, the
// touched-edges list, and the records cleared from the body afterwards.
#include "kernel/blend/ble.h"

#include "kernel/intersect/ifa.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <algorithm>

namespace {

// Intersects line pieces with faces of a cube, which chains intervals on each face's record, and
// then has the direct imprint turn the bottom face's intervals into edges and new faces. The tests
// follow the record through its states: absent, empty, filled, marked as done and detached. An
// interval's ends are looked up on the vertices they belong to, through the ephemeral chains the
// imprint leaves there. Those chains stay on the body until the separate clearing call.
class DirectImprint : public ImpCube {
protected:
    // The face whose four vertices all have this coordinate (0 x, 1 y, 2 z)
    // equal to the value.
    FACE_s* face_at(int axis, double value) const
    {
        // Walks the four corners of each face and compares exactly, so the value must be the
        // stored coordinate itself, such as 0.0. The result is null when no face lies in that
        // plane, and callers assert on it.
        for (int f = 0; f < 6; ++f) {
            const HALFEDGE_s* h = face(f)->loop->halfedge;
            bool all = true;
            for (int k = 0; k < 4; ++k, h = h->forward) {
                const vector p = h->vertex->point->pvec;
                all = all && (axis == 0 ? p.x : axis == 1 ? p.y : p.z) == value;
            }
            if (all) return face(f);
        }
        return nullptr;
    }

    VERTEX_s* vertex_at(vector p) const
    {
        for (int i = 0; i < 8; ++i)
            if (gap(vertex(i)->point->pvec, p) == 0.0) return vertex(i);
        return nullptr;
    }

    static bool chain_holds(const VERTEX_s* v, const IFA_e* end)
    {
        // The limit of 100 ends the walk if the chain is ever linked into a ring, so that the test
        // fails instead of hanging.
        int n = 0;
        for (const IFA_e* e = IMP__vertex_ecvecs(v); e != nullptr && n < 100; e = e->next_at_vertex, ++n)
            if (e == end) return true;
        return false;
    }

    static double gap(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }

    // Records of the kinds the imprint leaves on the body's vertices and
    // edges.
    int records_left() const
    {
        // A vertex is asked for two kinds and can count twice; an edge counts once at most.
        int n = 0;
        for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
            for (int kind : {IMP_vertex_ecvec, IMP_paired_vxs})
                if (DS_find_ephemeral(v, kind) != nullptr) ++n;
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next)
            if (DS_find_ephemeral(e, IFA_edge_ephemeral_kind) != nullptr) ++n;
        return n;
    }

    static constexpr double mid = 0.005;
};

TEST_F(DirectImprint, NothingChainedIsNothingToDo)
{
    // Starts as a non-null dummy that is never followed, so the null expected below proves that
    // the call wrote to it.
    LIST_s* faces = reinterpret_cast<LIST_s*>(this);
    EXPECT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, nullptr, nullptr), 0) << "no record";
    EXPECT_EQ(faces, nullptr);
    // Passing true makes the record, still without intervals, which is a different case from
    // having no record at all.
    IFA__face_chain(bottom, true);
    faces = reinterpret_cast<LIST_s*>(this);
    EXPECT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, nullptr, nullptr), 0) << "an empty chain";
    EXPECT_EQ(faces, nullptr);
}

TEST_F(DirectImprint, ALineAcrossTheFaceGivesTwoFacesAndDetachesTheRecord)
{
    piece p = segment({mid, -0.005, 0}, {mid, 0.015, 0});
    ASSERT_EQ(intersect(bottom, p).size(), 1u);
    // Fetched before the imprint, because the lookup gives null afterwards. The flag is still read
    // through this pointer once the record is detached, so detaching must not free it.
    IFA_face* record = IFA__face_chain(bottom, false);
    ASSERT_NE(record, nullptr);
    const counts before = count();
    LIST_s* faces = nullptr;
    ASSERT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, degenerate, touched), 0);
    expect_sound();
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(LIS_length(faces), 2);
    // The original face stays in the body as the first entry; the part split off follows it.
    EXPECT_EQ(LIS_pointer_at(faces, 1), N(bottom));
    EXPECT_NE(LIS_pointer_at(faces, 2), N(bottom));
    EXPECT_EQ(count().faces, before.faces + 1);
    EXPECT_EQ(record->flag, 1);
    EXPECT_EQ(IFA__face_chain(bottom, false), nullptr) << "detached";

    LIST_s* again = reinterpret_cast<LIST_s*>(this);
    EXPECT_EQ(BLE_direct_imprint(&again, bottom, 0, 0, nullptr, nullptr), 0) << "the record is gone";
    EXPECT_EQ(again, nullptr);
}

TEST_F(DirectImprint, AFaceImprintedBeforeIsLeftAlone)
{
    piece p = segment({mid, -0.005, 0}, {mid, 0.015, 0});
    intersect(bottom, p);
    // An imprint detaches its record, so the mark is set by hand to get a record that is marked
    // and still attached. The answer is then 2, not the 0 given for nothing to do.
    IFA__face_chain(bottom, false)->flag = 1;
    const counts before = count();
    LIST_s* faces = nullptr;
    EXPECT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, nullptr, nullptr), 2);
    EXPECT_EQ(faces, nullptr);
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.vertices, before.vertices);
    EXPECT_NE(IFA__face_chain(bottom, false), nullptr);
}

TEST_F(DirectImprint, EndsAtAnExistingVertexBecomeItsImprintedEnds)
{
    VERTEX_s* corner = vertex_at({0, 0, 0});
    ASSERT_NE(corner, nullptr);
    // Runs 0.001 past the corner at the origin, so the interval ends exactly on an existing vertex
    // and no new one is needed there.
    piece diagonal = segment({-0.001, -0.001, 0}, {0.011, 0.011, 0});
    const std::vector<IFA_i*> on_bottom = intersect(bottom, diagonal);
    ASSERT_EQ(on_bottom.size(), 1u);
    // Which end lies at the corner depends on the direction of the interval, so both are
    // considered and the choice is asserted next.
    IFA_e* at_corner = on_bottom[0]->lower->vertex == corner ? on_bottom[0]->lower : on_bottom[0]->upper;
    ASSERT_EQ(at_corner->vertex, corner);
    LIST_s* faces = nullptr;
    ASSERT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, nullptr, nullptr), 0);
    expect_sound();
    EXPECT_TRUE(chain_holds(corner, at_corner));
    EXPECT_EQ(LIS_length(faces), 2);
}

TEST_F(DirectImprint, EndsOfTheOtherFacesRoundAVertexAreAttachedToo)
{
    VERTEX_s* corner = vertex_at({0, 0, 0});
    FACE_s* side = face_at(0, 0.0);
    ASSERT_NE(side, nullptr);
    // Lies in the plane x = 0 and passes through the origin, a corner the side face shares with
    // the bottom face. The bottom's own line at x = 0.005 stays clear of that corner, so the
    // attachment cannot come from the bottom's intervals.
    piece across_side = segment({0, -0.001, -0.001}, {0, 0.011, 0.011});
    const std::vector<IFA_i*> on_side = intersect(side, across_side);
    ASSERT_EQ(on_side.size(), 1u);
    IFA_e* at_corner = on_side[0]->lower->vertex == corner ? on_side[0]->lower : on_side[0]->upper;
    ASSERT_EQ(at_corner->vertex, corner);
    piece across_bottom = segment({mid, -0.005, 0}, {mid, 0.015, 0});
    intersect(bottom, across_bottom);
    LIST_s* faces = nullptr;
    ASSERT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, nullptr, nullptr), 0);
    expect_sound();
    EXPECT_TRUE(chain_holds(corner, at_corner)) << "the side face's end at a corner of the bottom face";
}

TEST_F(DirectImprint, TouchedEdgesAreListedOnceAndNeverTheNewOnes)
{
    piece first = segment({mid, -0.005, 0}, {mid, 0.015, 0});
    const std::vector<IFA_i*> intervals = intersect(bottom, first);
    ASSERT_EQ(intervals.size(), 1u);
    LIST_s* faces = nullptr;
    ASSERT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, degenerate, touched), 0);
    const std::vector<void*> listed = entries(touched);
    EXPECT_FALSE(listed.empty());
    for (void* e : listed) {
        EXPECT_EQ(std::count(listed.begin(), listed.end(), e), 1);
        // result is read after the imprint, when it stands for the edge made from the interval.
        // That edge is new, so it does not count as touched.
        EXPECT_NE(e, static_cast<void*>(intervals[0]->result)) << "the imprinted edge";
    }
}

TEST_F(DirectImprint, ClearingLeavesNoImprintRecordOnTheBody)
{
    piece p = segment({mid, -0.005, 0}, {mid, 0.015, 0});
    intersect(bottom, p);
    LIST_s* faces = nullptr;
    ASSERT_EQ(BLE_direct_imprint(&faces, bottom, 0, 0, degenerate, touched), 0);
    // Shows that there was something to clear; without it the zero below would prove nothing.
    EXPECT_GT(records_left(), 0);
    BLE_direct_imprint_clear(body);
    EXPECT_EQ(records_left(), 0);
    expect_sound();
}

}  // namespace
