// A session with an imported cube of 10 mm (tests/data/transfer/cube.xmt_txt):
// six faces on planes, twelve exact edges on lines, eight vertices, every
// edge convex. The blend code is reached by no import; its tests work on
// this cube's edges and halfedges, changing its geometry where a case
// needs another surface. Beside the cube: hand-built segment pairs and
// boundaries, requests written by hand, and put_back_state, what a failing
// call must leave as it was.
#pragma once

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Starts a session and receives the fixture cylinder (radius 5 mm, its two
// circular edges without vertices). Call under ASSERT_NO_FATAL_FAILURE.
inline void start_session_with_cylinder()
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    const std::string key = GRAVOLITH_TEST_DATA "/transfer/cylinder.xmt_txt";
    int n_parts = 0;
    int* tags = nullptr;
    ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
    std::free(tags);
}

// The edge of lowest tag in the store, or null.
inline EDGE_s* first_edge_in_store()
{
    for (int t = 1; t <= DS_highest_tag(); ++t) {
        node* n = DS_node_of_tag(t);
        if (n != nullptr && DS_node_type(n) == EDGE_nt) return reinterpret_cast<EDGE_s*>(n);
    }
    return nullptr;
}

// Two segments, each the other's partner, for hand-built boundaries.
struct segment_pair {
    BLE_segment seg{};
    BLE_segment partner{};
    segment_pair()
    {
        seg.other = &partner;
        partner.other = &seg;
    }
    // The pair afresh, the segment on `own`'s face and the partner on
    // `partner_he`'s, both of the convexity (0: not set), their tolerances
    // unset, and the blend surface (or a surface standing in for it) on the
    // segment.
    segment_pair(HALFEDGE_s* own, HALFEDGE_s* partner_he, node* blend = nullptr, int convexity = 0)
        : segment_pair()
    {
        seg.face_he = own;
        partner.face_he = partner_he;
        seg.tolerance = NULL_DOUBLE;
        partner.tolerance = NULL_DOUBLE;
        seg.convexity = convexity;
        partner.convexity = convexity;
        seg.blend = blend;
    }
    segment_pair(const segment_pair&) = delete;
    segment_pair& operator=(const segment_pair&) = delete;
};

// A straight line from a towards b, temporary.
inline node* line_from(vector a, vector b)
{
    return reinterpret_cast<node*>(GDS_create_line(a, MAT_normalise(b - a), DS_temporary));
}

// The point of the curve at parameter t.
inline cvec cvec_on(node* curve, double t)
{
    cvec c{};
    QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
    return c;
}

// An interval of the type on `face` along a new straight line from a to c,
// added at the end of the boundary (a boundary of its own when null).
inline BLE_interval* line_interval_on(BLE_boundary* b, FACE_s* face, vector a, vector c, int type = BLE_in_face)
{
    node* l = line_from(a, c);
    const cvec s = cvec_on(l, 0), e = cvec_on(l, BLE__snapped_length(c - a));
    if (b == nullptr) b = BLE_create_boundary();
    return BLE_add_interval(b, &s, &e, nullptr, nullptr, type, nullptr, face, 0, false);
}

// The middle of the halfedge's edge.
inline vector edge_middle(const HALFEDGE_s* h)
{
    const vector a = reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
    const vector b = reinterpret_cast<POINT_s*>(h->other->vertex->point)->pvec;
    return 0.5 * (a + b);
}

// Links the interval by hand at the end of the boundary, owned by it.
inline BLE_interval* append_interval(BLE_boundary* b, BLE_interval* iv)
{
    iv->owner = b;
    iv->previous = b->last;
    if (b->last != nullptr) b->last->next = iv;
    else b->first = iv;
    b->last = iv;
    return iv;
}

// An interval of the type on `face` along a new straight line from a to c,
// its ends a and c at parameters 0 and the length, linked by hand at the end
// of the boundary; its owner the boundary when `owned`, else none.
inline BLE_interval* append_line_interval(BLE_boundary* b, FACE_s* face, vector a, vector c, int type, bool owned)
{
    const vector d = c - a;
    const double l = std::sqrt(dot(d, d));
    node* line = reinterpret_cast<node*>(GDS_create_line(a, (1.0 / l) * d, DS_temporary));
    BLE_interval* iv = BLE_create_interval();
    iv->face = face;
    iv->type = type;
    iv->start = cvec{line, a, 0.0};
    iv->end = cvec{line, c, l};
    append_interval(b, iv);
    if (!owned) iv->owner = nullptr;
    return iv;
}

