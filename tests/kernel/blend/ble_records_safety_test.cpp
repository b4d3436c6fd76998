// Blend records on damaged or changing data: the vertex enquiries stop on a
// vertex chain or fin ring that comes back on itself, and a segment put back
// from its saved copy keeps the boundary blocks a caller already holds.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"

#include <set>

namespace {

// Runs the vertex enquiries on a cube whose links have been damaged, and puts a changed segment
// back from its saved copy while a caller still holds its boundary blocks. The first test changes
// one link at a time, collects the answers, repairs the cube and judges only then. The second
// checks that the blocks are refilled in place, so that pointers taken during a trial stay good.
// The helpers cap their own walks, so a closed chain cannot hang them.
class BlendRecordSafety : public BlendCube {
protected:
    // Lists the fins in chain order. The cap of 16 ends the walk on a closed chain, and a result
    // below 16 means that the chain ended in null.
    static std::vector<HALFEDGE_s*> chain(const VERTEX_s* vertex)
    {
        std::vector<HALFEDGE_s*> fins;
        for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && fins.size() < 16; h = h->next_at_vx) fins.push_back(h);
        return fins;
    }

    // Interval k gets the tolerance 1e-6 * (k + 1), so three intervals hold 1e-6, 2e-6 and 3e-6
    // and can be told apart after a copy. A count of 0 gives a block without intervals.
    static BLE_boundary* boundary_of(int n_intervals, int type)
    {
        BLE_boundary* b = BLE_create_boundary();
        b->type = type;
        for (int k = 0; k < n_intervals; ++k) {
            BLE_interval* i = BLE_create_interval();
            i->tolerance = 1e-6 * (k + 1);
            i->next = nullptr;
            append_interval(b, i);
        }
        return b;
    }

    // A list that closes on itself would answer 100 instead of never returning.
    static int count(const BLE_boundary* b)
    {
        int n = 0;
        for (const BLE_interval* i = b->first; i != nullptr && n < 100; i = i->next) ++n;
        return n;
    }
};

