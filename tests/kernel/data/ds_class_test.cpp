// Node classes: the class test over a table of (type, class) cases, the
// class bits, the module's start and stop, and its printers.

#include <gtest/gtest.h>

#include <string>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/utl.h"

namespace {

// One row asks whether node_type belongs to class_or_type and holds the expected answer.
// class_or_type takes a class code or a plain type code; a type code admits itself, as the rows
// for 1040 and GEOMETRIC_OWNER show.
struct ClassCase {
    const char* what;
    int node_type;
    int class_or_type;
    bool member;
};

TEST(NodeClasses, the_class_test_answers_each_case)
{
    // ANY_BLOCK_cl and ANY_NODE_cl differ on WORKSPACE, which is a block but no node, and agree on
    // code 150. Bare numbers ask about codes directly; code 20 has no type yet still counts as a
    // node, so membership here does not prove that a descriptor exists.
    const ClassCase cases[] = {
        {"OBSOLETE_CPC is not a curve", OBSOLETE_CPC_nt, CURVE_cl, false},
        {"CPC is a curve", CPC_nt, CURVE_cl, true},
        {"OBSOLETE_CPS is not a surface", OBSOLETE_CPS_nt, SURFACE_cl, false},
        {"B_SURFACE is a surface", B_SURFACE_nt, SURFACE_cl, true},
        {"WORKSPACE is a block", WORKSPACE_nt, ANY_BLOCK_cl, true},
        {"WORKSPACE is not a node", WORKSPACE_nt, ANY_NODE_cl, false},
        {"NULLP is no block", NULLP_nt, ANY_BLOCK_cl, false},
        {"code 0 is no node", 0, ANY_NODE_cl, false},
        {"code 150 is a block", 150, ANY_BLOCK_cl, true},
        {"code 150 is a node", 150, ANY_NODE_cl, true},
        {"a code without a type is a node", 20, ANY_NODE_cl, true},
        {"HALFEDGE owns no attributes", HALFEDGE_nt, ATTRIBUTE_OWNER_cl, false},
        {"HALFEDGE is an entity", HALFEDGE_nt, ENTITY_cl, true},
        {"PARTITION is an entity", PARTITION_nt, ENTITY_cl, true},
        {"a curve is an entity", SP_CURVE_nt, ENTITY_cl, true},
        {"TRANSFORM is geometry", TRANSFORM_nt, GEOMETRY_cl, true},
        {"TRANSFORM is no evaluator geometry", TRANSFORM_nt, PE_INT_GEOM_cl, false},
        {"POINT is model data", POINT_nt, MODEL_cl, true},
        {"a face is topology", FACE_nt, TOPOLOGY_cl, true},
        {"an instance is no part", INSTANCE_nt, PART_cl, false},
        {"a body owns features", BODY_nt, FEATURE_OWNER_cl, true},
        {"SHORT_VALUES are no field values", SHORT_VALUES_nt, FIELD_VALUES_cl, false},
        {"BOX_VALUES are no field values", BOX_VALUES_nt, FIELD_VALUES_cl, false},
        {"DIRECTION_VALUES are field values", DIRECTION_VALUES_nt, FIELD_VALUES_cl, true},
        {"GEOMETRIC_OWNER equals its own code", GEOMETRIC_OWNER_nt, GEOMETRIC_OWNER_nt, true},
        {"class 1024 admits nothing", GEOMETRIC_OWNER_nt, 1024, false},
        {"code 200 is no surface", 200, SURFACE_cl, false},
        {"code 200 is a block", 200, ANY_BLOCK_cl, true},
        {"a code above 1034 is only itself", 1040, 1040, true},
        {"a hyperbola is a conic", HYPERBOLA_nt, CONIC_cl, true},
        {"a line is no conic", LINE_nt, CONIC_cl, false},
        {"a halfedge owns curves", HALFEDGE_nt, CURVE_OWNER_cl, true},
        {"a vertex owns points", VERTEX_nt, POINT_OWNER_cl, true},
        {"a world is model data", WORLD_nt, MODEL_DATA_cl, true},
        {"ROLL_DATA is model data", ROLL_DATA_nt, MODEL_DATA_cl, true},
        {"the bulletin board owns lists", BULLETIN_BOARD_nt, LIST_OWNER_cl, true},
        {"a super patch is a patch", SUPER_PATCH_nt, PATCH_cl, true},
        {"a plane is a feature member", PLANE_nt, FEATURE_MEMBER_cl, true},
        {"a shell is no feature member", SHELL_nt, FEATURE_MEMBER_cl, false},
        // The surface-form classes admit the forms stored in SURFACE_DATA.
        {"PLANE_FORM is an analytic form", PLANE_FORM_nt, SU_ANALYTIC_FORM_cl, true},
        {"SPHERE_FORM is an analytic form", SPHERE_FORM_nt, SU_ANALYTIC_FORM_cl, true},
        {"TORUS_FORM is an analytic form", TORUS_FORM_nt, SU_ANALYTIC_FORM_cl, true},
        {"SWEPT_FORM is no analytic form", SWEPT_FORM_nt, SU_ANALYTIC_FORM_cl, false},
        {"SWEPT_FORM is a swept form", SWEPT_FORM_nt, SU_SWEPT_FORM_cl, true},
        {"SWEPT_UV_FORM is a swept form", SWEPT_UV_FORM_nt, SU_SWEPT_FORM_cl, true},
        {"SPUN_FORM is no swept form", SPUN_FORM_nt, SU_SWEPT_FORM_cl, false},
        {"SPUN_FORM is a spun form", SPUN_FORM_nt, SU_SPUN_FORM_cl, true},
        {"VAR_RADIUS_PIPE_FORM is a blend form", VAR_RADIUS_PIPE_FORM_nt, SU_BLEND_FORM_cl, true},
        {"a plane is no analytic form", PLANE_nt, SU_ANALYTIC_FORM_cl, false},
        {"SU_DEGENERACY is no blend form", SU_DEGENERACY_nt, SU_BLEND_FORM_cl, false},
    };
    for (const ClassCase& c : cases)
        EXPECT_EQ(DS_type_in_class(c.node_type, c.class_or_type), c.member) << c.what;
}

TEST(NodeClasses, the_bit_table_counts_17_curves_and_18_surfaces)
{
    int curves = 0, surfaces = 0, geometry = 0, topology = 0, parts = 0;
    // The loop visits each index of the type table, gaps included, so adding a type that carries
    // one of these bits moves a total below and the expected number has to follow.
    for (int code = 0; code < DS_type_table_size; ++code) {
        const std::uint32_t bits = DS_class_bits_of(code);
        // Clearing the low five bits must leave nothing: a code may carry bits 0 to 4 only. Bits
        // of 0x21, for example, would leave 0x20 and fail here with the code printed.
        EXPECT_EQ(bits & ~0x1Fu, 0u) << code;
        // Each comparison yields 0 or 1, so a code counts once for each bit it carries and may
        // enter several totals; the totals do not divide the table between them.
        curves += (bits & DS_curve_bit) != 0;
        surfaces += (bits & DS_surface_bit) != 0;
        geometry += (bits & DS_geometry_bit) != 0;
        topology += (bits & DS_topology_bit) != 0;
        parts += (bits & DS_part_bit) != 0;
    }
    EXPECT_EQ(curves, 17);
    EXPECT_EQ(surfaces, 18);
    EXPECT_EQ(geometry, 37);
    EXPECT_EQ(topology, 10);
    EXPECT_EQ(parts, 2);
    EXPECT_EQ(DS_class_bits_of(184), 0u);
}

// Every pointer field's target is a node type or one of the named classes.
TEST(NodeClasses, every_pointer_target_names_a_type_or_a_class)
{
    for (int code = 0; code < DS_type_table_size; ++code) {
        const DS_type_descriptor* type = DS_type_descriptor_of(code);
        if (type == nullptr) continue;
        for (int f = 0; f < type->n_fields; ++f) {
            if (!type->fields[f].is_pointer) continue;
            EXPECT_NE(DS_target_name(type->fields[f].target), nullptr)
                << type->name << "." << type->fields[f].name;
        }
    }
}

TEST(NodeClassModule, start_answers_1_then_2_and_stop_and_unknown_actions_answer_3)
{
    // Stopping first puts the module in a known state, whatever an earlier test left behind, so
    // the first start below is a real one and answers 1, and the second finds it running and
    // answers 2.
    EXPECT_EQ(DS_class_init(2), 3);
    EXPECT_EQ(DS_class_init(7), 3);
    EXPECT_EQ(DS_class_init(1), 1);
    EXPECT_EQ(DS_class_init(1), 2);
    EXPECT_EQ(DS_class_init(2), 3);
}

struct PrintCase {
    std::string (*print)(int);
    int argument;
    const char* text;
};

// Taking the printer as a template argument makes each instantiation an ordinary function from int
// to string, which PrintCase can hold as a pointer, so one table covers all the printers. A
// printer writes into the caller's buffer and returns a pointer to the terminator.
template <char* (*Printer)(char*, int)>
std::string printed(int argument)
{
    // The buffer must hold the longest text of the table with its terminator; that is the one for
    // code 111, 34 characters plus one.
    char buffer[96];
    char* end = Printer(buffer, argument);
    EXPECT_EQ(*end, '\0');
    return std::string(buffer, end);
}

TEST(NodeClassPrinters, print_names_and_their_fallbacks)
{
    // There are two kinds of fallback: the class and eph printers put the unknown number in the
    // text, as in unknown:1024, while the others answer a fixed phrase. The edges are asked from
    // both sides: 113 has a name and 114 has none, 1033 has one and 1034 has none.
    const PrintCase cases[] = {
        {printed<DS_print_node_class>, 1000, "ANY_BLOCK_cl"},
        {printed<DS_print_node_class>, 1033, "SU_BLEND_FORM_cl"},
        {printed<DS_print_node_class>, 1024, "unknown:1024"},
        {printed<DS_print_node_class>, 1034, "unknown:1034"},
        {printed<DS_print_node_class>, 50, "unknown:50"},
        {printed<DS_print_eph_type>, 0, "null"},
        {printed<DS_print_eph_type>, 42, "FCT_thread_eph"},
        {printed<DS_print_eph_type>, 111, "LOP_traceback lop_view trace debug"},
        {printed<DS_print_eph_type>, 113, "REN_is_ignorable"},
        {printed<DS_print_eph_type>, 69, "<bad-eph-type 69>"},
        {printed<DS_print_eph_type>, 114, "<bad-eph-type 114>"},
        {printed<DS_print_part_state>, 5, "unloaded"},
        {printed<DS_print_part_state>, 0, "bad state"},
        {printed<DS_print_assembly_type>, 2, "conjunctive"},
        {printed<DS_print_assembly_type>, 4, "bad type"},
        {printed<DS_print_instance_type>, 2, "negative"},
        {printed<DS_print_instance_type>, 3, "bad type"},
        {printed<DS_print_body_type>, 6, "general"},
        {printed<DS_print_body_type>, 4, "bad type"},
    };
    for (const PrintCase& c : cases) EXPECT_EQ(c.print(c.argument), c.text);
}

// With diagnostics on, the module's start registers its seven escapes, and
// each prints through the kernel's formatted print.
struct ClassEscapeCase {
    const char* format;
    int argument;
    const char* text;
};

std::string class_escape_printed(const char* format, int argument)
{
    char buffer[2048] = {};
    UTL_sprintf(buffer, format, argument);
    return buffer;
}

TEST(NodeClassModule, a_start_with_diagnostics_on_registers_the_printers)
{
    const int diagnostics = ERR_diagnostics_switch(1);
    // The printers are registered by a start, and starting a running module answers 2, so the
    // module is stopped first to make the next call a real start.
    DS_class_init(2);
    EXPECT_EQ(DS_class_init(1), 1);
    // The earlier setting goes back right after the start. The check above uses EXPECT, which does
    // not leave the test, so this line runs even when that check fails, and the printing below
    // must work with the restored setting.
    ERR_diagnostics_switch(diagnostics);

    // The size is that of the value an escape prints, not of its text: h takes 11 doubles of 8
    // bytes, hence 88.
    const struct {
        const char* name;
        int size;
    } sizes[] = {{"eph_type", 4}, {"node_class", 4}, {"h", 88}, {"part_state", 1},
                 {"assembly_type", 1}, {"instance_type", 1}, {"body_type", 1}};
    for (const auto& s : sizes) EXPECT_EQ(UTL_printf_arg_size(s.name), s.size) << s.name;

    const ClassEscapeCase cases[] = {
        {"class $node_class.", CURVE_cl, "class CURVE_cl."},
        {"class $node_class.", MODEL_DATA_cl, "class unknown:1034."},
        {"eph $eph_type.", 88, "eph FCT_loop_data."},
        {"state $part_state.", 3, "state modified."},
        {"assembly $assembly_type.", 1, "assembly collective."},
        {"instance $instance_type.", 2, "instance negative."},
        {"body $body_type.", 3, "body sheet."},
    };
    for (const ClassEscapeCase& c : cases) EXPECT_EQ(class_escape_printed(c.format, c.argument), c.text) << c.format;

    // An hvec: the point, then (u, v) on the first surface and on the
    // second, the tangent and the curve parameter.
    // The hvec's doubles: x, y, z, u on each surface, v on each surface,
    // the tangent, t.
    const double h[11] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 1, 0.5};
    char buffer[2048] = {};
    // The array is passed by address. It stores both u values, 4 and 5, before both v values, 6
    // and 7, while the text pairs them by surface, so 4, 6 belongs to the first and 5, 7 to the
    // second.
    UTL_sprintf(buffer, "$h", h);
    EXPECT_EQ(std::string(buffer), "( 1 2 3 : 4, 6 : 5, 7 )( 0 0 1 ) t = 0.5\n");
}

}  // namespace
