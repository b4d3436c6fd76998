// The blend fix on ring edges: the circular edges of the fixture cylinder
// (radius 5 mm, 10 mm tall, its two circular edges without vertices)
// blended by an exact rolling ball of 1 mm, one edge and then both. Each
// blend face is a torus between the planar end and the cylinder side whose
// centre circle is the ball centre's path, 1 mm from both faces; the body
// must pass the topology check and the full part check. The rim of a hole
// through a plate is blended the same way, its torus outside the hole, and
// the concave foot of a round boss on a plate, its ball outside the body.
// The volume each ball takes off or adds is measured on the facets. At the
// limits: a ball as wide as the cylinder makes a hemisphere, a wider one
// fails on its edge, and one wider than the land round a hole rolls over
// the plate's sides.
#include "kernel/blend/ble.h"

#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/vec.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double ring_cylinder_radius = 0.005;  // metres
constexpr double ring_blend_range = 0.001;

// The volume in cubic millimetres a rolling ball of range r takes off a
// convex ring of radius a (or adds to a concave one, the ball outside the
// ring): the corner's square less its quarter disc, r^2 (1 - pi/4), swept
// about the axis at its centroid, r (5/6 - pi/4) / (1 - pi/4) from the
// ring's cylinder towards the ball.
double ring_blend_volume_mm3(double a_mm, double r_mm, double towards_ball)
{
    const double section = r_mm * r_mm * (1 - M_PI / 4);
    const double centroid = a_mm + towards_ball * r_mm * (5.0 / 6 - M_PI / 4) / (1 - M_PI / 4);
    return 2 * M_PI * centroid * section;
}

// Where a ring blend belongs: the ring's axis (x, y), the end plane's
// height, the ring's radius, and the axial and radial directions (+1 or -1)
// from the ring to the rolling ball's centre (all metres); whether the ball
// rolls inside the material (a convex ring) or outside it (a concave one).
struct ring_place {
    double x, y, plane_z, radius, inward, outward, range;
    bool convex;
};

using ring_fix_outcome = blend_fix_steps::outcome;

