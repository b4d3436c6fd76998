// Local operations on an everyday block (100 x 60 x 40 mm) as a user makes
// them: edges rounded by the blend fix at r 5, then a face beside a round
// drafted 5 degrees about its bottom edge, and faces given new surfaces.
// The answer contract: success means the body holds what was asked and is
// sound; any failure (a draft that cannot be made, an error raised in any
// phase of the repair) is answered, never unwound out of the call, names
// where it failed, and leaves the body as it was, face by face and edge by
// edge: at once when the caller set no mark (the operation's own restore
// point), once the caller goes back to its mark when it set one.
//
// Closed forms (mm): a round of range r along a straight edge of length L
// between faces at right angles takes (1 - pi/4) r^2 L of volume and
// (2 - pi/2) r L + 2 (1 - pi/4) r^2 of area.
#include "kernel/blend/ble.h"
#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/interface/gm_session.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/polyhedron_builder.h"
#include "tests/kernel/forced_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double block_w = 100, block_d = 60, block_h = 40;  // mm: x, y, z

node* build_block()
{
    polyhedron_builder b(polyhedron_builder::box_corners(0.001 * block_w, 0.001 * block_d, 0.001 * block_h));
    b.add_box_faces();
    return b.finish();
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

const double block_area = 2 * (block_w * block_d + block_w * block_h + block_d * block_h);
const double block_volume = block_w * block_d * block_h;
constexpr double spandrel = 1 - M_PI / 4;

bool vertical_at_origin(const vector& a, const vector& b)
{
    return near(a.x, 0) && near(b.x, 0) && near(a.y, 0) && near(b.y, 0);
}
bool top_along_x_at_y0(const vector& a, const vector& b)
{
    return near(a.y, 0) && near(b.y, 0) && near(a.z, block_h) && near(b.z, block_h);
}
bool top_of_x0(const vector& a, const vector& b)
{
    return near(a.x, 0) && near(b.x, 0) && near(a.z, block_h) && near(b.z, block_h);
}

// The body face by face and edge by edge: each face's tag, surface kind and
// place, and its loops' edges in order; each edge's tag, tolerance, curve
// kind and vertices with their points.
std::string snapshot(BODY_s* body)
{
    std::string out;
    char text[256];
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                std::snprintf(text, sizeof text, "face %d surface %d", DS_tag_of_node(f),
                              f->surface != nullptr ? DS_node_type(f->surface) : 0);
                out += text;
                if (f->surface != nullptr && DS_node_type(f->surface) == PLANE_nt) {
                    const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
                    std::snprintf(text, sizeof text, " at %.9f %.9f %.9f normal %.9f %.9f %.9f", p->pvec.x, p->pvec.y,
                                  p->pvec.z, p->normal.x, p->normal.y, p->normal.z);
                    out += text;
                }
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    out += " loop";
                    for (HALFEDGE_s* h : EUL__fins_of_loop(l))
                        out += " " + std::to_string(h->edge != nullptr ? DS_tag_of_node(h->edge) : 0);
                }
                out += "\n";
            }
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        std::snprintf(text, sizeof text, "edge %d tolerance %g curve %d", DS_tag_of_node(e), e->tolerance,
                      e->curve != nullptr ? DS_node_type(e->curve) : 0);
        out += text;
        for (const HALFEDGE_s* h : {e->halfedge, e->halfedge != nullptr ? e->halfedge->other : nullptr})
            if (h != nullptr && h->vertex != nullptr) {
                const vector p = h->vertex->point->pvec;
                std::snprintf(text, sizeof text, " vertex %d at %.9f %.9f %.9f", DS_tag_of_node(h->vertex), p.x, p.y,
                              p.z);
                out += text;
            }
        out += "\n";
    }
    return out;
}

// Closed forms of the block with one round of range r along an edge of
// length L.
struct expected {
    int faces;
    double area;
    double volume;
};
expected one_round(double r, double length)
{
    return {7, block_area - (2 - M_PI / 2) * r * length - 2 * spandrel * r * r,
            block_volume - spandrel * r * r * length};
}

