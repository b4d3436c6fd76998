// The part receive driver under hostile files: long chains of dependents,
// assemblies at any depth and assemblies that instance themselves, files
// whose counts would take far more memory than they hold, logicals and reals
// that no sound file carries, a pointer that names no record, and a record
// at the highest legal index. Each file is written here from a small graph
// and then damaged where the damage lies.
#include "receive_driver_fixture.h"

#include "corpus_fixture.h"
#include "cube_fixture.h"
#include "shapes_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/transfer/mod_rcv_walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <unordered_set>

namespace {

using receive_test::ReceiveDriver;
using transfer_test::read_file;
using transfer_test::write_file;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Writes the graph from `root` to the part file `name` with the raw
// writer, which writes whatever the graph holds.
void write_part(node* root, const char* name, int format = DS_xmt_format_text)
{
    ASSERT_TRUE(DS_transmit(nullptr, root, ": TRANSMIT FILE created by modeller version 100112317", name,
                            static_cast<int>(std::strlen(name)), DS_xmt_type_part, format, false, nullptr, nullptr,
                            false, 0));
}

int count_faces(BODY_s* body)
{
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) ++n;
    return n;
}

bool in_world_bodies(WORLD_s* world, node* body)
{
    for (BODY_s* b = world->body; b != nullptr; b = b->next)
        if (N(b) == body) return true;
    return false;
}

// The first node of `type` that the graph from `root` reaches and that
// `wanted` accepts, or null.
node* first_node(node* root, int type, bool (*wanted)(node*) = [](node*) { return true; })
{
    struct search {
        int type;
        bool (*wanted)(node*);
        node* found;
    } data{type, wanted, nullptr};
    DS_traverse(
        root,
        [](node* n, node*, void* d) {
            auto* s = static_cast<search*>(d);
            if (s->found == nullptr && DS_node_type(n) == s->type && s->wanted(n)) s->found = n;
            return DS_node_type(n) == PARTITION_nt || DS_node_type(n) == WORLD_nt ? DS_traverse_skip
                                                                                  : DS_traverse_follow;
        },
        [](node*, node*, void*) { return 0; }, false, &data, nullptr, DS_traverse_new_bit);
    return data.found;
}

class HostileReceive : public ReceiveDriver {
protected:
    // Receives `key` and checks what every refused receive must leave: no
    // part, no node, no open stream, a sound store, and a next receive that
    // works.
    void expect_refused(const std::string& key, int format, int status)
    {
        const int before = permanent_nodes();
        std::vector<node*> parts;
        EXPECT_EQ(receive(key, format, &parts), status);
        EXPECT_TRUE(parts.empty());
        EXPECT_EQ(permanent_nodes(), before) << "every node of the failed receive is freed";
        EXPECT_FALSE(DS__rcv_in_progress());
        EXPECT_TRUE(DS_check(2));
        std::filesystem::copy_file(transfer_test::fixture_path("cube.xmt_txt"), "good.xmt_txt",
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(receive("good.xmt_txt", DS_xmt_format_text), 0) << "the next receive works";
    }
};

// ---------------------------------------------------------------------------
// Dependents

// A cube whose construction chain holds `n` offset surfaces, each the offset
// of the one before, the first of the cube's bottom plane.
void add_offset_chain(cube_nodes& cube, int n)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    node* base = reinterpret_cast<FACE_s*>(cube.faces[0])->surface;
    OFFSET_SURF_s* previous = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* s = reinterpret_cast<OFFSET_SURF_s*>(DS_alloc_node(OFFSET_SURF_nt, 0, DS_permanent, nullptr));
        s->node_id = body->highest_node_id + 1 + i;
        s->surface = previous != nullptr ? N(previous) : base;
        s->offset = 1e-4;
        s->scale = 1.0;
        s->sense = '+';
        s->check = 'U';
        s->u_start = s->u_end = s->v_start = s->v_end = '?';
        s->owner = cube.body;
        if (previous != nullptr) {
            previous->next = N(s);
            s->previous = N(previous);
        } else {
            body->surface = N(s);
        }
        previous = s;
    }
    body->highest_node_id += n;
}

TEST_F(HostileReceive, ALongChainOfOffsetSurfacesIsCheckedWithoutRecursion)
{
    // At 100,000 levels the recursive check overflowed the stack; later,
    // the received chain overflowed it in the parameter scales. A chain of
    // dependents deeper than the nesting limit is refused.
    cube_nodes cube = build_cube(true);
    add_offset_chain(cube, 100000);
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "offsets", DS_xmt_format_text, false, 0, false), 0);
    expect_refused("offsets.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
}

// Puts `g` at the head of the body's construction chain of its kind,
// owned by the body, with the next node id.
node* add_construction(node* body_node, node* g)
{
    auto* body = reinterpret_cast<BODY_s*>(body_node);
    auto* header = reinterpret_cast<LINE_s*>(g);  // the geometry header every curve and surface shares
    header->node_id = ++body->highest_node_id;
    header->owner = body_node;
    node*& head = (DS_class_bits_of(DS_node_type(g)) & DS_surface_bit) != 0 ? body->surface : body->curve;
    header->next = head;
    header->previous = nullptr;
    if (head != nullptr) reinterpret_cast<LINE_s*>(head)->previous = g;
    head = g;
    return g;
}

template <class T>
T* alloc_geometry(int type)
{
    auto* g = reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_permanent, nullptr));
    g->sense = '+';
    return g;
}

node* cube_plane(cube_nodes& c) { return reinterpret_cast<FACE_s*>(c.faces[0])->surface; }
node* cube_line(cube_nodes& c) { return reinterpret_cast<EDGE_s*>(c.edges[0])->curve; }

node* offset_surface_over(cube_nodes&, node* below)
{
    auto* s = alloc_geometry<OFFSET_SURF_s>(OFFSET_SURF_nt);
    s->surface = below;
    s->offset = 1e-4;
    s->scale = 1.0;
    s->check = 'U';
    s->u_start = s->u_end = s->v_start = s->v_end = '?';
    return N(s);
}
node* offset_curve_over(cube_nodes& c, node* below)
{
    auto* o = alloc_geometry<OFFSET_CURVE_s>(OFFSET_CURVE_nt);
    o->surface = cube_plane(c);
    o->curve = below;
    o->offset = 1e-4;
    return N(o);
}
// A trimmed curve over the first 10 mm of `below` from the cube line's
// point (each level trims the same piece of the line beneath).
node* trimmed_curve_over(cube_nodes& c, node* below)
{
    const auto* line = reinterpret_cast<LINE_s*>(cube_line(c));
    auto* t = alloc_geometry<TRIMMED_CURVE_s>(TRIMMED_CURVE_nt);
    t->basis_curve = below;
    t->point_1 = line->pvec;
    t->point_2 = line->pvec + 0.01 * line->direction;
    t->parm_1 = 0.0;
    t->parm_2 = 0.01;
    return N(t);
}
node* sp_curve_over(cube_nodes& c, node* below)
{
    auto* s = alloc_geometry<SP_CURVE_s>(SP_CURVE_nt);
    s->surface = cube_plane(c);
    s->original = below;
    return N(s);
}
node* swept_surface_over(cube_nodes&, node* section)
{
    auto* s = alloc_geometry<SWEPT_SURF_s>(SWEPT_SURF_nt);
    s->section = section;
    s->sweep = {0, 0, 1};
    s->scale = NULL_DOUBLE;
    return N(s);
}
node* spun_surface_over(cube_nodes&, node* profile)
{
    auto* s = alloc_geometry<SPUN_SURF_s>(SPUN_SURF_nt);
    s->profile = profile;
    s->axis = {0, 0, 1};
    s->x_axis = {1, 0, 0};
    s->start = s->end = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    s->start_param = s->end_param = NULL_DOUBLE;
    s->scale = NULL_DOUBLE;
    return N(s);
}

// A chain of dependents of one kind over a cube's plane or line, in the
// body's construction chains: `wrap` makes each level over the one below,
// `top` (when given) one more level over the last.
struct dependent_chain_kind {
    const char* name;
    node* (*base)(cube_nodes&);
    node* (*wrap)(cube_nodes&, node*);
    node* (*top)(cube_nodes&, node*);
};

const dependent_chain_kind dependent_chain_kinds[] = {
    {"offset surfaces", cube_plane, offset_surface_over, nullptr},
    {"offset curves", cube_line, offset_curve_over, nullptr},
    {"trimmed curves", cube_line, trimmed_curve_over, nullptr},
    {"SP curves", cube_line, sp_curve_over, nullptr},
    {"a swept surface on trimmed curves", cube_line, trimmed_curve_over, swept_surface_over},
    {"a spun surface on trimmed curves", cube_line, trimmed_curve_over, spun_surface_over},
};

// A coloured cube holding a chain of `depth` levels of dependents.
cube_nodes cube_with_dependent_chain(const dependent_chain_kind& kind, int depth)
{
    cube_nodes cube = build_cube(true);
    node* below = kind.base(cube);
    const int wraps = kind.top != nullptr ? depth - 1 : depth;
    for (int i = 0; i < wraps; ++i) below = add_construction(cube.body, kind.wrap(cube, below));
    if (kind.top != nullptr) add_construction(cube.body, kind.top(cube, below));
    return cube;
}