// A boundary of one interval at each of two points, `before` then `after`,
// each of no length on no curve: the frame a step between two intervals is
// built into.
struct two_intervals {
    BLE_boundary* fbb = nullptr;
    BLE_interval* before = nullptr;
    BLE_interval* after = nullptr;
    two_intervals(vector at_before, vector at_after)
    {
        fbb = BLE_create_boundary();
        const BLE_cvec a{nullptr, at_before, NULL_DOUBLE}, b{nullptr, at_after, NULL_DOUBLE};
        before = BLE_add_interval(fbb, &a, &a, nullptr, nullptr, BLE_in_face, nullptr, nullptr, 0.0, false);
        after = BLE_add_interval(fbb, &b, &b, nullptr, nullptr, BLE_in_face, nullptr, nullptr, 0.0, false);
    }
};

// The count of the store's live nodes, and of its faces, edges and
// vertices among them.
struct store_counts {
    int nodes = 0, faces = 0, edges = 0, vertices = 0;
    static store_counts now()
    {
        store_counts c;
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            if (n == nullptr) continue;
            ++c.nodes;
            const int type = DS_node_type(n);
            if (type == FACE_nt) ++c.faces;
            if (type == EDGE_nt) ++c.edges;
            if (type == VERTEX_nt) ++c.vertices;
        }
        return c;
    }
    void expect_same(const store_counts& b) const
    {
        EXPECT_EQ(nodes, b.nodes) << "nodes";
        EXPECT_EQ(faces, b.faces) << "faces";
        EXPECT_EQ(edges, b.edges) << "edges";
        EXPECT_EQ(vertices, b.vertices) << "vertices";
    }
};

// What a failing call must leave as it was: the store's nodes (see
// store_counts) and, when a segment is given, it and its partner field by
// field, fbb intervals included, and the chain of segments of each one's
// halfedge record.
struct put_back_state {
    // One segment's fields by name: its links and records, its numbers,
    // its points (compared exactly), and its fbb's intervals.
    struct one {
        std::vector<std::pair<const char*, const void*>> links;
        std::vector<std::pair<const char*, double>> numbers;
        std::vector<std::pair<const char*, vector>> points;
        struct interval {
            int type;
            const void* face;
            const void* imp;
            const void* start_curve;
            vector start, end;
        };
        std::vector<interval> intervals;
        std::vector<int> chain_types;  // the vertex type of each segment of its record's chain
    };

    store_counts store;
    bool has_pair = false;
    one side[2]{};

    static put_back_state of(const BLE_segment* s = nullptr)
    {
        put_back_state st;
        st.store = store_counts::now();
        if (s == nullptr) return st;
        st.has_pair = true;
        st.side[0] = of_one(s);
        st.side[1] = of_one(s->other);
        return st;
    }

    // With `same_fbb_block` false the fbb may be another block holding
    // intervals that match (a call that puts back a copy).
    void expect_same(const put_back_state& b, bool same_fbb_block = true) const
    {
        store.expect_same(b.store);
        ASSERT_EQ(has_pair, b.has_pair);
        if (!has_pair) return;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "segment" : "partner");
            const one& x = side[k];
            const one& y = b.side[k];
            for (size_t i = 0; i < x.links.size(); ++i) {
                if (!same_fbb_block && std::string(x.links[i].first) == "fbb") continue;
                EXPECT_EQ(x.links[i].second, y.links[i].second) << x.links[i].first;
            }
            for (size_t i = 0; i < x.numbers.size(); ++i)
                EXPECT_EQ(x.numbers[i].second, y.numbers[i].second) << x.numbers[i].first;
            for (size_t i = 0; i < x.points.size(); ++i)
                EXPECT_TRUE(BLE__coincide(x.points[i].second, y.points[i].second, 0.0)) << x.points[i].first;
            EXPECT_EQ(x.chain_types, y.chain_types) << "the chain's length and vertex types";
            ASSERT_EQ(x.intervals.size(), y.intervals.size());
            for (size_t i = 0; i < x.intervals.size(); ++i) {
                const one::interval& p = x.intervals[i];
                const one::interval& q = y.intervals[i];
                EXPECT_EQ(p.type, q.type) << i;
                EXPECT_EQ(p.face, q.face) << i;
                EXPECT_EQ(p.imp, q.imp) << i;
                EXPECT_EQ(p.start_curve, q.start_curve) << i;
                EXPECT_TRUE(BLE__coincide(p.start, q.start, 0.0) && BLE__coincide(p.end, q.end, 0.0)) << i;
            }
        }
    }

