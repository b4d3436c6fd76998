// Transforms of entities: the test that a transform moves nothing, the
// equality of two transforms, a received block moved, scaled and reflected
// (and rolled back), and whether a list of geometry is private to it.
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The origin serves as the fixed point of scales and rotations, X as the normal of mirror planes
// and Z as a rotation axis.
constexpr vector O{0, 0, 0}, X{1, 0, 0}, Z{0, 0, 1};

class TransformIdentity : public GeometryEnquiry {};

TEST_F(TransformIdentity, TransformsThatMoveNoPointOfTheModellingRegionByMoreThanTheResolution)
{
    // Three rows of three; the two shears differ from the identity in one off-diagonal entry.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double small_shear[9] = {1, 1e-12, 0, 0, 1, 0, 0, 0, 1};
    const double shear[9] = {1, 1e-10, 0, 0, 1, 0, 0, 0, 1};
    // The cases lie on both sides of the resolution of 1e-8. Translations count directly: 1e-9
    // passes and 1e-7 does not. Scales, rotations and shears count by what they do to a far
    // corner: a shift of 5e-8 for a shear of 1e-10 means a coordinate of 500, so 1e-12 moves that
    // corner by 5e-10 and passes, while 1e-10 does not.
    const struct {
        const char* name;
        TRANSFORM_s* transform;
        bool identity;
    } cases[] = {
        {"the identity", GTR_create_identity(DS_temporary), true},
        {"a translation of 1e-9", GTR_create_translation({1e-9, 0, 0}, DS_temporary), true},
        {"a translation of 1e-7", GTR_create_translation({0, 1e-7, 0}, DS_temporary), false},
        {"a scale of 1 + 1e-10 about the origin", GTR_create_scaling(1 + 1e-10, O, DS_temporary), false},
        {"a rotation by 1e-12 about z", GTR_create_rotation(O, Z, 1e-12, 1, DS_temporary), true},
        {"a rotation by 1e-10 about z", GTR_create_rotation(O, Z, 1e-10, 1, DS_temporary), false},
        {"a reflection in x = 0", GTR_create_reflection(O, X, DS_temporary), false},
        {"a general map within the corners' tolerance",
         GTR_create_general(O, small_shear, 1, DS_temporary, null_vector, NULL_DOUBLE), true},
        {"a general shear moving a corner by 5e-8",
         GTR_create_general(O, shear, 1, DS_temporary, null_vector, NULL_DOUBLE), false},
        {"a general identity", GTR_create_general(O, identity, 1, DS_temporary, null_vector, NULL_DOUBLE), true},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.transform, nullptr) << c.name;
        EXPECT_EQ(MAT_transform_is_identity(c.transform), c.identity) << c.name;
    }
}

TEST_F(TransformIdentity, ATransformEqualsItselfAndNotOneMovedByAMicron)
{
    TRANSFORM_s* turn = GTR_create_rotation({1, 2, 3}, MAT_normalise({1, 1, 1}), std::sin(0.3), std::cos(0.3),
                                            DS_temporary);
    // Built separately from the same numbers, so that equality has to come from the values and not
    // from the pointer.
    TRANSFORM_s* same = GTR_create_rotation({1, 2, 3}, MAT_normalise({1, 1, 1}), std::sin(0.3), std::cos(0.3),
                                            DS_temporary);
    TRANSFORM_s* moved = GTR_create_rotation({1, 2, 3}, MAT_normalise({1, 1, 1}), std::sin(0.3), std::cos(0.3),
                                             DS_temporary);
    // 1e-6 is a hundred times the resolution of 1e-8, so the two transforms must differ.
    GTR_move_transform(moved, {1e-6, 0, 0});
    EXPECT_TRUE(REN_transforms_equal(turn, turn));
    EXPECT_TRUE(REN_transforms_equal(turn, same));
    EXPECT_FALSE(REN_transforms_equal(turn, moved));
    TRANSFORM_s* scaled = GTR_create_scaling(2, {1, 0, 0}, DS_temporary);
    EXPECT_TRUE(REN_transforms_equal(scaled, scaled));
    EXPECT_FALSE(REN_transforms_equal(scaled, turn));
}