// The vertical edge at the origin rounded by r, then the face x = 0 drafted
// inwards by the angle about its bottom edge: the plane x = t z (t the
// angle's tangent, t h < r) cuts the wedge 0 <= x < t z out of the body,
// across the flat of the face and into the round. Across x the body runs
// in y over f(x) = d - r + sqrt(r^2 - (x - r)^2) (d the block's depth), so
// the wedge's section at height z is F(t z), F the integral of f from 0;
// the volume taken is the integral of F(t z) over the height. The drafted
// face spans f(t z) at each height, sqrt(1 + t^2) F(t h) / t in all, in
// place of the face's flat (d - r) h; the top loses F(t h), the far side
// the triangle h (t h) / 2, and the round its cylinder where x < t z.
expected vertical_round_then_side_drafted(double r, double degrees)
{
    const double t = std::tan(degrees * M_PI / 180);
    const double h = block_h, d = block_d;
    // G(u): the integral of sqrt(r^2 - s^2) from 0 to u; H: G's integral.
    const auto G = [r](double u) { return u / 2 * std::sqrt(r * r - u * u) + r * r / 2 * std::asin(u / r); };
    const auto H = [r](double u) {
        return -std::pow(r * r - u * u, 1.5) / 6 + r * r / 2 * (u * std::asin(u / r) + std::sqrt(r * r - u * u));
    };
    const auto F = [&](double a) { return (d - r) * a + G(a - r) - G(-r); };
    const auto integral_of_F = [&](double a) { return (d - r) * a * a / 2 + H(a - r) - H(-r) - G(-r) * a; };
    const double cut = t * h;  // the wedge's width at the top
    const double phi = std::acos(1 - cut / r);  // the round's angle cut at the top
    const double round_lost = r * (h * phi - (r / t) * (phi - std::sin(phi)));
    const expected rounded = one_round(r, h);
    return {7,
            rounded.area - (d - r) * h + std::sqrt(1 + t * t) * F(cut) / t - F(cut) - h * cut / 2 - round_lost,
            rounded.volume - integral_of_F(cut) / t};
}

// The top edge at y = 0 rounded by r along x, then the face x = 0 at the
// round's end drafted inwards about its bottom edge: the wedge 0 <= x < t z
// over the face's outline S (the h x d rectangle less the round's
// spandrel, whose centroid lies c from the corner) is taken, t times S's
// first moment about z = 0. The drafted face is S tilted; the top loses
// its strip (d - r) x t h, the far side the triangle h (t h) / 2, the near
// side the triangle (h - r) (t (h - r)) / 2, and the round the part of its
// quarter cylinder where x < t z.
expected round_along_x_then_end_drafted(double r, double degrees)
{
    const double t = std::tan(degrees * M_PI / 180);
    const double h = block_h, d = block_d;
    const double c = r * (5.0 / 6 - M_PI / 4) / spandrel;
    const double outline = h * d - spandrel * r * r;
    const double moment = h * d * h / 2 - spandrel * r * r * (h - c);
    const expected rounded = one_round(r, block_w);
    const double lower = h - r;
    const double round_lost = r * t * (lower * M_PI / 2 + r);
    return {7,
            rounded.area + outline * (std::sqrt(1 + t * t) - 1) - (d - r) * t * h - h * t * h / 2 -
                lower * t * lower / 2 - round_lost,
            rounded.volume - t * moment};
}

// The face x = 0's own top edge rounded by r (a cylinder along y about
// x = r, z = h - r), then the face drafted inwards about its bottom edge:
// the plane x = t z runs into the round and leaves it through the round's
// arc at height z*, the upper root of (t z - r)^2 + (z - h + r)^2 = r^2.
// Across y (depth d) the section loses t z^2 / 2 below the round and, above
// h - r up to z*, the strip between the round's arc and the plane; the
// drafted face runs z* sqrt(1 + t^2) up the slope in place of h - r, and
// the round keeps the arc from the top to the angle of (x*, z*).
expected top_of_face_rounded_then_drafted(double r, double degrees)
{
    const double t = std::tan(degrees * M_PI / 180);
    const double h = block_h, d = block_d, lower = h - r;
    const double qa = 1 + t * t, qb = 2 * (t * r + lower), qc = lower * lower;
    const double z = (qb + std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);  // z*
    const auto G = [r](double u) { return u / 2 * std::sqrt(r * r - u * u) + r * r / 2 * std::asin(u / r); };
    const double section_lost =
        t * lower * lower / 2 + t * (z * z - lower * lower) / 2 - r * (z - lower) + G(z - lower);
    const double angle = std::atan2(z - lower, t * z - r);  // of (x*, z*) about the round's axis
    const expected rounded = one_round(r, block_d);
    return {7,
            rounded.area - 2 * section_lost - d * lower + d * z * std::sqrt(1 + t * t) - d * r * M_PI / 2 +
                d * r * (angle - M_PI / 2),
            rounded.volume - d * section_lost};
}

