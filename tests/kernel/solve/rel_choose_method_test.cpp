// The choice of the two- and three-surface method: kinds of surfaces, the
// settlement of a quadratic control, the swap and the permutation, the
// silhouette and blend-boundary pairings, and blend boundaries whose fields
// name no partner.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cstring>
#include <map>
#include <string>

namespace {

// The surfaces of the table, by name: plain implicit and parametric ones,
// silhouettes of a plane and of a B-surface, and blend boundaries of two
// blended edges, some of whose fields name no partner.
class ChooseMethod : public Solving {
protected:
    // Keyed by the names that the case tables use. The tests read it with `at`, which throws on an
    // unknown name, whereas `operator[]` would quietly add a null surface and change what the case
    // means.
    std::map<std::string, node*> s;

    node* make(int type) { return permanent(type); }

    // Only the own surface is filled in, because it is what ties a silhouette to another surface
    // of a case. It may be null, as for "silh of nothing".
    node* silhouette_of(node* own)
    {
        node* n = make(SILH_SURF_nt);
        reinterpret_cast<SILH_SURF_s*>(n)->surface = own;
        return n;
    }

    // Sets the two blended surfaces and nothing else; a case that needs the spine or other bytes
    // of the blend plants them afterwards.
    node* blended_edge(node* first, node* second)
    {
        node* n = make(BLENDED_EDGE_nt);
        reinterpret_cast<BLENDED_EDGE_s*>(n)->surface[0] = first;
        reinterpret_cast<BLENDED_EDGE_s*>(n)->surface[1] = second;
        return n;
    }

    // The boundary is narrowed to 16 bits, so a case can use -32768 to 32767 without a change of
    // value; 32767, the largest, is one of those tried. `blend` may be null or a node that is no
    // blended edge.
    node* blend_bound(node* blend, int boundary)
    {
        node* n = make(BLEND_BOUND_nt);
        reinterpret_cast<BLEND_BOUND_s*>(n)->blend = blend;
        reinterpret_cast<BLEND_BOUND_s*>(n)->boundary = static_cast<std::int16_t>(boundary);
        return n;
    }

    // The base decides the expected kind: over a B-surface the offset counts as parametric, over a
    // PE surface as implicit.
    node* offset_of(node* base)
    {
        node* n = make(OFFSET_SURF_nt);
        reinterpret_cast<OFFSET_SURF_s*>(n)->surface = base;
        return n;
    }