class BlendFixRing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
        body = nullptr;
        rings.clear();
        for (int t = 1; t <= DS_highest_tag() && body == nullptr; ++t) {
            node* n = DS_node_of_tag(t);
            if (n != nullptr && DS_node_type(n) == BODY_nt) body = reinterpret_cast<BODY_s*>(n);
        }
        ASSERT_NE(body, nullptr);
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) rings.push_back(e);
        ASSERT_EQ(rings.size(), 2u);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    // The planar end face at the ring and the cylinder side.
    static FACE_s* end_face_of(EDGE_s* ring)
    {
        for (HALFEDGE_s* he : {ring->halfedge, ring->halfedge->other}) {
            FACE_s* f = BLE__he_face(he);
            if (DS_node_type(f->surface) == PLANE_nt) return f;
        }
        return nullptr;
    }
    static FACE_s* side_face_of(EDGE_s* ring)
    {
        for (HALFEDGE_s* he : {ring->halfedge, ring->halfedge->other}) {
            FACE_s* f = BLE__he_face(he);
            if (DS_node_type(f->surface) == CYLINDER_nt) return f;
        }
        return nullptr;
    }
    // Height of the ring's plane (metres).
    static double ring_height(EDGE_s* ring)
    {
        return reinterpret_cast<PLANE_s*>(end_face_of(ring)->surface)->pvec.z;
    }

    static void request_rolling_ball(EDGE_s* edge, double range = ring_blend_range)
    {
        const double reals[8] = {range, range, range, range, 0, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
        ASSERT_EQ(blend_fix_steps::attach_request(edge, reals, integers), 1);
    }

    ring_fix_outcome fix()
    {
        ring_fix_outcome out;
        blend_fix_steps::run_fix(&out, body);
        return out;
    }

    // The volume enclosed by the body's facets at a chord tolerance of 0.1
    // micrometre, in cubic millimetres, or NaN when the faceter met a
    // not-available failure (`stop` names its routine). The facets must close up into
    // a surface of the Euler characteristic given.
    double facet_volume(int euler_characteristic, std::string* stop) const
    {
        import_mesh::mesh m;
        const int code = blend_fix_steps::facet(body, 1e-7, &m);
        if (code != 0) {
            *stop = import_mesh::unavailable_met();
            if (stop->empty()) ADD_FAILURE() << "GM_TOPOL_facet failed with " << code;
            return std::nan("");
        }
        EXPECT_EQ(import_mesh::euler_characteristic_of_closed_mesh(m), euler_characteristic);
        return import_mesh::volume_of(m);
    }

    // The facet volumes before and after the blends differ by `change`
    // within a tenth of `gross`, the sum of each ball's volume: both are
    // faceted alike, so the error of the faces the blends leave alone
    // cancels, and what remains is each torus's own faceting error.
    void expect_volume_change(double before, double after, double change, double gross, const std::string& stop)
    {
        ASSERT_FALSE(!stop.empty()) << "faceting failed in " << stop;
        ASSERT_FALSE(std::isnan(before));
        ASSERT_FALSE(std::isnan(after));
        EXPECT_NEAR(after - before, change, 0.1 * gross) << "before " << before << ", after " << after;
    }

    // Coded-node entries as (code, node) pairs.
    static std::vector<std::pair<int, node*>> coded_entries(LIST_s* coded)
    {
        return blend_fix_steps::coded_entries(coded);
    }

    std::vector<FACE_s*> body_faces() const
    {
        std::vector<FACE_s*> out;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) out.push_back(f);
        return out;
    }
    int count_of(int type) const
    {
        int n = 0;
        for (FACE_s* f : body_faces())
            if (DS_node_type(f->surface) == type) ++n;
        return n;
    }

    // The blend face's surface is a torus about the ring's axis whose centre
    // circle is the ball centre's path, the range inside the end plane and
    // the range off the cylinder into the material. Points sampled all round
    // it lie the range from that path.
    static void expect_rolling_ball_torus(FACE_s* blend, const ring_place& ring)
    {
        ASSERT_EQ(DS_node_type(blend->surface), TORUS_nt);
        const auto* t = reinterpret_cast<const TORUS_s*>(blend->surface);
        const double spine_z = ring.plane_z + ring.inward * ring.range;
        const double spine_radius = ring.radius + ring.outward * ring.range;
        EXPECT_NEAR(std::fabs(t->axis.z), 1.0, 1e-9);
        EXPECT_NEAR(t->centre.x, ring.x, 1e-9);
        EXPECT_NEAR(t->centre.y, ring.y, 1e-9);
        EXPECT_NEAR(t->centre.z, spine_z, 1e-9);
        EXPECT_NEAR(t->major_radius, spine_radius, 1e-9);
        EXPECT_NEAR(t->minor_radius, ring.range, 1e-9);
        // The face's outward normal leaves the ball's path on a convex ring
        // and points at it on a concave one.
        const bool away_from_path = (t->sense == '+') == (blend->sense == '+');
        EXPECT_EQ(away_from_path, ring.convex) << "torus sense " << t->sense << ", face sense " << blend->sense;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                svec s{};
                const double u = 2 * M_PI * i / 8, v = 2 * M_PI * j / 8;
                ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, blend->surface, false, false), 0);
                const double rho = std::hypot(s.pvec.x - ring.x, s.pvec.y - ring.y);
                const double from_spine = std::hypot(rho - spine_radius, s.pvec.z - spine_z);
                EXPECT_NEAR(from_spine, ring.range, 1e-9) << "u " << u << " v " << v;
            }
    }

    // Each boundary of the blend face is one closed circular edge on one of
    // its two side faces: on the end plane the range off the cylinder, or on
    // the cylinder the range from the end plane.
    static void expect_blend_boundary_on_the_faces(FACE_s* blend, const ring_place& ring)
    {
        int on_plane = 0, on_side = 0;
        for (LOOP_s* l = blend->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* he = l->halfedge;
            ASSERT_NE(he, nullptr);
            ASSERT_EQ(he->forward, he) << "each boundary of a ring blend is one closed edge";
            ASSERT_NE(he->edge->curve, nullptr);
            ASSERT_EQ(DS_node_type(he->edge->curve), CIRCLE_nt);
            const auto* c = reinterpret_cast<const CIRCLE_s*>(he->edge->curve);
            EXPECT_NEAR(c->centre.x, ring.x, 1e-9);
            EXPECT_NEAR(c->centre.y, ring.y, 1e-9);
            FACE_s* other = BLE__he_face(he->other);
            if (DS_node_type(other->surface) == PLANE_nt) {
                ++on_plane;
                EXPECT_NEAR(c->radius, ring.radius + ring.outward * ring.range, 1e-9);
                EXPECT_NEAR(c->centre.z, ring.plane_z, 1e-9);
            } else {
                ++on_side;
                EXPECT_EQ(DS_node_type(other->surface), CYLINDER_nt);
                EXPECT_NEAR(c->radius, ring.radius, 1e-9);
                EXPECT_NEAR(c->centre.z, ring.plane_z + ring.inward * ring.range, 1e-9);
            }
        }
        EXPECT_EQ(on_plane, 1);
        EXPECT_EQ(on_side, 1);
    }

    // The blend faces the fix gave back, each checked against the ring its
    // origin names: its side faces and its torus.
    void expect_ring_blends(const ring_fix_outcome& out, const std::vector<int>& tags,
                            const std::vector<FACE_s*>& ends, const std::vector<FACE_s*>& sides,
                            const std::vector<ring_place>& places)
    {
        for (int i = 1; i <= LIS_length(out.blend_faces); ++i) {
            SCOPED_TRACE("blend face " + std::to_string(i));
            auto* blend = reinterpret_cast<FACE_s*>(LIS_pointer_at(out.blend_faces, i));
            auto* side_list = reinterpret_cast<LIST_s*>(LIS_pointer_at(out.side_face_lists, i));
            int origin = 0;
            LIS_get_entries(&origin, out.origins, i, 1);
            size_t k = 0;
            while (k < tags.size() && tags[k] != origin) ++k;
            ASSERT_LT(k, tags.size()) << "origin " << origin << " is a blended edge";
            EXPECT_TRUE(LIS_holds_pointer(side_list, ends[k]));
            EXPECT_TRUE(LIS_holds_pointer(side_list, sides[k]));
            expect_rolling_ball_torus(blend, places[k]);
            expect_blend_boundary_on_the_faces(blend, places[k]);
        }
    }

    BODY_s* body = nullptr;
    std::vector<EDGE_s*> rings;
};

