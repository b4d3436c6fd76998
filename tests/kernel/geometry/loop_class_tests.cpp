// Loop classes: the letters of loops decided from their geometry (rings on
// planes, cylinders and cones, polygons on planes, vertex and wire loops),
// the cache and its repairs, the twin rule, rubber loops, surface
// periodicity, separability, the print escape, and the refinement of
// simple classes on spheres and cones.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include "kernel/base/utl.h"
#include "kernel/geometry/qsu.h"

#include <functional>
#include <string>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// Adds nothing to FaceLoops; the derived name gives these tests a suite of their own while the
// builders stay shared.
class LoopClasses : public FaceLoops {};

// build is a closure, not a finished loop, so the loop is made only when its case runs, under that
// case's trace. value is what QTP_loop_type returns and letter is what it leaves in loop->type;
// the two are separate codes for the same class.
struct letter_case {
    const char* name;
    std::function<LOOP_s*()> build;
    int value;
    char letter;
};

}  // namespace

TEST_F(LoopClasses, LettersComeFromTheLoopsGeometry)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    // The half angle is 0.5 radians, passed as its sine and cosine. This node and the cylinder
    // above are shared by the cases below, each of which asks for a face of its own on it.
    node* cone = as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, std::sin(0.5), std::cos(0.5), '+', DS_temporary, X));
    const std::vector<vector> ccw_square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::vector<vector> cw_square{{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}};
    // Circle axis, halfedge sense and face sense each reverse the class once: on a plane, Z with
    // both senses forward gives 'P', and changing exactly one of the three gives 'N'. In the
    // five-point polygon three vertices tie for the smallest x, and (0, 1, 0) lies on a straight
    // run where no turn can be measured, so the answer has to come from a tied corner such as (0,
    // 0, 0).
    const letter_case cases[] = {
        {"a disc's circle running anticlockwise about the normal is outer",
         [&] { return ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0)); }, 0, 'P'},
        {"a circle running clockwise is a hole",
         [&] { return ring_loop(face(plane()), circle({0, 0, 0}, -Z, 1.0)); }, 1, 'N'},
        {"a halfedge against its circle turns the class",
         [&] { return ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0), '-'); }, 1, 'N'},
        {"a reversed face turns the class",
         [&] { return ring_loop(face(plane(), '-'), circle({0, 0, 0}, Z, 1.0)); }, 1, 'N'},
        {"a ring around a cylinder along its axis winds positively",
         [&] { return ring_loop(face(cylinder), circle({0, 0, 0}, Z, 1.0)); }, 3, '+'},
        {"a ring around a cylinder against its axis winds negatively",
         [&] { return ring_loop(face(cylinder), circle({0, 0, 1}, -Z, 1.0)); }, 4, '-'},
        {"a ring on a cone running with its axis is a hole",
         [&] { return ring_loop(face(cone), circle({0, 0, 0}, Z, 1.0)); }, 1, 'N'},
        {"a ring on a cone running against its axis is outer",
         [&] { return ring_loop(face(cone), circle({0, 0, 0}, -Z, 1.0)); }, 0, 'P'},
        {"an anticlockwise square of lines is outer", [&] { return polygon_loop(face(plane()), ccw_square); }, 0, 'P'},
        {"a clockwise square of lines is a hole", [&] { return polygon_loop(face(plane()), cw_square); }, 1, 'N'},
        {"a leftmost vertex between collinear lines gives way to a tied corner",
         [&] { return polygon_loop(face(plane()), {{0, 2, 0}, {0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}}); }, 0, 'P'},
        {"a loop of one vertex", [&] { return vertex_loop(face(plane()), {1, 1, 0}); }, 6, 'I'},
        {"a loop of one wire edge", [&] { return wire_loop(face(plane()), {0, 0, 0}, {1, 0, 0}); }, 7, 'W'},
    };
    for (const letter_case& c : cases) {
        SCOPED_TRACE(c.name);
        LOOP_s* loop = c.build();
        EXPECT_EQ(QTP_loop_type(loop, false), c.value);
        EXPECT_EQ(loop->type, c.letter);
        // The first call has stored the letter by now, so this checks that reading the letter back
        // leads to the same number as the computation.
        EXPECT_EQ(QTP_loop_type(loop, false), c.value) << "the cached letter answers again";
    }
}

