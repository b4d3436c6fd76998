// Face sets of face lists with their halfedge sets and boundary circuits on
// the fixture's cube, pyramid and octahedron, strict and lenient, and the
// growing box.
#include <cstdint>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

// Face sets are built from chosen faces of small solids, and the tests then read back what the
// call left behind. The sets hang on the shell as a ring, so a test builds them first and then
// goes from shell to face sets, from a face set to its halfedge sets by class, and from a halfedge
// set to its halfedges in ring order. Expected sizes follow from counting edges: an edge with both
// faces in the set gives two inside halfedges, while one with a single face in it lies on a
// boundary circuit. Failing calls are run through unwound_code, which yields -1 when the call gets
// through.
class LopFaceSetCircuits : public LopFixture {
protected:
    // The cube's faces whose corners all have coordinate `axis` at `value`.
    FACE_s* cube_face(int axis, double value) const
    {
        // With axis 2 and value side, the top matches because its four corners all have z equal to
        // side, while an upright face has two corners at z = 0 and drops out.
        for (node* f : cube.faces) {
            bool all = true;
            for (VERTEX_s* v : loop_vertices(reinterpret_cast<FACE_s*>(f))) {
                const vector p = v->point->pvec;
                all = all && std::fabs((axis == 0 ? p.x : axis == 1 ? p.y : p.z) - value) < 1e-12;
            }
            if (all) return reinterpret_cast<FACE_s*>(f);
        }
        // A value that fits no face plane ends here, so a caller that dereferences the result has
        // to test it first.
        return nullptr;
    }

    // The shell carries one face set as an ephemeral and the rest are reached through next; a
    // shell without that ephemeral yields an empty vector.
    static std::vector<FACE_SET_s*> face_sets(const SHELL_s* shell)
    {
        std::vector<FACE_SET_s*> out;
        auto* head = static_cast<FACE_SET_s*>(DS_find_ephemeral(shell, LOP_eph_face_sets));
        if (head == nullptr) return out;
        FACE_SET_s* s = head;
        // The ring closes on its head, so the head is pushed before the test; testing first would
        // end the walk at once.
        do {
            out.push_back(s);
            s = s->next;
        } while (s != head);
        return out;
    }

    // The order of the result is the ring order starting at the set's tag, which the circuit
    // checks rely on when they compare neighbours by index.
    static std::vector<HALFEDGE_s*> members(const HALFEDGE_SET_s* set)
    {
        std::vector<HALFEDGE_s*> out;
        // A null set and a set without elements both give an empty vector, so callers can pass a
        // partner that may be absent.
        if (set == nullptr || set->tag == nullptr) return out;
        const SET_ELEMENT_TAG_s* t = set->tag;
        do {
            out.push_back(reinterpret_cast<HALFEDGE_s*>(t->node));
            t = t->forward;
        } while (t != set->tag);
        return out;
    }

    // The lookup counts from 1 and ends the loop with null; the class is compared again so that
    // the result holds exact matches alone.
    static std::vector<HALFEDGE_SET_s*> he_sets(const FACE_SET_s* set, int set_class)
    {
        std::vector<HALFEDGE_SET_s*> out;
        for (int k = 1; HALFEDGE_SET_s* s = LOP_nth_he_set_of_class(set, k, set_class); ++k)
            if (s->class_ == set_class) out.push_back(s);
        return out;
    }

    // Each class-8 circuit closes head to tail, and its class-512 partner
    // holds the partners of its halfedges the opposite way round.
    static void expect_circuit_pair(const HALFEDGE_SET_s* c8, std::size_t size)
    {
        const std::vector<HALFEDGE_s*> outside = members(c8);
        // A missing partner comes back as an empty vector, so the size assertions return from this
        // helper before the partner is dereferenced.
        const std::vector<HALFEDGE_s*> inside = members(c8->co_he_set);
        ASSERT_EQ(outside.size(), size);
        ASSERT_EQ(inside.size(), size);
        EXPECT_EQ(c8->co_he_set->co_he_set, c8);
        EXPECT_EQ(c8->co_he_set->class_, 512);
        for (std::size_t k = 0; k < size; ++k) {
            // A halfedge's vertex is its end and its partner's vertex is its start, so the next
            // halfedge must start where this one ends; the modulo ties the last to the first.
            EXPECT_EQ(outside[(k + 1) % size]->other->vertex, outside[k]->vertex) << "the circuit runs on";
            // With four halfedges, inside 0, 1, 2, 3 pair with outside 0, 3, 2, 1. The modulo
            // turns the index 4 that k = 0 would give into 0.
            EXPECT_EQ(inside[k], outside[(size - k) % size]->other) << "the partner runs back";
        }
    }