private:
    static one of_one(const BLE_segment* s)
    {
        const BLE_seg_end none{nullptr, null_vector, 0};
        const BLE_seg_end& start = s->start != nullptr ? *s->start : none;
        const BLE_seg_end& end = s->end != nullptr ? *s->end : none;
        const BLE_he_data* rec = s->eph;
        one o;
        o.links = {{"face_he", s->face_he},
                   {"cliff", s->cliff},
                   {"start halfedge", start.he},
                   {"end halfedge", end.he},
                   {"other", s->other},
                   {"previous", s->previous},
                   {"next", s->next},
                   {"record", rec},
                   {"fbb", s->fbb},
                   {"the chain's first segment", rec != nullptr ? rec->first : nullptr},
                   {"the chain's last segment", rec != nullptr ? rec->last : nullptr}};
        o.numbers = {{"convexity", s->convexity},
                     {"type", s->type},
                     {"vertex type", s->vxt},
                     {"tolerance", s->tolerance},
                     {"fbb bound type", s->fbb != nullptr ? s->fbb->type : -1}};
        o.points = {{"bcurve start", s->bcurve.start != nullptr ? s->bcurve.start->pvec : null_vector},
                    {"bcurve end", s->bcurve.end != nullptr ? s->bcurve.end->pvec : null_vector},
                    {"start point", start.pvec},
                    {"end point", end.pvec}};
        int n = 0;
        for (const BLE_interval* iv = s->fbb != nullptr ? s->fbb->first : nullptr; iv != nullptr && n < 100;
             iv = iv->next, ++n)
            o.intervals.push_back({iv->type, iv->face, iv->imp, iv->start.curve, iv->start.pvec, iv->end.pvec});
        n = 0;
        for (const BLE_segment* x = rec != nullptr ? rec->first : nullptr; x != nullptr && n < 1000; x = x->next, ++n)
            o.chain_types.push_back(x->vxt);
        return o;
    }
};

// Runs `call`, expects the failure `expected` from it and everything put
// back as it was (see put_back_state; the segment pair of `seg` when given).
template <class Call>
void expect_failure_puts_back(int expected, const BLE_segment* seg, Call&& call)
{
    const put_back_state before = put_back_state::of(seg);
    EXPECT_EQ(call(), expected);
    put_back_state::of(seg).expect_same(before);
}

// Writes a blend request by hand on the node (an edge): the attribute's
// eight reals and five integers. Call under ASSERT_NO_FATAL_FAILURE.
inline void write_blend_fields(void* edge, const double* reals, const int* integers)
{
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    ASSERT_EQ(ASS_attach_attrib(static_cast<node*>(edge), a), 1);
}

// Writes a blend request of type `type`, range r and overflow flags on the
// edge by hand. Call under ASSERT_NO_FATAL_FAILURE.
inline void write_blend_request(EDGE_s* edge, int type, double r, int flags = 0)
{
    const double reals[8] = {r, r, r, r, 0, 0, 1, 1};
    const int integers[5] = {type, 1, 1, 0, flags};
    write_blend_fields(edge, reals, integers);
}

// P's edge blended by an exact rolling ball of 1 mm, each segment on P's
// side (and on its partner's when `both_sides`) given a fresh empty fbb of
// the bound type and the vertex type at its end; P's last segment, or null
// (with a failure) when the blend left no record.
inline BLE_segment* blended_with_fbbs(HALFEDGE_s* P, bool both_sides, int vertex_type,
                                      int bound_type = BLE_normal_bound)
{
    write_blend_request(P->edge, BLE_exact_rb, 0.001);
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, P);
    for (HALFEDGE_s* side : {P, P->other}) {
        if (side != P && !both_sides) break;
        BLE_he_data* rec = BLE__he_record(side);
        EXPECT_NE(rec, nullptr);
        if (rec == nullptr || rec->last == nullptr) return nullptr;
        for (BLE_segment* s = rec->first; s != nullptr; s = s->next) {
            s->fbb = BLE_create_boundary();
            s->fbb->type = bound_type;
            s->vxt = vertex_type;
        }
    }
    return BLE__he_record(P)->last;
}

