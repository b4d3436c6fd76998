// Patched vertex faces: the side count of the face's loop decides whether
// the hole patch is asked for at all, a nine-patch answer cuts a square
// face into a 3 x 3 grid whose cells carry the patches and the right edge
// curves, and split points off their side fail the cut. At a position of
// the sheet walk, a face with a surface is left alone, and the xbb
// intervals whose sheet edges the grid split follow them into the pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "kernel/base/null_values.h"
#include "kernel/blend/ble.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

int many_edge_patch_calls = 0;
int many_edge_patch_answer_count = 9;
vector many_edge_patch_corner[4];  // the face at (u, v) = (0, 0), (1, 0), (1, 1), (0, 1)
B_SURFACE_s* many_edge_patch_made[9] = {};

vector many_edge_bilinear(double u, double v)
{
    const vector* c = many_edge_patch_corner;
    return (1 - u) * (1 - v) * c[0] + u * (1 - v) * c[1] + u * v * c[2] + (1 - u) * v * c[3];
}

// The nine (or fewer) bilinear patches of the face, patch 3U + W over
// the cell of column W in u and row U in v, each over [0, 1]^2.
int many_edge_nine_patches(CNS_patch_result* result, const double*, const double*, node* const*,
                           const CNS_clamp_piece*, double, int, bool, int perm)
{
    ++many_edge_patch_calls;
    auto* surfaces = static_cast<B_SURFACE_s**>(DS_alloc(static_cast<int>(sizeof(B_SURFACE_s*)) * 9, 3, nullptr));
    for (int U = 0; U < 3; ++U)
        for (int W = 0; W < 3; ++W) {
            double corners[12];
            int k = 0;
            for (int du = 0; du < 2; ++du)
                for (int dv = 0; dv < 2; ++dv) {
                    const vector p = many_edge_bilinear((W + du) / 3.0, (U + dv) / 3.0);
                    corners[k++] = p.x;
                    corners[k++] = p.y;
                    corners[k++] = p.z;
                }
            const double knots[2] = {0, 1};
            const int mults[2] = {2, 2};
            B_SURFACE_s* s = nullptr;
            if (CNS_b_surface(&s, 1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, true, 0, 0, false, false,
                              false, false, false, false, false, false, 3, false, 0, false, 0, '+',
                              perm) != CNS_b_surface_made)
                return 0;
            surfaces[3 * U + W] = s;
            many_edge_patch_made[3 * U + W] = s;
        }
    result->count = many_edge_patch_answer_count;
    result->surfaces = surfaces;
    return 2;
}

int many_edge_refusing_patch(CNS_patch_result*, const double*, const double*, node* const*, const CNS_clamp_piece*,
                             double, int, bool, int)
{
    ++many_edge_patch_calls;
    return 0;
}

int many_edge_refusing_sectors(CNS_patch_result*, int, const double*, const double*, node* const*,
                               const CNS_clamp_piece*, const CNS_clamp_piece*, double, vector, vector)
{
    ++many_edge_patch_calls;
    return 0;
}

// Per sector: its corners at (u, v) = (0, 0), (1, 0), (1, 1), (0, 1).
vector many_edge_sector_corner[8][4];
B_SURFACE_s* many_edge_sector_made[8] = {};

B_SURFACE_s* many_edge_flat_patch(const vector c[4])
{
    // Vertices u slowest: (0, 0), (0, 1), (1, 0), (1, 1).
    const vector order[4] = {c[0], c[3], c[1], c[2]};
    double corners[12];
    for (int i = 0; i < 4; ++i) {
        corners[3 * i] = order[i].x;
        corners[3 * i + 1] = order[i].y;
        corners[3 * i + 2] = order[i].z;
    }
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    B_SURFACE_s* s = nullptr;
    if (CNS_b_surface(&s, 1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, true, 0, 0, false, false, false,
                      false, false, false, false, false, 3, false, 0, false, 0, '+', DS_permanent) != CNS_b_surface_made)
        return nullptr;
    return s;
}

// One flat patch per sector over the corners the test set.
int many_edge_sector_patches(CNS_patch_result* results, int m, const double*, const double*, node* const*,
                             const CNS_clamp_piece*, const CNS_clamp_piece*, double, vector, vector)
{
    ++many_edge_patch_calls;
    for (int j = 0; j < m; ++j) {
        auto* one = static_cast<B_SURFACE_s**>(DS_alloc(static_cast<int>(sizeof(B_SURFACE_s*)), 3, nullptr));
        one[0] = many_edge_flat_patch(many_edge_sector_corner[j]);
        if (one[0] == nullptr) return 0;
        many_edge_sector_made[j] = one[0];
        results[j].count = 1;
        results[j].surfaces = one;
    }
    return 2;
}