TEST_F(LoopClasses, CachedLetterIsReadAndAStrayByteIsRecomputed)
{
    LOOP_s* disc = ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0));
    // The geometry of this ring gives 'P', so planting 'N' makes a cached answer (1)
    // distinguishable from a computed one (0).
    disc->type = 'N';
    EXPECT_EQ(QTP_loop_type(disc, false), 1) << "a letter of the table is trusted";
    // 'x' stands for no class, so the letter must be worked out from the geometry again and the
    // stray byte overwritten.
    disc->type = 'x';
    EXPECT_EQ(QTP_loop_type(disc, false), 0);
    EXPECT_EQ(disc->type, 'P');
}

TEST_F(LoopClasses, TwinLoopGetsTheOppositeLetterWithoutBeingComputed)
{
    struct twin_case {
        const char* name;
        std::function<LOOP_s*()> build;
        char loop_letter;
        char twin_letter;
    };
    const twin_case cases[] = {
        {"a disc's ring", [&] { return ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0)); }, 'P', 'N'},
        {"a square", [&] { return polygon_loop(face(plane()), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}); }, 'P',
         'N'},
        {"a hole", [&] { return ring_loop(face(plane()), circle({0, 0, 0}, -Z, 1.0)); }, 'N', 'P'},
    };
    for (const twin_case& c : cases) {
        SCOPED_TRACE(c.name);
        LOOP_s* loop = c.build();
        LOOP_s* twin = twin_loop(loop);
        // Only the loop is asked. The twin's letter is then read straight from its field, because
        // a call on the twin would compute the class and hide whether it had been passed across.
        QTP_loop_type(loop, false);
        EXPECT_EQ(loop->type, c.loop_letter);
        EXPECT_EQ(twin->type, c.twin_letter);
    }

    LOOP_s* square = polygon_loop(face(plane()), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    LOOP_s* longer = twin_loop(square);
    auto* extra = make<HALFEDGE_s>(HALFEDGE_nt);
    extra->vertex = vertex({5, 5, 0});
    extra->loop = longer;
    // extra must take over the old successor before the first halfedge is pointed at it; in the
    // other order extra would become its own successor and the ring would never close. The result
    // is five halfedges against the square's four.
    extra->forward = longer->halfedge->forward;
    longer->halfedge->forward = extra;
    QTP_loop_type(square, false);
    EXPECT_EQ(longer->type, '?') << "a loop with more halfedges is no twin";

    LOOP_s* disc = ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0));
    LOOP_s* other_surface = twin_loop(disc);
    other_surface->face->surface = plane();
    QTP_loop_type(disc, false);
    EXPECT_EQ(other_surface->type, '?') << "a loop on another surface node is no twin";
}

TEST_F(LoopClasses, MissingGeometryMakesARubberLoopNeitherRefinedNorTwinned)
{
    LOOP_s* pointless = polygon_loop(face(plane()), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    LOOP_s* twin = twin_loop(pointless);
    pointless->halfedge->vertex->point = nullptr;
    // Refinement is requested here, yet the plain rubber class must come back.
    EXPECT_EQ(QTP_loop_type(pointless, true), 8);
    EXPECT_EQ(pointless->type, 'R');
    // '?' marks a loop not yet classified. Rubber has no opposite letter, so nothing is handed to
    // the twin.
    EXPECT_EQ(twin->type, '?');

    LOOP_s* curveless = ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0));
    curveless->halfedge->edge->curve = nullptr;
    EXPECT_EQ(QTP_loop_type(curveless, false), 8);

    LOOP_s* tolerant = ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0));
    tolerant->halfedge->edge->tolerance = 1e-5;
    EXPECT_EQ(QTP_loop_type(tolerant, false), 8) << "a tolerant edge needs a curve on its halfedge";
    bool is_tolerant = false;
    // Giving the halfedge a curve completes the tolerant edge. The geometry check is called
    // directly so that the class found by the call above cannot stand in for a fresh look at the
    // loop.
    tolerant->halfedge->curve = tolerant->halfedge->edge->curve;
    EXPECT_TRUE(QTP__loop_geometry_ok(&is_tolerant, tolerant));
    EXPECT_TRUE(is_tolerant);
}