TEST_F(BlendFixRing, OneOrBothRingsBlendedGiveATorusBetweenEndAndSide)
{
    struct row {
        const char* name;
        bool both;
    } rows[] = {{"one ring", false}, {"both rings", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.both) {
            TearDown();
            SetUp();
        }
        std::vector<EDGE_s*> blended = {rings[0]};
        if (r.both) blended.push_back(rings[1]);
        std::vector<ring_place> places;
        std::vector<FACE_s*> ends, sides;
        std::vector<int> tags;
        for (EDGE_s* e : blended) {
            // The material lies below the top end and above the bottom one.
            const double z = ring_height(e);
            places.push_back({0, 0, z, ring_cylinder_radius, z > 0.005 ? -1.0 : 1.0, -1.0, ring_blend_range, true});
            ends.push_back(end_face_of(e));
            sides.push_back(side_face_of(e));
            tags.push_back(DS_tag_of_node(e));
            request_rolling_ball(e);
        }
        std::string stop;
        const double before = facet_volume(2, &stop);
        const ring_fix_outcome out = fix();
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result);
        EXPECT_EQ(LIS_length(out.coded), 0);
        ASSERT_EQ(LIS_length(out.blend_faces), static_cast<int>(blended.size()));
        EXPECT_EQ(static_cast<int>(body_faces().size()), 3 + static_cast<int>(blended.size()));
        EXPECT_EQ(count_of(TORUS_nt), static_cast<int>(blended.size()));
        blend_fix_steps::expect_checks_pass(body);

        expect_ring_blends(out, tags, ends, sides, places);
        const double after = stop.empty() ? facet_volume(2, &stop) : std::nan("");
        const double n = static_cast<double>(blended.size());
        const double taken = n * ring_blend_volume_mm3(5, 1, -1);
        expect_volume_change(before, after, -taken, taken, stop);
    }
}

