// Depth-first searches of the phase-three parameter tree and the marks that
// travel up to the ancestors: a root with two inner nodes, each over two
// leaves (A B | C D).
#include "kernel/intersect/iss.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class IssMarchTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (ISS3_tree_node* n : {&root, &left, &right, &a, &b, &c, &d}) *n = ISS3_tree_node{};
        link(&root, &left, &right);
        link(&left, &a, &b);
        link(&right, &c, &d);
    }

    static void link(ISS3_tree_node* parent, ISS3_tree_node* first, ISS3_tree_node* second)
    {
        parent->first_child = first;
        parent->second_child = second;
        first->parent = parent;
        first->child_index = 0;
        second->parent = parent;
        second->child_index = 1;
    }

    // Accepts the leaves named in the value (a string of leaf letters).
    static bool named(ISS3_tree_node* n, void* value)
    {
        const auto* self = static_cast<const IssMarchTree*>(value);
        return self->accepted.find(self->letter(n)) != std::string::npos;
    }

    // Accepts a node whose pass is below the mark, as the phase-three passes
    // do, and only the named leaves.
    static bool below_mark(ISS3_tree_node* n, void* value, int mark)
    {
        if (n->pass >= mark) return false;
        if (n->first_child != nullptr) return true;
        return named(n, value);
    }

    char letter(const ISS3_tree_node* n) const
    {
        return n == &a ? 'A' : n == &b ? 'B' : n == &c ? 'C' : n == &d ? 'D' : '?';
    }

    ISS3_tree_node root{}, left{}, right{}, a{}, b{}, c{}, d{};
    std::string accepted;
};

TEST_F(IssMarchTree, FirstAcceptedLeafDepthFirstSkippingSpentSubtrees)
{
    const struct {
        const char* accepted;
        ISS3_tree_node* spent;
        char found;
    } cases[] = {
        {"ABCD", nullptr, 'A'},
        {"CD", nullptr, 'C'},
        {"ABCD", &left, 'C'},
        {"ABCD", &a, 'B'},
        {"ABCD", &root, '?'},
        {"", nullptr, '?'},
    };
    for (const auto& t : cases) {
        SetUp();
        accepted = t.accepted;
        if (t.spent != nullptr) t.spent->state = ISS3_spent;
        ISS3_tree_node* leaf = ISS__find_leaf(&root, &named, this, 0);
        EXPECT_EQ(leaf == nullptr ? '?' : letter(leaf), t.found) << t.accepted;
    }
}

TEST_F(IssMarchTree, ExhaustionRisesWhileBothChildrenAreTaken)
{
    // A found leaf is spent by its finder; its parent only once its sibling
    // is not open either, and so on up.
    accepted = "ABCD";
    a.state = ISS3_spent;
    b.state = 1;  // relaxation failed: not open
    c.state = ISS3_spent;
    ISS__propagate_tree_mark(&a, ISS3_exhausted);
    EXPECT_EQ(left.state, ISS3_spent);
    EXPECT_EQ(root.state, 0) << "the right side is still open";
    ISS3_tree_node* leaf = ISS__find_leaf(&root, &named, this, 0);
    ASSERT_EQ(leaf, &d);
    d.state = ISS3_spent;
    ISS__propagate_tree_mark(&d, ISS3_exhausted);
    EXPECT_EQ(right.state, ISS3_spent);
    EXPECT_EQ(root.state, ISS3_spent);
    EXPECT_EQ(ISS__find_leaf(&root, &named, this, 0), nullptr);
    EXPECT_EQ(ISS__find_marked_leaf(&root, &below_mark, this, 1, 0), nullptr);
}

TEST_F(IssMarchTree, MarkedSearchStampsWhatItRejectsAndWhatItReturns)
{
    accepted = "BD";
    ISS3_tree_node* first = ISS__find_marked_leaf(&root, &below_mark, this, 1, 0);
    ASSERT_EQ(first, &b);
    EXPECT_EQ(a.pass, 1) << "rejected leaves take the mark";
    EXPECT_EQ(b.pass, 1);
    EXPECT_EQ(left.pass, 1) << "both children carry the pass: the parent is spared";
    EXPECT_EQ(root.pass, 0) << "the right side has not been looked at";

    ISS3_tree_node* second = ISS__find_marked_leaf(&root, &below_mark, this, 1, 0);
    ASSERT_EQ(second, &d);
    EXPECT_EQ(c.pass, 1);
    EXPECT_EQ(root.pass, 1);
    EXPECT_EQ(ISS__find_marked_leaf(&root, &below_mark, this, 1, 0), nullptr) << "the pass is over";
    EXPECT_EQ(ISS__find_marked_leaf(&root, &below_mark, this, 2, 0), &b) << "the next pass starts afresh";
}

TEST_F(IssMarchTree, NullTreeFindsNothing)
{
    accepted = "ABCD";
    EXPECT_EQ(ISS__find_leaf(nullptr, &named, this, 0), nullptr);
    EXPECT_EQ(ISS__find_marked_leaf(nullptr, &below_mark, this, 1, 0), nullptr);
    ISS__propagate_tree_mark(nullptr, ISS3_exhausted);
    ISS__propagate_tree_mark(&root, 1);
    EXPECT_EQ(root.pass, 0);
}

}  // namespace