// Tests on a block received from a file. The helpers collect pointers to its live nodes, and the
// transforms under test change those nodes in place, so a list gathered before a call shows the
// new positions after it. Whatever is to be compared must therefore be copied out as values first.
class TransformingBodies : public import_mesh::ImportMeshTest {
protected:
    // Each call receives the file again and gives a separate body, which the tests with two blocks
    // depend on.
    BODY_s* receive_block()
    {
        const int part = receive_part(GRAVOLITH_TEST_DATA "/transfer/cube.xmt_txt");
        return reinterpret_cast<BODY_s*>(DS_node_of_tag(part));
    }

    static std::vector<VERTEX_s*> vertices(BODY_s* body)
    {
        std::vector<VERTEX_s*> all;
        for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) all.push_back(v);
        return all;
    }
    // Vertices and edges hang on the body itself, but faces are reached through its regions and
    // their shells. The order follows the lists, so an index into the result names the same face
    // as long as the lists are unchanged.
    static std::vector<FACE_s*> faces(BODY_s* body)
    {
        std::vector<FACE_s*> all;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) all.push_back(f);
        return all;
    }
    static std::vector<EDGE_s*> edges(BODY_s* body)
    {
        std::vector<EDGE_s*> all;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) all.push_back(e);
        return all;
    }
    // The list must not be empty, since the sum is divided by its size. For a block the mean of
    // the eight corners is its centre.
    static vector centre_of(const std::vector<VERTEX_s*>& vs)
    {
        vector c{0, 0, 0};
        for (VERTEX_s* v : vs) c = c + v->point->pvec;
        return (1.0 / static_cast<double>(vs.size())) * c;
    }
    // The centre of a face's outer loop's vertices.
    static vector centre_of_face(FACE_s* f)
    {
        vector c{0, 0, 0};
        int n = 0;
        HALFEDGE_s* h = f->loop->halfedge;
        // The ring is closed, so the walk ends on returning to the first halfedge; the bound of
        // 100 ends it if the ring never comes back. A four-sided face gives n = 4.
        do {
            c = c + h->vertex->point->pvec;
            ++n;
            h = h->forward;
        } while (h != f->loop->halfedge && n < 100);
        return (1.0 / n) * c;
    }
    // Every face's normal at the centre of its loop points away from the
    // body's centre.
    static void expect_normals_outward(BODY_s* body, const char* when)
    {
        // The centre is taken from the present vertices, so the check holds wherever the body has
        // been moved to.
        const vector centre = centre_of(vertices(body));
        for (FACE_s* f : faces(body)) {
            const vector at = centre_of_face(f);
            vector normal{};
            // The mean of the corners of a flat face lies in the face, as the enquiry needs. An
            // ASSERT here leaves only this helper; the calling test goes on.
            ASSERT_EQ(QTP_face_normal_at_pvec(&normal, at, reinterpret_cast<node*>(f)), 1) << when;
            // In a unit cube the top face has its centre 0.5 above the body's centre, so an
            // outward normal gives 0.5 and an inward one -0.5. This sign test suits a convex body.
            EXPECT_GT(dot(normal, at - centre), 0) << when << ": a face normal points into the block";
        }
    }
    // Every loop runs anticlockwise about its face's normal: the sum of the
    // cross products of its consecutive vertices lies along the normal.
    static void expect_loops_anticlockwise(BODY_s* body, const char* when)
    {
        for (FACE_s* f : faces(body)) {
            vector sum{0, 0, 0};
            HALFEDGE_s* h = f->loop->halfedge;
            int n = 0;
            do {
                // Over a closed ring the sum is twice the area vector, wherever the origin lies.
                // For the unit square (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1, 0, giving
                // 2 along +z; the reverse order gives -2. A ring walked in part would leave a sum
                // that depends on the origin.
                sum = sum + cross(h->backward->vertex->point->pvec, h->vertex->point->pvec);
                h = h->forward;
            } while (h != f->loop->halfedge && ++n < 100);
            vector normal{};
            ASSERT_EQ(QTP_face_normal_at_pvec(&normal, centre_of_face(f), reinterpret_cast<node*>(f)), 1);
            EXPECT_GT(dot(sum, normal), 0) << when << ": a loop runs clockwise seen from outside";
        }
    }
};