TEST_F(LoopClasses, SurfacePeriodicityClasses)
{
    // Cylinder, sphere and cone each close in one parameter only but have classes of their own:
    // the sphere has two poles, the cone one apex and the cylinder neither. The torus closes in
    // both.
    const struct {
        const char* name;
        node* surface;
        int periodicity;
    } cases[] = {
        {"plane", plane(), 1},
        {"cylinder", as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X)), 2},
        {"sphere", as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X)), 3},
        {"cone", as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, std::sin(0.5), std::cos(0.5), '+', DS_temporary, X)), 4},
        {"torus", as_node(GDS_create_torus({0, 0, 0}, Z, 3.0, 1.0, '+', DS_temporary, X)), 5},
    };
    for (const auto& c : cases) EXPECT_EQ(QSU_closure_type(c.surface), c.periodicity) << c.name;
}

TEST_F(LoopClasses, LoopsOnSurfacesNotPeriodicBothWaysSeparate)
{
    LOOP_s* square = polygon_loop(face(plane()), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    EXPECT_TRUE(QTP_is_loop_separable(square, nullptr));
    EXPECT_EQ(square->type, '?') << "answered without examining the loop";
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    EXPECT_TRUE(QTP_is_loop_separable(ring_loop(face(sphere), circle({0, 0, 0}, Z, 1.0)), nullptr));
    LOOP_s* rubber = ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0));
    // The geometry of this ring is complete, so the refusal can only come from the stored letter.
    // The pointless loop below is the opposite case: it starts without a letter, and the query
    // itself finds the gap and stores 'R'.
    rubber->type = 'R';
    EXPECT_FALSE(QTP_is_loop_separable(rubber, nullptr));
    LOOP_s* pointless = polygon_loop(face(plane()), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    pointless->halfedge->vertex->point = nullptr;
    EXPECT_FALSE(QTP_is_loop_separable(pointless, nullptr));
    EXPECT_EQ(pointless->type, 'R');
}

TEST_F(LoopClasses, PrintEscapeNamesEachClass)
{
    // The escape has to be registered before the first UTL_sprintf that uses $QTP_loop_type.
    QTP_register_print_escapes();
    // A value without a name is printed with its number. That includes 9, which a refined query
    // can return for a loop on a sphere: it takes the same form as -1.
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {0, "QTP_loop_simple_positive"}, {3, "QTP_loop_winding_positive"}, {8, "QTP_loop_rubber"},
        {12, "QTP_loop_error"},          {9, ">Bad QTP_loop_status_t enum: 9<"},
        {-1, ">Bad QTP_loop_status_t enum: -1<"},
    };
    for (const auto& c : cases) {
        char buffer[128];
        UTL_sprintf(buffer, "$QTP_loop_type", c.value);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(LoopClasses, PositionInAParameterBox)
{
    const double tol = RES_angular();
    const struct {
        const char* name;
        double u, v;
        // 0 is inside, 1 on the boundary, 2 outside and 3 undecidable because a parameter or limit
        // is null. Outside wins over boundary: (0.0, 1.1) lies on the line of the low u side but
        // beyond the high v limit, so it gives 2.
        int position;
    } cases[] = {
        {"inside", 0.5, 0.5, 0},
        {"on the low v side", 0.5, 0.0, 1},
        {"on the high v side", 0.5, 1.0, 1},
        {"on the low u side", 0.0, 0.5, 1},
        {"on the high u side within tolerance", 1.0 + tol / 2, 0.5, 1},
        {"at a corner", 0.0, 0.0, 1},
        {"left of the box", -0.1, 0.5, 2},
        {"right of the box", 1.1, 0.5, 2},
        {"below", 0.5, -0.1, 2},
        {"above", 0.5, 1.1, 2},
        {"above a u side", 0.0, 1.1, 2},
        {"null parameter", NULL_DOUBLE, 0.5, 3},
    };
    for (const auto& c : cases) {
        svec s{};
        s.u = c.u, s.v = c.v;
        EXPECT_EQ(QTP__parm_position_in_box(&s, 0.0, 1.0, 0.0, 1.0), c.position) << c.name;
    }
    svec s{};
    s.u = s.v = 0.5;
    EXPECT_EQ(QTP__parm_position_in_box(&s, NULL_DOUBLE, 1.0, 0.0, 1.0), 3) << "a box without u low";
}

TEST_F(LoopClasses, TangentSenseHasADeadBand)
{
    EXPECT_EQ(QTP__tangent_sense({2, 0, 0}, {1, 0, 0}), 1);
    EXPECT_EQ(QTP__tangent_sense({2, 0, 0}, {-1, 0, 0}), -1);
    // The raw dot product is 0.4; dividing by the first vector's length of 2 gives the 0.2 that
    // must still count as no clear direction. The zero vector below has no direction at all and
    // gives 0 as well.
    EXPECT_EQ(QTP__tangent_sense({2, 0, 0}, {0.2, 1, 0}), 0) << "0.2 itself is inside the band";
    EXPECT_EQ(QTP__tangent_sense({0, 0, 0}, {1, 0, 0}), 0);
}

// The general method and the refinement reach the loop test and the
// boxes, which are built by other modules: these cases skip until then.
TEST_F(LoopClasses, SimpleLoopOnASphereIsUnsigned)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    // The circle lies on the unit sphere because 0.5 squared plus 0.75 is 1. It has a pole on each
    // side, so neither side is the natural inside and the class carries no sign.
    LOOP_s* loop = ring_loop(face(sphere), circle({0, 0, 0.5}, Z, std::sqrt(0.75)));
    // -1 is no loop class, so a call that ends early cannot leave a value that looks like an
    // answer.
    int value = -1;
    const std::string failed_in = unavailable_met([&] { value = QTP_loop_type(loop, false); });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    EXPECT_EQ(value, 2);
    EXPECT_EQ(loop->type, 'U');
}

