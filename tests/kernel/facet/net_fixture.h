// Facet nets for the faceter's tests: a started node store and resolution,
// planar evaluations whose position is (u, v, 0), makers of square facets,
// and a checker of every invariant a net keeps (rings, twins, head vertices,
// loops and facet lists).
#pragma once

#include "kernel/facet/fct.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace net_test {

// An evaluation of the plane z = 0 at (u, v): position (u, v, 0), unit
// derivatives along x and y, normal +z.
inline fct_fvec planar(double u, double v, char singular = 'X')
{
    fct_fvec f = FCT_null_fvec();
    f.pvec = {u, v, 0};
    f.u = u;
    f.v = v;
    f.Pu = {1, 0, 0};
    f.Pv = {0, 1, 0};
    f.normal = {0, 0, 1};
    f.singular = singular;
    return f;
}

// The halfedges of a loop from its `halfedge`, in ring order.
inline std::vector<fct_halfedge*> ring(fct_loop* loop)
{
    std::vector<fct_halfedge*> out;
    fct_halfedge* h = loop->halfedge;
    if (h == nullptr) return out;
    do {
        out.push_back(h);
        h = h->forward;
    } while (h != loop->halfedge && out.size() < 100000);
    return out;
}

inline std::vector<fct_facet*> facets(fct_net* net)
{
    std::vector<fct_facet*> out;
    for (fct_facet* f = net->facet; f != nullptr && out.size() < 100000; f = f->next) out.push_back(f);
    return out;
}

inline std::vector<fct_loop*> loops(fct_facet* facet)
{
    std::vector<fct_loop*> out;
    for (fct_loop* l = facet->loop; l != nullptr && out.size() < 100000; l = l->next) out.push_back(l);
    return out;
}

// The head positions of a loop's ring as (u, v) text, for messages.
inline std::string ring_text(fct_loop* loop)
{
    std::string s;
    for (fct_halfedge* h : ring(loop))
        s += "(" + std::to_string(h->vertex->fvec.u) + "," + std::to_string(h->vertex->fvec.v) + ")";
    return s;
}

// Every invariant of a net; `closed` also asks every halfedge for a twin.
// Failures name the broken rule.
inline void expect_net_invariants(fct_net* net, bool closed)
{
    std::set<fct_halfedge*> seen;
    fct_facet* previous = nullptr;
    for (fct_facet* facet : facets(net)) {
        EXPECT_EQ(facet->net, net) << "facet list: a facet names its net";
        EXPECT_EQ(facet->prev, previous) << "facet list: prev links";
        previous = facet;
        fct_loop* previous_loop = nullptr;
        for (fct_loop* loop : loops(facet)) {
            EXPECT_EQ(loop->facet, facet) << "loops: a loop names its facet";
            EXPECT_EQ(loop->prev, previous_loop) << "loops: prev links";
            previous_loop = loop;
            ASSERT_NE(loop->halfedge, nullptr) << "rings: a loop of a facet has a halfedge";
            for (fct_halfedge* h : ring(loop)) {
                EXPECT_TRUE(seen.insert(h).second) << "rings: a halfedge is in one ring only";
                EXPECT_EQ(h->loop, loop) << "rings: a halfedge names its loop";
                EXPECT_EQ(h->forward->backward, h) << "rings: forward and backward agree";
                ASSERT_NE(h->vertex, nullptr) << "head vertices: every halfedge ends at a vertex";
                if (h->other == nullptr) {
                    EXPECT_FALSE(closed) << "twins: a closed net has a twin for every halfedge";
                    continue;
                }
                EXPECT_EQ(h->other->other, h) << "twins: pairing is mutual";
                EXPECT_EQ(h->other->vertex, h->backward->vertex) << "head vertices: a twin ends where h starts";
            }
        }
    }
    for (fct_halfedge* h : seen)
        if (h->other != nullptr) {
            EXPECT_TRUE(seen.count(h->other) == 1) << "twins: a twin lies in a listed facet";
        }
}

// A square facet with corners (x0, y0) to (x1, y1), anticlockwise from its
// lower left corner; its sides end at (x1, y0), (x1, y1), (x0, y1), (x0, y0).
inline fct_facet* square(fct_net* net, double x0, double y0, double x1, double y1)
{
    const fct_fvec corners[4] = {planar(x1, y0), planar(x1, y1), planar(x0, y1), planar(x0, y0)};
    return FCT_make_polygon_facet(net, 4, nullptr, corners);
}

// The halfedge of a loop that ends at (u, v), or none.
inline fct_halfedge* ending_at(fct_loop* loop, double u, double v)
{
    for (fct_halfedge* h : ring(loop))
        if (h->vertex->fvec.u == u && h->vertex->fvec.v == v) return h;
    return nullptr;
}