class ManyEdgePatch : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        many_edge_patch_calls = 0;
        many_edge_patch_answer_count = 9;
        BLE__set_patch_hole_seam(many_edge_refusing_patch);
        BLE__set_patch_hole_sectors_seam(many_edge_refusing_sectors);
    }
    void TearDown() override
    {
        BLE__set_patch_hole_seam(nullptr);
        BLE__set_patch_hole_sectors_seam(nullptr);
        LopFixture::TearDown();
    }

    // A pillow over the polygon with geometry; its first face loses its
    // plane and is the face to patch.
    FACE_s* bare_face_of(const std::vector<vector>& corners)
    {
        body_ = flat_pillow(corners);
        FACE_s* face = body_.faces[0];
        EXPECT_EQ(MOD_release_geometry(n(face), false), 1);
        return face;
    }

    static vector point_of(const VERTEX_s* v) { return reinterpret_cast<POINT_s*>(v->point)->pvec; }

    solid body_;
};

std::vector<vector> many_edge_polygon(int k)
{
    std::vector<vector> corners;
    for (int i = 0; i < k; ++i)
        corners.push_back({std::cos(2 * M_PI * i / k), std::sin(2 * M_PI * i / k), 0});
    return corners;
}

TEST_F(ManyEdgePatch, SideCountDecidesWhetherThePatchIsAskedFor)
{
    struct row {
        int halfedges;
        bool centre;
        int calls;
    };
    const vector centre{0, 0, 0};
    const vector normal{0, 0, 1};
    for (const row& r : {row{4, false, 1}, row{6, false, 0}, row{5, false, 0}, row{5, true, 0}, row{6, true, 1}}) {
        SCOPED_TRACE(::testing::Message() << r.halfedges << " halfedges, centre " << r.centre);
        many_edge_patch_calls = 0;
        FACE_s* face = bare_face_of(many_edge_polygon(r.halfedges));
        EXPECT_FALSE(patch_face(nullptr, face->loop->halfedge, r.centre ? &centre : nullptr,
                                r.centre ? &normal : nullptr, 0.1));
        EXPECT_EQ(many_edge_patch_calls, r.calls);
        EXPECT_EQ(face->surface, nullptr);
    }
}

class ManyEdgeGrid : public ManyEdgePatch {
protected:
    void SetUp() override
    {
        ManyEdgePatch::SetUp();
        BLE__set_patch_hole_seam(many_edge_nine_patches);
        face_ = bare_face_of({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
        S_ = face_->loop->halfedge;
        // (u low, v low) at the vertex of the halfedge before S, (u high,
        // v low) at S's, and on round the loop.
        many_edge_patch_corner[0] = point_of(S_->backward->vertex);
        many_edge_patch_corner[1] = point_of(S_->vertex);
        many_edge_patch_corner[2] = point_of(S_->forward->vertex);
        many_edge_patch_corner[3] = point_of(S_->forward->forward->vertex);
    }

    FACE_s* face_ = nullptr;
    HALFEDGE_s* S_ = nullptr;
};

TEST_F(ManyEdgeGrid, NinePatchesCutTheSquareIntoAGridOfCells)
{
    LIST_s* made = LIS_create(LIS_pointer_type, DS_temporary);
    ASSERT_TRUE(patch_face(made, S_, nullptr, nullptr, 0.1));
    EXPECT_EQ(many_edge_patch_calls, 1);
    EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));

    std::vector<FACE_s*> faces = faces_of(body_.body);
    int n_edges = 0, n_vertices = 0;
    for (const EDGE_s* e = body_.body->edge; e != nullptr; e = e->next) ++n_edges;
    for (const VERTEX_s* v = body_.body->vertex; v != nullptr; v = v->next) ++n_vertices;
    EXPECT_EQ(faces.size(), 10u);  // nine cells and the untouched face
    EXPECT_EQ(n_edges, 24);
    EXPECT_EQ(n_vertices, 16);