    // The order matters: the plain surfaces come first, since the silhouettes, offsets and blends
    // below look them up with `operator[]`, which would give null for a name not yet entered.
    void SetUp() override
    {
        Solving::SetUp();
        // A fatal assertion in the base fixture returns only from the base's own function, so it
        // has to be checked here before any node is made.
        if (HasFatalFailure()) return;
        for (const char* name : {"plane", "plane2"}) s[name] = make(PLANE_nt);
        for (const char* name : {"cylinder", "cylinder2", "cylinder3"}) s[name] = make(CYLINDER_nt);
        for (const char* name : {"bsurf", "bsurf2", "bsurf3"}) s[name] = make(B_SURFACE_nt);
        s["offset of bsurf"] = offset_of(s["bsurf"]);
        s["offset of PE"] = offset_of(make(PE_SURF_nt));
        s["silh of plane"] = silhouette_of(s["plane"]);
        // A second silhouette of the same plane, and below of the same B-surface, lets a case hold
        // two silhouettes together with the surface they share.
        s["silh of plane 2"] = silhouette_of(s["plane"]);
        s["silh of bsurf"] = silhouette_of(s["bsurf"]);
        s["silh of bsurf 2"] = silhouette_of(s["bsurf"]);
        s["silh of nothing"] = silhouette_of(nullptr);
        // The null is entered under a name of its own, so that `at` finds it and a missing surface
        // can stand in a table like any other.
        s["null"] = nullptr;

        // Boundary 0 lies on the blend's surface[1], boundary 1 on surface[0].
        node* blend = blended_edge(s["cylinder"], s["bsurf"]);
        // The partner is surface[1 - boundary]: boundary 0 gives surface[1], the B-surface, and
        // boundary 1 on the next line gives surface[0], the cylinder.
        s["bb of bsurf"] = blend_bound(blend, 0);
        s["bb of cylinder"] = blend_bound(blend, 1);
        // Here the B-surface is surface[0] and the boundary is 1, so the partner is again the
        // B-surface, reached through another blend and the other index. With "bb of bsurf" it
        // makes the pair of boundaries that share one partner.
        s["bb of bsurf 2"] = blend_bound(blended_edge(s["bsurf"], s["plane"]), 1);

        // Boundaries that name no partner. Each is built so that reading a
        // partner through it anyway would find the B-surface: surface[2] is
        // the spine, here set to it; the slot before surface[0] is made to
        // hold its address; a blend overlap has a surface array of its own.
        node* spined = blended_edge(s["cylinder"], s["plane"]);
        // With boundary -1 the index 1 - boundary would be 2, the slot just after the two blended
        // surfaces. Neither of those is the B-surface, so a pairing could come only from that
        // slot.
        reinterpret_cast<BLENDED_EDGE_s*>(spined)->spine = s["bsurf"];
        s["bb boundary -1"] = blend_bound(spined, -1);
        node* planted = blended_edge(s["cylinder"], s["plane"]);
        // With boundary 2 the index would be -1, one pointer before surface[0]. The offset is
        // taken from the node's field table to find that slot, and the assertion keeps the write
        // clear of the fields before `sense`.
        const int surface_at = DS_field_offset(BLENDED_EDGE_nt, "surface");
        ASSERT_GE(surface_at - static_cast<int>(sizeof(node*)), DS_field_offset(BLENDED_EDGE_nt, "sense"))
            << "the slot before surface[0] holds only characters of the blend";
        // Copied as bytes, because no field of pointer type is declared at this place.
        std::memcpy(reinterpret_cast<char*>(planted) + surface_at - sizeof(node*), &s["bsurf"], sizeof(node*));
        s["bb boundary 2"] = blend_bound(planted, 2);
        // Both entries are the B-surface, so either index would find it; only a look at the type
        // of the blend node tells that there is no partner.
        node* overlap = make(BLEND_OVERLAP_nt);
        reinterpret_cast<BLEND_OVERLAP_s*>(overlap)->surface[0] = s["bsurf"];
        reinterpret_cast<BLEND_OVERLAP_s*>(overlap)->surface[1] = s["bsurf"];
        s["bb of an overlap"] = blend_bound(overlap, 0);
        s["bb of no blend"] = blend_bound(nullptr, 0);
        // The blend itself is sound and has the B-surface as surface[1], so only the boundary
        // number rules a partner out. The index would be 1 - 32767 = -32766, far outside the node.
        s["bb boundary 32767"] = blend_bound(blend, 32767);
    }
};

// A marker for the table only: the loop replaces it with real controls and never passes it to the
// function.
constexpr int any_control = -1;  // each control but `REL_quadratic`, kept
constexpr int Q = REL_quadratic;

// `a` and `b` are names in the fixture's map. `swap` is true when the method's name takes the
// surfaces in the order b, a: "bsurf" then "plane" is `impl_parm` with a swap.
struct two_case {
    const char* name;
    const char* a;
    const char* b;
    int control_in;
    REL_two_su_method method;
    bool swap;
    int control_out;
};

struct three_case {
    const char* name;
    const char* surfaces[3];
    REL_three_su_method method;
    // Entry i is the index, in the caller's order, of the surface that takes place i of the
    // method. For silhouette, B-surface, plane the method `impl_silh_parm` gives {2, 0, 1}: plane,
    // silhouette, B-surface.
    int permutation[3];
};

}  // namespace