    SHELL_s* cube_shell() const { return face(0)->shell; }
};

// A single face has its four edges on the boundary and none between two listed faces, hence one
// circuit pair of four and no class-4 set.
TEST_F(LopFaceSetCircuits, OneFaceGivesOneCircuitPairOfItsEdges)
{
    FACE_s* top = cube_face(2, side);
    ASSERT_NE(top, nullptr);
    LOP__make_face_sets(pointer_list({top}), false);
    const std::vector<FACE_SET_s*> sets = face_sets(cube_shell());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->class_, 1);
    const std::vector<HALFEDGE_SET_s*> circuits = he_sets(sets[0], 8);
    ASSERT_EQ(circuits.size(), 1u);
    expect_circuit_pair(circuits[0], 4);
    // The class-512 halfedges lie on the listed face itself, which puts those of class 8 on the
    // neighbouring faces.
    for (HALFEDGE_s* h : members(circuits[0]->co_he_set)) EXPECT_EQ(h->loop->face, top);
    EXPECT_TRUE(he_sets(sets[0], 4).empty());
    // Depth -1 means that no traversal bit is still claimed.
    EXPECT_EQ(DS_traverse_depth(), -1);
}

// With all six faces listed, the cube's 12 edges each have both sides in the set: 24 inside
// halfedges and no boundary circuit.
TEST_F(LopFaceSetCircuits, AWholeShellIsCompleteAndNotRelinked)
{
    std::vector<void*> all(cube.faces, cube.faces + 6);
    LOP__make_face_sets(pointer_list(all), false);
    const std::vector<FACE_SET_s*> sets = face_sets(cube_shell());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(LOP__face_set_complete_shell(sets[0]));
    EXPECT_TRUE(he_sets(sets[0], 8).empty());
    ASSERT_EQ(he_sets(sets[0], 4).size(), 1u);
    EXPECT_EQ(members(he_sets(sets[0], 4)[0]).size(), 24u);
}

// The set is filled by hand so that the same face certainly stands in it twice. It then has two
// entries but one distinct face out of six, and the completeness check must answer false.
TEST_F(LopFaceSetCircuits, AFaceListedTwiceInASetIsNotedAndStillCounted)
{
    FACE_s* top = cube_face(2, side);
    FACE_SET_s* set = LOP_create_fa_set(n(cube_shell()), nullptr, 1);
    LOP_add_to_fa_set(set, nullptr, nullptr, 4, n(top));
    LOP_add_to_fa_set(set, nullptr, nullptr, 4, n(top));
    // The capture begins after the set is filled, so the one report expected comes from the
    // completeness check.
    report_capture reports;
    EXPECT_FALSE(LOP__face_set_complete_shell(set));
    ASSERT_EQ(reports.all().size(), 1u);
    const captured_report& r = reports.all()[0];
    EXPECT_EQ(r.error_class, ERR_mild_internal);
    EXPECT_EQ(r.routine, "LOP__face_set_complete_shell");
    EXPECT_EQ(r.format, "Note: fa %d occurs more than once in set %d.");
    EXPECT_EQ(DS_traverse_depth(), -1);
}