// A ball as wide as the cylinder leaves nothing of the end it rolls round:
// the torus's centre circle shrinks to a point on the axis and the blend is
// a hemisphere that meets the side at mid-height when both ends are blended,
// the body a ball. A wider ball does not fit: the request fails on the edge
// and the body is left as it was.
TEST_F(BlendFixRing, ABallAsWideAsTheCylinderMakesAHemisphereAndAWiderOneFails)
{
    struct row {
        const char* name;
        double range;
        bool both;
        int faces, spheres;
        double volume_mm3;  // 0: the request fails
    } rows[] = {
        {"one end", 0.005, false, 3, 1, 250 * M_PI - (125 * M_PI - 250 * M_PI / 3)},
        {"both ends", 0.005, true, 2, 2, 500 * M_PI / 3},
        {"one end by a wider ball", 0.006, false, 3, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        std::vector<EDGE_s*> blended = {rings[0]};
        if (r.both) blended.push_back(rings[1]);
        for (EDGE_s* e : blended) request_rolling_ball(e, r.range);
        const ring_fix_outcome out = fix();
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result);
        EXPECT_EQ(static_cast<int>(body_faces().size()), r.faces);
        EXPECT_EQ(count_of(SPHERE_nt), r.spheres);
        EXPECT_EQ(count_of(TORUS_nt), 0);
        blend_fix_steps::expect_checks_pass(body);
        if (r.volume_mm3 == 0) {
            EXPECT_EQ(LIS_length(out.blend_faces), 0);
            const auto coded = coded_entries(out.coded);
            ASSERT_EQ(coded.size(), 1u);
            EXPECT_EQ(coded[0].first, BLE_err_fbb_inside_out);
            EXPECT_EQ(out.failing_edge, rings[0]);
            continue;
        }
        EXPECT_EQ(coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
        ASSERT_EQ(LIS_length(out.blend_faces), r.spheres);
        for (int i = 1; i <= r.spheres; ++i) {
            auto* blend = reinterpret_cast<FACE_s*>(LIS_pointer_at(out.blend_faces, i));
            ASSERT_EQ(DS_node_type(blend->surface), SPHERE_nt);
            const auto* sphere = reinterpret_cast<const SPHERE_s*>(blend->surface);
            EXPECT_NEAR(sphere->centre.x, 0, 1e-9);
            EXPECT_NEAR(sphere->centre.y, 0, 1e-9);
            EXPECT_NEAR(sphere->centre.z, 0.005, 1e-9);
            EXPECT_NEAR(sphere->radius, 0.005, 1e-9);
            EXPECT_EQ(sphere->sense == '+', blend->sense == '+') << "the face's normal leaves the centre";
        }
        std::string stop;
        const double volume = facet_volume(2, &stop);
        ASSERT_FALSE(!stop.empty()) << "faceting failed in " << stop;
        EXPECT_NEAR(volume, r.volume_mm3, 0.005 * r.volume_mm3);
    }
}

// Plates built as a transmit file's body would be, written and received to
// give them a partition as a received part has; `rings` are their circular
// edges.
class BlendFixPlate : public BlendFixRing {
protected:
    void SetUp() override {}

    void receive_built(node* (*build)(), size_t circular_edges = 2)
    {
        const std::filesystem::path directory = std::filesystem::temp_directory_path() / "ble_fix_ring_test";
        std::filesystem::create_directories(directory);
        const std::string stem = "plate_" + std::to_string(::getpid());
        std::string file;
        {
            // The writer leaves its schema file in the current directory.
            const std::filesystem::path old_directory = std::filesystem::current_path();
            std::filesystem::current_path(directory);
            GM_session_start_options options;
            ASSERT_EQ(GM_session_start(&options), 0);
            ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
            file = blend_fix_steps::write_text_part(build(), directory, stem);
            GM_session_stop();
            std::filesystem::current_path(old_directory);
        }
        ASSERT_FALSE(file.empty()) << "the plate could not be written";
        bool started = false;
        ASSERT_NO_FATAL_FAILURE(blend_fix_steps::receive_body(file, &body, &started));
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
            if (e->curve != nullptr && DS_node_type(e->curve) == CIRCLE_nt) rings.push_back(e);
        ASSERT_EQ(rings.size(), circular_edges);
        ASSERT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the plate is sound";
    }

    // Blends the rings whose end planes and blends `places` give and checks
    // the body, its new torus faces and its volume.
    void expect_rings_blended(const std::vector<ring_place>& places, int euler_characteristic)
    {
        std::vector<FACE_s*> ends, sides;
        std::vector<int> tags;
        for (const ring_place& place : places) {
            EDGE_s* ring = nullptr;
            for (EDGE_s* e : rings)
                if (std::fabs(ring_height(e) - place.plane_z) < 1e-9) ring = e;
            ASSERT_NE(ring, nullptr) << "a ring at height " << place.plane_z;
            ends.push_back(end_face_of(ring));
            sides.push_back(side_face_of(ring));
            tags.push_back(DS_tag_of_node(ring));
        }
        const int faces_before = static_cast<int>(body_faces().size());
        std::string stop;
        const double before = facet_volume(euler_characteristic, &stop);
        for (size_t k = 0; k < places.size(); ++k)
            request_rolling_ball(reinterpret_cast<EDGE_s*>(DS_node_of_tag(tags[k])), places[k].range);
        const ring_fix_outcome out = fix();
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result);
        EXPECT_EQ(coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
        const int n = static_cast<int>(places.size());
        ASSERT_EQ(LIS_length(out.blend_faces), n);
        EXPECT_EQ(static_cast<int>(body_faces().size()), faces_before + n);
        EXPECT_EQ(count_of(TORUS_nt), n);
        blend_fix_steps::expect_checks_pass(body);
        expect_ring_blends(out, tags, ends, sides, places);
        const double after = stop.empty() ? facet_volume(euler_characteristic, &stop) : std::nan("");
        double change = 0, gross = 0;
        for (const ring_place& place : places) {
            const double v = ring_blend_volume_mm3(place.radius * 1000, place.range * 1000, place.outward);
            change += place.convex ? -v : v;
            gross += v;
        }
        expect_volume_change(before, after, change, gross, stop);
    }
};

node* plate_with_one_hole() { return build_plate_with_holes(1, 1); }

// A plate 2 mm square and 2 mm thick; the hole of radius 0.5 mm through its
// middle is blended by 0.3 mm at its top rim: the ball lies below the top
// and outside the hole's wall.
TEST_F(BlendFixPlate, TheTopRimOfAHoleGivesATorusOutsideTheHole)
{
    ASSERT_NO_FATAL_FAILURE(receive_built(plate_with_one_hole));
    // A body of genus one.
    expect_rings_blended({{0.001, 0.001, 0.002, 0.0005, -1.0, 1.0, 0.0003, true}}, 0);
}

// A plate 4 mm square and 2 mm thick with a boss of radius 1 mm on it; the
// concave foot of the boss is blended by 0.3 mm: the ball lies above the
// plate's top and outside the boss's wall.
TEST_F(BlendFixPlate, TheConcaveFootOfARoundBossGivesATorusOutsideTheBody)
{
    ASSERT_NO_FATAL_FAILURE(receive_built(build_plate_with_round_boss));
    expect_rings_blended({{0.002, 0.002, 0.002, 0.001, 1.0, 1.0, 0.0003, false}}, 2);
}

// The same boss with its convex top rim blended too, both by 0.3 mm in one
// fix: one ball rolls outside the body, the other inside the boss.
TEST_F(BlendFixPlate, AConcaveAndAConvexRingOfOneBossBlendedTogether)
{
    ASSERT_NO_FATAL_FAILURE(receive_built(build_plate_with_round_boss));
    expect_rings_blended({{0.002, 0.002, 0.002, 0.001, 1.0, 1.0, 0.0003, false},
                          {0.002, 0.002, 0.004, 0.001, -1.0, -1.0, 0.0003, true}},
                         2);
}

// The land between the hole and the plate's sides is 0.5 mm wide; a ball of
// 0.6 mm rolled round the hole's top rim runs over the four sides. The top
// keeps four corner pieces, each bounded by an arc of the blend, and the
// blend meets each side along a curve that lies on both surfaces.
TEST_F(BlendFixPlate, ABallWiderThanTheLandRollsOverThePlateSides)
{
    ASSERT_NO_FATAL_FAILURE(receive_built(plate_with_one_hole));
    EDGE_s* rim = ring_height(rings[0]) > 0.001 ? rings[0] : rings[1];
    request_rolling_ball(rim, 0.0006);
    const ring_fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
    ASSERT_EQ(LIS_length(out.blend_faces), 1);
    EXPECT_EQ(static_cast<int>(body_faces().size()), 11) << "7 faces, 3 more corner pieces of the top, the blend";
    blend_fix_steps::expect_checks_pass(body);

    auto* blend = reinterpret_cast<FACE_s*>(LIS_pointer_at(out.blend_faces, 1));
    ASSERT_EQ(DS_node_type(blend->surface), TORUS_nt);
    const auto* t = reinterpret_cast<const TORUS_s*>(blend->surface);
    EXPECT_NEAR(t->major_radius, 0.0011, 1e-9);
    EXPECT_NEAR(t->minor_radius, 0.0006, 1e-9);
    EXPECT_NEAR(t->centre.z, 0.0014, 1e-9);
    int on_sides = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        if (e->curve == nullptr || DS_node_type(e->curve) != INTERSECTION_nt) continue;
        FACE_s* f1 = BLE__he_face(e->halfedge);
        FACE_s* f2 = BLE__he_face(e->halfedge->other);
        FACE_s* side = f1 == blend ? f2 : f1;
        ASSERT_TRUE(f1 == blend || f2 == blend) << "a curve of the blend";
        ASSERT_EQ(DS_node_type(side->surface), PLANE_nt);
        const auto* plane = reinterpret_cast<const PLANE_s*>(side->surface);
        EXPECT_NEAR(plane->normal.z, 0, 1e-9) << "on a side of the plate";
        ++on_sides;
        interval range{};
        QCU_intersection_interval(&range, 0, reinterpret_cast<INTERSECTION_s*>(e->curve));
        for (int k = 0; k <= 8; ++k) {
            cvec c{};
            ASSERT_EQ(QCU_cvec_at_parm(&c, nullptr, 0, range.low + (range.high - range.low) * k / 8, e->curve), 0);
            const vector d = c.pvec - t->centre;
            EXPECT_NEAR(std::hypot(std::hypot(d.x, d.y) - t->major_radius, d.z), t->minor_radius, 1e-9);
            EXPECT_NEAR(dot(plane->normal, c.pvec - plane->pvec), 0, 1e-9);
        }
    }
    EXPECT_EQ(on_sides, 4);

    // The faces meeting along those curves share the curves' facet points:
    // the facets close up round a body of genus one.
    std::string stop;
    const double volume = facet_volume(0, &stop);
    ASSERT_FALSE(!stop.empty()) << "faceting failed in " << stop;
    EXPECT_GT(volume, 0.0);
}