TEST_F(HostileReceive, ChainsOfDependentsDeeperThanTheNestingLimitAreCorrupt)
{
    // The evaluators and enquiries follow a chain of dependents by
    // recursion, often more than once per level: before, an offset chain of
    // 200,000 overflowed the stack in the parameter scales, and a trimmed
    // curve 20,000 deep kept the curve classification busy for minutes.
    for (const dependent_chain_kind& kind : dependent_chain_kinds) {
        SCOPED_TRACE(kind.name);
        for (const int depth : {CNS_offset_nesting_limit, CNS_offset_nesting_limit + 1}) {
            SCOPED_TRACE(depth);
            cube_nodes cube = cube_with_dependent_chain(kind, depth);
            write_part(cube.body, "dependents");
            if (depth > CNS_offset_nesting_limit) {
                expect_refused("dependents.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
                continue;
            }
            std::vector<node*> parts;
            EXPECT_NE(receive("dependents.xmt_txt", DS_xmt_format_text, &parts), MOD_rcv_corrupt)
                << "a chain at the limit is no fault of its depth";
        }
    }
    // The walk stops at the first level past the limit, however long the
    // chain runs.
    cube_nodes trimmed = cube_with_dependent_chain(dependent_chain_kinds[2], 20000);
    write_part(trimmed.body, "trimmed_chain");
    expect_refused("trimmed_chain.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
}

TEST_F(HostileReceive, ASweptOrSpunSurfaceThatIsItsOwnSectionIsCorrupt)
{
    struct self_case {
        const char* name;
        node* (*build)();
        int type;
    };
    const self_case cases[] = {
        {"a swept surface", build_elliptic_prism, SWEPT_SURF_nt},
        {"a spun surface", build_spun_sphere, SPUN_SURF_nt},
    };
    for (const self_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* part = c.build();
        node* surface = first_node(part, c.type);
        ASSERT_NE(surface, nullptr);
        if (c.type == SWEPT_SURF_nt) reinterpret_cast<SWEPT_SURF_s*>(surface)->section = surface;
        else reinterpret_cast<SPUN_SURF_s*>(surface)->profile = surface;
        write_part(part, "self");
        expect_refused("self.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    }
}

// ---------------------------------------------------------------------------
// Assemblies

TEST_F(HostileReceive, AssembliesAreCheckedAtAnyDepthAndMayNotInstanceThemselves)
{
    struct assembly_case {
        const char* name;
        bool loop_faces;    // the innermost body's face list comes back on itself
        bool self_instance; // the middle assembly instances the outer one
        int status;
    };
    const assembly_case cases[] = {
        {"a sound three-level assembly", false, false, 0},
        {"a looping face list two levels down", true, false, MOD_rcv_corrupt},
        {"an assembly that instances itself through another", false, true, MOD_rcv_corrupt},
    };
    for (const assembly_case& c : cases) {
        SCOPED_TRACE(c.name);
        assembly_builder make;
        cube_nodes cube = build_cube(true);
        if (c.loop_faces) reinterpret_cast<FACE_s*>(cube.faces[5])->next = reinterpret_cast<FACE_s*>(cube.faces[2]);
        ASSEMBLY_s* outer = make.assembly();
        ASSEMBLY_s* middle = make.assembly();
        ASSEMBLY_s* inner = make.assembly();
        make.instance(outer, N(middle));
        make.instance(middle, N(inner));
        make.instance(inner, cube.body);
        if (c.self_instance) make.instance(middle, N(outer));
        const std::string key = std::string("assembly_") + std::to_string(&c - cases);
        write_part(N(outer), key.c_str());
        if (c.status != 0) {
            expect_refused(key + ".xmt_txt", DS_xmt_format_text, c.status);
            continue;
        }
        std::vector<node*> parts;
        ASSERT_EQ(receive(key + ".xmt_txt", DS_xmt_format_text, &parts), 0);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(DS_node_type(parts[0]), ASSEMBLY_nt);
        const INSTANCE_s* to_middle = reinterpret_cast<ASSEMBLY_s*>(parts[0])->sub_instance;
        const INSTANCE_s* to_inner = reinterpret_cast<ASSEMBLY_s*>(to_middle->part)->sub_instance;
        node* body = reinterpret_cast<ASSEMBLY_s*>(to_inner->part)->sub_instance->part;
        ASSERT_EQ(DS_node_type(body), BODY_nt);
        EXPECT_TRUE(in_world_bodies(world, body)) << "the innermost body is in the partition";
        EXPECT_EQ(count_faces(reinterpret_cast<BODY_s*>(body)), 6);
    }
}

TEST_F(HostileReceive, ApplyToInstancedPartsVisitsEachPartOnceAtAnyDepth)
{
    assembly_builder make;
    cube_nodes cube = build_cube(false);
    ASSEMBLY_s* outer = make.assembly();
    ASSEMBLY_s* middle = make.assembly();
    make.instance(outer, N(middle));
    make.instance(outer, cube.body);
    make.instance(middle, cube.body);
    make.instance(middle, N(outer));  // a cycle, as a damaged model may hold
    std::vector<node*> met;
    const auto collect = [](node* part, void* data) {
        static_cast<std::vector<node*>*>(data)->push_back(part);
        return 0;
    };
    EXPECT_EQ(MOD_apply_to_instanced_parts(N(outer), 0, collect, &met), 0);
    std::sort(met.begin(), met.end());
    std::vector<node*> expected{N(outer), N(middle), cube.body};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(met, expected) << "each distinct part once, the walk ending on the cycle";
    met.clear();
    EXPECT_EQ(MOD_apply_to_instanced_parts(N(outer), 1, collect, &met), 0);
    EXPECT_EQ(met.size(), 2u) << "a limit of 1 keeps to the assembly's own instances";
}

// ---------------------------------------------------------------------------
// Memory a file asks for

TEST_F(HostileReceive, AFileOfNullsIsRefusedLongBeforeItsMemory)
{
    // Records of 1.3 million null boxes, one "?" each: 62 MB of node per
    // 1.3 MB of text, within the limit of one record, so that the 22 MB file
    // asked for a gigabyte before the receive had a budget.
    const std::string cube = read_file(transfer_test::fixture_path("cube.xmt_txt"));
    const std::size_t preamble_end = cube.find(" 12\n", cube.find("SCH_")) + 1;  // up to the first record
    ASSERT_NE(preamble_end, std::string::npos + 1);
    constexpr int boxes = 1300000;
    std::string records;
    for (int r = 0; r < 16; ++r) {
        records += std::to_string(BOX_VALUES_nt) + " " + std::to_string(boxes) + " " + std::to_string(1000 + r) + " ";
        records.append(boxes, '?');
        records += " ";
    }
    write_file("nulls.xmt_txt", cube.substr(0, preamble_end) + records + cube.substr(preamble_end));
    DS__HA_reset_peak();
    const long long held = DS__HA_obtained_bytes();
    expect_refused("nulls.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    EXPECT_LT(DS__HA_peak_bytes() - held, 50LL << 20) << "peak of the node store during the refused receive";
}

TEST_F(HostileReceive, ARecordAtTheHighestIndexCostsWhatTheFileHolds)
{
    // One vertex at index 33,554,431 and its point: a file of a few hundred
    // bytes, which once cost 137 MB in tables running to the highest index.
    std::string text = read_file(transfer_test::fixture_path("damaged/index_without_record.xmt_txt"));
    const std::size_t at = text.find("18\n 1 1 0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 9, "18\n 33554431 1 0");
    write_file("far_index.xmt_txt", text);
    DS__HA_reset_peak();
    const long long held = DS__HA_obtained_bytes();
    const int before = permanent_nodes();
    std::vector<node*> parts;
    const int status = receive("far_index.xmt_txt", DS_xmt_format_text, &parts);
    EXPECT_NE(status, 0) << "no part at the first index";
    EXPECT_EQ(permanent_nodes(), before);
    EXPECT_LT(DS__HA_peak_bytes() - held, 4LL << 20);
}

// ---------------------------------------------------------------------------
// Values no sound file holds

// The first byte after their headers (which carry the time of writing) in
// which two files of equal size differ, where every differing byte is a
// logical (0 in one, 1 in the other).
std::size_t first_logical_difference(const std::string& a, const std::string& b)
{
    EXPECT_EQ(a.size(), b.size());
    std::size_t at = std::string::npos;
    const std::size_t body = a.find('\n', a.find("**END_OF_HEADER")) + 1;
    for (std::size_t i = body; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) {
            EXPECT_TRUE(a[i] == 0 && b[i] == 1) << "byte " << i;
            if (at == std::string::npos) at = i;
        }
    return at;
}

TEST_F(HostileReceive, ABinaryLogicalOtherThan0Or1IsCorrupt)
{
    // Two files of one cube that differ in one logical of the colour
    // definition find the byte; in the sound one it becomes 70.
    std::string forms[2];
    for (int value = 0; value < 2; ++value) {
        cube_nodes cube = build_cube(true);
        reinterpret_cast<ATTRIB_DEF_s*>(cube.colour_definition)->legal_owners[0] = value == 1;
        const std::string key = "logical" + std::to_string(value);
        write_part(cube.body, key.c_str(), DS_xmt_format_binary);
        forms[value] = read_file(key + ".xmt_bin");
    }
    const std::size_t at = first_logical_difference(forms[0], forms[1]);
    ASSERT_NE(at, std::string::npos);
    std::string damaged = forms[0];
    damaged[at] = 70;
    write_file("logical70.xmt_bin", damaged);
    expect_refused("logical70.xmt_bin", DS_xmt_format_binary, MOD_rcv_corrupt);
}

TEST_F(HostileReceive, NonFiniteRealsInGeometryOrAttributesAreCorrupt)
{
    // A marker value in a colour or in a plane's point is found in the
    // binary file (in either byte order) and overwritten.
    constexpr double marker = 0.123456789012345;
    struct real_case {
        const char* name;
        void (*place)(cube_nodes&, double);
        double value;
    };
    const real_case cases[] = {
        {"a NaN colour",
         [](cube_nodes& c, double v) {
             auto* a = reinterpret_cast<ATTRIBUTE_s*>(reinterpret_cast<FACE_s*>(c.faces[0])->attributes_features);
             reinterpret_cast<REAL_VALUES_s*>(a->fields[0])->values[1] = v;
         },
         std::numeric_limits<double>::quiet_NaN()},
        {"an infinite point of a plane",
         [](cube_nodes& c, double v) {
             reinterpret_cast<PLANE_s*>(reinterpret_cast<FACE_s*>(c.faces[3])->surface)->pvec.z = v;
         },
         std::numeric_limits<double>::infinity()},
    };
    for (const real_case& c : cases) {
        SCOPED_TRACE(c.name);
        cube_nodes cube = build_cube(true);
        c.place(cube, marker);
        const std::string key = std::string("real") + std::to_string(&c - cases);
        write_part(cube.body, key.c_str(), DS_xmt_format_binary);
        std::string file = read_file(key + ".xmt_bin");
        char forward[8], backward[8], replacement[8];
        std::memcpy(forward, &marker, 8);
        std::reverse_copy(forward, forward + 8, backward);
        std::memcpy(replacement, &c.value, 8);
        std::size_t at = file.find(std::string(forward, 8));
        const bool swapped = at == std::string::npos;
        if (swapped) at = file.find(std::string(backward, 8));
        ASSERT_NE(at, std::string::npos);
        if (swapped) std::reverse(replacement, replacement + 8);
        file.replace(at, 8, std::string(replacement, 8));
        write_file(key + "_damaged.xmt_bin", file);
        expect_refused(key + "_damaged.xmt_bin", DS_xmt_format_binary, MOD_rcv_corrupt);
    }
}

// ---------------------------------------------------------------------------
// A pointer that names no record

// The text body of `file` (after its header) as one run of characters,
// the header, and the body wrapped again at the writer's 80 columns.
struct text_file {
    std::string header;
    std::string body;

    explicit text_file(const std::string& text)
    {
        const std::size_t end = text.find('\n', text.find("**END_OF_HEADER")) + 1;
        header = text.substr(0, end);
        for (std::size_t i = end; i < text.size(); ++i)
            if (text[i] != '\n') body += text[i];
    }
    // The reader drops the blanks before a line end, so a line breaks
    // before a blank, never after one.
    std::string wrapped() const
    {
        std::string out = header;
        for (std::size_t i = 0; i < body.size();) {
            std::size_t n = std::min<std::size_t>(80, body.size() - i);
            if (i + n < body.size()) {
                const std::size_t blank = body.rfind(' ', i + n);
                if (blank != std::string::npos && blank > i) n = blank - i;
            }
            out += body.substr(i, n) + "\n";
            i += n;
        }
        return out;
    }
};

TEST_F(HostileReceive, AnAttributeLeftOffItsFaceByADanglingPointerIsDropped)
{
    // The first face's link to its colour names index 99999, which no record
    // has: the face reads no attribute, and the colour, still on its
    // definition's chain, is dropped with a warning.
    cube_nodes cube = build_cube(true);
    const int face_id = reinterpret_cast<FACE_s*>(cube.faces[0])->node_id;
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "dangling", DS_xmt_format_text, false, 0, false), 0);
    text_file file(read_file("dangling.xmt_txt"));
    // A face record: type 14, its index, its node id, its attribute link.
    const std::regex face_record("(^|[^0-9.e+-])" + std::to_string(FACE_nt) + " ([0-9]+) " + std::to_string(face_id) +
                                 " ([0-9]+) ");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(file.body, match, face_record));
    ASSERT_NE(match.str(3), "0");
    file.body.replace(static_cast<std::size_t>(match.position(3)), match.str(3).size(), "99999");
    write_file("dangling.xmt_txt", file.wrapped());

    transfer_test::reports().clear();
    std::vector<node*> parts;
    ASSERT_EQ(receive("dangling.xmt_txt", DS_xmt_format_text, &parts), 0);
    ASSERT_EQ(parts.size(), 1u);
    auto* body = reinterpret_cast<BODY_s*>(parts[0]);
    EXPECT_EQ(count_faces(body), 6);
    int coloured = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) coloured += f->attributes_features != nullptr;
    EXPECT_EQ(coloured, 1) << "the other coloured face keeps its colour";
    ATTRIBUTE_s* head = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(body->attribute_chains, 1));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next_of_type, nullptr) << "the chain of the definition holds the kept colour only";
    EXPECT_NE(head->owner, nullptr);
    EXPECT_TRUE(DS_check(2));
}

