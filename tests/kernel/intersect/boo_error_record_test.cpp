// The boolean error record released: codes back to 0, nested lists and
// the list itself freed, the record's list cleared; a null record ignored.
#include "kernel/data/lis.h"
#include "kernel/intersect/boo.h"
#include "tests/kernel/model/topology_fixture.h"

#include <gtest/gtest.h>

namespace {

class BooErrorRecord : public Topology {};

TEST_F(BooErrorRecord, ReleaseClearsCodesAndFreesNestedLists)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    BOO_error_record record{7, 3, LIS_create(LIS_pointer_type, LIS_temporary)};
    LIST_s* nested = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(nested, face);
    LIS_append_pointer(record.entities, face);
    LIS_append_pointer(record.entities, nested);
    BOO__free_error_record(&record);
    EXPECT_EQ(record.code, 0);
    EXPECT_EQ(record.value, 0);
    EXPECT_EQ(record.entities, nullptr);
    EXPECT_NE(face->loop, nullptr) << "entities themselves are left alone";

    BOO_error_record empty{4, 2, nullptr};
    BOO__free_error_record(&empty);
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.value, 0);
    BOO__free_error_record(nullptr);
}

}  // namespace