// The centre of the vertices of the face's first loop.
inline vector face_vertex_centre(FACE_s* f)
{
    vector sum{0, 0, 0};
    int n = 0;
    HALFEDGE_s* h = f->loop->halfedge;
    do {
        sum = sum + reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
        ++n;
        h = h->forward;
    } while (h != f->loop->halfedge && n < 10);
    return (1.0 / n) * sum;
}

// A temporary vertex at p with the tolerance, in no body.
inline VERTEX_s* loose_vertex(vector p, double tolerance)
{
    auto* v = reinterpret_cast<VERTEX_s*>(DS_alloc_node(VERTEX_nt, 0, DS_temporary, nullptr));
    auto* point = reinterpret_cast<POINT_s*>(DS_alloc_node(POINT_nt, 0, DS_temporary, nullptr));
    point->pvec = p;
    v->point = point;
    v->tolerance = tolerance;
    return v;
}

// The failure the call raised: its class and code, or class -1 when it
// ran through.
template <class Fn>
std::pair<int, int> raised_failure(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return std::pair<int, int>{-1, 0};
        },
        [](const ERR_record& r) { return std::pair<int, int>{r.error_class, r.code}; });
}

// The entries of the blend error list, in order.
inline std::vector<BLE_error_entry> error_entries()
{
    std::vector<BLE_error_entry> out;
    LIST_s* list = BLE_error_list();
    for (int i = 1; list != nullptr && i <= LIS_length(list); ++i)
        out.push_back(*static_cast<const BLE_error_entry*>(LIS_entry_address(list, i)));
    return out;
}