// What one local operation answered.
struct answer {
    int result = -1;
    int state = -1;
    std::string unwound;  // the routine of an error that unwound out of the call
    std::vector<int> named;  // the error topology's entries
};


using edge_pick = std::function<bool(const vector& a, const vector& b)>;

class DraftBesideRound : public blend_fix_steps::received_part_fixture {
protected:
    DraftBesideRound() : received_part_fixture("lop_draft_beside_round_test") {}

    void receive_block() { ASSERT_NO_FATAL_FAILURE(receive_built(build_block, "block")); }

    int round_edges(const edge_pick& pick, double range)
    {
        int n = 0;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            const HALFEDGE_s* he = e->halfedge;
            if (he == nullptr || he->vertex == nullptr || he->other == nullptr || he->other->vertex == nullptr) continue;
            const vector a = 1000.0 * he->vertex->point->pvec;
            const vector b = 1000.0 * he->other->vertex->point->pvec;
            if (!pick(a, b)) continue;
            const double r = 0.001 * range;
            const double reals[8] = {r, r, r, r, 0, 0, 1, 1};
            const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
            if (blend_fix_steps::attach_request(e, reals, integers) == 1) ++n;
        }
        blend_fix_steps::outcome out;
        blend_fix_steps::run_fix(&out, body);
        EXPECT_TRUE(out.returned && out.result && LIS_length(out.coded) == 0);
        return n;
    }

    // The face on the plane through `point` (mm) with the outward normal.
    FACE_s* plane_face(vector point, vector normal) const
    {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                    if (DS_node_type(f->surface) != PLANE_nt) continue;
                    const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
                    vector nrm = p->normal;
                    if (p->sense == '-') nrm = -1.0 * nrm;
                    if (dot(nrm, normal) > 1 - 1e-9 && std::fabs(dot(1000.0 * p->pvec - point, normal)) < 1e-6)
                        return f;
                }
        return nullptr;
    }

    // The face's edge whose both ends satisfy the test.
    static EDGE_s* edge_of(FACE_s* f, const std::function<bool(const vector&)>& at)
    {
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
            for (HALFEDGE_s* h : EUL__fins_of_loop(l))
                if (h->vertex != nullptr && h->other->vertex != nullptr && at(1000.0 * h->vertex->point->pvec) &&
                    at(1000.0 * h->other->vertex->point->pvec))
                    return h->edge;
        return nullptr;
    }


    // Drafts the face x = 0 by the angle (degrees) about its bottom edge,
    // pulled along +z.
    answer draft_side(double degrees)
    {
        answer a;
        FACE_s* side = plane_face({0, 0, 0}, {-1, 0, 0});
        EDGE_s* foot = side != nullptr ? edge_of(side, [](const vector& v) { return near(v.z, 0); }) : nullptr;
        EXPECT_NE(foot, nullptr);
        if (foot == nullptr) return a;
        replace_data rd{};
        LOP__init_replace_data(&rd);
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* references = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(faces, side);
        LIS_append_pointer(references, foot);
        ERR_protect(
            [&] {
                a.result = LOP_draft_faces(&rd, body, faces, references, {0, 0, 1}, degrees * M_PI / 180, 0, 1e-5, 1);
                return 0;
            },
            [&](const ERR_record& r) {
                a.unwound = r.routine;
                return 0;
            });
        a.state = rd.state;
        read_named(&a, &rd);
        EXPECT_EQ(LIS_pointer_at(faces, 1), reinterpret_cast<node*>(side)) << "the caller's list as it was";
        return a;
    }

    // Gives each face of the list the surface of the same place in the
    // other: what the replacement answered.
    static answer replace_surfaces(LIST_s* faces, LIST_s* surfaces)
    {
        answer a;
        replace_data rd{};
        LOP__init_replace_data(&rd);
        ERR_protect(
            [&] {
                a.result = LOP_replace_fa_surfs(&rd, faces, surfaces, 1e-5, true);
                return 0;
            },
            [&](const ERR_record& r) {
                a.unwound = r.routine;
                return 0;
            });
        a.state = rd.state;
        read_named(&a, &rd);
        return a;
    }

    // Gives the top face the plane `dz` mm above it through the list entry.
    answer raise_top(double dz)
    {
        FACE_s* top = plane_face({0, 0, block_h}, {0, 0, 1});
        EXPECT_NE(top, nullptr);
        if (top == nullptr) return answer{};
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* surfaces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(faces, top);
        LIS_append_pointer(surfaces, GDS_create_plane({0, 0, 0.001 * (block_h + dz)}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
        return replace_surfaces(faces, surfaces);
    }

    static void read_named(answer* a, replace_data* rd)
    {
        for (int i = 1; rd->err_topol != nullptr && i <= LIS_length(rd->err_topol); ++i) {
            int t = 0;
            LIS_read_entries(&t, rd->err_topol, i, 1);
            a->named.push_back(t);
        }
    }

    // The body is sound and of the sizes given.
    void expect_sound(const expected& e)
    {
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
        QTP_received_fault fault{};
        EXPECT_TRUE(QTP_check_received_body(body, &fault)) << (fault.text != nullptr ? fault.text : "");
        EXPECT_EQ(blend_fix_steps::face_count(body), e.faces);
        double area = e.area, volume = e.volume;
        ASSERT_NO_FATAL_FAILURE(blend_fix_steps::expect_measures(body, &area, &volume));
    }

    // Each entry names a face, edge or vertex of the body, or a list of
    // its faces.
    static void expect_named(const answer& a)
    {
        ASSERT_FALSE(a.named.empty()) << "the failure names where it failed";
        for (int t : a.named) {
            node* n = DS_node_of_tag(t);
            ASSERT_NE(n, nullptr) << "entry " << t << " names a live node";
            const int type = DS_node_type(n);
            EXPECT_TRUE(type == FACE_nt || type == EDGE_nt || type == VERTEX_nt || type == LIST_nt) << type;
        }
    }

    static bool failed(const answer& a) { return a.result == 1 || (a.state != 0 && a.state != 15); }

    void expect_facets_closed(double tolerance, const expected& e)
    {
        SCOPED_TRACE("faceted at " + std::to_string(tolerance) + " mm");
        import_mesh::mesh m;
        ASSERT_EQ(blend_fix_steps::facet(body, 0.001 * tolerance, &m), 0);
        EXPECT_EQ(import_mesh::euler_characteristic_of_closed_mesh(m), 2);
        EXPECT_NEAR(std::fabs(import_mesh::volume_of(m)), e.volume, 2 * e.area * tolerance);
    }

};


// A draft beside a round: the round made first, then the face beside it or
// at its end drafted 5 degrees about its bottom edge. A row that is made
// must be sound, of the size its closed form gives, travel through a text
// transmit file and facet closed; a row not made (none now) must fail
// cleanly: the answer says so, names where, and the body is the rounded
// block as it was. The new edge between the drafted plane and the round's
// cylinder is an ellipse where the round runs up the face or ends on it, a
// line where it runs along the face's top.
TEST_F(DraftBesideRound, EachDraftBesideARoundIsMadeSoundOrFailsLeavingTheBodyAsItWas)
{
    struct row {
        const char* name;
        edge_pick round;
        double round_length;
        bool made;        // the draft is made
        expected result;  // when made (no closed form: NaN)
    };
    const row rows[] = {
        // The drafted plane leans into the vertical round: an ellipse
        // tangent to the foot.
        {"a vertical round, then the face it runs along drafted", vertical_at_origin, block_h, true,
         vertical_round_then_side_drafted(5, 5)},
        // The drafted plane cuts across the end of the round along x: an
        // ellipse.
        {"a round along x, then the face at its end drafted", top_along_x_at_y0, block_w, true,
         round_along_x_then_end_drafted(5, 5)},
        // The drafted plane runs along the round's cylinder: a line, where
        // the plane leaves the round's arc (not where it meets the
        // cylinder again below the arc).
        {"the face's own top edge rounded, then the face drafted", top_of_x0, block_d, true,
         top_of_face_rounded_then_drafted(5, 5)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_block());
        ASSERT_EQ(round_edges(r.round, 5), 1);
        const expected rounded = one_round(5, r.round_length);
        ASSERT_NO_FATAL_FAILURE(expect_sound(rounded));
        const std::string before = snapshot(body);
        const answer a = draft_side(5);
        EXPECT_EQ(a.unwound, "") << "an error unwound out of the draft";
        if (!r.made) {
            EXPECT_TRUE(failed(a)) << "result " << a.result << " state " << a.state;
            ASSERT_NO_FATAL_FAILURE(expect_named(a));
            EXPECT_EQ(snapshot(body), before);
            ASSERT_NO_FATAL_FAILURE(expect_sound(rounded));
            continue;
        }
        ASSERT_FALSE(failed(a)) << "result " << a.result << " state " << a.state;
        ASSERT_NO_FATAL_FAILURE(expect_sound(r.result));
        const std::string file = write(reinterpret_cast<node*>(body), "drafted");
        ASSERT_FALSE(file.empty());
        ASSERT_NO_FATAL_FAILURE(receive(file));
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
        for (const double tolerance : {0.1, 0.01}) expect_facets_closed(tolerance, r.result);
    }
}

// The block with its four vertical edges rounded r0, each round then given
// a cylinder of range r about its own axis (r0 <= r < r0 sqrt 2): the round
// meets each side face a = sqrt(r^2 - r0^2) beyond the old tangent line, so
// of each corner's square r0 x r0 the part inside the circle stays,
// r0 a + G(r0) - G(a) (G as above, of range r), and the section's outline
// runs 4 (2 r0 - 2 a) less along the sides and 4 r (atan(r0 / a) -
// atan(a / r0)) round the arcs.
expected four_rounds_given_range(double r0, double r)
{
    const double a = std::sqrt(r * r - r0 * r0);
    const auto G = [r](double u) { return u / 2 * std::sqrt(r * r - u * u) + r * r / 2 * std::asin(u / r); };
    const double corner_lost = r0 * r0 - (r0 * a + G(r0) - G(a));
    const double section = block_w * block_d - 4 * corner_lost;
    const double outline = 2 * (block_w + block_d) - 8 * (r0 - a) + 4 * r * (std::atan2(r0, a) - std::atan2(a, r0));
    return {10, 2 * section + outline * block_h, section * block_h};
}

// The four vertical rounds r 8 of the block given new surfaces about their
// own axes: cylinders of r 9, 10 and 11, and offsets of +1 and +2 of the
// rounds' own surfaces. Each is made: the rounds meet the side faces
// nearer the block's corners (the side faces' edges grow towards them),
// the block's box stays as it was, and the body is sound and of its
// closed form. A cylinder of r 5 meets neither side face and one of r 12
// holds the block's corner: both are refused, named, and leave the body as
// it was.
TEST_F(DraftBesideRound, RoundsGivenSurfacesAboutTheirAxesAreMadeOrRefusedLeavingTheBodyAsItWas)
{
    constexpr double r0 = 8;
    struct row {
        const char* name;
        double range;  // the new range about the axis
        bool offset;   // an offset of the round's surface, else a cylinder
        bool made;
    };
    const row rows[] = {
        {"cylinders r 9", 9, false, true},  {"cylinders r 10", 10, false, true},
        {"cylinders r 11", 11, false, true}, {"offsets +1", 9, true, true},
        {"offsets +2", 10, true, true},      {"cylinders r 5", 5, false, false},
        {"cylinders r 12", 12, false, false},
    };
    const auto vertical = [](const vector& a, const vector& b) { return near(a.x, b.x) && near(a.y, b.y); };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_block());
        ASSERT_EQ(round_edges(vertical, r0), 4);
        const expected rounded = four_rounds_given_range(r0, r0);
        ASSERT_NO_FATAL_FAILURE(expect_sound(rounded));
        const std::string before = snapshot(body);
        answer a;
        {
            LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
            LIST_s* surfaces = LIS_create(LIS_pointer_type, LIS_temporary);
            for (REGION_s* g = body->region; g != nullptr; g = g->next)
                for (SHELL_s* s = g->shell; s != nullptr; s = s->next)
                    for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                        if (DS_node_type(f->surface) == PLANE_nt) continue;
                        box fb{};
                        ASSERT_EQ(BOX_topol_item(&fb, reinterpret_cast<node*>(f), 0), 0);
                        // The axis: the corner of the round's box towards the
                        // block's middle.
                        const vector axis_at{fb.x.high > 0.001 * block_w / 2 ? fb.x.low : fb.x.high,
                                             fb.y.high > 0.001 * block_d / 2 ? fb.y.low : fb.y.high, 0};
                        const double range = 0.001 * r.range;
                        node* surface = nullptr;
                        if (r.offset)
                            surface = reinterpret_cast<node*>(
                                GDS_create_offset_surf(f->surface, range - 0.001 * r0, '+', DS_permanent));
                        else
                            surface = reinterpret_cast<node*>(
                                GDS_create_cylinder(axis_at, {0, 0, 1}, range, '+', DS_permanent, {1, 0, 0}));
                        LIS_append_pointer(faces, f);
                        LIS_append_pointer(surfaces, surface);
                    }
            ASSERT_EQ(LIS_length(faces), 4);
            a = replace_surfaces(faces, surfaces);
        }
        EXPECT_EQ(a.unwound, "") << "an error unwound out of the replacement";
        if (!r.made) {
            EXPECT_TRUE(failed(a)) << "result " << a.result << " state " << a.state;
            ASSERT_NO_FATAL_FAILURE(expect_named(a));
            EXPECT_EQ(snapshot(body), before);
            ASSERT_NO_FATAL_FAILURE(expect_sound(rounded));
            continue;
        }
        ASSERT_FALSE(failed(a)) << "result " << a.result << " state " << a.state;
        const expected made = four_rounds_given_range(r0, r.range);
        ASSERT_NO_FATAL_FAILURE(expect_sound(made));
        // The block's box as it was: the facets' points, which lie on the
        // faces, reach its sides and go no farther.
        import_mesh::mesh m;
        ASSERT_EQ(blend_fix_steps::facet(body, 0.001 * 0.01, &m), 0);
        double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
        for (const auto& q : m.points)
            for (int i = 0; i < 2; ++i) low[i] = std::min(low[i], q[i]), high[i] = std::max(high[i], q[i]);
        EXPECT_NEAR(low[0], 0, 1e-6);
        EXPECT_NEAR(high[0], block_w, 1e-6);
        EXPECT_NEAR(low[1], 0, 1e-6);
        EXPECT_NEAR(high[1], block_d, 1e-6);
        for (const double tolerance : {0.1, 0.01}) expect_facets_closed(tolerance, made);
    }
}

