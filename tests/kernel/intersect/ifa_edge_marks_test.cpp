// Edge marks for tolerance: the definition "ZEL/IFA/coi_edge" is made on the
// first mark only, an edge carries at most one mark, and the definition
// outlives the marks.
#include "kernel/intersect/ifa.h"
#include "tests/kernel/model/model_fixture.h"

#include <gtest/gtest.h>


namespace {

using IfaEdgeMarks = Model;

TEST_F(IfaEdgeMarks, marks_are_made_once_removed_once_and_the_definition_stays)
{
    BODY_s* body = make_body();
    EDGE_s* first = make_edge(body);
    EDGE_s* second = make_edge(body);

    EXPECT_FALSE(IFA_edges_marked_for_tol()) << "nothing is made at start-up";
    EXPECT_FALSE(IFA_edge_marked_for_tol(first));
    EXPECT_FALSE(IFA_unmark_edge_for_tol(first)) << "unmarking before any mark";
    EXPECT_FALSE(IFA_edges_marked_for_tol());

    IFA_mark_edge_for_tol(first);
    IFA_mark_edge_for_tol(first);
    EXPECT_TRUE(IFA_edges_marked_for_tol());
    EXPECT_TRUE(IFA_edge_marked_for_tol(first));
    EXPECT_FALSE(IFA_edge_marked_for_tol(second));
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_name("ZEL/IFA/coi_edge", 0);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->type_id, 8000);

    EXPECT_FALSE(IFA_unmark_edge_for_tol(second)) << "an unmarked edge";
    EXPECT_TRUE(IFA_unmark_edge_for_tol(first));
    EXPECT_FALSE(IFA_edge_marked_for_tol(first)) << "marking twice left a single mark";
    EXPECT_TRUE(IFA_edges_marked_for_tol()) << "the definition outlives its last mark";
}

}  // namespace