TEST_F(ChooseMethod, TwoSurfacesGiveTheMethodSwapAndControlOfTheirKinds)
{
    // The first group starts from a quadratic control, which survives only where the method is
    // `impl_impl`; the second checks that other controls pass through unchanged. A silhouette or
    // blend boundary beside any parametric surface here gets `silh_parm` or `bb_parm`, related or
    // not, while a silhouette beside an implicit one must be that surface's own to get
    // `impl_silh`.
    const two_case cases[] = {
        {"two planes keep quadratic", "plane", "plane2", Q, impl_impl, false, Q},
        {"plane and B-surface: quadratic becomes orthogonal", "plane", "bsurf", Q, impl_parm, false, REL_orthogonal},
        {"B-surface and plane: orthogonal, swapped", "bsurf", "plane", Q, impl_parm, true, REL_orthogonal},
        {"an offset B-surface is parametric by type", "cylinder", "offset of bsurf", Q, impl_parm, false,
         REL_orthogonal},
        {"an offset PE surface is not parametric by type", "plane", "offset of PE", Q, impl_impl, false, Q},
        {"silhouette and B-surface: quadratic becomes loose", "silh of bsurf", "bsurf", Q, silh_parm, false, REL_loose},
        {"silhouette and its plane: loose", "silh of plane", "plane", Q, impl_silh, true, REL_loose},
        {"plane and its silhouette: loose", "plane", "silh of plane", Q, impl_silh, false, REL_loose},

        {"B-surface then cylinder", "bsurf", "cylinder", any_control, impl_parm, true, any_control},
        {"B-surface then blend boundary", "bsurf", "bb of bsurf", any_control, bb_parm, true, any_control},
        {"B-surface then silhouette", "bsurf", "silh of bsurf", any_control, silh_parm, true, any_control},
        {"two B-surfaces", "bsurf", "bsurf2", any_control, parm_parm, false, any_control},
        {"silhouette then its own surface", "silh of plane", "plane", any_control, impl_silh, true, any_control},
        {"own surface then its silhouette", "plane", "silh of plane", any_control, impl_silh, false, any_control},
        {"silhouette and an unrelated implicit", "silh of bsurf", "cylinder", any_control, impl_impl, false,
         any_control},
        {"implicit and another's silhouette", "cylinder", "silh of plane", any_control, impl_impl, false,
         any_control},
        {"silhouette and a parametric", "silh of bsurf", "bsurf2", any_control, silh_parm, false, any_control},
        {"blend boundary then plane", "bb of bsurf", "plane", any_control, impl_impl, false, any_control},
        {"blend boundary then blend boundary", "bb of bsurf", "bb of cylinder", any_control, impl_impl, false,
         any_control},
        {"blend boundary then silhouette", "bb of bsurf", "silh of plane", any_control, impl_impl, false,
         any_control},
        {"blend boundary then its partner", "bb of bsurf", "bsurf", any_control, bb_parm, false, any_control},
        {"blend boundary then another parametric", "bb of bsurf", "bsurf2", any_control, bb_parm, false,
         any_control},
        {"plane then B-surface", "plane", "bsurf", any_control, impl_parm, false, any_control},
        {"two implicit", "plane", "cylinder", any_control, impl_impl, false, any_control},
        {"a missing surface counts as parametric", "plane", "null", any_control, impl_parm, false, any_control},
    };
    for (const auto& c : cases) {
        const bool every = c.control_in == any_control;
        for (int control_in : {REL_loose, REL_orthogonal, REL_in_plane, REL_quadratic, REL_coincidence}) {
            // A row with a given control runs once, with that control; an `any_control` row runs
            // four times and skips quadratic, which the function may replace.
            if (every ? control_in == REL_quadratic : control_in != c.control_in) continue;
            // The control is both input and output, so each call gets a fresh copy.
            int control = control_in;
            // Starts as the opposite of the expected answer, so a call that leaves it unwritten
            // fails.
            bool swap = !c.swap;
            EXPECT_EQ(REL_choose_two_su_method(&swap, &control, s.at(c.a), s.at(c.b)), c.method)
                << c.name << " (control " << control_in << ")";
            EXPECT_EQ(swap, c.swap) << c.name << " (control " << control_in << ")";
            // For an `any_control` row the expected value is the control passed in, not the marker
            // in `control_out`.
            EXPECT_EQ(control, every ? control_in : c.control_out) << c.name << " (control " << control_in << ")";
        }
    }
}

