// The overlap resolver of an fbb run across its face's loop: a null exit
// halfedge raises, and an edge without a blend request gives no options,
// so nothing is resolved and the exit halfedge's edge is the error edge.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OverlapCube : public BlendCube {
protected:
    // Runs the resolver; an unwinding failure goes to `failed`.
    bool run(node** error_edge, HALFEDGE_s* he, BLE_segment* seg, IFA_i* exit_ifa, IFA_i* entry_ifa)
    {
        BLE_segment* out_seg = nullptr;
        BLE_interval* out_interval = nullptr;
        return ERR_protect(
            [&] {
                return BLE__overlap(&out_seg, &out_interval, error_edge, he, seg, exit, entry, exit_ifa, entry_ifa,
                                    false);
            },
            [&](const ERR_record& r) {
                failed = r;
                return false;
            });
    }
    BLE_interval* exit = nullptr;
    BLE_interval* entry = nullptr;
    ERR_record failed{};
};

TEST_F(OverlapCube, NullExitHalfedgeRaises)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    BLE_segment seg{};
    seg.fbb = BLE_create_boundary();
    report_capture capture;
    node* error_edge = nullptr;
    EXPECT_FALSE(run(&error_edge, he, &seg, nullptr, nullptr));
    EXPECT_EQ(failed.error_class, ERR_exception);
    EXPECT_STREQ(failed.routine, "BLE__overlap");
    EXPECT_STREQ(failed.file, "BLE_FBB_OVERLAP");
    bool reported = false;
    for (const captured_report& r : capture.all()) reported |= r.format == "overlap halfedge is null";
    EXPECT_TRUE(reported);
    EXPECT_EQ(error_edge, nullptr);
}

TEST_F(OverlapCube, UnblendedStretchResolvesNothing)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    HALFEDGE_s* crossed = BLE_next_he(he);
    ASSERT_NE(crossed, nullptr);
    BLE_segment seg{};
    seg.fbb = BLE_create_boundary();
    IFA_e exit_end{};
    IFA_e entry_end{};
    exit_end.halfedge = crossed;
    entry_end.halfedge = crossed;
    exit_end.tolerance = NULL_DOUBLE;
    entry_end.tolerance = NULL_DOUBLE;
    IFA_i exit_ifa{};
    IFA_i entry_ifa{};
    exit_ifa.upper = &exit_end;
    entry_ifa.lower = &entry_end;
    node* error_edge = nullptr;
    const bool resolved = run(&error_edge, he, &seg, &exit_ifa, &entry_ifa);
    EXPECT_EQ(failed.code, 0) << failed.routine;
    EXPECT_FALSE(resolved);
    EXPECT_EQ(error_edge, reinterpret_cast<node*>(crossed->edge));
}

}  // namespace
