// Updating intervals along an edge: whether a straight exact edge needs
// the update at all, and how a split passes an edge's tolerance to the
// partner of an on-edge interval and puts the partner onto the edge.
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class IfaUpdateNeeded : public FaceLoops {
protected:
    node* line = nullptr;  // the x axis

    void SetUp() override
    {
        FaceLoops::SetUp();
        line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    }

    cvec at_x(double x) const { return {line, {x, 0, 0}, x}; }

    // A fresh unit square; its halfedge along the x axis.
    HALFEDGE_s* new_bottom(FACE_s** out = nullptr)
    {
        FACE_s* f = face(plane());
        LOOP_s* loop = polygon_loop(f, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        if (out != nullptr) *out = f;
        HALFEDGE_s* h = loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward)
            if (h->other->vertex->point->pvec.y == 0 && h->vertex->point->pvec.y == 0) return h;
        return nullptr;
    }

    // An interval of the x axis from a to b; on the halfedge's edge as
    // coincident ends when `on_edge`, with the ends at the edge's vertices
    // where a or b is 0 or 1.
    IFA_i* interval(FACE_s* f, HALFEDGE_s* h, double a, double b, bool on_edge) const
    {
        const cvec s = at_x(a), e = at_x(b);
        const auto vertex_at = [&](double x) -> VERTEX_s* {
            if (x == 0) return h->other->vertex;
            if (x == 1) return h->vertex;
            return nullptr;
        };
        IFA_e* lower = IFA_new_ecvec(h, vertex_at(a), on_edge ? &s : nullptr, &s, IFA_start_curve,
                                     on_edge ? IFA_coincident : IFA_enter);
        IFA_e* upper = IFA_new_ecvec(h, vertex_at(b), on_edge ? &e : nullptr, &e, IFA_end_curve,
                                     on_edge ? IFA_coincident : IFA_leave);
        lower->interval_type = IFA_start;
        upper->interval_type = IFA_end;
        IFA_i* i = IFA_new_interval();
        i->face = f;
        i->curve = line;
        i->lower = lower;
        i->upper = upper;
        i->type = on_edge ? IFA_on_edge : IFA_in_face;
        lower->interval = upper->interval = i;
        return i;
    }
};

TEST_F(IfaUpdateNeeded, straight_exact_edge_needs_the_update_only_where_points_do_not_meet_end_to_end)
{
    struct row {
        const char* name;
        std::vector<double> chained_ends;                 // x of ends chained on the edge
        std::vector<std::pair<double, double>> listed;    // on-edge intervals on its list
        bool needed;
    };
    const std::vector<row> rows = {
        {"nothing chained", {}, {}, false},
        {"one end in the middle", {0.5}, {}, true},
        {"one stretch between the vertices", {}, {{0, 1}}, false},
        {"a stretch and a lone end inside it", {0.5}, {{0, 1}}, true},
        {"two ends meeting at one point", {0.5, 0.5}, {}, false},
    };
    for (const row& r : rows) {
        FACE_s* f = nullptr;
        HALFEDGE_s* bottom = new_bottom(&f);
        ASSERT_NE(bottom, nullptr);
        IFA_edge* chain = IFA__edge_chain(bottom->edge, true);
        for (const double x : r.chained_ends) {
            const cvec c = at_x(x);
            IFA_e* e = IFA_new_ecvec(bottom, nullptr, &c, &c, IFA_middle_curve, IFA_singular);
            e->next_on_edge = chain->head;
            chain->head = e;
            ++chain->count;
        }
        for (const auto& [a, b] : r.listed) {
            if (chain->intervals == nullptr) chain->intervals = LIS_create(4, 0);
            LIS_append_pointer(chain->intervals, interval(f, bottom, a, b, true));
        }
        EXPECT_EQ(IFA__update_needed(bottom->edge), r.needed) << r.name;
    }
}