    // Each patch on one cell, over the part of the square it covers.
    FACE_s* central = nullptr;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(::testing::Message() << "patch " << i);
        std::vector<FACE_s*> carrying;
        for (FACE_s* f : faces)
            if (f->surface == reinterpret_cast<node*>(many_edge_patch_made[i])) carrying.push_back(f);
        ASSERT_EQ(carrying.size(), 1u);
        vector mid{0, 0, 0};
        const std::vector<VERTEX_s*> vs = loop_vertices(carrying[0]);
        ASSERT_EQ(vs.size(), 4u);
        for (VERTEX_s* v : vs) mid = mid + 0.25 * point_of(v);
        const vector expected = many_edge_bilinear((i % 3 + 0.5) / 3, (i / 3 + 0.5) / 3);
        EXPECT_NEAR(mid.x, expected.x, 1e-9);
        EXPECT_NEAR(mid.y, expected.y, 1e-9);
        EXPECT_NEAR(mid.z, expected.z, 1e-9);
        if (i == 4) central = carrying[0];
    }
    ASSERT_NE(central, nullptr);

    // Round the central cell the isoparameter curves themselves; on every
    // other edge without a line, a trimmed curve.
    std::set<const EDGE_s*> round_centre;
    for (const HALFEDGE_s* h = central->loop->halfedge;;) {
        round_centre.insert(h->edge);
        h = h->forward;
        if (h == central->loop->halfedge) break;
    }
    ASSERT_EQ(round_centre.size(), 4u);
    for (const EDGE_s* e = body_.body->edge; e != nullptr; e = e->next) {
        ASSERT_NE(e->curve, nullptr);
        const int type = DS_node_type(e->curve);
        if (round_centre.count(e) != 0) {
            EXPECT_NE(type, TRIMMED_CURVE_nt);
            EXPECT_NE(type, LINE_nt) << "a new edge keeps no old line";
        } else if (type != LINE_nt) {
            EXPECT_EQ(type, TRIMMED_CURVE_nt);
        }
    }
    EXPECT_EQ(LIS_length(made), 9);
}

TEST_F(ManyEdgeGrid, AnswerOfTwoPatchesFails)
{
    many_edge_patch_answer_count = 2;
    EXPECT_FALSE(patch_face(nullptr, S_, nullptr, nullptr, 0.1));
    EXPECT_EQ(face_->surface, nullptr);
}

TEST_F(ManyEdgeGrid, SplitPointOffItsSideFails)
{
    HALFEDGE_s* const C[4] = {S_, S_->forward, S_->forward->forward, S_->forward->forward->forward};
    const vector on_c0 = many_edge_bilinear(0.5, 0);
    // Off the square, and on the side after C0's corner.
    const vector off{0.5, 0.5, 0.25};
    const vector on_c1 = many_edge_bilinear(1, 0.5);
    for (const vector* p : {&off, &on_c1}) {
        const vector* points[4] = {p, &on_c0, &on_c0, &on_c0};
        const int counts[4] = {1, 0, 1, 0};
        HALFEDGE_s* cross = nullptr;
        EXPECT_FALSE(split_patch_sides(&cross, C, points, counts));
    }
    EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
}

// A split point just outside the corner vertex's tolerance, off by less
// than a nanometre along one axis, is not the corner: only coordinate
// differences below 1e-18 count as none. The corner's tolerance is wider
// than its edges', so the point is not on either side either.
TEST_F(ManyEdgeGrid, SplitPointBesideACornerIsMeasuredInEveryCoordinate)
{
    const double tol = 4 * RES_session_linear();
    const double small = 9e-10;
    ASSERT_GT(tol, 4 * small);
    ASSERT_EQ(MOD_set_vertex_tol(S_->vertex, tol), 7);
    const vector corner = point_of(S_->vertex);
    const vector centre{0.5, 0.5, 0};
    const double sx = corner.x > centre.x ? 1 : -1;
    const double sy = corner.y > centre.y ? 1 : -1;
    struct row {
        const char* name;
        double along_x;  // outwards from the square, beyond both sides at the corner
        bool taken;
    };
    const double just_inside = 0.5 * tol;
    const double just_outside = std::sqrt(tol * tol - 0.25 * small * small);  // with `small`, beyond tol
    // The refused point first: it leaves the face as it was for the next.
    for (const row& r : {row{"beyond it", just_outside, false}, row{"within the tolerance", just_inside, true}}) {
        SCOPED_TRACE(r.name);
        HALFEDGE_s* const C[4] = {S_, S_->forward, S_->forward->forward, S_->forward->forward->forward};
        VERTEX_s* const at_corner = C[0]->vertex;
        const vector near_corner = corner + vector{sx * r.along_x, sy * small, 0};
        const vector on_c2 = many_edge_bilinear(0.5, 1);
        const vector* points[4] = {&near_corner, &on_c2, &on_c2, &on_c2};
        const int counts[4] = {1, 0, 1, 0};
        int vertices_before = 0;
        for (const VERTEX_s* v = body_.body->vertex; v != nullptr; v = v->next) ++vertices_before;
        HALFEDGE_s* cross = nullptr;
        EXPECT_EQ(split_patch_sides(&cross, C, points, counts), r.taken);
        if (r.taken) {
            ASSERT_NE(cross, nullptr);
            EXPECT_TRUE(cross->vertex == at_corner || cross->other->vertex == at_corner)
                << "the cross edge starts at the corner itself";
        } else {
            int vertices_after = 0;
            for (const VERTEX_s* v = body_.body->vertex; v != nullptr; v = v->next) ++vertices_after;
            EXPECT_EQ(vertices_after, vertices_before) << "no side was split";
        }
        EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
    }
}