// A hole ring in the facet through the four corners in order.
inline fct_loop* hole_of_corners(fct_facet* facet, const fct_fvec (&corners)[4])
{
    fct_loop* loop = FCT_make_loop(facet);
    fct_halfedge* first = nullptr;
    fct_halfedge* previous = nullptr;
    for (int i = 0; i < 4; ++i) {
        fct_halfedge* h = FCT_make_halfedge(loop, i == 3 ? first : nullptr, previous, nullptr,
                                            FCT_make_vertex(&corners[i]));
        if (first == nullptr) first = h;
        previous = h;
    }
    return loop;
}

// A hole ring in the facet running clockwise round the square (x0, y0) to
// (x1, y1).
inline fct_loop* square_hole(fct_facet* facet, double x0, double y0, double x1, double y1)
{
    const fct_fvec corners[4] = {planar(x0, y1), planar(x1, y1), planar(x1, y0), planar(x0, y0)};
    return hole_of_corners(facet, corners);
}

// The corners of an outer ring round the square of side `size` from
// (u0, v0), anticlockwise from (u0, v0), with `per_side` equal sides along
// each side of the square.
inline std::vector<fct_fvec> square_ring_corners(double u0, double v0, double size, int per_side)
{
    std::vector<fct_fvec> corners;
    for (int k = 0; k < 4 * per_side; ++k) {
        const int side = k / per_side, step = k % per_side;
        const double t = size * step / per_side;
        const double u = side == 0 ? t : side == 1 ? size : side == 2 ? size - t : 0.0;
        const double v = side == 0 ? 0.0 : side == 1 ? t : side == 2 ? size : size - t;
        corners.push_back(planar(u0 + u, v0 + v));
    }
    return corners;
}

// Compares every facet's held parameter box with the box a fresh walk
// computes, bit for bit (the sign of a zero included), and leaves the fresh
// box in place. Returns how many facets held a box.
inline int expect_held_boxes_fresh(fct_net* net, const std::string& step)
{
    int held = 0;
    for (fct_facet* facet : facets(net)) {
        if (facet->loop == nullptr) continue;
        const interval kept[2] = {facet->p_box[0], facet->p_box[1]};
        facet->p_box[0] = facet->p_box[1] = null_interval;
        const interval* fresh = FCT_pspace_facet_box(facet);
        if (interval_is_null(kept[0])) continue;
        ++held;
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(kept[d].low, fresh[d].low) << step << ": low end in direction " << d;
            EXPECT_EQ(kept[d].high, fresh[d].high) << step << ": high end in direction " << d;
            EXPECT_EQ(std::signbit(kept[d].low), std::signbit(fresh[d].low)) << step << ": sign, direction " << d;
            EXPECT_EQ(std::signbit(kept[d].high), std::signbit(fresh[d].high)) << step << ": sign, direction " << d;
        }
    }
    return held;
}

}  // namespace net_test

// A node store with resolution started, and a blank net on the plane.
class FacetNet : public GeometryEnquiry {
protected:
    void SetUp() override
    {
        GeometryEnquiry::SetUp();
        FCT_init_run();
        net = FCT_new_net();
    }

    // A new plane z = 0 with its x axis along x, the surface of the nets on
    // the plane.
    PLANE_s* xy_plane()
    {
        auto* plane = make<PLANE_s>(PLANE_nt);
        plane->pvec = {0, 0, 0};
        plane->normal = {0, 0, 1};
        plane->x_axis = {1, 0, 0};
        return plane;
    }

    // The routine named by the not-available failure fn raised, "" when
    // it ran through; other failures fail the test.
    template <class Fn>
    static std::string failure_reached(Fn&& fn)
    {
        std::string routine;
        ERR_protect(
            [&] {
                fn();
                return 0;
            },
            [&](const ERR_record& r) {
                if (r.code != ERR_code_not_available) ADD_FAILURE() << "unexpected kernel failure " << r.routine;
                routine = r.routine;
                return 0;
            });
        return routine;
    }

    fct_net* net = nullptr;
};

// A facet net whose run holds `control` while the test lasts.
class ControlledNet : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        FCT_run_data()->control = &control;
    }
    void TearDown() override
    {
        FCT_run_data()->control = nullptr;
        FacetNet::TearDown();
    }

    FCT_control control;
};

// A controlled net whose control asks every surface for `tolerance` as its
// distance tolerance.
class ToleranceNet : public ControlledNet {
protected:
    explicit ToleranceNet(double tolerance)
    {
        control.surface_tolerances_set = true;
        control.surface_distance_tolerance = tolerance;
    }
};