// ---------------------------------------------------------------------------
// Faces a chain does not hold, and geometry beyond the size box

TEST_F(HostileReceive, ASolidWhoseFacesAreNotAllOnItsSolidShellsIsCorrupt)
{
    // Before, the cube without a back shell came back with status 0, and the
    // sweep of unused geometry had freed the planes its faces still named.
    cube_nodes lost_back = build_cube(true);
    remove_back_shell(lost_back, true);
    write_part(lost_back.body, "no_back_shell");
    expect_refused("no_back_shell.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);

    // A face's `next` names a record the file does not hold: it reads as
    // null and the shell's face chain stops at that face, while the front
    // face chain and the fins of the edges name the faces after it. Before,
    // the part came back with three of its six faces.
    cube_nodes cube = build_cube(false);
    const int face_id = reinterpret_cast<FACE_s*>(cube.faces[2])->node_id;
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "cut", DS_xmt_format_text, false, 0, false), 0);
    text_file file(read_file("cut.xmt_txt"));
    // A face record: type, index, node id, attributes, tolerance (a null
    // real is a bare "?"), next. A character field ('+', '-') of the record
    // before runs into the type.
    const std::regex face_record("(^|[^0-9.e])" + std::to_string(FACE_nt) + " ([0-9]+) " + std::to_string(face_id) +
                                 " ([0-9]+) (\\?|[^ ?]+ )([0-9]+) ");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(file.body, match, face_record));
    ASSERT_NE(match.str(5), "0");
    file.body.replace(static_cast<std::size_t>(match.position(5)), match.str(5).size(), "99999");
    write_file("cut.xmt_txt", file.wrapped());
    expect_refused("cut.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
}

TEST_F(HostileReceive, TheUnusedGeometrySweepKeepsWhatAnyFaceEdgeFinOrVertexNames)
{
    // Faces reachable only on the front-face chain, edges only through the
    // fins of their loops, and every plane and line naming the body as its
    // owner: all twelve lines and six planes are in use, and stay.
    cube_nodes cube = build_cube(false);
    remove_back_shell(cube, true);
    const int before = permanent_nodes();
    MOD__delete_unused_geom(reinterpret_cast<BODY_s*>(cube.body));
    EXPECT_EQ(permanent_nodes(), before);
    EXPECT_NE(reinterpret_cast<BODY_s*>(cube.body)->boundary_surface, nullptr);
    EXPECT_NE(reinterpret_cast<BODY_s*>(cube.body)->boundary_curve, nullptr);

    // A plane that nothing names is still swept.
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* spare = reinterpret_cast<PLANE_s*>(DS_alloc_node(PLANE_nt, 0, DS_permanent, nullptr));
    spare->owner = cube.body;
    spare->normal = {0, 0, 1};
    spare->x_axis = {1, 0, 0};
    spare->next = body->boundary_surface;
    reinterpret_cast<PLANE_s*>(body->boundary_surface)->previous = N(spare);
    body->boundary_surface = N(spare);
    MOD__delete_unused_geom(body);
    EXPECT_EQ(permanent_nodes(), before);
}

// A cube with a plane that no face uses at the front of its boundary
// surface chain, and the chain's last plane leading back to the first
// (`back_to` 0) or to its second surface (`back_to` 1).
node* hostile_ringed_cube(int back_to, unsigned char state)
{
    cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* spare = reinterpret_cast<PLANE_s*>(DS_alloc_node(PLANE_nt, 0, DS_permanent, nullptr));
    spare->owner = cube.body;
    spare->normal = {0, 0, 1};
    spare->x_axis = {1, 0, 0};
    spare->next = body->boundary_surface;
    reinterpret_cast<PLANE_s*>(body->boundary_surface)->previous = N(spare);
    body->boundary_surface = N(spare);
    auto* last = spare;
    while (last->next != nullptr) last = reinterpret_cast<PLANE_s*>(last->next);
    node* target = back_to == 0 ? N(spare) : spare->next;
    last->next = target;
    if (back_to == 0) spare->previous = N(last);
    body->state = state;
    return cube.body;
}