TEST_F(TransformingBodies, ATranslationMovesEveryVertexByItAndTheIdentityNothing)
{
    BODY_s* body = receive_block();
    ASSERT_NE(body, nullptr);
    const std::vector<VERTEX_s*> vs = vertices(body);
    ASSERT_EQ(vs.size(), 8u);
    std::vector<vector> before;
    // Positions are copied because the transforms write to the same point nodes.
    for (VERTEX_s* v : vs) before.push_back(v->point->pvec);

    EXPECT_EQ(REN_transform_body(body, GTR_create_identity(DS_temporary)), 0) << "flags all clear";
    // 1e-10 is below the resolution, yet the code is 1 and not the 0 of the exact identity. The
    // exact comparison that follows shows that not even the 1e-10 was added.
    EXPECT_EQ(REN_transform_body(body, GTR_create_translation({1e-10, 0, 0}, DS_temporary)), 1)
        << "a transform that moves nothing";
    for (std::size_t i = 0; i < vs.size(); ++i) EXPECT_EQ(vs[i]->point->pvec, before[i]);

    const vector shift{1, 2, 3};
    REN_transform_body(body, GTR_create_translation(shift, DS_temporary));
    for (std::size_t i = 0; i < vs.size(); ++i) {
        // After a real move the sum may be rounded, so the distance is compared and not the
        // coordinates.
        const vector d = vs[i]->point->pvec - (before[i] + shift);
        EXPECT_LT(std::sqrt(dot(d, d)), 1e-12) << "vertex " << i;
    }
    expect_normals_outward(body, "after the translation");
}

TEST_F(TransformingBodies, AScaleScalesTolerancesThatStayAboveTheResolution)
{
    BODY_s* body = receive_block();
    ASSERT_NE(body, nullptr);
    std::vector<EDGE_s*> es = edges(body);
    std::vector<FACE_s*> fs = faces(body);
    ASSERT_GE(es.size(), 2u);
    ASSERT_GE(fs.size(), 2u);
    // The tolerances are set before they are copied below, so the copies hold the state just
    // before the scale.
    fs[0]->tolerance = 1e-6;
    es[0]->tolerance = 1e-5;
    es[1]->tolerance = 4e-9;  // doubled it stays below the resolution of 1e-8
    std::vector<double> face_tolerances, edge_tolerances;
    for (FACE_s* f : fs) face_tolerances.push_back(f->tolerance);
    for (EDGE_s* e : es) edge_tolerances.push_back(e->tolerance);

    REN_transform_body(body, GTR_create_scaling(2, O, DS_temporary));
    EXPECT_DOUBLE_EQ(fs[0]->tolerance, 2e-6);
    EXPECT_DOUBLE_EQ(es[0]->tolerance, 2e-5);
    EXPECT_EQ(es[1]->tolerance, 4e-9) << "a scaled tolerance below the resolution is left alone";
    // The loops start behind the entries set by hand, one face and two edges. The others must keep
    // their null value, which a plain multiplication by 2 would change.
    for (std::size_t i = 1; i < fs.size(); ++i) EXPECT_EQ(fs[i]->tolerance, face_tolerances[i]) << "null stays null";
    for (std::size_t i = 2; i < es.size(); ++i) EXPECT_EQ(es[i]->tolerance, edge_tolerances[i]) << "null stays null";
    expect_normals_outward(body, "after the scale");
}

