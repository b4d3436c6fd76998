// Geometric-owner rings of a damaged file walked by the receive's
// conversions: a ring that names one owner again and again, or rings that
// share their records, must cost no more than the records they hold (a
// nested walk over them was quadratic, a hang on a large file), and each
// user is brought along once.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <vector>

#include "kernel/maths/gds.h"
#include "kernel/maths/spl.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/transfer/mod.h"
#include "kernel/transfer/mod_rcv_walk.h"

namespace {

using receive_test::ReceiveDriver;
using mod_rcv::as_node;

class DamagedOwnerRings : public ReceiveDriver {
protected:
    // A 2 x 2 bicubic composite open at all four ends, so that growing it
    // adds a first column and a first row.
    static CPS_s* composite()
    {
        const std::vector<double> knots{0, 0, 0, 0, 1, 2, 2, 2, 2};
        std::vector<double> v;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) v.insert(v.end(), {double(i), double(j), 0.05 * i * j});
        BSPLINE_SURF_s* b =
            GDS_create_bspline_surf(3, 5, 5, 4, 4, v.data(), knots.data(), false, knots.data(), false, DS_permanent);
        CPS_s* cps = GDS_create_cps(nullptr, b, '+', DS_permanent);
        SPL_cps_ensure_bezier(cps);
        return cps;
    }

    static GEOMETRIC_OWNER_s*& ring(node* g) { return reinterpret_cast<LINE_s*>(g)->geometric_owner; }
};

TEST_F(DamagedOwnerRings, GrowingACompositeWalksEachRecordOnceAndBringsEachUserAlongOnce)
{
    constexpr int n = 3000;
    struct ring_case {
        const char* name;
        bool shared_rings;  // n offsets whose rings share one chain of n records
    };
    for (const ring_case& c : {ring_case{"one offset and one parasurf named n times each", false},
                               ring_case{"n offsets whose rings share their records", true}}) {
        SCOPED_TRACE(c.name);
        CPS_s* cps = composite();
        PARASURF_s* para = GDS_create_parasurf(cps, 1, 0, '+', DS_permanent);
        std::vector<OFFSET_SURF_s*> offsets;
        if (c.shared_rings) {
            for (int k = 0; k < n; ++k) {
                offsets.push_back(GDS_create_offset_surf(as_node(cps), 0.1, '+', DS_permanent));
                MOD_attach_geometric_owner(as_node(cps), as_node(offsets.back()));
            }
            MOD_attach_geometric_owner(as_node(cps), as_node(para));
            // The first offset's ring of n records, which every other
            // offset's ring names as its own.
            PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
            for (int k = 0; k < n; ++k) MOD_attach_geometric_owner(as_node(offsets[0]), as_node(plane));
            for (OFFSET_SURF_s* o : offsets) ring(as_node(o)) = ring(as_node(offsets[0]));
        } else {
            offsets.push_back(GDS_create_offset_surf(as_node(cps), 0.1, '+', DS_permanent));
            for (int k = 0; k < n; ++k) {
                MOD_attach_geometric_owner(as_node(cps), as_node(offsets[0]));
                MOD_attach_geometric_owner(as_node(cps), as_node(para));
                MOD_attach_geometric_owner(as_node(offsets[0]), as_node(para));
            }
        }
        MOD__owner_walk_steps = 0;
        MOD__grow_composite(cps);
        EXPECT_LE(MOD__owner_walk_steps, 8LL * n) << "linear in the records (a nested walk takes about n * n)";
        EXPECT_EQ(para->col, 2) << "moved past the one new first column, once";
        EXPECT_EQ(para->row, 1) << "moved past the one new first row, once";
        for (OFFSET_SURF_s* o : offsets) ring(as_node(o)) = nullptr;  // not freed through another's ring
    }
}

// A blend that a damaged file lists in the rings of many intersections it
// is not built on is no blend of theirs: bounding those intersections
// passes over it instead of walking its own long ring once per curve.
TEST_F(DamagedOwnerRings, ABlendListedByCurvesItDoesNotDependOnIsNotWalkedForEach)
{
    constexpr int n = 300;
    cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    CPS_s* cps = composite();
    auto* stray = reinterpret_cast<BLENDED_EDGE_s*>(DS_alloc_node(BLENDED_EDGE_nt, 0, DS_permanent, nullptr));
    PLANE_s* held = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
    for (int k = 0; k < n; ++k) MOD_attach_geometric_owner(as_node(stray), as_node(held));
    PLANE_s* y0 = GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, null_vector);
    for (int k = 0; k < n; ++k) {
        hvec s = GDS_bare_hvec({0.5, 0, 0}), e = GDS_bare_hvec({1.5, 0, 0});
        INTERSECTION_s* i = GDS_create_intersection(as_node(y0), as_node(cps), 'L', &s, 'L', &e, DS_permanent);
        GDS_hvecs(i->start->hvec)[0].u[1] = 0.5;
        GDS_hvecs(i->end->hvec)[0].u[1] = 3.0;  // off the composite's box
        GDS_hvecs(i->start->hvec)[0].v[1] = GDS_hvecs(i->end->hvec)[0].v[1] = 1.0;
        MOD_attach_geometric_owner(as_node(i), as_node(stray));
        i->owner = as_node(body);
        mod_chains::push_geometry(as_node(body), &body->curve, as_node(i));
    }
    MOD__owner_walk_steps = 0;
    MOD__rcv_bound_intersections(as_node(body), true);
    EXPECT_LE(MOD__owner_walk_steps, 4LL * n) << "a walk of the blend's ring per curve takes n * n";
    EXPECT_GT(cps->bezier->col_count, 2) << "the composite the curves run off still grows";
}

}  // namespace
