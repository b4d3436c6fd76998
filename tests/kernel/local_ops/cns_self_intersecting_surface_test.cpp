// Where an offset or draft surface folds: the apex circle of a cylinder
// face drafted into a cone, the draft cases that give nothing, and surface
// types that are not handled.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/transfer/shapes_fixture.h"

namespace {

class CnsSelfIntersection : public GeometryEnquiry {
protected:
    static node* n(void* p) { return static_cast<node*>(p); }

    static CNS_self_x_args args_for(FACE_s* face, int kind, double distance, CNS_self_x_record** records)
    {
        CNS_self_x_args a{};
        a.records = records;
        a.face = face;
        a.kind = kind;
        a.distance = distance;
        a.direction = {0, 0, 1};
        a.sign = 1.0;
        return a;
    }
};

TEST_F(CnsSelfIntersection, ACylinderDraftedIntoAConeGivesTheApexCircle)
{
    const cylinder_nodes c = build_cylinder();
    auto* side = reinterpret_cast<FACE_s*>(c.side);
    // A cone through the cylinder's base circle narrowing upwards at 30
    // degrees: its apex lies radius / tan 30 above the base.
    const double s = 0.5, k = std::sqrt(0.75);
    node* cone = n(GDS_create_cone({0, 0, 0}, {0, 0, -1}, cylinder_radius, s, k, '+', DS_temporary, {1, 0, 0}));
    LOP_set_trial_su_on_fa(side, cone);
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(side, 1, 0, &records);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 0);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->next, nullptr) << "one record";
    EXPECT_EQ(records->kind, 0);
    EXPECT_EQ(records->after, cone);
    ASSERT_EQ(DS_node_type(records->low_curve), CIRCLE_nt);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(records->low_curve);
    EXPECT_NEAR(circle->centre.z, cylinder_radius * k / s, 1e-15);
    EXPECT_DOUBLE_EQ(circle->radius, cylinder_radius);
    EXPECT_EQ(circle->normal, (vector{0, 0, 1}));

    a.sign = -1.0;
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 0);
    EXPECT_EQ(reinterpret_cast<const CIRCLE_s*>(records->low_curve)->normal, (vector{0, 0, -1}));
    EXPECT_FALSE(CNS_self_x_record_is_empty(records));
}

TEST_F(CnsSelfIntersection, OtherDraftsGiveNothing)
{
    const cylinder_nodes c = build_cylinder();
    CNS_self_x_record* records = reinterpret_cast<CNS_self_x_record*>(1);
    CNS_self_x_args a = args_for(reinterpret_cast<FACE_s*>(c.side), 1, 0, &records);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 2) << "no trial cone";
    EXPECT_EQ(records, nullptr) << "the list is emptied on entry";
    a.face = reinterpret_cast<FACE_s*>(c.top);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 2) << "a plane";
}

TEST_F(CnsSelfIntersection, ATorusOffsetIsNotHandled)
{
    const sphere_nodes torus = build_torus();
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(reinterpret_cast<FACE_s*>(torus.face), 0, -2 * torus_minor_radius, &records);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 2);
    EXPECT_EQ(records, nullptr);
}

}  // namespace