TEST_F(IfaUpdateNeeded, update_of_a_straight_edge_whose_stretches_meet_end_to_end_splits_nothing)
{
    FACE_s* f = nullptr;
    HALFEDGE_s* bottom = new_bottom(&f);
    IFA_i* whole = interval(f, bottom, 0, 1, true);
    IFA_edge* chain = IFA__edge_chain(bottom->edge, true);
    chain->intervals = LIS_create(4, 0);
    LIS_append_pointer(chain->intervals, whole);
    EXPECT_EQ(IFA_update_intervals(bottom->edge), 0);
    EXPECT_EQ(whole->next, nullptr);
    EXPECT_NEAR(whole->upper->curve_cvec.pvec.x, 1, 1e-12);
    EXPECT_EQ(IFA_update_intervals(bottom->edge), 2);
}

TEST_F(IfaUpdateNeeded, split_gives_the_partner_of_an_on_edge_interval_the_edge_tolerance)
{
    FACE_s* f = nullptr;
    HALFEDGE_s* bottom = new_bottom(&f);
    FACE_s* other = face(plane());
    IFA_i* along = interval(f, bottom, 0.1, 0.6, true);
    along->curve_tolerance = 0.5 * RES_linear();
    // The partner on another face, its ends on no halfedge, its curve
    // tolerance unset.
    IFA_i* partner = interval(other, bottom, 0.1, 0.6, false);
    partner->lower->halfedge = partner->upper->halfedge = nullptr;
    IFA_s* s = IFA_new_segment();
    s->first = along;
    s->second = partner;
    s->first_face = f;
    s->second_face = other;
    along->segment = partner->segment = s;

    bool changed = false;
    ASSERT_TRUE(IFA__compare_intl(&changed, nullptr, along, IFA_form_of_interval(along), IFA_tol_of_ecvec(along->lower),
                                  IFA_tol_of_ecvec(along->upper), false, {0.4, 0, 0}, 1e-9, true, false));
    ASSERT_TRUE(changed);
    ASSERT_NE(s->next, nullptr) << "the halves share a new segment";
    EXPECT_DOUBLE_EQ(partner->curve_tolerance, 0.5 * RES_session_linear());
    ASSERT_NE(s->next->second, nullptr);
    EXPECT_DOUBLE_EQ(s->next->second->curve_tolerance, 0.5 * RES_session_linear());
    EXPECT_EQ(partner->type, IFA_in_face) << "no halfedge to put it on";
}

// An on-edge interval whose piece runs just beside its edge's curve: a
// point between its ends but off the edge's curve cannot split it, and the
// failed split leaves the segments as they were.
TEST_F(IfaUpdateNeeded, failed_split_of_an_interval_with_a_partner_adds_no_segment)
{
    FACE_s* f = nullptr;
    HALFEDGE_s* bottom = new_bottom(&f);
    FACE_s* other = face(plane());
    node* beside = as_node(GDS_create_line({0, 1e-7, 0}, {1, 0, 0}, DS_temporary));
    IFA_i* along = interval(f, bottom, 0.1, 0.6, true);
    along->curve = beside;
    for (IFA_e* e : {along->lower, along->upper}) {
        e->curve_cvec.curve = beside;
        e->curve_cvec.pvec.y = 1e-7;
    }
    along->curve_tolerance = 1e-9;
    // The partner on the same curve, in the other face.
    IFA_i* partner = interval(other, bottom, 0.1, 0.6, false);
    partner->lower->halfedge = partner->upper->halfedge = nullptr;
    partner->curve = beside;
    for (IFA_e* e : {partner->lower, partner->upper}) {
        e->curve_cvec.curve = beside;
        e->curve_cvec.pvec.y = 1e-7;
    }
    IFA_s* s = IFA_new_segment();
    s->first = along;
    s->second = partner;
    s->first_face = f;
    s->second_face = other;
    along->segment = partner->segment = s;

    bool changed = false;
    EXPECT_FALSE(IFA__compare_intl(&changed, nullptr, along, IFA_form_of_interval(along), 1e-9, 1e-9, false,
                                   {0.4, 1e-7, 0}, 1e-9, true, false));
    EXPECT_FALSE(changed);
    EXPECT_EQ(s->next, nullptr) << "no segment without intervals in the list";
    EXPECT_NEAR(along->upper->curve_cvec.pvec.x, 0.6, 1e-12);
}

