// Curing faces that failed the face check by making their edges tolerant.
#include <gtest/gtest.h>

#include "kernel/base/null_values.h"
#include "kernel/geometry/qtp.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class LopPostReplace : public LopFixture {
protected:
    FACE_s* top_face() const
    {
        for (int i = 0; i < 6; ++i)
            if (reinterpret_cast<PLANE_s*>(face(i)->surface)->normal.z > 0.5) return face(i);
        return nullptr;
    }
    std::vector<EDGE_s*> edges_of(FACE_s* f)
    {
        std::vector<EDGE_s*> out;
        for (LOOP_s* l : QTP__face_loops(f))
            for (HALFEDGE_s* h : QTP__loop_ring(l)) out.push_back(h->edge);
        return out;
    }
};

TEST_F(LopPostReplace, FaceWithEdgesSlightlyOffItsSurfaceIsCuredOnlyWithATolerance)
{
    struct row {
        double tolerance;
        bool cured;
    };
    for (row r : {row{1e-5, true}, row{NULL_DOUBLE, false}, row{0, false}, row{-1e-5, false}}) {
        SCOPED_TRACE(r.tolerance);
        TearDown();
        SetUp();
        add_stored_tags();
        FACE_s* top = top_face();
        ASSERT_NE(top, nullptr);
        reinterpret_cast<PLANE_s*>(top->surface)->pvec.z += 2e-6;
        replace_data rd{};
        LOP__init_replace_data(&rd);
        rd.tolerance = r.tolerance;
        LOP__add_err_topol(&rd, n(top), 17);
        ASSERT_EQ(LIS_length(rd.err_topol), 1);
        LIST_s* failures = pointer_list({top});
        LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
        LIS_append_integer(results, 6);
        EXPECT_EQ(LOP__cure_failed_faces(&rd, failures, results), r.cured);
        for (EDGE_s* e : edges_of(top)) {
            if (r.cured) {
                EXPECT_NE(e->tolerance, NULL_DOUBLE);
                EXPECT_LE(e->tolerance, 1e-5 / 2);
            } else {
                EXPECT_EQ(e->tolerance, NULL_DOUBLE);
            }
        }
        EXPECT_EQ(LIS_length(rd.err_topol), r.cured ? 0 : 1);
        LIS_free(rd.err_topol);
        LIS_free(failures);
        LIS_free(results);
    }
}

TEST_F(LopPostReplace, OnlyFaceCheckCodesSixAndNineAreCured)
{
    FACE_s* top = top_face();
    reinterpret_cast<PLANE_s*>(top->surface)->pvec.z += 2e-6;
    replace_data rd{};
    LOP__init_replace_data(&rd);
    rd.tolerance = 1e-5;
    LIST_s* failures = pointer_list({top});
    LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_integer(results, 14);
    EXPECT_FALSE(LOP__cure_failed_faces(&rd, failures, results));
    for (EDGE_s* e : edges_of(top)) EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    LIS_free(failures);
    LIS_free(results);
}

}  // namespace