class BlendCube : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = GRAVOLITH_TEST_DATA "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        ASSERT_GE(n_parts, 1);
        body = DS_node_of_tag(tags[0]);
        std::free(tags);
        ASSERT_EQ(DS_node_type(body), BODY_nt);
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            if (n == nullptr) continue;
            if (DS_node_type(n) == EDGE_nt) edges.push_back(reinterpret_cast<EDGE_s*>(n));
            if (DS_node_type(n) == FACE_nt) faces.push_back(reinterpret_cast<FACE_s*>(n));
            if (DS_node_type(n) == VERTEX_nt) vertices.push_back(reinterpret_cast<VERTEX_s*>(n));
        }
        ASSERT_EQ(edges.size(), 12u);
        ASSERT_EQ(faces.size(), 6u);
        ASSERT_EQ(vertices.size(), 8u);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    static BLE_he_data* record_of(const HALFEDGE_s* he) { return BLE__he_record(he); }

    // Writes an exact rolling-ball request of 1 mm on the edge by hand.
    static void write_exact_rolling_ball(EDGE_s* edge) { write_request(edge, BLE_exact_rb, 0.001); }

    // The number of halfedges of the cube that carry a blend record.
    int halfedges_with_records() const
    {
        int n = 0;
        for (EDGE_s* e : edges) {
            if (record_of(e->halfedge) != nullptr) ++n;
            if (record_of(e->halfedge->other) != nullptr) ++n;
        }
        return n;
    }

    // The number of segments in the record's chain (bounded).
    static int chain_length(const BLE_he_data* rec)
    {
        int n = 0;
        for (const BLE_segment* s = rec->first; s != nullptr && n < 1000; s = s->next) ++n;
        return n;
    }

    // Writes a blend request of type `type`, range r and overflow flags on
    // the edge by hand. Call under ASSERT_NO_FATAL_FAILURE.
    static void write_request(EDGE_s* edge, int type, double r, int flags = 0)
    {
        write_blend_request(edge, type, r, flags);
    }

    // Runs the action: "" when it ran through, else the routine of the
    // not-available failure that stopped it (any other failure fails the
    // test).
    static std::string stopped_at(const std::function<void()>& action)
    {
        return ERR_protect(
            [&] {
                action();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available) {
                    ADD_FAILURE() << "unexpected failure in " << r.routine;
                    return std::string("?");
                }
                return std::string(r.routine);
            });
    }

    // The cube's edge whose two ends both have coordinates c1 and c2 (0 x,
    // 1 y, 2 z) equal to `at`, or null; edge_where(0, 1, 0.01) is the edge
    // {x = y = 10 mm}.
    EDGE_s* edge_where(int c1, int c2, double at) const
    {
        const auto coordinate = [](vector v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); };
        EDGE_s* found = nullptr;
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            if (coordinate(a, c1) == at && coordinate(a, c2) == at && coordinate(b, c1) == at &&
                coordinate(b, c2) == at)
                found = e;
        }
        return found;
    }

    // The halfedge of the edge in the face x = `x`: the one whose next
    // halfedge has both ends at x; null when neither has.
    static HALFEDGE_s* halfedge_in_x_face(EDGE_s* edge, double x)
    {
        HALFEDGE_s* found = nullptr;
        for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other}) {
            const HALFEDGE_s* n = h->forward;
            if (n->vertex->point->pvec.x == x && n->other->vertex->point->pvec.x == x) found = h;
        }
        return found;
    }

    // The cube's halfedges that end at the vertex, in the order of their
    // edges (three at a corner).
    std::vector<HALFEDGE_s*> halfedges_ending_at(const VERTEX_s* v) const
    {
        std::vector<HALFEDGE_s*> found;
        for (EDGE_s* e : edges)
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
                if (h->vertex == v) found.push_back(h);
        return found;
    }

    // The cube's face whose vertices' centre has coordinate c (0 x, 1 y,
    // 2 z) zero, or null.
    FACE_s* face_at_zero(int c) const
    {
        FACE_s* found = nullptr;
        for (FACE_s* f : faces) {
            const vector m = face_vertex_centre(f);
            if (std::fabs(c == 0 ? m.x : (c == 1 ? m.y : m.z)) < 1e-9) found = f;
        }
        return found;
    }

    // Whether every vertex of the halfedge's loop lies in the plane x = `x`.
    static bool loop_at_x(const HALFEDGE_s* h, double x)
    {
        const HALFEDGE_s* c = h;
        for (int i = 0; i < 10; ++i, c = c->forward) {
            if (c->vertex->point->pvec.x != x) return false;
            if (c->forward == h) return true;
        }
        return false;
    }

    // A halfedge of an edge that touches neither face of `blended` (the
    // last such edge's first halfedge), or null.
    HALFEDGE_s* far_halfedge(HALFEDGE_s* blended) const
    {
        FACE_s* F = BLE__he_face(blended);
        FACE_s* G = BLE__he_face(blended->other);
        HALFEDGE_s* far_he = nullptr;
        for (EDGE_s* e : edges) {
            FACE_s *a = nullptr, *b = nullptr;
            BLE_edge_faces(&a, &b, e);
            if (a != F && a != G && b != F && b != G) far_he = e->halfedge;
        }
        return far_he;
    }

    // Classifies the vertex types at both ends of H's blend, which are kept
    // on the segments (so that snapshots taken before a call compare with
    // those after), and gives the segment a fresh empty normal fbb.
    static void classify_ends_and_start_fbb(HALFEDGE_s* H, BLE_segment* seg)
    {
        int type = 0;
        BLE__get_vx_type(&type, H, false);
        BLE__get_vx_type(&type, H->other, false);
        seg->fbb = BLE_create_boundary();
        seg->fbb->type = BLE_normal_bound;
        seg->fbb->segment = seg;
    }

    // The cube's edge {x = y = 10 mm}, given an exact rolling-ball request of
    // `range`, and its halfedge in the face x = 10 mm. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void side_edge_with_ball(EDGE_s** edge, HALFEDGE_s** H, double range) const
    {
        *edge = edge_where(0, 1, 0.01);
        ASSERT_NE(*edge, nullptr);
        ASSERT_NO_FATAL_FAILURE(write_request(*edge, BLE_exact_rb, range));
        *H = halfedge_in_x_face(*edge, 0.01);
        ASSERT_NE(*H, nullptr);
    }

    // Reads the blend request written on H's edge into blend records (its
    // parameters into *p when given) and gives H's first segment, which has
    // a partner. Call under ASSERT_NO_FATAL_FAILURE.
    static void first_segment_of(BLE_segment** seg, HALFEDGE_s* H, BLE_parameters* p = nullptr)
    {
        BLE_parameters own{};
        ASSERT_EQ(BLE_he_blend_parameters(p != nullptr ? p : &own, H), BLE_fp_ok);
        ASSERT_NE(record_of(H), nullptr);
        *seg = record_of(H)->first;
        ASSERT_NE(*seg, nullptr);
        ASSERT_NE((*seg)->other, nullptr);
    }

    // Splits the edge at the point (on it) with a new vertex, the new piece
    // in *piece. Call under ASSERT_NO_FATAL_FAILURE.
    static void split_edge_at(VERTEX_s** vertex, EDGE_s** piece, EDGE_s* edge, vector at)
    {
        *piece = nullptr;
        *vertex = nullptr;
        ASSERT_EQ(MOD_split_edge_at_point(piece, vertex, edge, true, cvec{edge->curve, at, NULL_DOUBLE}), 7);
        ASSERT_NE(*piece, nullptr);
    }

    // The cube's edge {x = y = 10 mm} split at mid-height, both pieces
    // given an exact rolling-ball request of `range`: the middle vertex and
    // the pieces' halfedges in the face x = 10 mm, `lower` ending there and
    // `upper` starting there.
    struct split_edge_halves {
        VERTEX_s* middle = nullptr;
        HALFEDGE_s* lower = nullptr;
        HALFEDGE_s* upper = nullptr;
    };
    // Call under ASSERT_NO_FATAL_FAILURE.
    void split_blended_edge(split_edge_halves* out, double range) const
    {
        const double side = 0.01;
        EDGE_s* E1 = edge_where(0, 1, side);
        ASSERT_NE(E1, nullptr);
        EDGE_s* piece = nullptr;
        ASSERT_NO_FATAL_FAILURE(split_edge_at(&out->middle, &piece, E1, {side, side, side / 2}));
        for (EDGE_s* e : {E1, piece}) {
            ASSERT_NO_FATAL_FAILURE(write_request(e, BLE_exact_rb, range));
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
                if (!loop_at_x(h, side)) continue;
                if (h->vertex == out->middle) out->lower = h;
                else out->upper = h;
            }
        }
        ASSERT_NE(out->lower, nullptr);
        ASSERT_NE(out->upper, nullptr);
    }

    // The halfedges of the face's loop from its first, and the point each
    // starts at; the loop must have four. Call under ASSERT_NO_FATAL_FAILURE.
    static void read_loop(FACE_s* face, std::vector<HALFEDGE_s*>* hes, std::vector<vector>* corners)
    {
        HALFEDGE_s* first = face->loop->halfedge;
        HALFEDGE_s* h = first;
        do {
            hes->push_back(h);
            corners->push_back(h->vertex->point->pvec);
            h = h->forward;
        } while (h != first && hes->size() < 8);
        ASSERT_EQ(hes->size(), 4u);
    }

    node* body = nullptr;
    std::vector<EDGE_s*> edges;
    std::vector<FACE_s*> faces;
    std::vector<VERTEX_s*> vertices;
};