// The surfaces of a boundary chain, or none when it runs past 100.
std::vector<node*> hostile_chain(node* first)
{
    std::vector<node*> out;
    for (node* g = first; g != nullptr; g = reinterpret_cast<PLANE_s*>(g)->next)
        if (out.size() == 100) return {};
        else out.push_back(g);
    return out;
}

// A file whose boundary surface chain leads from its last surface back to
// its first is received: the sweep of unused geometry cuts the chain there
// and frees the plane no face uses. A loop anywhere else, or a ring in a
// later stored part (which that sweep passes over), is a corrupt file.
TEST_F(HostileReceive, ABoundarySurfaceChainLeadingBackToItsFirstIsCutWhenReceived)
{
    struct hostile_ring_case {
        const char* name;
        int back_to;                 // of the ringed part
        bool later;                  // the ringed part is the second of two
        unsigned char state;         // of the ringed part
        int status;
    };
    const hostile_ring_case cases[] = {
        {"the last surface leads back to the first", 0, false, MOD_part_new, 0},
        {"the last surface leads back to the second", 1, false, MOD_part_new, MOD_rcv_corrupt},
        {"a later new part's last surface leads back to its first", 0, true, MOD_part_new, 0},
        {"a later stored part's last surface leads back to its first", 0, true, MOD_part_stored, MOD_rcv_corrupt},
    };
    for (const hostile_ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw writer keeps the states: a list of two parts is a list
        // block as the root.
        node* root = hostile_ringed_cube(c.back_to, c.state);
        if (c.later) {
            auto* block = reinterpret_cast<POINTER_LIS_BLOCK_s*>(
                DS_alloc_node(POINTER_LIS_BLOCK_nt, 2, DS_permanent, nullptr));
            block->n_entries = 2;
            block->entries[0] = build_cube(false, {5, 0, 0}).body;
            block->entries[1] = root;
            root = N(block);
        }
        const std::string key = "ring" + std::to_string(&c - cases);
        write_part(root, key.c_str());
        if (c.status != 0) {
            expect_refused(key + ".xmt_txt", DS_xmt_format_text, c.status);
            continue;
        }
        std::vector<node*> parts;
        transfer_test::reports().clear();
        ASSERT_EQ(receive(key + ".xmt_txt", DS_xmt_format_text, &parts), 0);
        ASSERT_EQ(parts.size(), c.later ? 2u : 1u);
        // The first surface names the last as its previous, as a ring does:
        // the cut clears that link, and nothing is mended before.
        for (const transfer_test::report& r : transfer_test::reports())
            EXPECT_EQ(r.text.find("back link"), std::string::npos) << r.text;
        auto* body = reinterpret_cast<BODY_s*>(parts.back());
        const std::vector<node*> chain = hostile_chain(body->boundary_surface);
        ASSERT_EQ(chain.size(), 6u) << "the chain ends, and the plane no face uses has gone";
        EXPECT_EQ(reinterpret_cast<PLANE_s*>(chain.front())->previous, nullptr);
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
                for (FACE_s* f = sh->face; f != nullptr; f = f->next)
                    EXPECT_NE(std::find(chain.begin(), chain.end(), f->surface), chain.end());
        EXPECT_TRUE(DS_check(2));
    }
}

// Every node the graph from `part` reaches, short of the session's own
// (partitions, worlds, attribute definitions); a pointer to a node that is
// not live is counted in `dead` and not followed.
std::vector<node*> reached_nodes(node* part, int* dead)
{
    std::vector<node*> out{part};
    std::unordered_set<node*> met{part};
    *dead = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        node* n = out[k];
        const DS_type_descriptor* d = DS_type_descriptor_of(DS_node_type(n));
        if (d == nullptr) continue;
        for (int f = 0; f < d->n_fields; ++f) {
            const DS_field_descriptor& field = d->fields[f];
            if (!field.is_pointer) continue;
            const int count = field.n_elements == 1 ? DS_variable_length(n) : std::max(field.n_elements, 1);
            auto** slots = reinterpret_cast<node**>(reinterpret_cast<char*>(n) + field.offset);
            for (int i = 0; i < count; ++i) {
                node* t = slots[i];
                if (t == nullptr || met.count(t) != 0) continue;
                met.insert(t);
                if (!DS_node_is_live(t)) {
                    ++*dead;
                    continue;
                }
                const int type = DS_node_type(t);
                if (type == PARTITION_nt || type == WORLD_nt || type == UNIVERSE_nt || type == ATTRIB_DEF_nt ||
                    type == ATT_DEF_ID_nt)
                    continue;
                out.push_back(t);
            }
        }
    }
    return out;
}

// Moves `g` (held by nothing, or by the topology) onto the body's boundary
// chain of its kind, owned by the body and with no ring of geometric
// owners: a file need not say that other geometry uses it.
void onto_boundary_chain(node* body_node, node* g)
{
    auto* body = reinterpret_cast<BODY_s*>(body_node);
    auto* header = reinterpret_cast<LINE_s*>(g);
    if (header->node_id == 0) header->node_id = ++body->highest_node_id;
    header->owner = body_node;
    header->geometric_owner = nullptr;
    node*& head = (DS_class_bits_of(DS_node_type(g)) & DS_surface_bit) != 0 ? body->boundary_surface
                                                                            : body->boundary_curve;
    header->previous = nullptr;
    header->next = head;
    if (head != nullptr) reinterpret_cast<LINE_s*>(head)->previous = g;
    head = g;
}

// Replaces the geometry `old` that `holder` (a face or an edge of the
// cube) names by `g`, which takes its place on the boundary chain; `old`
// goes to the front of that chain, owned by the body.
void hold_instead(node* body_node, node* holder, node* old, node* g)
{
    auto* header = reinterpret_cast<LINE_s*>(g);
    auto* old_header = reinterpret_cast<LINE_s*>(old);
    header->node_id = ++reinterpret_cast<BODY_s*>(body_node)->highest_node_id;
    header->owner = holder;
    header->next = old_header->next;
    header->previous = old_header->previous;
    if (header->next != nullptr) reinterpret_cast<LINE_s*>(header->next)->previous = g;
    if (header->previous != nullptr) reinterpret_cast<LINE_s*>(header->previous)->next = g;
    auto* body = reinterpret_cast<BODY_s*>(body_node);
    if (body->boundary_surface == old) body->boundary_surface = g;
    if (body->boundary_curve == old) body->boundary_curve = g;
    if (DS_node_type(holder) == FACE_nt) reinterpret_cast<FACE_s*>(holder)->surface = g;
    else reinterpret_cast<EDGE_s*>(holder)->curve = g;
    old_header->next = old_header->previous = nullptr;
    onto_boundary_chain(body_node, old);
}