// The four upright edges lie between listed faces and give 8 inside halfedges; the four edges
// round the top and the four round the bottom give two separate circuits.
TEST_F(LopFaceSetCircuits, FourSidesGiveTwoCircuitsAndAnInsideSet)
{
    std::vector<void*> sides;
    for (node* f : cube.faces)
        if (f != n(cube_face(2, 0)) && f != n(cube_face(2, side))) sides.push_back(f);
    ASSERT_EQ(sides.size(), 4u);
    LOP__make_face_sets(pointer_list(sides), false);
    const std::vector<FACE_SET_s*> sets = face_sets(cube_shell());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_FALSE(LOP__face_set_complete_shell(sets[0]));
    const std::vector<HALFEDGE_SET_s*> circuits = he_sets(sets[0], 8);
    ASSERT_EQ(circuits.size(), 2u);
    for (HALFEDGE_SET_s* c : circuits) expect_circuit_pair(c, 4);
    ASSERT_EQ(he_sets(sets[0], 4).size(), 1u);
    EXPECT_EQ(members(he_sets(sets[0], 4)[0]).size(), 8u);
    EXPECT_TRUE(LOP_circuit_is_manifold(circuits[0]));
}

// The two triangles share the apex, corner 4, and no edge, yet they must land in one face set.
TEST_F(LopFaceSetCircuits, FacesSharingOnlyAVertexMakeOneSet)
{
    solid p = pyramid(2, 2);
    FACE_s* front = face_with(p, {0, 1, 4});
    FACE_s* back = face_with(p, {2, 3, 4});
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    // Their boundary touches itself at the apex, which no relinking takes.
    EXPECT_EQ(unwound_code([&] { LOP__make_face_sets(pointer_list({front, back}), false); }), 11);
    // The set is on the shell although the call above failed, so the failure comes after the faces
    // have been gathered.
    const std::vector<FACE_SET_s*> sets = face_sets(front->shell);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(LIS_length(LOP__fa_set_to_list(sets[0])), 2);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

// Leaving out two faces that meet only at vertex 4 gives six listed faces and two triangular
// boundaries touching at that vertex. Strict mode stops with 11; lenient mode separates them into
// two circuits of three.
TEST_F(LopFaceSetCircuits, CircuitsTouchingAtAVertexFailStrictAndPassLenient)
{
    for (const bool lenient : {false, true}) {
        SCOPED_TRACE(lenient ? "lenient" : "strict");
        // The mark is taken before the solid is built and cleared at the end of the pass, so
        // temporary data of the strict pass does not pile up under the lenient one.
        node* mark = DS_temp_mark();
        solid o = octahedron();
        std::vector<void*> listed;
        for (FACE_s* f : o.faces)
            if (f != face_with(o, {4, 0, 1}) && f != face_with(o, {4, 2, 3})) listed.push_back(f);
        ASSERT_EQ(listed.size(), 6u);
        const int code = unwound_code([&] { LOP__make_face_sets(pointer_list(listed), lenient); });
        EXPECT_EQ(DS_traverse_depth(), -1) << "no traversal bit is left claimed";
        if (!lenient) {
            EXPECT_EQ(code, 11);
        } else {
            EXPECT_EQ(code, -1);
            const std::vector<FACE_SET_s*> sets = face_sets(o.faces[0]->shell);
            ASSERT_EQ(sets.size(), 1u);
            const std::vector<HALFEDGE_SET_s*> circuits = he_sets(sets[0], 8);
            ASSERT_EQ(circuits.size(), 2u);
            for (HALFEDGE_SET_s* c : circuits) expect_circuit_pair(c, 3);
        }
        DS_temp_clear(mark);
    }
}

// A whole shell leaves no class-8 circuit to relink. The call then unwinds with code 0, which
// differs from the -1 of a call that gets through.
TEST_F(LopFaceSetCircuits, AFaceSetWithoutBoundaryCannotBeRelinked)
{
    std::vector<void*> all(cube.faces, cube.faces + 6);
    LOP__make_face_sets(pointer_list(all), false);
    FACE_SET_s* set = face_sets(cube_shell())[0];
    EXPECT_EQ(unwound_code([&] { LOP__relink_boundary_circuits(set); }), 0);
}

// The face sets must exist before the counting, since the counts sort the edges at a vertex by the
// sets their halfedges belong to.
TEST_F(LopFaceSetCircuits, VertexCountsOfSetClasses)
{
    FACE_s* top = cube_face(2, side);
    LOP__make_face_sets(pointer_list({top}), false);
    LOP_count_set_classes_at_vertices(pointer_list({top}));
    VERTEX_s* corner = loop_vertices(top)[0];
    const auto* counts = static_cast<const int*>(DS_find_ephemeral(corner, LOP_eph_edges_at_vx));
    // The ephemeral is a bare array of int, so it is tested for null before five values are copied
    // from it.
    ASSERT_NE(counts, nullptr);
    // One halfedge of each of the three edges, taken with the sense of the
    // one at the vertex: two on the circuit's edges, one on the vertical
    // edge in no set.
    EXPECT_EQ(std::vector<int>(counts, counts + 5), (std::vector<int>{3, 2, 0, 0, 1}));
}

class LopGrowBox : public LopFixture {};

// The answer is true when the box already is the size box on entry. Reaching that limit during the
// call still gives false, as the capped case shows, so a caller looping until true gets one pass
// with the full box.
TEST_F(LopGrowBox, EnlargesUntilTheSizeBox)
{
    struct grow_case {
        const char* name;
        box start;
        double factor;
        bool answer;
        box result;
    };
    const box size = RES_size_box();
    const std::vector<grow_case> cases = {
        {"the size box", size, 1.5, true, size},
        {"the unit cube", {{0, 1}, {0, 1}, {0, 1}}, 1.5, false, {{-0.25, 1.25}, {-0.25, 1.25}, {-0.25, 1.25}}},
        {"capped at the size box", {{-200, 200}, {-200, 200}, {-200, 200}}, 5.0, false, size},
    };
    for (const grow_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is enlarged in place, hence the copy. The unit cube grows about its centre 0.5
        // from width 1 to 1.5, giving -0.25 to 1.25.
        box b = c.start;
        EXPECT_EQ(LOP__enlarge_grow_box(&b, c.factor), c.answer);
        for (auto [got, want] : {std::pair{b.x, c.result.x}, std::pair{b.y, c.result.y}, std::pair{b.z, c.result.z}}) {
            EXPECT_DOUBLE_EQ(got.low, want.low);
            EXPECT_DOUBLE_EQ(got.high, want.high);
        }
    }
    // The capped case needs this limit: 200 times 5 is 1000, beyond 500.
    EXPECT_DOUBLE_EQ(size.x.high, 500.0);
}

}  // namespace