TEST_F(LoopClasses, RefinementTellsWhichPolesALoopHolds)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    node* cone = as_node(GDS_create_cone({0, 0, 1}, Z, 1.0, std::sin(0.5), std::cos(0.5), '+', DS_temporary, X));
    // Radius of the unit sphere's section at distance 0.5 from the centre. Around the x axis it
    // reaches z = 0.866 at most, which keeps both poles, at z = 1 and -1, off the small cap.
    const double r = std::sqrt(0.75);
    // A small cap around the x axis holds neither pole; a band around the
    // equator cut by its upper circle alone holds the lower pole only.
    const struct {
        const char* name;
        std::function<LOOP_s*()> build;
        // The answer expected with refinement on. 9, 10 and 11 are refined classes; 2 and 1 are
        // the plain classes, which stay when refinement has nothing to add.
        int refined;
    } cases[] = {
        {"sphere, both poles outside", [&] { return ring_loop(face(sphere), circle({0.5, 0, 0}, X, r)); }, 10},
        {"sphere, both poles inside", [&] {
             FACE_s* f = face(sphere);
             // Same circle as the case above run the other way, so the face is the large remainder
             // of the sphere, with both poles on it.
             LOOP_s* l = ring_loop(f, circle({0.5, 0, 0}, -X, r));
             return l;
         }, 9},
        {"sphere, one pole each side", [&] { return ring_loop(face(sphere), circle({0, 0, 0.5}, Z, r)); }, 2},
        // On a cone the apex is its one pole: a hole ring running with the
        // axis leaves the face on the open side, away from the apex; a hole
        // cut in the cone's side leaves the apex on the face.
        {"cone, a hole ring: the face runs away from the apex", [&] {
             // The radius grows along the axis, so the apex is 1 / tan(0.5), about 1.83, below
             // this circle, near z = -0.83. Running with the axis keeps the face on the upper
             // side.
             return ring_loop(face(cone), circle({0, 0, 1}, Z, 1.0));
         }, 11},
        {"cone, a hole in its side: the apex lies on the face", [&] {
             // 1.0 + t, about 1.546, is the cone's radius at z = 2, one unit above its base
             // circle, so the patch corners lie on the surface.
             const double t = std::tan(0.5);
             return side_patch_loop(face(cone), 1.0, 1.0, 1.0 + t, 2.0, 0.5, 1.5, true);
         }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOOP_s* loop = c.build();
        int value = -1;
        const std::string failed_in = unavailable_met([&] { value = QTP_loop_type(loop, true); });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        if (loop->face->surface == cone) {
            // This follows the refined query on the same loop, so it also shows that a refined
            // answer such as 11 does not replace the plain class kept for later calls.
            EXPECT_EQ(QTP_loop_type(loop, false), QTP_loop_simple_negative) << "only holes are refined on a cone";
        }
        EXPECT_EQ(value, c.refined);
    }
}