TEST_F(HostileReceive, WhatKeptGeometryDependsOnStaysThroughTheUnusedGeometrySweep)
{
    // Before, the sweep of unused geometry freed a dependent that stood on
    // a boundary chain without a ring of geometric owners, while the
    // surface or curve the topology kept still named it.
    struct dependent_case {
        const char* name;
        node* (*build)();   // the part, its dependent moved onto a boundary chain
    };
    const dependent_case cases[] = {
        {"a swept surface's section",
         [] {
             node* part = build_elliptic_prism();
             onto_boundary_chain(part, reinterpret_cast<SWEPT_SURF_s*>(first_node(part, SWEPT_SURF_nt))->section);
             return part;
         }},
        {"a spun surface's profile",
         [] {
             node* part = build_spun_sphere();
             onto_boundary_chain(part, reinterpret_cast<SPUN_SURF_s*>(first_node(part, SPUN_SURF_nt))->profile);
             return part;
         }},
        {"an offset surface's base",
         [] {
             cube_nodes cube = build_cube(false);
             node* plane = cube_plane(cube);
             auto* offset = reinterpret_cast<OFFSET_SURF_s*>(offset_surface_over(cube, plane));
             offset->offset = 0.0;
             hold_instead(cube.body, cube.faces[0], plane, N(offset));
             return cube.body;
         }},
        {"a trimmed curve's basis",
         [] {
             cube_nodes cube = build_cube(false);
             node* line = cube_line(cube);
             hold_instead(cube.body, cube.edges[0], line, trimmed_curve_over(cube, line));
             return cube.body;
         }},
    };
    for (const dependent_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_part(c.build(), "kept_dependent");
        const int before = permanent_nodes();
        std::vector<node*> parts;
        ASSERT_EQ(receive("kept_dependent.xmt_txt", DS_xmt_format_text, &parts), 0);
        ASSERT_EQ(parts.size(), 1u);
        int dead = 0;
        const std::vector<node*> nodes = reached_nodes(parts[0], &dead);
        EXPECT_EQ(dead, 0) << "every node the part reaches is live";
        EXPECT_GT(nodes.size(), 10u);
        MOD_delete_part(parts[0]);
        EXPECT_EQ(permanent_nodes(), before) << "the part frees whole";
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(HostileReceive, GeometryBeyondTheSizeBoxOrBelowTheResolutionIsCorrupt)
{
    // Before, each of these was received with status 0 and faceted to
    // infinite or NaN points, or to one point.
    struct geometry_case {
        const char* name;
        node* (*build)();
    };
    const geometry_case cases[] = {
        {"a sphere of radius 1e308", [] { return build_closed_face_solid({0, 0, 0}, 1e308); }},
        {"a torus of major radius 1e308", [] { return build_closed_face_solid({0, 0, 0}, 1e308, 0.01); }},
        {"a cube with its points at 1e308", [] { return build_cube(false, {1e308, 0, 0}).body; }},
        {"a sphere of radius 1e-300", [] { return build_closed_face_solid({0, 0, 0}, 1e-300); }},
        {"a sphere centred 600 m away", [] { return build_closed_face_solid({0, 600, 0}, 1); }},
    };
    for (const geometry_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "geometry" + std::to_string(&c - cases);
        write_part(c.build(), key.c_str());
        expect_refused(key + ".xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    }
    // The sphere and torus builders make sound parts at sound sizes.
    for (node* sound : {build_closed_face_solid({0, 0, 0}, 0.05), build_closed_face_solid({0, 0, 0}, 0.05, 0.01)}) {
        write_part(sound, "sound");
        std::vector<node*> parts;
        EXPECT_EQ(receive("sound.xmt_txt", DS_xmt_format_text, &parts), 0);
        EXPECT_EQ(parts.size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Reals with no digit, and lengths and positions beyond the size box

TEST_F(HostileReceive, ARealWithoutADigitIsCorrupt)
{
    // Before, each of these decoded as 0: a file that had lost a digit gave
    // a part with a silent zero. A marker value in a plane's point is found
    // in the text and replaced.
    cube_nodes cube = build_cube(true);
    reinterpret_cast<PLANE_s*>(reinterpret_cast<FACE_s*>(cube.faces[3])->surface)->pvec.z = 0.123456789012345;
    write_part(cube.body, "digits");
    const std::string text = read_file("digits.xmt_txt");
    const std::size_t digits = text.find("123456789012345");
    ASSERT_NE(digits, std::string::npos);
    const std::size_t start = text.rfind(' ', digits) + 1;
    const std::size_t end = text.find(' ', digits);
    for (const char* real : {".", "e5", "-", "+", "-.e", "+.", "1e", "1e-", ".e+"}) {
        SCOPED_TRACE(real);
        std::string damaged = text;
        damaged.replace(start, end - start, real);
        write_file("no_digit.xmt_txt", damaged);
        expect_refused("no_digit.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    }
    // The decoder itself, on the forms a sound file holds and on the others.
    double value = -1;
    EXPECT_EQ(DS__decode_real_txt(&value, "-.5e1 "), 6);
    EXPECT_EQ(value, -5.0);
    EXPECT_EQ(DS__decode_real_txt(&value, "7. "), 3);
    EXPECT_EQ(value, 7.0);
    for (const char* real : {". ", "e5 ", "- ", "-.e ", "1e+ ", "0x1p3 ", "inf ", "nan "})
        EXPECT_LT(DS__decode_real_txt(&value, real), 0) << real;
}

// A B-curve in model space (not one in a surface's parameter space).
bool in_model_space(node* b_curve)
{
    const NURBS_CURVE_s* c = reinterpret_cast<B_CURVE_s*>(b_curve)->nurbs;
    return c != nullptr && c->vertex_dim - c->rational == 3;
}

TEST_F(HostileReceive, LengthsPositionsAndTolerancesBeyondTheSizeBoxAreCorrupt)
{
    // Before, each of these was received: a B-surface vertex at 1e308 or at
    // 1e6 m ended in a tessellation error, a negative or huge vertex
    // tolerance gave a part without a word.
    struct value_case {
        const char* name;
        node* (*build)();
        void (*damage)(node* part);
    };
    const auto cube = [] { return build_cube(false).body; };
    const auto intersection_top = [] { return build_cylinder_with_intersection_top(0.025, 0.05); };
    const value_case cases[] = {
        {"a B-surface vertex at 1e308", build_bspline_solid,
         [](node* p) {
             auto* s = reinterpret_cast<B_SURFACE_s*>(first_node(p, B_SURFACE_nt));
             s->nurbs->bspline_vertices->vertices[1] = 1e308;
         }},
        {"a B-surface vertex 1e6 m away", build_bspline_solid,
         [](node* p) {
             auto* s = reinterpret_cast<B_SURFACE_s*>(first_node(p, B_SURFACE_nt));
             s->nurbs->bspline_vertices->vertices[0] = 1e6;
         }},
        {"a B-curve vertex at 1e308", build_cubic_prism,
         [](node* p) {
             auto* c = reinterpret_cast<B_CURVE_s*>(first_node(p, B_CURVE_nt, in_model_space));
             c->nurbs->bspline_vertices->vertices[2] = 1e308;
         }},
        // The hvec is written through a pointer to its first double: an
        // optimising g++ 12 takes the record's zero-length hvec array for one
        // of no elements and warns of `hvec[0][i]`, though the node's hvec
        // follows the record in its block.
        {"a chart hvec at 1e308", intersection_top,
         [](node* p) {
             double* h = &reinterpret_cast<CHART_s*>(first_node(p, CHART_nt))->hvec[0][0];
             h[1] = 1e308;
         }},
        {"a limit hvec at 1e308", intersection_top,
         [](node* p) {
             double* h = &reinterpret_cast<LIMIT_s*>(first_node(p, LIMIT_nt))->hvec[0][0];
             h[0] = -1e308;
         }},
        {"an offset of 1e308", cube,
         [](node* p) {
             cube_nodes dummy;
             dummy.body = p;
             dummy.faces[0] = N(reinterpret_cast<BODY_s*>(p)->region->next->shell->face);
             add_offset_chain(dummy, 1);
             reinterpret_cast<OFFSET_SURF_s*>(reinterpret_cast<BODY_s*>(p)->surface)->offset = 1e308;
         }},
        // Before, a blend limit without its spine point was received and
        // its evaluator read past the node.
        {"a blend limit without hvecs", build_rounded_block,
         [](node* p) {
             auto* b = reinterpret_cast<BLENDED_EDGE_s*>(first_node(p, BLENDED_EDGE_nt));
             auto* empty = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 0, DS_permanent, nullptr));
             empty->type = b->start->type;
             b->start = empty;
         }},
        {"a vertex tolerance of 1e308", cube,
         [](node* p) { reinterpret_cast<BODY_s*>(p)->vertex->tolerance = 1e308; }},
        {"a vertex tolerance of -1", cube, [](node* p) { reinterpret_cast<BODY_s*>(p)->vertex->tolerance = -1; }},
        {"an edge tolerance of -1e-5", cube, [](node* p) { reinterpret_cast<BODY_s*>(p)->edge->tolerance = -1e-5; }},
        {"an edge tolerance of 1e308", cube, [](node* p) { reinterpret_cast<BODY_s*>(p)->edge->tolerance = 1e308; }},
        {"a face tolerance of -1", cube,
         [](node* p) { reinterpret_cast<BODY_s*>(p)->region->next->shell->face->tolerance = -1; }},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "range" + std::to_string(&c - cases);
        node* part = c.build();
        write_part(part, (key + "_sound").c_str());
        std::vector<node*> parts;
        ASSERT_EQ(receive(key + "_sound.xmt_txt", DS_xmt_format_text, &parts), 0) << "the undamaged part";
        c.damage(part);
        write_part(part, key.c_str());
        expect_refused(key + ".xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    }
}

TEST_F(HostileReceive, KnotVectorsBeyondWhatDoublesResolveAreCorrupt)
{
    // Before, a B-surface whose u knots ran from -1e308 to 1e308 was
    // received, and the clipping of its faceting never ended: the knot
    // differences overflowed to infinities and NaNs.
    struct knot_case {
        const char* name;
        node* (*build)();
        bool surface;
        void (*spoil)(double* knots, int n);
    };
    const auto overflowing = [](double* k, int n) {
        k[0] = -1e308;
        k[n - 1] = 1e308;
        if (n < 4) return;
        k[1] = -1e307;
        k[n - 2] = 1e307;
    };
    const auto range_1e300 = [](double* k, int n) {
        for (int i = 0; i < n; ++i) k[i] = (k[i] - k[0]) * 1e300;
    };
    const auto span_1e_300 = [](double* k, int) { k[1] = k[0] + 1e-300; };
    const knot_case cases[] = {
        {"u knots from -1e308 to 1e308", build_bspline_solid, true, overflowing},
        {"a u knot range of 1e300", build_bspline_solid, true, range_1e300},
        {"a u knot span of 1e-300", build_bspline_solid, true, span_1e_300},
        {"curve knots from -1e308 to 1e308", build_cubic_prism, false, overflowing},
        {"a curve knot range of 1e300", build_cubic_prism, false, range_1e300},
        {"a curve knot span of 1e-300", build_cubic_prism, false, span_1e_300},
    };
    for (const knot_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* part = c.build();
        write_part(part, "knots_sound");
        ASSERT_EQ(receive("knots_sound.xmt_txt", DS_xmt_format_text), 0) << "the undamaged part";
        KNOT_SET_s* knots = nullptr;
        int n = 0;
        if (c.surface) {
            NURBS_SURF_s* f = reinterpret_cast<B_SURFACE_s*>(first_node(part, B_SURFACE_nt))->nurbs;
            knots = f->u_knots;
            n = f->n_u_knots;
        } else {
            NURBS_CURVE_s* f = reinterpret_cast<B_CURVE_s*>(first_node(part, B_CURVE_nt, in_model_space))->nurbs;
            knots = f->knots;
            n = f->n_knots;
        }
        ASSERT_GE(n, 2);
        c.spoil(knots->knots, n);
        write_part(part, "knots");
        expect_refused("knots.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    }
}

TEST_F(HostileReceive, TheClipOfAnOverflowingControlPolygonEnds)
{
    // The parameters of a control polygon over knots near the largest
    // doubles overflow (their averages are infinite); the hull walk then
    // met NaN gaps, kept every point and never ended.
    const double inf = std::numeric_limits<double>::infinity();
    const double parameters[] = {-inf, -1e307, 1e307, inf};
    const double upper[] = {-1, -1, -1, 2};
    const double lower[] = {-2, -2, -2, 1};
    interval clipped{};
    const int result = BGE_clip_envelope_to_band(&clipped, 3, 4, parameters, upper, lower, 0.0, 1.0);
    EXPECT_NE(result, BGE_clip_empty);
}

// The text record of the line of `line_id` in a text file's body: the match
// groups are its index, attributes, owner, next and previous.
std::regex line_record(int line_id)
{
    return std::regex("(^|[^0-9.e])" + std::to_string(LINE_nt) + " ([0-9]+) " + std::to_string(line_id) +
                      " ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) ");
}

TEST_F(HostileReceive, BackLinksOfAGeometryChainFollowItsForwardLinks)
{
    // A cube whose vertices carry a tolerance of 1 mm, one line of its
    // boundary curve chain with a `previous` that names the body or a
    // record the file does not hold. Before, the `next` chain passed the
    // check, a later step relinked through the `previous` and made a loop,
    // and the walk of the received part along `next` never ended.
    enum damage { names_body, names_no_record, names_a_later_line };
    for (const damage d : {names_body, names_no_record, names_a_later_line}) {
        SCOPED_TRACE(d == names_body ? "previous names the body"
                     : d == names_no_record ? "previous names no record"
                                            : "previous names a line after it");
        cube_nodes cube = build_cube(true);
        auto* body = reinterpret_cast<BODY_s*>(cube.body);
        for (node* v : cube.vertices) reinterpret_cast<VERTEX_s*>(v)->tolerance = 1e-3;
        node* second = reinterpret_cast<LINE_s*>(body->boundary_curve)->next;
        auto* line = reinterpret_cast<LINE_s*>(reinterpret_cast<LINE_s*>(second)->next);
        ASSERT_NE(line, nullptr);
        std::string key = "back_link";
        if (d != names_no_record) {
            line->previous = d == names_body ? cube.body : reinterpret_cast<LINE_s*>(line->next)->next;
            write_part(cube.body, key.c_str());
        } else {
            write_part(cube.body, key.c_str());
            text_file file(read_file(key + ".xmt_txt"));
            std::smatch match;
            ASSERT_TRUE(std::regex_search(file.body, match, line_record(line->node_id)));
            file.body.replace(static_cast<std::size_t>(match.position(6)), match.str(6).size(), "99999");
            write_file(key + ".xmt_txt", file.wrapped());
        }
        std::vector<node*> parts;
        ASSERT_EQ(receive(key + ".xmt_txt", DS_xmt_format_text, &parts), 0);
        ASSERT_EQ(parts.size(), 1u);
        auto* received = reinterpret_cast<BODY_s*>(parts[0]);
        node* previous = nullptr;
        int curves = 0;
        for (node* g = received->boundary_curve; g != nullptr && curves < 1000; g = reinterpret_cast<LINE_s*>(g)->next) {
            EXPECT_EQ(reinterpret_cast<LINE_s*>(g)->previous, previous);
            previous = g;
            ++curves;
        }
        EXPECT_GE(curves, 12);
        EXPECT_LT(curves, 1000) << "the chain ends";
    }
}

TEST_F(HostileReceive, ATolerantEdgeWithoutFinCurvesIsCorrupt)
{
    // A tolerant edge's geometry is the curves of its fins; its own curve
    // counts as none. Before, a cube whose edges carried a tolerance and
    // kept their lines, with no fin curves, was received and then failed its
    // faceting with a bare tessellation error.
    for (const double tolerance : {0.0, 1e-6, 1e-5}) {
        SCOPED_TRACE(tolerance);
        cube_nodes cube = build_cube(true);
        for (node* e : cube.edges) reinterpret_cast<EDGE_s*>(e)->tolerance = tolerance;
        write_part(cube.body, "tolerant_lines");
        expect_refused("tolerant_lines.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    }
    // One tolerant edge is enough; the same cube with every edge exact is
    // received.
    cube_nodes cube = build_cube(true);
    write_part(cube.body, "exact_lines");
    EXPECT_EQ(receive("exact_lines.xmt_txt", DS_xmt_format_text), 0);
    reinterpret_cast<EDGE_s*>(cube.edges[5])->tolerance = 1e-5;
    write_part(cube.body, "one_tolerant_line");
    expect_refused("one_tolerant_line.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);

    // An edge made tolerant by the model, which gives its fins their
    // curves, is received.
    cube_nodes tolerant = build_cube(true);
    int result = -1;
    ERR_protect([&] { result = MOD_set_edge_tol(nullptr, reinterpret_cast<EDGE_s*>(tolerant.edges[5]), 1e-5, true, true, true); },
                [](const ERR_record&) {});
    ASSERT_EQ(result, 7);
    ASSERT_EQ(DS_transmit_parts(1, &tolerant.body, "tolerant_fins", DS_xmt_format_text, false, 0, false), 0);
    std::vector<node*> parts;
    ASSERT_EQ(receive("tolerant_fins.xmt_txt", DS_xmt_format_text, &parts), 0);
    ASSERT_EQ(parts.size(), 1u);
}

// The line the structure check gave when it refused the last receive: the
// report that names the node, or empty.
std::string structure_fault()
{
    for (auto it = transfer_test::reports().rbegin(); it != transfer_test::reports().rend(); ++it)
        if (it->routine == "MOD__rcv_check_structure") return it->text;
    return {};
}

// A cube of tolerant vertices or exact ones, written and then damaged in its
// ring of edges on one curve or in a face nothing names. Before, the first
// wrote through a null back link when the tolerance conversion took the
// edge off its ring; the second crashed noting the faces round a tolerant
// vertex (its loop has no face), and without tolerances was received and
// crashed the faceter.
struct ring_or_face_damage {
    const char* name;
    bool tolerant;
    // Damages the built cube; answers the node id of the record refused.
    int (*damage)(cube_nodes& cube);
    // Damages the written text, for a record renumbered; may be null.
    void (*damage_text)(text_file& file, int id);
    const char* fault;
};

EDGE_s* cube_edge(cube_nodes& c, int i) { return reinterpret_cast<EDGE_s*>(c.edges[i]); }

int next_on_another_curve(cube_nodes& c)
{
    cube_edge(c, 0)->next_on_curve = cube_edge(c, 1);
    return cube_edge(c, 0)->node_id;
}

int ring_of_two_on_two_curves(cube_nodes& c)
{
    cube_edge(c, 0)->next_on_curve = cube_edge(c, 1);
    cube_edge(c, 0)->previous_on_curve = cube_edge(c, 1);
    cube_edge(c, 1)->next_on_curve = cube_edge(c, 0);
    cube_edge(c, 1)->previous_on_curve = cube_edge(c, 0);
    return cube_edge(c, 0)->node_id;
}

// Two edges made to share the first one's line, their fins' vertices kept:
// a sound ring whose back links name nothing.
int shared_curve_without_back_links(cube_nodes& c)
{
    cube_edge(c, 1)->curve = cube_edge(c, 0)->curve;
    cube_edge(c, 0)->next_on_curve = cube_edge(c, 1);
    cube_edge(c, 1)->next_on_curve = cube_edge(c, 0);
    return 0;
}

// The first edge's line named as owned by the second edge, which lies on
// a line of its own: the line's owner is an edge of the body, but not one
// of the line's ring of edges.
int curve_owned_off_its_ring(cube_nodes& c)
{
    reinterpret_cast<LINE_s*>(cube_edge(c, 0)->curve)->owner = reinterpret_cast<node*>(cube_edge(c, 1));
    return cube_edge(c, 0)->node_id;
}

// The last face of the shell's chain, so that the chain holds every other face.
int face_named_by_nothing(cube_nodes& c) { return reinterpret_cast<FACE_s*>(c.faces[5])->node_id; }

// The record of the face of node id `id` takes an index no pointer names.
void renumber_face(text_file& file, int id)
{
    const std::regex face_record("(^|[^0-9.e])" + std::to_string(FACE_nt) + " ([0-9]+) " + std::to_string(id) + " ");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(file.body, match, face_record));
    file.body.replace(static_cast<std::size_t>(match.position(2)), match.str(2).size(), "99999");
}

const ring_or_face_damage ring_or_face_damages[] = {
    {"next on curve names an edge on another curve, tolerant vertices", true, next_on_another_curve, nullptr,
     "edge on its ring of edges on one curve lies on another curve"},
    {"next on curve names an edge on another curve", false, next_on_another_curve, nullptr,
     "edge on its ring of edges on one curve lies on another curve"},
    {"a ring of two edges on two curves, tolerant vertices", true, ring_of_two_on_two_curves, nullptr,
     "edge on its ring of edges on one curve lies on another curve"},
    {"a line owned by an edge of the body off its ring, tolerant vertices", true, curve_owned_off_its_ring, nullptr,
     "edge on a curve owned by an edge off its ring of edges on one curve"},
    {"a line owned by an edge of the body off its ring", false, curve_owned_off_its_ring, nullptr,
     "edge on a curve owned by an edge off its ring of edges on one curve"},
    {"a face nothing names, tolerant vertices", true, face_named_by_nothing, renumber_face,
     "fin in a loop without a face"},
    {"a face nothing names", false, face_named_by_nothing, renumber_face, "fin in a loop without a face"},
};

TEST_F(HostileReceive, ARingOfEdgesOffItsCurveOrALoopWithoutAFaceIsCorrupt)
{
    for (const ring_or_face_damage& d : ring_or_face_damages) {
        SCOPED_TRACE(d.name);
        cube_nodes cube = build_cube(true);
        if (d.tolerant)
            for (node* v : cube.vertices) reinterpret_cast<VERTEX_s*>(v)->tolerance = 1e-3;
        const int id = d.damage(cube);
        write_part(cube.body, "ring_or_face");
        if (d.damage_text != nullptr) {
            text_file file(read_file("ring_or_face.xmt_txt"));
            ASSERT_NO_FATAL_FAILURE(d.damage_text(file, id));
            write_file("ring_or_face.xmt_txt", file.wrapped());
        }
        transfer_test::reports().clear();
        expect_refused("ring_or_face.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
        EXPECT_NE(structure_fault().find(d.fault), std::string::npos) << structure_fault();
    }
}

// Two cubes written in one file, one of the second's edges or two of them
// put on the first cube's line. Before, each was received: the first as a
// ring of edges on one curve that runs from one body into the other, the
// others with the second body's edges on geometry only the first body
// holds.
TEST_F(HostileReceive, ARingOfEdgesOnOneCurveOrItsCurveInAnotherBodyIsCorrupt)
{
    const struct {
        const char* name;
        bool tolerant;
        void (*damage)(cube_nodes& first, cube_nodes& second);
        const char* fault;
    } cases[] = {
        {"an edge of each cube on the first cube's line, ringed with agreeing links", false,
         [](cube_nodes& a, cube_nodes& b) {
             cube_edge(b, 0)->curve = cube_edge(a, 0)->curve;
             cube_edge(a, 0)->next_on_curve = cube_edge(a, 0)->previous_on_curve = cube_edge(b, 0);
             cube_edge(b, 0)->next_on_curve = cube_edge(b, 0)->previous_on_curve = cube_edge(a, 0);
         },
         "edge of another body on a ring of edges on one curve"},
        {"the same, tolerant vertices", true,
         [](cube_nodes& a, cube_nodes& b) {
             cube_edge(b, 0)->curve = cube_edge(a, 0)->curve;
             cube_edge(a, 0)->next_on_curve = cube_edge(a, 0)->previous_on_curve = cube_edge(b, 0);
             cube_edge(b, 0)->next_on_curve = cube_edge(b, 0)->previous_on_curve = cube_edge(a, 0);
         },
         "edge of another body on a ring of edges on one curve"},
        {"an edge of the second cube alone on the first cube's line", false,
         [](cube_nodes& a, cube_nodes& b) { cube_edge(b, 0)->curve = cube_edge(a, 0)->curve; },
         "edge on a curve of another body's edge"},
        {"two edges of the second cube ringed on the first cube's line", false,
         [](cube_nodes& a, cube_nodes& b) {
             cube_edge(b, 0)->curve = cube_edge(b, 1)->curve = cube_edge(a, 0)->curve;
             cube_edge(b, 0)->next_on_curve = cube_edge(b, 0)->previous_on_curve = cube_edge(b, 1);
             cube_edge(b, 1)->next_on_curve = cube_edge(b, 1)->previous_on_curve = cube_edge(b, 0);
         },
         "edge on a curve of another body's edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cube_nodes first = build_cube(true);
        cube_nodes second = build_cube(true, {0.02, 0, 0});
        if (c.tolerant)
            for (cube_nodes* cube : {&first, &second})
                for (node* v : cube->vertices) reinterpret_cast<VERTEX_s*>(v)->tolerance = 1e-3;
        c.damage(first, second);
        node* both[2] = {first.body, second.body};
        ASSERT_EQ(DS_transmit_parts(2, both, "across_bodies", DS_xmt_format_text, false, 0, false), 0);
        transfer_test::reports().clear();
        expect_refused("across_bodies.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
        EXPECT_NE(structure_fault().find(c.fault), std::string::npos) << structure_fault();
    }
}

// A refused B-surface's or B-curve's knots are named by their fault, and the
// NURBS record by its index in the file. Before, each said "invalid NURBS
// data" and named the node by its tag, a number the file does not hold.
TEST_F(HostileReceive, ANurbsRefusalSaysWhatIsWrongAndNamesTheRecordOfTheFile)
{
    const struct {
        const char* name;
        bool surface;
        void (*spoil)(double* knots, int16_t* mults, int n);
        const char* fault;
    } cases[] = {
        {"u knots that decrease", true, [](double* k, int16_t*, int) { std::swap(k[0], k[1]); },
         "NURBS knots that do not increase"},
        {"a u knot of multiplicity 0", true, [](double*, int16_t* m, int) { m[0] = 0; },
         "a NURBS knot of multiplicity below 1"},
        {"curve knots that decrease", false, [](double* k, int16_t*, int) { std::swap(k[0], k[1]); },
         "NURBS knots that do not increase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* part = c.surface ? build_bspline_solid() : build_cubic_prism();
        KNOT_SET_s* knots = nullptr;
        KNOT_MULT_s* mults = nullptr;
        int n = 0;
        if (c.surface) {
            NURBS_SURF_s* f = reinterpret_cast<B_SURFACE_s*>(first_node(part, B_SURFACE_nt))->nurbs;
            knots = f->u_knots;
            mults = f->u_knot_mult;
            n = f->n_u_knots;
        } else {
            NURBS_CURVE_s* f = reinterpret_cast<B_CURVE_s*>(first_node(part, B_CURVE_nt, in_model_space))->nurbs;
            knots = f->knots;
            mults = f->knot_mult;
            n = f->n_knots;
        }
        ASSERT_GE(n, 2);
        c.spoil(knots->knots, mults->mult, n);
        write_part(part, "nurbs");
        transfer_test::reports().clear();
        expect_refused("nurbs.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
        const std::string line = structure_fault();
        EXPECT_NE(line.find(c.fault), std::string::npos) << line;
        const int type = c.surface ? NURBS_SURF_nt : NURBS_CURVE_nt;
        std::smatch record;
        ASSERT_TRUE(std::regex_search(line, record, std::regex("received NURBS_(SURF|CURVE) record ([0-9]+): ")))
            << line;
        const text_file file(read_file("nurbs.xmt_txt"));
        EXPECT_TRUE(std::regex_search(file.body, std::regex("(^|[^0-9.e])" + std::to_string(type) + " " +
                                                            record.str(2) + " ")))
            << "the file holds the record named";
    }
}

// The back links of a ring of edges on one curve are rebuilt from its
// forward links, as those of the geometry chains are: the part is received
// with a ring that walks the same both ways.
TEST_F(HostileReceive, BackLinksOfARingOfEdgesOnOneCurveFollowItsForwardLinks)
{
    const struct {
        const char* name;
        void (*damage)(cube_nodes& cube);
    } cases[] = {
        {"a ring of one edge, its back link null", [](cube_nodes& c) { cube_edge(c, 0)->next_on_curve = cube_edge(c, 0); }},
        {"a ring of two edges on one line, both back links null",
         [](cube_nodes& c) { shared_curve_without_back_links(c); }},
        {"a lone edge whose back link names another edge",
         [](cube_nodes& c) { cube_edge(c, 0)->previous_on_curve = cube_edge(c, 1); }},
    };
    for (const auto& d : cases)
        for (const bool tolerant : {false, true}) {
            SCOPED_TRACE(std::string(d.name) + (tolerant ? ", tolerant vertices" : ""));
            cube_nodes cube = build_cube(true);
            if (tolerant)
                for (node* v : cube.vertices) reinterpret_cast<VERTEX_s*>(v)->tolerance = 1e-3;
            d.damage(cube);
            write_part(cube.body, "ring_back_links");
            std::vector<node*> parts;
            ASSERT_EQ(receive("ring_back_links.xmt_txt", DS_xmt_format_text, &parts), 0);
            ASSERT_EQ(parts.size(), 1u);
            for (EDGE_s* e = reinterpret_cast<BODY_s*>(parts[0])->edge; e != nullptr; e = e->next)
                if (e->next_on_curve != nullptr) {
                    EXPECT_EQ(e->next_on_curve->previous_on_curve, e);
                    EXPECT_EQ(e->next_on_curve->curve, e->curve);
                } else {
                    EXPECT_EQ(e->previous_on_curve, nullptr);
                }
            EXPECT_TRUE(DS_check(2));
        }
}

BLENDED_EDGE_s* blend(node* part) { return reinterpret_cast<BLENDED_EDGE_s*>(first_node(part, BLENDED_EDGE_nt)); }
NURBS_SURF_s* net(node* part) { return reinterpret_cast<B_SURFACE_s*>(first_node(part, B_SURFACE_nt))->nurbs; }

TEST_F(HostileReceive, BlendsAndNetsThatCannotBeEvaluatedAreCorrupt)
{
    // Before, each of these was received and ended in a tessellation error
    // or a face left out.
    struct link_case {
        const char* name;
        node* (*build)();
        void (*damage)(node* part);
    };
    const link_case cases[] = {
        {"a rolling-ball blend without a spine", build_rounded_block, [](node* p) { blend(p)->spine = nullptr; }},
        {"a rolling-ball blend that is its own spine", build_rounded_block,
         [](node* p) { blend(p)->spine = N(blend(p)); }},
        {"a rolling-ball blend whose spine is a surface", build_rounded_block,
         [](node* p) { blend(p)->spine = blend(p)->surface[0]; }},
        {"a rolling-ball blend with one surface on both sides", build_rounded_block,
         [](node* p) { blend(p)->surface[1] = blend(p)->surface[0]; }},
        {"a rational B-surface of three values a vertex", build_bspline_solid,
         [](node* p) {
             NURBS_SURF_s* f = net(p);
             ASSERT_EQ(f->vertex_dim, 3);
             ASSERT_FALSE(f->rational);
             // Read as two coordinates and a weight, every weight positive.
             for (int i = 0; i < f->n_u_vertices * f->n_v_vertices; ++i)
                 f->bspline_vertices->vertices[3 * i + 2] = 1.0;
             f->rational = true;
         }},
        {"a B-surface flagged closed in u on an open net", build_bspline_solid,
         [](node* p) {
             NURBS_SURF_s* f = net(p);
             ASSERT_FALSE(f->u_periodic);
             f->u_closed = true;
         }},
        {"a B-surface flagged closed in v on an open net", build_bspline_solid,
         [](node* p) {
             NURBS_SURF_s* f = net(p);
             ASSERT_FALSE(f->v_periodic);
             f->v_closed = true;
         }},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* part = c.build();
        write_part(part, "links_sound");
        ASSERT_EQ(receive("links_sound.xmt_txt", DS_xmt_format_text), 0) << "the undamaged part";
        ASSERT_NO_FATAL_FAILURE(c.damage(part));
        write_part(part, "links");
        expect_refused("links.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
    }
}

// Adds `count` colour attributes to the chain of the cube's first face,
// each on the colour definition's chain after the face's own colour.
void add_colours(cube_nodes& cube, int count)
{
    auto* face = reinterpret_cast<FACE_s*>(cube.faces[0]);
    auto* first = reinterpret_cast<ATTRIBUTE_s*>(face->attributes_features);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    for (int i = 0; i < count; ++i) {
        auto* values = reinterpret_cast<REAL_VALUES_s*>(DS_alloc_node(REAL_VALUES_nt, 3, DS_permanent, nullptr));
        values->values[0] = values->values[1] = values->values[2] = 0.5;
        DS_set_type_flag(N(values), true);
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(DS_alloc_node(ATTRIBUTE_nt, 1, DS_permanent, nullptr));
        a->node_id = ++body->highest_node_id;
        a->definition = first->definition;
        a->owner = N(face);
        a->fields[0] = N(values);
        a->next = first->next;
        if (first->next != nullptr) reinterpret_cast<ATTRIBUTE_s*>(first->next)->previous = N(a);
        a->previous = N(first);
        first->next = N(a);
        a->next_of_type = first->next_of_type;
        if (first->next_of_type != nullptr) first->next_of_type->previous_of_type = a;
        a->previous_of_type = first;
        first->next_of_type = a;
    }
}

TEST_F(HostileReceive, AttributeChainsAreWalkedOnceEach)
{
    // Before, the check walked the chain of an attribute's owner once for
    // each attribute on it: a face with n attributes cost n * n / 2 steps.
    constexpr int many = 4000;
    cube_nodes cube = build_cube(true);
    add_colours(cube, many);
    write_part(cube.body, "many_colours");
    receive("many_colours.xmt_txt", DS_xmt_format_text);
    EXPECT_GE(MOD__rcv_attribute_chain_steps(), many);
    EXPECT_LE(MOD__rcv_attribute_chain_steps(), many + 10) << "one step a member of each chain";

    // The chain of one face that runs on into another's holds members of
    // two owners.
    cube_nodes shared = build_cube(true);
    auto* second = reinterpret_cast<FACE_s*>(shared.faces[1]);
    auto* tail = reinterpret_cast<ATTRIBUTE_s*>(reinterpret_cast<FACE_s*>(shared.faces[0])->attributes_features);
    tail->next = second->attributes_features;
    write_part(shared.body, "shared_chain");
    expect_refused("shared_chain.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
}

TEST_F(HostileReceive, APartsAttributeIndexHoldingAnythingButAttributesIsCorrupt)
{
    // The index of a part's attributes (one entry a definition, the first
    // attribute of its chain) that names an edge's curve, or the face that
    // owns the colour. Before, such an entry was passed over, the part was
    // received, and the curve's later deletion by a heal left the index
    // pointing at a freed node.
    struct damage {
        const char* what;
        node* (*entry)(cube_nodes& cube);
    };
    const damage damages[] = {
        {"a curve", [](cube_nodes& c) { return reinterpret_cast<EDGE_s*>(c.edges[0])->curve; }},
        {"a face", [](cube_nodes& c) { return c.faces[0]; }},
    };
    for (const damage& d : damages) {
        SCOPED_TRACE(d.what);
        cube_nodes cube = build_cube(true);
        auto* body = reinterpret_cast<BODY_s*>(cube.body);
        ASSERT_NE(body->attribute_chains, nullptr);
        LIS_append_pointer(body->attribute_chains, d.entry(cube));
        write_part(cube.body, "bad_index");
        transfer_test::reports().clear();
        expect_refused("bad_index.xmt_txt", DS_xmt_format_text, MOD_rcv_corrupt);
        EXPECT_NE(structure_fault().find("not an attribute"), std::string::npos) << structure_fault();
    }
}

// ---------------------------------------------------------------------------
// Inputs the fuzzing found

TEST_F(HostileReceive, FuzzFindsAreRefusedWithNothingLeft)
{
    struct find {
        const char* name;
        int status;
    };
    const find finds[] = {
        // An earlier-layout body whose regions fail the invariant checker
        // once the conversion made them: the regions and front shells go too.
        {"failed_region_check", MOD_rcv_corrupt},
        // Two parts, one of whose lists runs on into the file's root list,
        // which the driver frees once it has the parts.
        {"dangling_after_two_part_receive", MOD_rcv_corrupt},
        {"failure_unwound_out_of_the_driver", MOD_rcv_corrupt},
        // A surface chain whose `next` link is damaged.
        {"damaged_surface_next_link", MOD_rcv_corrupt},
        // A cube of tolerant vertices, one edge's next on its curve an edge
        // on another curve; a face record nothing names, so that its loop
        // has no face, with tolerant vertices and without.
        {"edge_ring_names_an_edge_on_another_curve", MOD_rcv_corrupt},
        {"loop_without_face_tolerant_vertices", MOD_rcv_corrupt},
        {"loop_without_face", MOD_rcv_corrupt},
    };
    for (const find& f : finds) {
        SCOPED_TRACE(f.name);
        const transfer_test::corpus_file file = transfer_test::write_part_corpus_input(f.name);
        ASSERT_FALSE(file.key.empty()) << "the corpus input is missing";
        expect_refused(file.key, file.format, f.status);
    }
}

TEST_F(HostileReceive, FuzzFindsThatAreReceivedKeepEveryNodeTheyName)
{
    // A spun surface held by a face that does not name it, its profile a
    // B-curve on the boundary curve chain with no ring of users: the sweep
    // of unused geometry kept the surface and freed the profile under it.
    for (const char* name : {"spun_profile_under_a_surface_no_face_names"}) {
        SCOPED_TRACE(name);
        const transfer_test::corpus_file file = transfer_test::write_part_corpus_input(name);
        ASSERT_FALSE(file.key.empty()) << "the corpus input is missing";
        std::vector<node*> parts;
        ASSERT_EQ(receive(file.key, file.format, &parts), 0);
        ASSERT_EQ(parts.size(), 1u);
        int dead = 0;
        reached_nodes(parts[0], &dead);
        EXPECT_EQ(dead, 0) << "no pointer of the part names a freed node";
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(HostileReceive, EarlierFileFailingOnAnAttributeOfASessionDefinitionLeavesNothing)
{
    // An earlier modeller's file (from the fuzzing) whose attribute records
    // are of type 1 and whose faces carry names. With no definition of type
    // 1 in the session the reader passes those attributes by; a definition
    // of that type left by an earlier receive makes the reader take them, it
    // can make no attribute of that type, and the conversion fails after the
    // names were attached: the index of attribute chains they gave the body
    // was left behind.
    const unsigned char actions[8] = {};
    bool owners[13];
    std::fill(std::begin(owners), std::end(owners), true);
    ATTRIB_DEF_s* definition = nullptr;
    ASSERT_EQ(ASS_create_attdef(&definition, 1, ASS_make_attdef_id("SESSION/TYPE_ONE", 16), actions, owners, 0,
                                nullptr),
              1);
    const transfer_test::corpus_file file =
        transfer_test::write_part_corpus_input("receive_part_failed_binary_receive_leaves_permanent_nodes");
    ASSERT_FALSE(file.key.empty()) << "the corpus input is missing";
    expect_refused(file.key, file.format, MOD_rcv_attdef_mismatch);
}

}  // namespace