node* plate_with_two_by_two_bosses() { return build_plate_with_bosses(2, 2); }

// A plate 40 mm square and 10 mm thick with four 10 mm cubic bosses; the
// sixteen edges round the boss tops are blended by 0.5 mm in one fix. Each
// straight blend is a cylinder that takes (1 - pi/4) r^2 off each unit of
// its 10 mm edge; at each of the 16 top corners two blends mitre, and the
// solid there is the intersection of the two rounded edges, so the corner
// cube of side r loses the union of the two cuts, not their sum. At depth d
// below the top each cut is a strip s(d) = r - sqrt(r^2 - (r - d)^2) wide,
// so the two overlap by s^2, and the overlap integrates to (5/3 - pi/2) r^3.
// The facet volumes must agree with that within 3% of the straight cuts'
// sum (about 0.26 mm^3): room for the chords of the sixteen quarter
// circles, which cut a little more off than the arcs (about 2% more at
// the faceter's resolution here), while one blend missing (0.54 mm^3)
// still shows.
TEST_F(BlendFixPlate, TheSixteenTopEdgesOfFourSquareBossesBlendInOneFix)
{
    ASSERT_NO_FATAL_FAILURE(receive_built(plate_with_two_by_two_bosses, 0));
    constexpr double top_z = 0.02, range = 0.0005;
    auto on_top = [](const HALFEDGE_s* he) { return std::fabs(he->vertex->point->pvec.z - top_z) < 1e-9; };
    std::vector<int> blended;
    std::vector<vector> directions;  // of the blended edges, the fix erases them
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
        if (on_top(e->halfedge) && on_top(e->halfedge->other)) {
            blended.push_back(DS_tag_of_node(e));
            directions.push_back(e->halfedge->other->vertex->point->pvec - e->halfedge->vertex->point->pvec);
        }
    ASSERT_EQ(blended.size(), 16u);
    const int faces_before = static_cast<int>(body_faces().size());
    ASSERT_EQ(faces_before, 26);
    std::string stop;
    const double before = facet_volume(2, &stop);
    for (const int tag : blended) request_rolling_ball(reinterpret_cast<EDGE_s*>(DS_node_of_tag(tag)), range);

    const ring_fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
    EXPECT_EQ(out.failing_edge, nullptr);
    ASSERT_EQ(LIS_length(out.blend_faces), 16);
    EXPECT_EQ(static_cast<int>(body_faces().size()), faces_before + 16);
    EXPECT_EQ(count_of(CYLINDER_nt), 16);
    blend_fix_steps::expect_checks_pass(body);

    // Each blend comes from one of the requested edges, each edge gives
    // one, and each rolls between the boss top and one boss side.
    std::vector<int> origins;
    for (int i = 1; i <= LIS_length(out.blend_faces); ++i) {
        SCOPED_TRACE("blend face " + std::to_string(i));
        int origin = 0;
        LIS_get_entries(&origin, out.origins, i, 1);
        const auto from = std::find(blended.begin(), blended.end(), origin);
        ASSERT_NE(from, blended.end());
        EXPECT_EQ(std::find(origins.begin(), origins.end(), origin), origins.end()) << "origin " << origin;
        origins.push_back(origin);
        auto* blend = reinterpret_cast<FACE_s*>(LIS_pointer_at(out.blend_faces, i));
        ASSERT_EQ(DS_node_type(blend->surface), CYLINDER_nt);
        const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(blend->surface);
        EXPECT_NEAR(cylinder->radius, range, 1e-9);
        // The ball's centre runs along the edge, the range below the top and
        // the range off the side.
        const vector along = directions[from - blended.begin()];
        EXPECT_NEAR(std::fabs(dot(cylinder->axis, along)), std::sqrt(dot(along, along)), 1e-12);
        EXPECT_NEAR(cylinder->pvec.z, top_z - range, 1e-9);
        auto* side_list = reinterpret_cast<LIST_s*>(LIS_pointer_at(out.side_face_lists, i));
        ASSERT_EQ(LIS_length(side_list), 2);
        int tops = 0, sides = 0;
        for (int k = 1; k <= 2; ++k) {
            auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(side_list, k));
            ASSERT_EQ(DS_node_type(f->surface), PLANE_nt);
            const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
            if (std::fabs(std::fabs(plane->normal.z) - 1) < 1e-9 && std::fabs(plane->pvec.z - top_z) < 1e-9) ++tops;
            if (std::fabs(plane->normal.z) < 1e-9) {
                ++sides;
                EXPECT_NEAR(std::fabs(dot(plane->normal, cylinder->pvec - plane->pvec)), range, 1e-9);
            }
        }
        EXPECT_EQ(tops, 1);
        EXPECT_EQ(sides, 1);
    }

    const double after = stop.empty() ? facet_volume(2, &stop) : std::nan("");
    const double r_mm = range * 1000;
    const double straight = 16 * 10 * (1 - M_PI / 4) * r_mm * r_mm;
    const double corners = 16 * (5.0 / 3 - M_PI / 2) * r_mm * r_mm * r_mm;
    ASSERT_FALSE(!stop.empty()) << "faceting failed in " << stop;
    ASSERT_FALSE(std::isnan(before));
    ASSERT_FALSE(std::isnan(after));
    EXPECT_NEAR(after - before, -(straight - corners), 0.03 * straight) << "before " << before << ", after " << after;
}

