// Geometry made in temporary memory and attached to a face becomes
// permanent, and so does the geometry it depends on. The owner record that
// ties a dependent to its user must come out permanent with them: one left
// in temporary memory is gone with that memory while the permanent
// dependent's ring still leads to it.
#include "tests/kernel/model/model_fixture.h"

namespace {

using TemporaryGeometry = Model;

TEST_F(TemporaryGeometry, AnOffsetSurfaceAndItsBasisComeOutPermanentWithTheirOwnerRecord)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    node* basis = DS_alloc_node(PLANE_nt, 0, DS_temporary, nullptr);
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(DS_alloc_node(OFFSET_SURF_nt, 0, DS_temporary, nullptr));
    offset->surface = basis;
    ASSERT_EQ(MOD_attach_geometry(N(f), N(offset), 3), MOD_done);
    EXPECT_EQ(DS_node_permanence(N(offset)), DS_permanent);
    EXPECT_EQ(DS_node_permanence(basis), DS_permanent);
    ASSERT_EQ(GDS_count_owners(basis), 1);
    GEOMETRIC_OWNER_s* record = reinterpret_cast<PLANE_s*>(basis)->geometric_owner;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->owner, N(offset));
    EXPECT_EQ(DS_node_permanence(record), DS_permanent);
    EXPECT_TRUE(DS_check(2));
}

}  // namespace