// A tolerant edge that still holds its exact curve gives its fins no curve:
// the side of the patch along it is given an SP-curve on its own halfedge,
// and a split point on it is taken by a topological split of the edge, as
// for a side that has no curve at all.
TEST_F(ManyEdgeGrid, ATolerantSideKeepingItsEdgeCurveIsASideWithoutCurve)
{
    struct row {
        const char* name;
        bool attach;  // attach a patch, else cut the sides
    };
    for (const row& r : {row{"patch attached", true}, row{"side cut", false}}) {
        SCOPED_TRACE(r.name);
        face_ = bare_face_of({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
        S_ = face_->loop->halfedge;
        HALFEDGE_s* const C[4] = {S_, S_->forward, S_->forward->forward, S_->forward->forward->forward};
        const vector corners[4] = {point_of(S_->backward->vertex), point_of(S_->vertex),
                                   point_of(S_->forward->vertex), point_of(S_->forward->forward->vertex)};
        EDGE_s* tolerant = S_->edge;
        ASSERT_NE(tolerant->curve, nullptr);
        ASSERT_EQ(S_->curve, nullptr);
        ASSERT_EQ(S_->other->curve, nullptr);
        tolerant->tolerance = 1e-5;
        if (r.attach) {
            B_SURFACE_s* patch = many_edge_flat_patch(corners);
            ASSERT_NE(patch, nullptr);
            const bool none[4] = {false, false, false, false};
            EXPECT_TRUE(attach_patch(nullptr, C, n(patch), none));
            EXPECT_NE(S_->curve, nullptr) << "an SP-curve on the patch along the tolerant side";
            EXPECT_EQ(face_->surface, n(patch));
        } else {
            VERTEX_s* const far_corner = S_->vertex;
            const vector on_c0 = 0.5 * (corners[0] + corners[1]);
            const vector on_c2 = 0.5 * (corners[2] + corners[3]);
            const vector* points[4] = {&on_c0, &on_c2, &on_c2, &on_c2};
            const int counts[4] = {1, 0, 1, 0};
            HALFEDGE_s* cross = nullptr;
            EXPECT_TRUE(split_patch_sides(&cross, C, points, counts));
            ASSERT_NE(cross, nullptr);
            EXPECT_NE(S_->vertex, far_corner) << "the side was split at the start of its walk";
            EXPECT_TRUE(cross->vertex == S_->vertex || cross->other->vertex == S_->vertex);
        }
    }
}

}  // namespace

namespace {

TEST_F(ManyEdgePatch, HexagonIsCutIntoThreeSectorsRoundTheCentre)
{
    BLE__set_patch_hole_sectors_seam(many_edge_sector_patches);
    FACE_s* face = bare_face_of(many_edge_polygon(6));
    HALFEDGE_s* S = face->loop->halfedge;
    const vector centre{0, 0, 0};
    const vector normal{0, 0, 1};
    // Sector j lies on side j (S and every second halfedge before it): its
    // corners the centre, the side's start vertex two back, one back, and
    // the side's end.
    HALFEDGE_s* side = S;
    for (int j = 0; j < 3; ++j) {
        many_edge_sector_corner[j][0] = centre;
        many_edge_sector_corner[j][1] = point_of(side->backward->backward->vertex);
        many_edge_sector_corner[j][2] = point_of(side->backward->vertex);
        many_edge_sector_corner[j][3] = point_of(side->vertex);
        side = side->backward->backward;
    }
    LIST_s* made = LIS_create(LIS_pointer_type, DS_temporary);
    ASSERT_TRUE(patch_face(made, S, &centre, &normal, 0.1));
    EXPECT_EQ(many_edge_patch_calls, 1);
    EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
    EXPECT_EQ(LIS_length(made), 3);

    int n_edges = 0, n_vertices = 0;
    for (const EDGE_s* e = body_.body->edge; e != nullptr; e = e->next) {
        ++n_edges;
        EXPECT_NE(e->curve, nullptr);
    }
    for (const VERTEX_s* v = body_.body->vertex; v != nullptr; v = v->next) {
        ++n_vertices;
        ASSERT_NE(v->point, nullptr);
    }
    EXPECT_EQ(faces_of(body_.body).size(), 4u);
    EXPECT_EQ(n_edges, 9);
    EXPECT_EQ(n_vertices, 7);
    // Each sector's patch on a four-sided face whose corners are its own.
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(::testing::Message() << "sector " << j);
        FACE_s* carrying = nullptr;
        for (FACE_s* f : faces_of(body_.body))
            if (f->surface == reinterpret_cast<node*>(many_edge_sector_made[j])) carrying = f;
        ASSERT_NE(carrying, nullptr);
        const std::vector<VERTEX_s*> vs = loop_vertices(carrying);
        ASSERT_EQ(vs.size(), 4u);
        for (const vector& c : many_edge_sector_corner[j]) {
            bool at_corner = false;
            for (VERTEX_s* v : vs) {
                const vector d = point_of(v) - c;
                if (dot(d, d) < 1e-18) at_corner = true;
            }
            EXPECT_TRUE(at_corner);
        }
    }
}

}  // namespace

