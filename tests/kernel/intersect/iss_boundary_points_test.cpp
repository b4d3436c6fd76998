// Merging the boundary points of the two surfaces, and settling the
// boundary pieces that lie in the other surface as result pieces and
// isolated points.
#include "kernel/intersect/iss_boundary.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// Each test pushes a frame for two surfaces, builds point lists and boundary pieces by hand with
// the helpers below, and passes them to the merging or settling call. Kept and dropped records are
// then told apart by their marks, done on a point and processed on a piece, and by what reached
// the results record. Only the last test lets the library find the boundary points itself.
class BoundaryPoints : public IntersectorFrame {
protected:
    void TearDown() override
    {
        // The looping tests clear their frame after each row, but
        // PieceAlsoOfTheOtherSurfaceIsAddedOnce leaves its frame to this call, and so does a
        // failed ASSERT that returns before the end of a row.
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    static node* plane_with_axis(vector p, vector normal, vector x_axis)
    {
        return n(GDS_create_plane(p, normal, DS_temporary, x_axis));
    }

    // The copy is allocated because boundary points hold pointers to their svecs, which must
    // outlive this call.
    static svec* new_svec(node* surface, vector p)
    {
        auto* s = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
        *s = at(surface, p);
        return s;
    }

    // Needs a pushed frame: the two svecs are put on surface_1 and surface_2 of its top, so their
    // order follows the push. The position is not checked against either surface. Passing the list
    // built so far as next prepends to it.
    ISS2_bdry_pvec* point(vector p, int type, ISS2_bdry_pvec* next = nullptr)
    {
        auto* r = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
        *r = ISS2_bdry_pvec{new_svec(stack.top->surface_1, p), new_svec(stack.top->surface_2, p), type, 0,
                            null_vector, ISS2_bdry_status_made, nullptr, next};
        return r;
    }

    // A boundary piece of surface 1 on the curve from a to b (parameters
    // given), ends not special.
    static ISS2_bdry_curve* piece(node* curve, vector a, double ta, vector b, double tb)
    {
        // The parameters are given by the caller because position alone can't tell the ends of a
        // closed curve apart: the whole unit circle has (1, 0, 0) at both ends, with parameters 0
        // and 2 pi.
        auto* first = static_cast<cvec*>(DS_alloc(int(sizeof(cvec)), 2, nullptr));
        auto* second = static_cast<cvec*>(DS_alloc(int(sizeof(cvec)), 2, nullptr));
        *first = cvec{curve, a, ta};
        *second = cvec{curve, b, tb};
        auto* r = static_cast<ISS2_bdry_curve*>(DS_alloc(int(sizeof(ISS2_bdry_curve)), 2, nullptr));
        *r = ISS2_bdry_curve{curve, first, second, 0, 0, 0, 0, nullptr};
        return r;
    }

    static int count(const ISS_svec_pair* p)
    {
        int k = 0;
        for (; p != nullptr; p = p->next) ++k;
        return k;
    }

    ISS_results results_record()
    {
        // Value initialisation leaves the list of isolated points empty, so what a test counts
        // afterwards was added by the call under test.
        ISS_results r{};
        r.first.start = nullptr;
        r.code = ISS_code_failure;
        return r;
    }
};

TEST_F(BoundaryPoints, PointOnBothBoundariesIsKeptOnce)
{
    struct row {
        const char* name;
        int type_1;
        int type_2;
        bool first_kept;
        int kept_type;
    };
    const row rows[] = {
        {"entry and exit become touching", ISS2_bdry_entry, ISS2_bdry_exit, true, ISS2_bdry_touching},
        {"same types keep the first", ISS2_bdry_entry, ISS2_bdry_entry, true, ISS2_bdry_entry},
        {"undirected second is dropped", ISS2_bdry_exit, ISS2_bdry_undirected, true, ISS2_bdry_exit},
        {"undirected first is dropped", ISS2_bdry_undirected, ISS2_bdry_exit, false, ISS2_bdry_exit},
        {"entry-and-exit first is dropped", ISS2_bdry_entry_and_exit, ISS2_bdry_exit, false, ISS2_bdry_exit},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The planes z = 0 and y = 0 meet in the x axis, so (1, 0, 0) lies on both and the two
        // points coincide exactly.
        push(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), ISS_caller_whole);
        ISS_results results = results_record();
        ISS2_bdry_pvec* a = point({1, 0, 0}, r.type_1);
        ISS2_bdry_pvec* b = point({1, 0, 0}, r.type_2);
        ISS2_bdry_pvec* merged = ISS2_merge_bdry_pvecs(a, b, &stack, &results);
        // Dropping a point marks it and does not unlink it: the merged list runs from a to b in
        // every row, even where a is the one dropped. Code walking the list has to look at done.
        EXPECT_EQ(merged, a);
        EXPECT_EQ(a->next, b);
        const ISS2_bdry_pvec* kept = r.first_kept ? a : b;
        const ISS2_bdry_pvec* dropped = r.first_kept ? b : a;
        EXPECT_EQ(kept->done, 0);
        EXPECT_EQ(dropped->done, 1);
        // In the entry and exit row the kept point changes its type to touching; in the others it
        // keeps the type it came with.
        EXPECT_EQ(kept->type, r.kept_type);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryPoints, PointsAgainstASurfaceWithoutRegionAreKept)
{
    // A blend bound has no parameteriser and no region of its own: the
    // boundary points of the other surface are pursued, not dropped.
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 0.5);
    node* bound = n(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
    struct row {
        const char* name;
        bool bound_first;
    };
    const row rows[] = {{"blend bound second", false}, {"blend bound first", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* sheet = plane({0, 0, 0}, x_dir);
        if (r.bound_first)
            push(bound, sheet, ISS_caller_whole);
        else
            push(sheet, bound, ISS_caller_whole);
        ISS_results results = results_record();
        // The two points lie apart, so neither can be dropped as a duplicate of the other.
        ISS2_bdry_pvec* a = point({0, 1, 0}, ISS2_bdry_entry);
        ISS2_bdry_pvec* b = point({0, 3, 0}, ISS2_bdry_exit);
        ISS2_bdry_pvec* merged = ISS2_merge_bdry_pvecs(a, b, &stack, &results);
        EXPECT_EQ(merged, a);
        EXPECT_EQ(a->done, 0);
        EXPECT_EQ(b->done, 0);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryPoints, ClosedLoopIsCutOnlyAwayFromItsSeam)
{
    struct row {
        const char* name;
        bool with_point;
        vector at;
        int pieces;
    };
    // A point at (-1, 0, 0) cuts the range 0 to 2 pi at pi and leaves two pieces. One at (1, 0, 0)
    // falls on the ends the loop already has, so it stays whole.
    const row rows[] = {
        {"nothing on it", false, {}, 1},
        {"point at the seam", true, {1, 0, 0}, 1},
        {"point elsewhere", true, {-1, 0, 0}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* c = n(GDS_create_cylinder({0, 0, 0}, z_dir, 1, '+', DS_temporary, x_dir));
        node* p = plane({0, 0, 0}, z_dir);
        push(c, p, ISS_caller_whole);
        ISS_results results = results_record();
        node* loop = circle({0, 0, 0}, z_dir, 1);
        ISS2_bdry_curve* settled = piece(loop, {1, 0, 0}, 0, {1, 0, 0}, 2 * pi);
        ISS2_bdry_pvec* merged = r.with_point ? point(r.at, ISS2_bdry_entry) : nullptr;
        ISS2_settle_bdry_curves(&results, &stack, merged, settled, nullptr, c, p);
        EXPECT_EQ(pieces(results.first), r.pieces);
        EXPECT_EQ(settled->processed, 1);
        EXPECT_EQ(count(results.isolated_points), 0);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryPoints, GatheredPointsBetweenDroppedSubPiecesAreIsolated)
{
    struct row {
        const char* name;
        std::vector<double> xs;
        int isolated;
    };
    // The points at -2, 0 and 2 cut the piece from -3 to 3 into sub-pieces that all reach outside
    // [-0.5, 0.5]. Only the origin is inside, and it is isolated when two points coincide there;
    // the pair gives one isolated point, not two.
    const row rows[] = {
        {"two coinciding points", {-2, 0, 0, 2}, 1},
        {"a single point", {-2, 0, 2}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The piece runs along the x axis in y = 0; the other surface,
        // z = 0 with u along x, has the region u in [-0.5, 0.5]: every
        // sub-piece leaves it, the origin lies in it.
        node* s1 = plane({0, 0, 0}, y_dir);
        node* s2 = plane_with_axis({0, 0, 0}, z_dir, x_dir);
        push(s1, s2, ISS_caller_whole);
        // Confirms that u equals x on this plane, so that the range set below can be read along
        // the piece. The value is not zero so that a swapped or reversed axis would show, as 0 or
        // -0.25.
        svec probe = at(s2, {0.25, 0, 0});
        ASSERT_EQ(QSU_parameterise_svec(&probe), 0);
        ASSERT_NEAR(probe.u, 0.25, 1e-12);
        stack.top->ranges_2 = uvbox{{-0.5, 0.5}, {-1, 1}};
        ISS_results results = results_record();
        node* l = line({0, 0, 0}, x_dir);
        ISS2_bdry_curve* settled = piece(l, {-3, 0, 0}, -3, {3, 0, 0}, 3);
        ISS2_bdry_pvec* merged = nullptr;
        // Prepending from the last value to the first leaves the list in the order of xs.
        for (auto it = r.xs.rbegin(); it != r.xs.rend(); ++it) merged = point({*it, 0, 0}, ISS2_bdry_entry, merged);
        ISS2_settle_bdry_curves(&results, &stack, merged, settled, nullptr, s1, s2);
        EXPECT_EQ(pieces(results.first), 0);
        EXPECT_EQ(count(results.isolated_points), r.isolated);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryPoints, PieceAlsoOfTheOtherSurfaceIsAddedOnce)
{
    node* s1 = plane({0, 0, 0}, y_dir);
    node* s2 = plane({0, 0, 0}, z_dir);
    push(s1, s2, ISS_caller_whole);
    ISS_results results = results_record();
    node* l = line({0, 0, 0}, x_dir);
    ISS2_bdry_curve* mine = piece(l, {-1, 0, 0}, -1, {1, 0, 0}, 1);
    ISS2_bdry_curve* theirs = piece(l, {-1, 0, 0}, -1, {1, 0, 0}, 1);
    // One line is given as two separate records, one for each surface. Both must end up processed,
    // though only one of them adds a result piece.
    ISS2_settle_bdry_curves(&results, &stack, nullptr, mine, theirs, s1, s2);
    EXPECT_EQ(pieces(results.first), 1);
    EXPECT_EQ(mine->processed, 1);
    EXPECT_EQ(theirs->processed, 1);
}

TEST_F(BoundaryPoints, BoundaryDataOfBothRegionsAreMerged)
{
    // The half cylinder against the plane, the plane without a region of
    // its own: the cylinder's two boundary points, cylinder first or second.
    for (const bool cylinder_first : {true, false}) {
        SCOPED_TRACE(cylinder_first ? "cylinder first" : "plane first");
        node* c = n(GDS_create_cylinder({0, 0, 0}, z_dir, 1, '+', DS_temporary, x_dir));
        node* p = plane({0, 0, 0}, z_dir);
        node* s1 = cylinder_first ? c : p;
        node* s2 = cylinder_first ? p : c;
        push(s1, s2, ISS_caller_whole);
        const uvbox region{{0, pi}, {-1, 1}};
        // Null intervals stand for a surface without a region. The cylinder's region is given
        // twice, in the frame and as an argument, and must take the same place in both.
        const uvbox none{null_interval, null_interval};
        (cylinder_first ? stack.top->ranges_1 : stack.top->ranges_2) = region;
        ISS_results results = results_record();
        ISS_supp_data supp{nullptr, nullptr, s1, s2};
        ISS2_bdry_pvec* merged = ISS2_make_bdry_pvecs(&results, &supp, &stack, nullptr, s1, s2,
                                                      cylinder_first ? region : none, cylinder_first ? none : region,
                                                      null_box);
        int k = 0, entries = 0;
        for (ISS2_bdry_pvec* q = merged; q != nullptr; q = q->next) {
            ++k;
            EXPECT_EQ(q->done, 0);
            // Holds in both orders: svec_1 belongs to the frame's first surface, whichever
            // surface's boundary made the point.
            EXPECT_EQ(q->svec_1->surface, s1);
            if (q->type == ISS2_bdry_entry) ++entries;
        }
        // The sides u = 0 and u = pi each cross z = 0 once, at (1, 0, 0) and (-1, 0, 0), while the
        // rims at v = -1 and v = 1 stay clear of it.
        EXPECT_EQ(k, 2);
        // Exchanging the surfaces exchanges which of the two points is the entry, so the count
        // stays one.
        EXPECT_EQ(entries, 1);
        EXPECT_EQ(pieces(results.first), 0);
        ISS_clear_stack(&stack);
    }
}

}  // namespace