TEST_F(TransformingBodies, AReflectionKeepsEveryFaceNormalOutwardAndEveryLoopAnticlockwise)
{
    BODY_s* body = receive_block();
    ASSERT_NE(body, nullptr);
    // The block is checked as received too, so that a failure after the mirror can be put down to
    // the mirror.
    expect_normals_outward(body, "as received");
    expect_loops_anticlockwise(body, "as received");
    const vector centre = centre_of(vertices(body));
    // With X as the normal, only the x of the point places the plane. A centre at c goes to 2(c +
    // 0.5) - c = c + 1; for c = 0.5 the plane is x = 1 and the new centre 1.5.
    REN_transform_body(body, GTR_create_reflection({centre.x + 0.5, 0, 0}, X, DS_temporary));
    const vector moved = centre_of(vertices(body));
    EXPECT_NEAR(moved.x, centre.x + 1.0, 1e-9) << "mirrored in the plane half a unit beyond its centre";
    expect_normals_outward(body, "after the reflection");
    // A mirror turns anticlockwise rings into clockwise ones, so moving the points alone would
    // fail here; the order round each loop has to be turned as well.
    expect_loops_anticlockwise(body, "after the reflection");
}

TEST_F(TransformingBodies, ARollbackToAMarkBeforeTheCallRestoresTheBody)
{
    // The working directory belongs to the whole process, so it is kept here and put back before
    // the temporary directory is removed.
    const std::filesystem::path old_dir = std::filesystem::current_path();
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/gravolith-transform-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::filesystem::current_path(dir);  // the roll file goes here

    // The body is received before the mark is set, so rolling back to the mark undoes the
    // translation and leaves the body in being.
    BODY_s* body = receive_block();
    ASSERT_NE(body, nullptr);
    const std::vector<VERTEX_s*> vs = vertices(body);
    std::vector<vector> before;
    for (VERTEX_s* v : vs) before.push_back(v->point->pvec);
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    REN_transform_body(body, GTR_create_translation({5, 0, 0}, DS_temporary));
    // Without this check a transform that did nothing would pass the comparison after the
    // rollback.
    EXPECT_NE(vs[0]->point->pvec, before[0]);
    ASSERT_TRUE(DS_roll_to_mark(mark));
    // Compared exactly: the old values must be back, not values computed by moving the points
    // back.
    for (std::size_t i = 0; i < vs.size(); ++i) EXPECT_EQ(vs[i]->point->pvec, before[i]) << "vertex " << i;
    EXPECT_TRUE(DS_roll_off());

    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}

// The codes met here are 1 for a private list, 2 for geometry of two bodies and 3 for a dependent
// that is also used from outside the list.
TEST_F(TransformingBodies, AGeometryListIsPrivateUnlessItMixesBodiesOrSharesADependent)
{
    BODY_s* first = receive_block();
    BODY_s* second = receive_block();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);

    LIST_s* one_body = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f : faces(first)) LIS_append_pointer(one_body, f->surface);
    EXPECT_EQ(REN_geometry_list_is_private(one_body), 1);

    LIST_s* two_bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    // One surface from each block is enough to mix the bodies.
    LIS_append_pointer(two_bodies, faces(first)[0]->surface);
    LIS_append_pointer(two_bodies, faces(second)[0]->surface);
    EXPECT_EQ(REN_geometry_list_is_private(two_bodies), 2);

    // Two SP-curves on one plane: the plane is a dependent of both.
    node* plane = faces(first)[0]->surface;
    // Two control points of three coordinates; with degree 1 that needs 2 + 1 + 1 = 4 knots, which
    // the two multiplicities of 2 supply.
    const double polygon[6] = {0, 0, 0, 1, 0, 0};
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    const auto sp_curve = [&] {
        B_CURVE_s* b = GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_permanent);
        return reinterpret_cast<node*>(GDS_create_sp_curve(b, plane, DS_permanent));
    };
    node* inside = sp_curve();
    node* outside = sp_curve();
    // Both curves are attached to the plane as its owners. This is how the list check can find the
    // second one while only the first is in the list.
    MOD_attach_geometric_owner(plane, inside);
    MOD_attach_geometric_owner(plane, outside);
    LIST_s* shared = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(shared, inside);
    EXPECT_EQ(REN_geometry_list_is_private(shared), 3) << "the plane is also a dependent of an SP-curve outside";
    LIS_append_pointer(shared, outside);
    EXPECT_EQ(REN_geometry_list_is_private(shared), 1) << "both users of the plane are in the list";
    // The same question is asked twice because marks left by the first call could change the
    // second answer.
    EXPECT_EQ(REN_geometry_list_is_private(shared), 1) << "the markers of the first call are gone";

    // Transforming the list moves the plane they share once.
    const vector root = reinterpret_cast<PLANE_s*>(plane)->pvec;
    // The code is 1 here and for the real move below, so only the plane's position tells the two
    // apart.
    EXPECT_EQ(REN_transform_geometry_list(shared, GTR_create_translation({0, 0, 1e-10}, DS_temporary)), 1);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(plane)->pvec, root) << "a transform that moves nothing";
    EXPECT_EQ(REN_transform_geometry_list(shared, GTR_create_translation({0, 0, 1}, DS_temporary)), 1);
    const vector moved = reinterpret_cast<PLANE_s*>(plane)->pvec;
    // The plane is reached through both SP-curves; moving it once for each would give 2.0.
    EXPECT_NEAR(moved.z - root.z, 1.0, 1e-12) << "a dependent shared within the list is transformed once";
    EXPECT_EQ(REN_geometry_list_is_private(shared), 1) << "the traversal marks are cleared";
}