// The cube with its first face F, the halfedges of F's loop and the point
// each starts at.
class BlendCubeFace : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        F = faces[0];
        ASSERT_NO_FATAL_FAILURE(read_loop(F, &hes, &corners));
    }

    // An interval of the type on F along a new straight line from a to c,
    // added to the boundary (or to a boundary of its own).
    BLE_interval* line_interval(BLE_boundary* b, vector a, vector c, int type = BLE_in_face) const
    {
        return line_interval_on(b, F, a, c, type);
    }
    static vector along(vector a, vector b, double f) { return a + f * (b - a); }

    FACE_s* F = nullptr;
    std::vector<HALFEDGE_s*> hes;
    std::vector<vector> corners;
};

// The cube seen from the end vertex of its first edge's first halfedge H:
// H1 and H2 the halfedges across the next edges round that corner. The
// blend error list starts empty.
class BlendCubeCorner : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        H = edges[0]->halfedge;
        H1 = BLE_he_across_next(H);
        H2 = BLE_he_across_next_twice(H);
        BLE_reset_error_list();
    }

    HALFEDGE_s* H = nullptr;
    HALFEDGE_s* H1 = nullptr;
    HALFEDGE_s* H2 = nullptr;
};

// The cube with its edge E1 {x = y = 10 mm} and H, E1's first halfedge.
class BlendCubeEdge : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        E1 = edge_where(0, 1, 0.01);
        ASSERT_NE(E1, nullptr);
        H = E1->halfedge;
    }

    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
};
