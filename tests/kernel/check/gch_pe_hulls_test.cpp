// Self-intersection of PE curves and surfaces over their hull trees: curves
// and surfaces that do not meet themselves pass, geometry marked
// "ZEL/RADA_BAD_FG" passes without a walk, and a check leaves the temporary
// frame as it found it.
#include "kernel/check/gch.h"
#include "kernel/model/ass.h"
#include "tests/kernel/check/check_fixture.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cstring>
#include <vector>

namespace {

constexpr int gch_pe_hulls_raised = -2;

PE_CURVE_s* helix()
{
    int status = -1;
    const char* key = "ZEL/helix";
    PE_CURVE_s* curve = CNS_ext_pe_curve(&status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr, 0, nullptr,
                                         nullptr, DS_temporary);
    EXPECT_EQ(status, 0);
    return curve;
}

PE_SURF_s* franke()
{
    int status = -1;
    const char* key = "ZEL/franke";
    PE_SURF_s* surface = CNS_ext_pe_surf(&status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr, 0, nullptr,
                                         nullptr, DS_temporary);
    EXPECT_EQ(status, 0);
    return surface;
}

void mark_bad_approximation(node* n)
{
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(8019);
    ASSERT_NE(definition, nullptr);
    ATTRIBUTE_s* attribute = ASS_make_attrib(definition);
    ASSERT_NE(attribute, nullptr);
    ASSERT_EQ(ASS_attach_attrib(n, attribute), MOD_done);
}

// The hulls of the leaves of a segment tree.
std::vector<const HULL_s*> segment_hulls(node* tree)
{
    std::vector<const HULL_s*> out;
    QCU_all_basic_segs_do(
        tree, 4, 3, 0.0, 1.0,
        [](node* s, double, double, int, int, void* data) {
            if (DS_node_type(s) == BASIC_SEGMENT_nt)
                static_cast<std::vector<const HULL_s*>*>(data)->push_back(reinterpret_cast<BASIC_SEGMENT_s*>(s)->hull);
            return 1;
        },
        &out);
    return out;
}

class PeHulls : public DerivedGeometry {
protected:
    // The fault of the trapped check, or `gch_pe_hulls_raised`.
    static int trapped(const std::function<bool()>& check)
    {
        bool failed = false;
        const int fault = trap_check(check, failed);
        return failed ? gch_pe_hulls_raised : fault;
    }
};

}  // namespace

TEST_F(PeHulls, CurvesThatDoNotMeetThemselvesPass)
{
    PE_CURVE_s* whole = helix();
    ASSERT_NE(whole, nullptr);
    int status = -1;
    PE_CURVE_s* one_leaf = CNS_pe_curve_segment(&status, whole, nullptr, 0.0, 0.0625, DS_temporary);
    ASSERT_NE(one_leaf, nullptr);
    ASSERT_EQ(segment_hulls(one_leaf->approx).size(), 1u);

    const struct {
        const char* name;
        PE_CURVE_s* curve;
    } rows[] = {{"a helix of sixteen leaves", whole}, {"a piece of one leaf", one_leaf}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int fault = trapped([&] { return GCH__pe_curve_geometry(as_node(r.curve)); });
        EXPECT_EQ(fault, 0);
    }
    // Run outside a check handler: every pair's storage is released.
    int left = -1;
    const std::string raised = raised_by([&] {
        left = left_behind([&] {
            EXPECT_TRUE(GCH__pe_curve_geometry(as_node(whole)));
            return std::vector<node*>{};
        });
    });
    ASSERT_EQ(raised, "");
    EXPECT_EQ(left, 0) << "temporary storage as it was";
}

TEST_F(PeHulls, MarkedCurveIsNotWalked)
{
    PE_CURVE_s* marked = helix();
    PE_CURVE_s* plain = helix();
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(plain, nullptr);
    // Attributes go only on geometry that a part owns.
    marked->owner = DS_alloc_node(BODY_nt, 0, DS_temporary, nullptr);
    mark_bad_approximation(as_node(marked));
    // A walk opens a frame of its own, which polls for an interrupt; the
    // failure forced there shows whether the check walked.
    const auto walked = [](PE_CURVE_s* curve, int* fault) {
        const forced_failure failure([] { return GCH_check_depth() > 0; });
        *fault = ERR_protect([&] { return GCH_check_handler("TEST", "trapped", [&] { return GCH__pe_curve_geometry(as_node(curve)); }); },
                             [](const ERR_record&) { return -1; });
        return forced_failure::raised();
    };
    int fault = -1;
    EXPECT_FALSE(walked(marked, &fault)) << "no leaf was visited";
    EXPECT_EQ(fault, 0);
    EXPECT_TRUE(walked(plain, &fault)) << "the unmarked curve is walked";
    EXPECT_EQ(trapped([&] { return GCH__pe_curve_geometry(as_node(plain)); }), 0);
}

TEST_F(PeHulls, GraphSurfacePassesAndMarkedSurfaceIsNotWalked)
{
    PE_SURF_s* surface = franke();
    ASSERT_NE(surface, nullptr);
    const int fault = trapped([&] { return GCH__pe_coi_hulls(as_node(surface)); });
    EXPECT_EQ(fault, 0) << "the graph of a function never meets itself";

    PE_SURF_s* marked = franke();
    ASSERT_NE(marked, nullptr);
    // Attributes go only on geometry that a part owns.
    marked->owner = DS_alloc_node(BODY_nt, 0, DS_temporary, nullptr);
    mark_bad_approximation(as_node(marked));
    EXPECT_EQ(trapped([&] { return GCH__pe_coi_hulls(as_node(marked)); }), 0);
}