// Two intervals across a face of the edge; one's lower end lies a little
// off the other (farther than the two tolerances, within one and a half
// times the end's). The off end splits the other only when both lie on
// intersections with one other surface.
TEST_F(IfaUpdateNeeded, end_a_little_off_an_interval_splits_it_only_on_intersections_with_one_other_surface)
{
    struct row {
        const char* name;
        int curves;  // 0 a line each, 1 intersections with one other surface, 2 with two others
        bool split;
    };
    const std::vector<row> rows = {
        {"lines", 0, false},
        {"intersections, same other surface", 1, true},
        {"intersections, other surfaces differ", 2, false},
    };
    constexpr double tol = 1e-6, off = 2.2e-6;  // reach 2e-6, on retry 2.5e-6
    for (const row& r : rows) {
        FACE_s* f = nullptr;
        HALFEDGE_s* bottom = new_bottom(&f);
        bottom->edge->tolerance = 1e-5;  // a tolerant edge is always worked on
        // The line y = 0.5 across the face, as the meeting of the face's
        // plane with the plane y = 0.5.
        const auto crossing = [&](node* other) -> node* {
            if (other == nullptr) return as_node(GDS_create_line({-1, 0.5, 0}, {1, 0, 0}, DS_temporary));
            std::vector<hvec> h;
            for (const double x : {-1.0, 0.5, 2.0}) {
                hvec v = GDS_bare_hvec({x, 0.5, 0});
                v.t = x + 1;
                v.tangent = {1, 0, 0};
                h.push_back(v);
            }
            INTERSECTION_s* c = GDS_create_intersection(f->surface, other, 'L', &h.front(), 'L', &h.back(), DS_temporary);
            const double errors[2] = {0, 0};
            c->chart = GDS_create_chart(3, 1e-6, 1e-3, errors, 0, 1, DS_temporary);
            for (int k = 0; k < 3; ++k) GDS_hvecs(c->chart->hvec)[k] = h[k];
            return as_node(c);
        };
        node* wall = r.curves == 0 ? nullptr : plane({0, 0.5, 0}, {0, 1, 0});
        node* other_wall = r.curves == 2 ? plane({0, 0.5, 0}, {0, -1, 0}) : wall;
        node* curve_a = crossing(wall);
        node* curve_b = crossing(other_wall);
        const auto piece = [&](node* curve, double a, double b, double lift) {
            const cvec s{curve, {a, 0.5 + lift, 0}, a + 1}, e{curve, {b, 0.5, 0}, b + 1};
            IFA_e* lower = IFA_new_ecvec(nullptr, nullptr, nullptr, &s, IFA_start_curve, IFA_enter);
            IFA_e* upper = IFA_new_ecvec(nullptr, nullptr, nullptr, &e, IFA_end_curve, IFA_leave);
            lower->interval_type = IFA_start;
            upper->interval_type = IFA_end;
            IFA_i* i = IFA_new_interval();
            i->face = f;
            i->curve = curve;
            i->lower = lower;
            i->upper = upper;
            i->type = IFA_in_face;
            i->curve_tolerance = tol;
            lower->interval = upper->interval = i;
            return i;
        };
        IFA_i* a = piece(curve_a, 0.1, 0.6, 0.0);
        IFA_i* b = piece(curve_b, 0.4, 0.9, off);
        IFA_edge* chain = IFA__edge_chain(bottom->edge, true);
        for (IFA_e* e : {a->lower, b->lower}) {
            e->next_on_edge = chain->head;
            chain->head = e;
            ++chain->count;
        }
        EXPECT_EQ(IFA_update_intervals(bottom->edge), 1) << r.name;
        EXPECT_NEAR(a->upper->curve_cvec.pvec.x, r.split ? 0.4 : 0.6, 1e-6) << r.name;
        EXPECT_NEAR(b->upper->curve_cvec.pvec.x, 0.6, 1e-6) << r.name << ": a's end splits b in any case";
    }
}