// A draft that cannot be made: the face x = 0 beside the vertical round
// leaning outwards, away from the round's cylinder, which it then meets
// nowhere. Without a mark the operation's own restore point takes the body
// back at once; under the caller's mark it takes none, the body stays as
// the failure left it, and is as it was once the caller goes back to its
// mark. Either way the failure is answered, not unwound, and named.
TEST_F(DraftBesideRound, ADraftThatCannotBeMadeLeavesTheBodyAsItWasWithOrWithoutTheCallersMark)
{
    for (const bool under_mark : {false, true}) {
        SCOPED_TRACE(under_mark ? "under the caller's mark" : "no mark");
        ASSERT_NO_FATAL_FAILURE(receive_block());
        ASSERT_EQ(round_edges(vertical_at_origin, 5), 1);
        const std::string before = snapshot(body);
        int mark = NULL_INT;
        if (under_mark) {
            ASSERT_EQ(DS_mark_start(false), 1);
            mark = DS_mark_create();
            ASSERT_NE(mark, NULL_INT);
        }
        const answer a = draft_side(-5);
        EXPECT_EQ(a.unwound, "");
        EXPECT_TRUE(failed(a)) << "result " << a.result << " state " << a.state;
        ASSERT_NO_FATAL_FAILURE(expect_named(a));
        if (under_mark) {
            EXPECT_NE(snapshot(body), before) << "the caller's rollback is the way back";
            EXPECT_EQ(DS_mark_goto(mark), 0);
            DS_mark_stop();
        }
        EXPECT_EQ(snapshot(body), before);
        ASSERT_NO_FATAL_FAILURE(expect_sound(one_round(5, block_h)));
    }
}