// A moved edge curve records the shells on the sides of every halfedge in
// the ring round its edge, a third one of a general body included.
TEST_F(TransformingBodies, AMovedEdgeCurveRecordsTheShellOfEveryHalfedgeRoundItsEdge)
{
    BODY_s* first = receive_block();
    BODY_s* second = receive_block();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EDGE_s* edge = edges(first)[0];
    ASSERT_NE(edge->curve, nullptr);
    HALFEDGE_s* h1 = edge->halfedge;
    // The ring must be the plain pair h1 and h2 before the splice, because the splice and its
    // undoing both rewrite h2->other.
    HALFEDGE_s* h2 = h1->other;
    ASSERT_EQ(h2->other, h1);
    FACE_s* beyond = faces(second)[0];
    // A face may have a shell in front or behind. The front one is taken when there is one, and
    // the sense given to the third halfedge below must follow the same choice: '+' for the front
    // shell, '-' for the other.
    SHELL_s* beyond_shell = beyond->front_shell != nullptr ? beyond->front_shell : beyond->shell;
    ASSERT_NE(beyond_shell, nullptr);
    // A third halfedge on a face of the other block, spliced into the ring.
    HALFEDGE_s third{};
    third.loop = beyond->loop;
    third.sense = beyond->front_shell != nullptr ? '+' : '-';
    third.edge = edge;
    third.other = h1;
    // The ring now runs h1, h2, third, h1. The third halfedge is a local variable, so it must be
    // out of the ring again before this test returns.
    h2->other = &third;

    int codes[1] = {SHELL_nt};
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    // One entity type with its list of event kinds: the board is to record changes of shells and
    // nothing else, so the events counted below are shell changes.
    LIS_append_integer(kinds, MOD_bb_change);
    MOD_bb_set_filters(codes, 1, &kinds);
    ASSERT_NE(DS_roll_data(), nullptr);
    MOD_set_bulletin_board_on(1, false);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    // The list holds the curve alone, so the second block's shell can be recorded only by way of
    // the ring round the edge.
    LIS_append_pointer(list, edge->curve);
    EXPECT_EQ(REN_transform_geometry_list(list, GTR_create_translation({0, 0, 1}, DS_temporary)), 1);
    // Undone before the checks, so that the ring is whole again whatever they find.
    h2->other = h1;
    bool recorded = false;
    // Events are numbered from 1 up to and including the count.
    for (int i = 1; i <= MOD__bb_n_events(); ++i)
        recorded = recorded || MOD__bb_event_entity(i) == DS_tag_of_node(reinterpret_cast<node*>(beyond_shell));
    // The count and the entities are read while the board is still on.
    const int events = MOD__bb_n_events();
    MOD_set_bulletin_board_on(0, true);
    // This separates a board that recorded nothing at all from one that missed the third halfedge.
    EXPECT_GT(events, 0) << "the shells of the block's own faces are recorded";
    EXPECT_TRUE(recorded) << "the shell beside the third halfedge is recorded";
}