// Each damage makes a walk round the vertex come back on itself without
// reaching the end it waits for; before the walks were bounded each of these
// enquiries never returned.
TEST_F(BlendRecordSafety, VertexEnquiriesStopOnAChainOrRingThatComesRound)
{
    enum class damage { chain_closed_on_its_head, fin_ring_closed_on_its_second_fin };
    const struct {
        const char* name;
        damage kind;
    } cases[] = {
        {"the vertex chain's last fin leads back to its head", damage::chain_closed_on_its_head},
        {"an edge's second fin leads to itself", damage::fin_ring_closed_on_its_second_fin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VERTEX_s* vertex = vertices[0];
        // Taken before the damage: afterwards the chain can no longer be walked to its end, and
        // the repair needs the last fin.
        const std::vector<HALFEDGE_s*> fins = chain(vertex);
        ASSERT_EQ(fins.size(), 3u);
        std::set<FACE_s*> at_vertex;
        for (HALFEDGE_s* h : fins) {
            at_vertex.insert(h->loop->face);
            at_vertex.insert(h->other->loop->face);
        }
        // A face that does not touch the corner. With no match to stop at, the enquiry has to go
        // all the way round and meets the damaged link.
        FACE_s* away = nullptr;
        for (FACE_s* f : faces)
            if (at_vertex.count(f) == 0) away = f;
        ASSERT_NE(away, nullptr);

        // The damaged ring belongs to the second edge of the chain, so a walk gets past one sound
        // edge first.
        HALFEDGE_s* second = fins[1]->edge->halfedge->other;
        HALFEDGE_s* second_other = second->other;
        if (c.kind == damage::chain_closed_on_its_head)
            fins.back()->next_at_vx = fins.front();
        else
            second->other = second;

        // The answers are kept in locals, so that the repair below comes before any check.
        const int n_edges = BLE_n_edges_at_he_vertex(fins[0]);
        HALFEDGE_s* on_away = BLE_vertex_he_on_face(vertex, away);
        HALFEDGE_s* open = BLE_vertex_he_on_face(vertex, nullptr);
        const bool plain = BLE_he_vertex_is_plain(fins[0]);

        // Both links are put back whichever was changed. Null is the right value here, as three
        // fins are fewer than the cap.
        fins.back()->next_at_vx = nullptr;
        second->other = second_other;

        EXPECT_EQ(n_edges, 3) << "each edge at the vertex counted once";
        EXPECT_EQ(on_away, nullptr);
        EXPECT_EQ(open, nullptr);
        EXPECT_TRUE(plain);
    }
}

TEST_F(BlendRecordSafety, PuttingASavedSegmentBackKeepsTheBoundaryBlocksAHolderHas)
{
    const struct {
        const char* name;
        int saved_fbb;     // intervals of the saved fbb, -1 for none
        int trial_fbb;     // intervals of the fbb during the trial
    } cases[] = {
        {"one interval saved, three in the trial", 1, 3},
        {"two saved, none in the trial", 2, 0},
        {"none saved, two in the trial", -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
        // -1 means no block at all, which differs from 0, a block that has no intervals.
        seg->fbb = c.saved_fbb < 0 ? nullptr : boundary_of(c.saved_fbb, BLE_normal_bound);
        seg->febb = boundary_of(1, BLE_degen_bound);
        BLE_segment* saved = BLE_create_segment(BLE_convex, nullptr, nullptr);
        BLE_copy_segment(saved, seg);

        // The trial: the segment's boundaries change, and the caller takes
        // hold of them.
        BLE_boundary* trial = boundary_of(c.trial_fbb, BLE_normal_bound);
        // An existing block stays where it is and just its list is exchanged, so the pointer held
        // below is the segment's original block.
        if (seg->fbb != nullptr) {
            BLE_boundary* grown = BLE_copy_boundary(trial);
            seg->fbb->first = grown->first;
            seg->fbb->last = grown->last;
            // The intervals came from the grown copy and still name that as their owner.
            for (BLE_interval* i = seg->fbb->first; i != nullptr; i = i->next) i->owner = seg->fbb;
        } else {
            seg->fbb = trial;
        }
        // Taken after the trial and before the segment is put back: these are the pointers that
        // must stay good.
        BLE_boundary* held_fbb = seg->fbb;
        BLE_boundary* held_febb = seg->febb;

        BLE_copy_segment(seg, saved);

        ASSERT_EQ(seg->febb, held_febb) << "the febb block is kept";
        EXPECT_EQ(count(held_febb), 1);
        EXPECT_EQ(held_febb->type, BLE_degen_bound);
        if (c.saved_fbb < 0) {
            EXPECT_EQ(seg->fbb, nullptr) << "the saved segment had no fbb";
            EXPECT_EQ(count(held_fbb), 0) << "the block let go of is left empty, not freed";
            continue;
        }
        ASSERT_EQ(seg->fbb, held_fbb) << "the fbb block is kept";
        EXPECT_EQ(count(held_fbb), c.saved_fbb);
        EXPECT_EQ(held_fbb->type, BLE_normal_bound);
        int k = 0;
        for (const BLE_interval* i = held_fbb->first; i != nullptr; i = i->next, ++k) {
            EXPECT_EQ(i->owner, held_fbb);
            EXPECT_DOUBLE_EQ(i->tolerance, 1e-6 * (k + 1)) << "the saved interval " << k;
            // The first interval alone may lack a previous one; a leftover link from the trial
            // would show here.
            EXPECT_EQ(i->previous == nullptr, k == 0);
        }
        // Intervals left over from a longer trial list would hang on here; an empty list has no
        // last and passes as null.
        EXPECT_EQ(held_fbb->last != nullptr ? held_fbb->last->next : nullptr, nullptr);
    }
}

}  // namespace