TEST_F(ChooseMethod, ThreeSurfacesGiveTheMethodAndPermutationOfTheirKinds)
{
    // Unlike the choice for two surfaces, a silhouette or blend boundary keeps its special role
    // here only when its own surface or partner is among the three; otherwise it counts as
    // implicit. The exact permutation is part of the answer: B-surface, plane, cylinder gives {2,
    // 1, 0}, an exchange of first and last, although {1, 2, 0} would fit the method too.
    const three_case cases[] = {
        {"B-surface, plane, cylinder", {"bsurf", "plane", "cylinder"}, impl_impl_parm, {2, 1, 0}},
        {"plane, B-surface, cylinder", {"plane", "bsurf", "cylinder"}, impl_impl_parm, {0, 2, 1}},
        {"plane, cylinder, B-surface", {"plane", "cylinder", "bsurf"}, impl_impl_parm, {0, 1, 2}},
        {"three cylinders", {"cylinder", "cylinder2", "cylinder3"}, impl_impl_impl, {0, 1, 2}},
        {"three B-surfaces", {"bsurf", "bsurf2", "bsurf3"}, parm_parm_parm, {0, 1, 2}},
        {"implicit last of one implicit", {"bsurf", "bsurf2", "plane"}, impl_parm_parm, {2, 1, 0}},
        {"implicit middle of one implicit", {"bsurf", "plane", "bsurf2"}, impl_parm_parm, {1, 0, 2}},
        {"implicit first of one implicit", {"plane", "bsurf", "bsurf2"}, impl_parm_parm, {0, 1, 2}},

        {"silhouette, its parametric own surface, plane", {"silh of bsurf", "bsurf", "plane"}, impl_silh_parm,
         {2, 0, 1}},
        {"plane, silhouette, its parametric own surface", {"plane", "silh of bsurf", "bsurf"}, impl_silh_parm,
         {0, 1, 2}},
        {"silhouette, B-surface, its own plane", {"silh of plane", "bsurf", "plane"}, silh_impl_parm, {0, 2, 1}},
        {"silhouette, cylinder, its own plane", {"silh of plane", "cylinder", "plane"}, silh_impl_impl, {0, 2, 1}},
        {"silhouette, its own B-surface, B-surface", {"silh of bsurf", "bsurf", "bsurf2"}, silh_parm_parm,
         {0, 1, 2}},
        {"silhouette without its own surface is implicit", {"silh of bsurf", "plane", "bsurf2"}, impl_impl_parm,
         {0, 1, 2}},
        {"two silhouettes of a B-surface with it", {"silh of bsurf", "silh of bsurf 2", "bsurf"}, impl_impl_parm,
         {0, 1, 2}},
        {"two silhouettes of a plane with it", {"silh of plane", "silh of plane 2", "plane"}, impl_impl_impl,
         {0, 1, 2}},
        {"a silhouette of nothing is not paired with a missing surface", {"silh of nothing", "null", "plane"},
         impl_impl_parm, {0, 2, 1}},

        {"blend boundary, its partner, plane", {"bb of bsurf", "bsurf", "plane"}, impl_bb_parm, {2, 0, 1}},
        {"plane, its partner, blend boundary", {"plane", "bsurf", "bb of bsurf"}, impl_bb_parm, {0, 2, 1}},
        {"blend boundary, unrelated B-surface, plane", {"bb of bsurf", "bsurf2", "plane"}, impl_impl_parm,
         {0, 2, 1}},
        {"blend boundary, its partner, B-surface", {"bb of bsurf", "bsurf", "bsurf2"}, bb_parm_parm, {0, 1, 2}},
        {"B-surface, its partner, blend boundary", {"bsurf2", "bsurf", "bb of bsurf"}, bb_parm_parm, {2, 1, 0}},
        {"blend boundary, two unrelated B-surfaces", {"bb of bsurf", "bsurf2", "bsurf3"}, impl_parm_parm,
         {0, 1, 2}},
        {"two blend boundaries of one partner", {"bb of bsurf", "bb of bsurf 2", "bsurf"}, bb_bb_parm, {0, 1, 2}},
        {"their partner first", {"bsurf", "bb of bsurf", "bb of bsurf 2"}, bb_bb_parm, {1, 2, 0}},
        {"partner of the first blend boundary only", {"bb of bsurf", "bb of cylinder", "bsurf"}, impl_bb_parm,
         {1, 0, 2}},
        {"partner of the second blend boundary only", {"bb of cylinder", "bb of bsurf", "bsurf"}, impl_bb_parm,
         {0, 1, 2}},
        {"partner of neither blend boundary", {"bb of cylinder", "bb of cylinder", "bsurf"}, impl_impl_parm,
         {0, 1, 2}},
        {"three blend boundaries", {"bb of bsurf", "bb of cylinder", "bb of bsurf 2"}, impl_impl_impl, {0, 1, 2}},

        {"boundary 2 has no partner", {"bb boundary 2", "bsurf", "plane"}, impl_impl_parm, {0, 2, 1}},
        {"boundary -1 has no partner", {"bb boundary -1", "bsurf", "plane"}, impl_impl_parm, {0, 2, 1}},
        {"boundary 32767 has no partner", {"bb boundary 32767", "bsurf", "plane"}, impl_impl_parm, {0, 2, 1}},
        {"a blend overlap gives no partner", {"bb of an overlap", "bsurf", "plane"}, impl_impl_parm, {0, 2, 1}},
        {"a missing blend gives no partner", {"bb of no blend", "bsurf", "plane"}, impl_impl_parm, {0, 2, 1}},
        {"boundary 2 beside a paired blend boundary", {"bb boundary 2", "bb of bsurf", "bsurf"}, impl_bb_parm,
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        node* const surfaces[3] = {s.at(c.surfaces[0]), s.at(c.surfaces[1]), s.at(c.surfaces[2])};
        // 7 is no index of a surface, so an entry left unwritten cannot pass for an answer.
        int permutation[3] = {7, 7, 7};
        // Made anew for each row, so that a report is counted against the row that caused it.
        report_capture reports;
        EXPECT_EQ(REL_choose_three_su_method(permutation, surfaces), c.method) << c.name;
        EXPECT_EQ(permutation[0], c.permutation[0]) << c.name;
        EXPECT_EQ(permutation[1], c.permutation[1]) << c.name;
        EXPECT_EQ(permutation[2], c.permutation[2]) << c.name;
        // This holds for the rows with an unusable boundary or blend as well: they fall back to an
        // implicit surface silently.
        EXPECT_TRUE(reports.all().empty()) << c.name << ": the choice reports nothing";
    }
}