TEST_F(TransformingBodies, AScaleResetsVertexTolerancesThroughTheVertexSetter)
{
    BODY_s* body = receive_block();
    ASSERT_NE(body, nullptr);
    VERTEX_s* v = body->vertex;
    ASSERT_NE(v, nullptr);
    v->tolerance = 1e-6;
    REN_transform_body(body, GTR_create_scaling(3, O, DS_temporary));
    // 3 * 1e-6 need not round to the double nearest 3e-6, hence the tiny margin.
    EXPECT_NEAR(v->tolerance, 3e-6, 1e-18);
    // v is the head of the list, so the walk begins at the next vertex; those had no tolerance and
    // must not gain one.
    for (VERTEX_s* w = v->next; w != nullptr; w = w->next) EXPECT_EQ(w->tolerance, NULL_DOUBLE);
}

TEST_F(TransformingBodies, AnAssemblyMovesItsInstancesByTheirTransforms)
{
    BODY_s* body = receive_block();
    ASSERT_NE(body, nullptr);
    ASSEMBLY_s* assembly = MOD_create_assembly(nullptr);
    ASSERT_NE(assembly, nullptr);
    INSTANCE_s* instance = nullptr;
    // The instance is made without a transform, which is the state the next steps start from.
    ASSERT_EQ(MOD_create_instance(&instance, assembly, reinterpret_cast<node*>(body), nullptr, 1, true), 0);
    ASSERT_EQ(instance->transform, nullptr);
    const vector before = body->vertex->point->pvec;

    // The identity returns 0 and must not leave a transform behind on the instance.
    EXPECT_EQ(REN_transform_assembly(assembly, GTR_create_identity(DS_temporary)), 0);
    EXPECT_EQ(instance->transform, nullptr);
    REN_transform_assembly(assembly, GTR_create_translation({1, 2, 3}, DS_temporary));
    ASSERT_NE(instance->transform, nullptr) << "an instance without a transform gets a copy of the new one";
    EXPECT_EQ(instance->transform->translation_vector, (vector{1, 2, 3}));
    // Now the instance has a transform, so the new one is combined with it: (1,2,3) + (1,2,3) =
    // (2,4,6).
    REN_transform_instance(instance, GTR_create_translation({1, 2, 3}, DS_temporary));
    EXPECT_EQ(instance->transform->translation_vector, (vector{2, 4, 6})) << "composed with the one it has";
    EXPECT_EQ(body->vertex->point->pvec, before) << "the instanced body itself stays where it was";
}

TEST_F(TransformingBodies, ABoundedCurveMovesWithItsPoints)
{
    auto* line = GDS_create_line({1, 0, 0}, X, DS_temporary);
    // Both ends name the same line and lie at their parameters: (1,0,0) + 2 * (1,0,0) = (3,0,0).
    cvec start{reinterpret_cast<node*>(line), {1, 0, 0}, 0}, end{reinterpret_cast<node*>(line), {3, 0, 0}, 2};
    REN_transform_bcurve_geometry(&start, &end, GTR_create_translation({0, 4, 0}, DS_temporary));
    EXPECT_EQ(start.pvec, (vector{1, 4, 0}));
    EXPECT_EQ(end.pvec, (vector{3, 4, 0}));
    // Moving the line once for each end would put it at y = 8.
    EXPECT_EQ(line->pvec, (vector{1, 4, 0})) << "the line moved once though both ends name it";
}

}  // namespace