// The phase of the repair after replacement at which the hook below raises
// an error of another module, and the phases it saw start.
int failing_phase = 0;
std::vector<int> phases_started;
void raise_at_phase(int phase)
{
    phases_started.push_back(phase);
    if (phase == failing_phase)
        ERR_report("QSU", "TEST", "forced_failure", ERR_severe, forced_failure::code, "forced failure");
}

class RepairPhaseHook {
public:
    explicit RepairPhaseHook(int phase) : previous_(LOP_set_repair_phase_hook(raise_at_phase))
    {
        failing_phase = phase;
        phases_started.clear();
    }
    ~RepairPhaseHook()
    {
        LOP_set_repair_phase_hook(previous_);
        failing_phase = 0;
    }

private:
    LOP_repair_phase_hook previous_;
};

// Two local operations on the rounded block, each first made: its top face
// raised 5 mm through the list entry (the round and the sides 5 mm longer),
// and the face beside the round drafted. Then each again with an error
// raised as each phase of its repair starts, with no mark (the operation's
// own restore point) and under the caller's mark: each answers the failure
// naming where, nothing unwinds, and the body is as it was (under the mark
// once the caller goes back to it).
TEST_F(DraftBesideRound, AnOperationFailingInEachPhaseOfItsRepairLeavesTheBodyAsItWas)
{
    struct operation {
        const char* name;
        std::function<answer()> run;
        expected made;
    };
    const double h = block_h + 5;
    const operation operations[] = {
        {"the top raised 5 mm", [this] { return raise_top(5); },
         {7, 2 * (block_w * block_d + block_w * h + block_d * h) - (2 - M_PI / 2) * 5 * h - 2 * spandrel * 25,
          block_w * block_d * h - spandrel * 25 * h}},
        {"the face beside the round drafted", [this] { return draft_side(5); },
         vertical_round_then_side_drafted(5, 5)},
    };
    for (const operation& op : operations) {
        SCOPED_TRACE(op.name);
        std::vector<int> reached;
        {
            ASSERT_NO_FATAL_FAILURE(receive_block());
            ASSERT_EQ(round_edges(vertical_at_origin, 5), 1);
            const RepairPhaseHook watch(0);
            const answer a = op.run();
            EXPECT_EQ(a.unwound, "");
            ASSERT_FALSE(failed(a)) << "result " << a.result << " state " << a.state;
            ASSERT_NO_FATAL_FAILURE(expect_sound(op.made));
            reached = phases_started;
        }
        ASSERT_GE(reached.size(), 5u) << "the repair's phases run";
        for (const bool under_mark : {false, true})
            for (int phase : reached) {
                SCOPED_TRACE(std::string(under_mark ? "under the caller's mark" : "no mark") + ", phase " +
                             std::to_string(phase));
                ASSERT_NO_FATAL_FAILURE(receive_block());
                ASSERT_EQ(round_edges(vertical_at_origin, 5), 1);
                const std::string before = snapshot(body);
                int mark = NULL_INT;
                if (under_mark) {
                    ASSERT_EQ(DS_mark_start(false), 1);
                    mark = DS_mark_create();
                    ASSERT_NE(mark, NULL_INT);
                }
                answer a;
                {
                    const RepairPhaseHook fail(phase);
                    a = op.run();
                }
                EXPECT_EQ(a.unwound, "");
                EXPECT_TRUE(failed(a)) << "result " << a.result << " state " << a.state;
                ASSERT_NO_FATAL_FAILURE(expect_named(a));
                if (under_mark) {
                    EXPECT_EQ(DS_mark_goto(mark), 0);
                    DS_mark_stop();
                }
                EXPECT_EQ(snapshot(body), before);
                ASSERT_NO_FATAL_FAILURE(expect_sound(one_round(5, block_h)));
            }
    }
}

}  // namespace
