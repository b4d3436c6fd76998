// A recheck of an offset surface whose verdict is stored: at a level that
// looks at the radii it names the same fault as the first check (a folded
// offset is self-intersecting, 129, not merely invalid, 121), and a stored
// verdict of invalid is never overturned.
#include "tests/kernel/check/check_fixture.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"

namespace {

class OffsetRecheck : public GeometryChecks {
protected:
    static node* offset_of_unit_sphere(double by)
    {
        auto* sphere = GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector);
        return reinterpret_cast<node*>(GDS_create_offset_surf(reinterpret_cast<node*>(sphere), by, '+', DS_temporary));
    }
    static int check_at(node* surface, int level, vector* where)
    {
        *where = null_vector;
        return trapped([&] { return GCH_check_surface(where, surface, level); });
    }
};

TEST_F(OffsetRecheck, ASecondCheckNamesTheFaultTheFirstFound)
{
    struct recheck_case {
        const char* name;
        double offset;
        char marked;  // a verdict stored before the first check, or 0
        int first, again;
        int again_at_level_0;
    } cases[] = {
        {"folded inwards past the centre", -2.0, 0, 129, 129, 121},
        {"folded by 2e-8", -(1 + 2e-8), 0, 129, 129, 121},
        {"collapsed to a point", -1.0, 0, 121, 121, 121},
        {"sound but marked invalid", 1.0, 'I', 121, 121, 121},
    };
    for (const recheck_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* offset = offset_of_unit_sphere(c.offset);
        auto* record = reinterpret_cast<OFFSET_SURF_s*>(offset);
        if (c.marked != 0) record->check = c.marked;
        vector first_at{}, again_at{};
        EXPECT_EQ(check_at(offset, 1, &first_at), c.first);
        EXPECT_EQ(record->check, 'I');
        EXPECT_EQ(check_at(offset, 1, &again_at), c.again);
        EXPECT_EQ(record->check, 'I') << "the stored verdict stands";
        if (c.again == 129) {
            EXPECT_EQ(again_at, first_at) << "the same point of the fold";
        }
        vector level_0_at{};
        EXPECT_EQ(check_at(offset, 0, &level_0_at), c.again_at_level_0) << "level 0 answers from the verdict";
    }
}

}  // namespace