TEST_F(IfaUpdateNeeded, interval_along_an_edge_is_put_on_it_with_edge_points_relaxed_onto_the_edge_curve)
{
    FACE_s* f = nullptr;
    HALFEDGE_s* bottom = new_bottom(&f);
    IFA_i* crossing = interval(f, bottom, 0.25, 0.75, false);
    ASSERT_EQ(crossing->lower->edge_cvec.curve, nullptr);
    EXPECT_EQ(IFA__intl_he_coerce(crossing, bottom), 0);
    EXPECT_EQ(crossing->type, IFA_on_edge);
    for (const IFA_e* e : {crossing->lower, crossing->upper}) {
        EXPECT_EQ(e->type, IFA_coincident);
        EXPECT_EQ(e->halfedge, bottom);
        ASSERT_NE(e->edge_cvec.curve, nullptr);
        EXPECT_EQ(e->edge_cvec.curve, bottom->edge->curve);
        EXPECT_NEAR(e->edge_cvec.pvec.x, e->curve_cvec.pvec.x, 1e-9);
        EXPECT_NEAR(e->edge_cvec.pvec.y, 0, 1e-9);
    }
    // A piece that leaves the edge stays where it was.
    IFA_i* off = interval(f, bottom, 0.25, 0.75, false);
    off->upper->curve_cvec.pvec = {0.75, 0.5, 0};
    off->upper->curve_cvec.curve = nullptr;
    EXPECT_NE(IFA__intl_he_coerce(off, bottom), 0);
    EXPECT_EQ(off->type, IFA_in_face);
}

// Stretches along the edge beside the one updated: one runs from the
// shared vertex up the left edge and is chained on the face; another
// overlaps it further up, only on the left edge's list. Updating the bottom
// edge takes in the second through the first's edge, and each is split at
// the other's end.
TEST_F(IfaUpdateNeeded, stretches_on_the_list_of_a_neighbouring_edge_are_split_with_those_reaching_its_vertex)
{
    FACE_s* f = nullptr;
    HALFEDGE_s* bottom = new_bottom(&f);
    ASSERT_NE(bottom, nullptr);
    bottom->edge->tolerance = 1e-5;  // a tolerant edge is always worked on
    HALFEDGE_s* left = bottom->forward;
    for (int k = 0; k < 4 && !(left->vertex->point->pvec.x == 0 && left->other->vertex->point->pvec.x == 0); ++k)
        left = left->forward;
    ASSERT_EQ(left->vertex->point->pvec.x, 0);
    ASSERT_EQ(left->other->vertex->point->pvec.x, 0);
    VERTEX_s* corner = bottom->other->vertex;  // at the origin
    node* up = as_node(GDS_create_line({0, 0, 0}, {0, 1, 0}, DS_temporary));
    const auto along_left = [&](double a, double b, bool from_corner) {
        const cvec s{up, {0, a, 0}, a}, e{up, {0, b, 0}, b};
        IFA_e* lower = IFA_new_ecvec(left, from_corner ? corner : nullptr, &s, &s, IFA_start_curve, IFA_coincident);
        IFA_e* upper = IFA_new_ecvec(left, nullptr, &e, &e, IFA_end_curve, IFA_coincident);
        lower->interval_type = IFA_start;
        upper->interval_type = IFA_end;
        IFA_i* i = IFA_new_interval();
        i->face = f;
        i->curve = up;
        i->lower = lower;
        i->upper = upper;
        i->type = IFA_on_edge;
        i->curve_tolerance = 1e-9;
        lower->interval = upper->interval = i;
        return i;
    };
    IFA_i* reaching = along_left(0, 0.5, true);
    IFA__chain_interval_to_face(f, reaching);
    IFA_i* beside = along_left(0.3, 0.8, false);
    IFA_edge* left_chain = IFA__edge_chain(left->edge, true);
    LIS_append_pointer(left_chain->intervals, beside);
    IFA__edge_chain(bottom->edge, true);

    EXPECT_EQ(IFA_update_intervals(bottom->edge), 1);
    EXPECT_NEAR(reaching->upper->curve_cvec.pvec.y, 0.3, 1e-9) << "split at the other's lower end";
    EXPECT_NEAR(beside->upper->curve_cvec.pvec.y, 0.5, 1e-9) << "split at the first's upper end";
}

}  // namespace