namespace {

// A position of the sheet walk at a vertex: a blended cube halfedge stands
// at the vertex (its last segment holding the vertex type and an xbb), the
// face is reached through the position's interval.
struct many_edge_position {
    HALFEDGE_s* H0 = nullptr;
    BLE_segment* last = nullptr;
    BLE_interval* interval = nullptr;
    BLE_sheet_pos P{};
};

void many_edge_stand_at_cube_vertex(many_edge_position* at, EDGE_s* blended)
{
    BLE__reset_module_state();
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    const double reals[8] = {0.001, 0.001, 0.001, 0.001, 0, 0, 1, 1};
    const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(blended), a), 1);
    at->H0 = blended->halfedge;
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, at->H0);
    at->last = BLE_get_he_data(at->H0)->last;
    ASSERT_NE(at->last, nullptr);
    at->last->vxt = 5;
    at->interval = BLE_create_interval();
    at->interval->type = BLE_in_many;
    at->P.c_he = at->H0;
    at->P.intvl = at->interval;
}

class ManyEdgeVertexFace : public ManyEdgeGrid {
protected:
    void SetUp() override
    {
        ManyEdgeGrid::SetUp();
        many_edge_position at;
        ASSERT_NO_FATAL_FAILURE(many_edge_stand_at_cube_vertex(&at, edge(0)));
        H0_ = at.H0;
        last_ = at.last;
        interval_ = at.interval;
        P_ = at.P;
    }

    int count_edges() const
    {
        int k = 0;
        for (const EDGE_s* e = body_.body->edge; e != nullptr; e = e->next) ++k;
        return k;
    }

    HALFEDGE_s* H0_ = nullptr;
    BLE_segment* last_ = nullptr;
    BLE_interval* interval_ = nullptr;
    BLE_sheet_pos P_{};
};

TEST_F(ManyEdgeVertexFace, FaceWithASurfaceIsTakenAsItIs)
{
    // The untouched face of the pillow, through its neighbour's halfedge.
    HALFEDGE_s* across = S_->other;
    interval_->sheet_o = n(across->other);
    const std::size_t faces_before = faces_of(body_.body).size();
    const int edges_before = count_edges();
    node* surface = BLE__he_face(across)->surface;
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(BLE__many_edge_vx_surface(nullptr, &P_));
    EXPECT_EQ(many_edge_patch_calls, 0);
    EXPECT_EQ(faces_of(body_.body).size(), faces_before);
    EXPECT_EQ(count_edges(), edges_before);
    EXPECT_EQ(BLE__he_face(across)->surface, surface);
    EXPECT_EQ(face_->surface, nullptr);
}

TEST_F(ManyEdgeVertexFace, RefusedPatchFails)
{
    BLE__set_patch_hole_seam(many_edge_refusing_patch);
    interval_->sheet_o = n(S_->other);
    EXPECT_FALSE(BLE__many_edge_vx_surface(nullptr, &P_));
    EXPECT_EQ(many_edge_patch_calls, 1);
    EXPECT_EQ(face_->surface, nullptr);
}