namespace {

// Deriving from the circuit fixture brings in its helpers without running its tests again.
class LopFaceSetServices : public LopFaceSetCircuits {};

// The top is flat, so its own extent in z is zero. The box is still a cube of edge side, reaching
// from half of side to one and a half times side in z.
TEST_F(LopFaceSetServices, TheBoxOfASetsFacesIsACubeOnItsCentre)
{
    FACE_s* top = cube_face(2, side);
    LOP__make_face_sets(pointer_list({top}), false);
    FACE_SET_s* set = face_sets(cube_shell())[0];
    box b = null_box;
    LOP_box_of_faces(&b, set->tag);
    // A null interval has no meaningful width or centre, so the test stops here if the box was
    // never filled.
    ASSERT_FALSE(interval_is_null(b.x));
    for (const interval& axis : {b.x, b.y, b.z}) EXPECT_NEAR(axis.high - axis.low, side, 1e-9);
    EXPECT_NEAR(0.5 * (b.z.low + b.z.high), side, 1e-9) << "centred on the face";
}

// The inside set holds the two halfedges of each of the four upright edges, and splitting must
// keep all 8.
TEST_F(LopFaceSetServices, TheInsideSetSplitsByFaceTransform)
{
    std::vector<void*> sides;
    for (node* f : cube.faces)
        if (f != n(cube_face(2, 0)) && f != n(cube_face(2, side))) sides.push_back(f);
    LOP__make_face_sets(pointer_list(sides), false);
    FACE_SET_s* set = face_sets(cube_shell())[0];
    LOP_split_inside_set_by_transform(set);
    // No face has a transform: every inside halfedge lands in one set.
    const std::vector<HALFEDGE_SET_s*> inside = he_sets(set, 4);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(members(inside[0]).size(), 8u);
}

// The four sides, the two facing x placed by one transform and the two facing
// y by another: each upright edge joins differently placed faces, so both
// its halfedges go to a class-1024 set and none to the inside set. The two
// transforms' addresses differ only in their high half (compared, never
// read), which a narrower comparison would take for one transform.
TEST_F(LopFaceSetServices, EdgesBetweenDifferentlyPlacedFacesGoToTheirOwnSet)
{
    // Shifting a 32-bit integer by 32 is undefined, so the test is skipped where pointers are that
    // narrow.
    if (sizeof(void*) <= 4) GTEST_SKIP() << "addresses have no high half";
    // The values 1 and 2 give 0x100001000 and 0x200001000, whose low halves are both 0x1000.
    const auto high = [](std::uintptr_t h) { return reinterpret_cast<TRANSFORM_s*>((h << 32) | 0x1000u); };
    // The record is a slot as wide as a pointer that holds the transform's address. It has to be
    // attached before the face sets are made, because the edges are sorted by it then.
    auto place = [](FACE_s* f, TRANSFORM_s* t) {
        auto* record = static_cast<TRANSFORM_s**>(DS_alloc(sizeof(TRANSFORM_s*), 2, nullptr));
        *record = t;
        DS_attach_ephemeral(f, record, LOP_eph_face_integer);
    };
    std::vector<void*> sides;
    for (int axis = 0; axis < 2; ++axis)
        for (double at : {0.0, side}) {
            FACE_s* f = cube_face(axis, at);
            // Axis 0 gives 1 and axis 1 gives 2, so opposite faces share a transform and
            // neighbouring ones differ.
            place(f, high(static_cast<std::uintptr_t>(axis) + 1));
            sides.push_back(f);
        }
    LOP__make_face_sets(pointer_list(sides), false);
    const std::vector<FACE_SET_s*> sets = face_sets(cube_shell());
    ASSERT_EQ(sets.size(), 1u);
    const std::vector<HALFEDGE_SET_s*> placed = he_sets(sets[0], 1024);
    ASSERT_EQ(placed.size(), 1u);
    const std::vector<HALFEDGE_s*> halves = members(placed[0]);
    EXPECT_EQ(halves.size(), 8u);
    for (HALFEDGE_s* h : halves) {
        // Both faces of the edge belong to the set, and their transforms alone keep it out of the
        // inside set.
        EXPECT_NE(LOP_face_transform(h->loop->face), LOP_face_transform(h->other->loop->face));
        EXPECT_TRUE(LOP_is_in_fa_set(n(h->other->loop->face), sets[0]));
    }
    // A class-4 set may still exist here, but it must have no members.
    for (HALFEDGE_SET_s* inside : he_sets(sets[0], 4)) EXPECT_TRUE(members(inside).empty());
    // The top and bottom stay outside: the boundary is still two circuits.
    const std::vector<HALFEDGE_SET_s*> circuits = he_sets(sets[0], 8);
    ASSERT_EQ(circuits.size(), 2u);
    for (HALFEDGE_SET_s* c : circuits) expect_circuit_pair(c, 4);
}

// The same two surfaces are passed in both orders over one stretch of the edge's curve, with each
// face's sense given as a flag that is true for '-'.
TEST_F(LopFaceSetServices, ConvexityTurnsOverWithTheOrderOfTheSurfaces)
{
    EDGE_s* e = edge(0);
    const HALFEDGE_s* h = e->halfedge;
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, e->curve);
    QCU_cvec_at_parm(&end, nullptr, 0, side, e->curve);
    const FACE_s* f1 = h->loop->face;
    const FACE_s* f2 = h->other->loop->face;
    const int one_way = LOP__find_curve_convexity(f1->surface, f1->sense == '-', f2->surface, f2->sense == '-',
                                                  {&start, &end}, 1);
    const int other_way = LOP__find_curve_convexity(f2->surface, f2->sense == '-', f1->surface, f1->sense == '-',
                                                    {&start, &end}, 1);
    // Without this check two answers of 1 would also add up to 2 and pass the comparison below.
    EXPECT_TRUE(one_way == 0 || one_way == 2) << one_way;
    EXPECT_EQ(one_way + other_way, 2) << "convex one way, concave the other";
}

}  // namespace