// The same blend written to a transmit file and received again, as an
// import receives it: the plate's top edges split by the blend share their
// lines in rings of two, which the receive takes; the received body facets
// closed.
TEST_F(BlendFixPlate, AWideBallBlendTravelsThroughATransmitFileAndFacetsClosed)
{
    ASSERT_NO_FATAL_FAILURE(receive_built(plate_with_one_hole));
    EDGE_s* rim = ring_height(rings[0]) > 0.001 ? rings[0] : rings[1];
    request_rolling_ball(rim, 0.0006);
    const ring_fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    int rings_of_two = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
        if (e->next_on_curve != nullptr && e->next_on_curve != e && e->next_on_curve->next_on_curve == e) ++rings_of_two;
    EXPECT_GT(rings_of_two, 0) << "edges sharing a curve";

    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "ble_fix_ring_test";
    std::filesystem::create_directories(directory);
    const std::string file =
        blend_fix_steps::write_text_part(reinterpret_cast<node*>(body), directory, "wide_" + std::to_string(::getpid()));
    ASSERT_FALSE(file.empty()) << "the blended plate is written";
    int n_parts = 0;
    int* tags = nullptr;
    const int code = GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n_parts, &tags);
    std::filesystem::remove(file);
    ASSERT_EQ(code, 0) << "the blended plate is received";
    ASSERT_EQ(n_parts, 1);
    body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[0]));
    std::free(tags);
    ASSERT_EQ(DS_node_type(reinterpret_cast<node*>(body)), BODY_nt);
    EXPECT_EQ(static_cast<int>(body_faces().size()), 11);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
    std::string stop;
    const double volume = facet_volume(0, &stop);
    ASSERT_FALSE(!stop.empty()) << "faceting failed in " << stop;
    EXPECT_GT(volume, 0.0);
}

}  // namespace