TEST_F(ManyEdgeVertexFace, XbbIntervalFollowsItsSheetEdgeIntoThePieces)
{
    interval_->sheet_o = n(S_->other);
    // An xbb interval along the side of C1 (S's forward), its sheet
    // halfedge on the pillow's other face, running from that halfedge's end
    // A back to its start B.
    HALFEDGE_s* sheet_o = S_->forward->other;
    VERTEX_s* A = sheet_o->vertex;
    VERTEX_s* B = sheet_o->other->vertex;
    node* line = sheet_o->edge->curve;
    ASSERT_NE(line, nullptr);
    BLE_boundary* xbb = BLE_create_boundary();
    xbb->type = BLE_normal_bound;
    BLE_interval* X = BLE_create_interval();
    X->type = BLE_in_face;
    X->owner = xbb;
    X->sheet_o = n(sheet_o);
    X->start = cvec{line, point_of(A), NULL_DOUBLE};
    X->end = cvec{line, point_of(B), NULL_DOUBLE};
    xbb->first = xbb->last = X;
    last_->xbb = xbb;

    LIST_s* made = LIS_create(LIS_pointer_type, DS_temporary);
    ASSERT_TRUE(patch_vertex_face(made, &P_));
    EXPECT_EQ(LIS_length(made), 9);
    EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));

    const std::vector<BLE_interval*> pieces = BLE_intervals_of(xbb);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(xbb->first, X);
    FACE_s* neighbour = BLE__he_face(S_->other);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "piece " << i);
        ASSERT_NE(pieces[i]->sheet_o, nullptr);
        auto* h = reinterpret_cast<HALFEDGE_s*>(pieces[i]->sheet_o);
        EXPECT_EQ(BLE__he_face(h), neighbour);
        if (i == 0) {
            EXPECT_EQ(h->vertex, A);
        }
        if (i + 1 == pieces.size()) {
            EXPECT_EQ(h->other->vertex, B);
        }
        if (i > 0) {
            EXPECT_EQ(reinterpret_cast<HALFEDGE_s*>(pieces[i - 1]->sheet_o)->other->vertex, h->vertex);
        }
        const vector from = point_of(h->other->vertex), to = point_of(h->vertex);
        EXPECT_NEAR(pieces[i]->start.pvec.x, from.x, 1e-9);
        EXPECT_NEAR(pieces[i]->start.pvec.y, from.y, 1e-9);
        EXPECT_NEAR(pieces[i]->end.pvec.x, to.x, 1e-9);
        EXPECT_NEAR(pieces[i]->end.pvec.y, to.y, 1e-9);
    }
}

}  // namespace

namespace {

TEST_F(ManyEdgePatch, HexagonTakesItsCentreFromTheVertexBlendRecord)
{
    BLE__set_patch_hole_sectors_seam(many_edge_sector_patches);
    for (const bool with_record : {false, true}) {
        SCOPED_TRACE(with_record ? "record with a centre" : "no record");
        many_edge_patch_calls = 0;
        FACE_s* face = bare_face_of(many_edge_polygon(6));
        HALFEDGE_s* S = face->loop->halfedge;
        many_edge_position at;
        ASSERT_NO_FATAL_FAILURE(many_edge_stand_at_cube_vertex(&at, edge(with_record ? 1 : 2)));
        at.interval->sheet_o = n(S->other);
        const vector centre{0, 0, 0};
        HALFEDGE_s* side = S;
        for (int j = 0; j < 3; ++j) {
            many_edge_sector_corner[j][0] = centre;
            many_edge_sector_corner[j][1] = point_of(side->backward->backward->vertex);
            many_edge_sector_corner[j][2] = point_of(side->backward->vertex);
            many_edge_sector_corner[j][3] = point_of(side->vertex);
            side = side->backward->backward;
        }
        if (with_record) {
            BLE_vertex_blend* vb = BLE__attach_vertex_blend(at.H0->vertex, false, nullptr, NULL_DOUBLE);
            ASSERT_NE(vb, nullptr);
            vb->centre = centre;
            vb->normal = vector{0, 0, 1};
        }
        EXPECT_EQ(BLE__many_edge_vx_surface(nullptr, &at.P), with_record);
        EXPECT_EQ(many_edge_patch_calls, with_record ? 1 : 0);
        EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
    }
}

}  // namespace
