// A faceting call with a view transform: the identity view leaves the
// tables of a received block as they are without one, and a mirror is
// refused as an invalid view for argument 4.

#include "kernel/data/ds.h"
#include "kernel/interface/gmu.h"
#include "kernel/maths/gtr.h"

#include "tests/kernel/facet/import_mesh_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace import_mesh;

class ViewedFaceting : public ImportMeshTest {
protected:
    int block() { return receive_part(std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt"); }

    static int tag_of(TRANSFORM_s* transform) { return DS_tag_of_node(reinterpret_cast<node*>(transform)); }
};

TEST_F(ViewedFaceting, TheIdentityViewChangesNothingAndAMirrorIsRefused)
{
    const int part = block();
    ASSERT_NE(part, 0);
    mesh plain;
    std::string stop;
    ASSERT_FALSE(!facet(part, 0.1, &plain, &stop)) << "the call failed in " << stop;

    const GM_facet_options options = import_options(0.1 * 0.001);
    GM_facet_tables tables{};
    const int identity = tag_of(GTR_create_identity(DS_permanent));
    ASSERT_EQ(GM_TOPOL_facet(1, &part, nullptr, identity, &options, &tables), 0) << unavailable_met();
    const mesh viewed = mesh_of(tables);
    free_tables(tables);
    EXPECT_EQ(viewed.points, plain.points);
    EXPECT_EQ(viewed.triangles, plain.triangles);
    EXPECT_EQ(viewed.faces, plain.faces);

    const int mirror = tag_of(GTR_create_reflection({0, 0, 0}, {0, 0, 1}, DS_permanent));
    GM_facet_tables refused{};
    EXPECT_EQ(GM_TOPOL_facet(1, &part, nullptr, mirror, &options, &refused), GM_ERROR_bad_component);
    GM_ERROR_sf error{};
    GMU_ask_last_error(&error);
    EXPECT_EQ(error.code, GM_ERROR_bad_component);
    EXPECT_EQ(error.argument_number, 4);
}

}  // namespace
