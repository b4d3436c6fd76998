// GM: the value records of the application interface that its argument
// checks know.
//
// The interface passes these records by address. Unlike the kernel's own
// `box`, which keeps one interval per axis, the interface's box keeps both
// corners, lows first. A logical is one byte holding 0 or 1.
#pragma once

using GM_LOGICAL_t = unsigned char;

struct GM_VECTOR_t {
    double x, y, z;
};

// A unit vector (checked by `GMU_check_VECTOR1`).
using GM_VECTOR1_t = GM_VECTOR_t;

struct GM_INTERVAL_t {
    double low, high;
};

struct GM_BOX_t {
    double low_x, low_y, low_z, high_x, high_y, high_z;
};

struct GM_UVBOX_t {
    double low_u, low_v, high_u, high_v;
};

struct GM_UV_t {
    double u, v;
};

struct GM_AXIS1_sf_t {
    GM_VECTOR_t location;
    GM_VECTOR1_t axis;
};

struct GM_AXIS2_sf_t {
    GM_VECTOR_t location;
    GM_VECTOR1_t axis;
    GM_VECTOR1_t ref_direction;  // perpendicular to the axis
};

// Tokens of a parameter record.
inline constexpr int GM_PARAM_form_first = 18000;  // form: 18000 to 18004
inline constexpr int GM_PARAM_form_last = 18004;
inline constexpr int GM_PARAM_bound_first = 18020;  // bound: 18020 to 18022
inline constexpr int GM_PARAM_bound_last = 18022;
inline constexpr int GM_PARAM_closure_first = 18040;  // closure: 18040 to 18042
inline constexpr int GM_PARAM_closure_last = 18042;

// The parameterisation of one direction of a curve or surface: its range,
// the forms at its low and high ends, how it is bounded and closed, and
// whether it is degenerate.
struct GM_PARAM_sf {
    GM_INTERVAL_t range;
    int low_form;      // 18000 to 18004
    int high_form;     // 18000 to 18004
    int bound;         // 18020 to 18022
    int closure;       // 18040 to 18042
    GM_LOGICAL_t degenerate;
};

// ---------------------------------------------------------------------------
// Facet options and tables
// ---------------------------------------------------------------------------

// Facet option tokens.
inline constexpr int GM_facet_shape_first = 20500;        // shape: 20500 to 20502
inline constexpr int GM_facet_shape_last = 20502;
inline constexpr int GM_facet_match_first = 20520;        // match: 20520 to 20523
inline constexpr int GM_facet_match_topol = 20522;        // neighbouring facets meet
inline constexpr int GM_facet_match_last = 20523;
inline constexpr int GM_facet_view_dependence_no = 20540;
inline constexpr int GM_facet_view_dependence_yes = 20541;
inline constexpr int GM_facet_view_test_no = 20560;
inline constexpr int GM_facet_view_test_yes = 20561;
inline constexpr int GM_facet_normals_no = 20600;         // render choice tokens
inline constexpr int GM_facet_normals_yes = 20601;
inline constexpr int GM_facet_parameters_no = 20620;      // 20620 to 20623
inline constexpr int GM_facet_parameters_only = 20621;
inline constexpr int GM_facet_parameters_d1 = 20622;
inline constexpr int GM_facet_parameters_d2 = 20623;
inline constexpr int GM_facet_extra_no = 20640;
inline constexpr int GM_facet_extra_yes = 20641;
inline constexpr int GM_facet_option_no = 20660;
inline constexpr int GM_facet_option_yes = 20661;

// Number of facet tables; the index of each in the choice and the tables.
inline constexpr int GM_facet_n_tables = 16;

// Which tables `GM_TOPOL_facet` returns: one logical per table, in the order
// of `GM_facet_tables`.
struct GM_facet_choice {
    int o_t_version = 1;
    GM_LOGICAL_t tables[GM_facet_n_tables] = {};
};

// What `GM_TOPOL_render_facet` sends to graphical output with each facet.
struct GM_facet_render_choice {
    int o_t_version = 1;
    int normals_token = GM_facet_normals_no;
    int parameters_token = GM_facet_parameters_no;
    int extra_token = GM_facet_extra_no;
    int option_token = GM_facet_option_no;
    int option_value = 0;   // above 1 when option_token is 20661
};

// The options of a faceting call with the choice of its output. Distances
// are metres, angles radians; each value counts only when its use flag is 1.
template <class Choice>
struct GM_facet_options_of {
    int o_t_version = 1;
    int shape = GM_facet_shape_first;
    int match = GM_facet_match_first;
    int view_dependence = GM_facet_view_dependence_no;
    int view_test = GM_facet_view_test_no;
    int n_loops = 0;
    int* loops = nullptr;               // tags of loops
    int max_facet_sides = 3;
    GM_LOGICAL_t use_min_width = 0;
    double min_width = 0.0;
    GM_LOGICAL_t use_max_width = 0;
    double max_width = 0.0;
    GM_LOGICAL_t use_tol1_dist = 0;     // first tolerance group
    double tol1_dist = 0.0;
    GM_LOGICAL_t use_tol1_dist2 = 0;
    double tol1_dist2 = 0.0;
    GM_LOGICAL_t use_tol1_angle = 0;
    double tol1_angle = 0.0;
    GM_LOGICAL_t use_tol2_dist = 0;     // second tolerance group
    double tol2_dist = 0.0;             // largest distance of a facet from its surface
    GM_LOGICAL_t use_tol2_angle = 0;
    double tol2_angle = 0.0;
    GM_LOGICAL_t use_tol3_dist = 0;     // third tolerance group
    double tol3_dist = 0.0;
    GM_LOGICAL_t use_tol3_angle = 0;
    double tol3_angle = 0.0;
    GM_LOGICAL_t use_view_dist = 0;     // view-dependent group
    double view_dist = 0.0;
    GM_LOGICAL_t use_view_angle = 0;
    double view_angle = 0.0;
    Choice choice;
};

// The options of `GM_TOPOL_facet` and of `GM_TOPOL_render_facet`.
using GM_facet_options = GM_facet_options_of<GM_facet_choice>;
using GM_facet_render_options = GM_facet_options_of<GM_facet_render_choice>;

// One table: an array of `length` entries, null when empty.
template <class Entry>
struct GM_facet_table {
    Entry* array = nullptr;
    int length = 0;
};

struct GM_facet_fin_t {
    int facet;
    int fin;
};

struct GM_facet_int_pair_t {
    int first;
    int second;
};

// First derivatives of the surface by u and by v at a facet corner.
struct GM_facet_dp_t {
    GM_VECTOR_t by_u;
    GM_VECTOR_t by_v;
};

// Second derivatives of the surface at a facet corner.
struct GM_facet_d2p_t {
    GM_VECTOR_t second[3];
};

// The facet tables of `GM_TOPOL_facet`. Indices are 0-based; points and
// parameters in metres. Every array is interface-owned memory that the
// caller frees with `GM_MEMORY_free`. Tables 12 and 14 are always empty.
struct GM_facet_tables {
    int n_facets = 0;
    int n_fins = 0;                                     // facet sides
    int n_data = 0;                                     // vertex-data entries
    GM_facet_table<GM_facet_fin_t> facet_fin;           //  0: facet and fin
    GM_facet_table<int> fin_fin;                        //  1: fin across the edge
    GM_facet_table<int> fin_data;                       //  2: vertex data at the fin's start
    GM_facet_table<int> data_point;                     //  3: point of the vertex data
    GM_facet_table<int> data_normal;                    //  4: normal of the vertex data
    GM_facet_table<int> data_param;                     //  5: parameters of the vertex data
    GM_facet_table<GM_VECTOR_t> point_vec;              //  6
    GM_facet_table<GM_VECTOR_t> normal_vec;             //  7
    GM_facet_table<GM_UV_t> param_uv;                   //  8
    GM_facet_table<GM_facet_dp_t> param_dp;             //  9
    GM_facet_table<GM_facet_d2p_t> param_d2p;           // 10
    GM_facet_table<int> facet_face;                     // 11: tag of the facet's face
    GM_facet_table<int> table_12;                       // 12: always empty
    GM_facet_table<GM_facet_int_pair_t> fin_entity;     // 13
    GM_facet_table<GM_facet_int_pair_t> table_14;       // 14: always empty
    GM_facet_table<int> facet_notes;                    // 15
};

// ---------------------------------------------------------------------------
// Attribute definitions and interface memory
// ---------------------------------------------------------------------------

// A routine of an attribute definition's callbacks; the attribute event
// processing calls it with the arguments of its event.
using GM_ATTDEF_callback_t = void (*)();

// The six routines of an attribute definition, null for none.
struct GM_ATTDEF_callbacks_sf {
    GM_ATTDEF_callback_t split_fn;
    GM_ATTDEF_callback_t merge_fn;
    GM_ATTDEF_callback_t delete_fn;
    GM_ATTDEF_callback_t copy_fn;
    GM_ATTDEF_callback_t transmit_fn;
    GM_ATTDEF_callback_t receive_fn;
};

// The contents of an attribute definition: its name, its class (5801 to
// 5807), the `GM_CLASS_t` tokens of the entities that may own its
// attributes and one field-type token (5901 to 5908) per field.
struct GM_ATTDEF_sf {
    char* name;
    int attdef_class;
    int n_owner_types;
    int* owner_types;
    int n_field_types;
    int* field_types;
};

// The options of `GM_ENTITY_ask_description`: only version 1 is known.
struct GM_ENTITY_ask_description_o_t {
    int o_t_version;
};

// Whether each routine is called: 1 on, any other value off.
struct GM_ATTDEF_callback_flags_sf {
    GM_LOGICAL_t split_on;
    GM_LOGICAL_t merge_on;
    GM_LOGICAL_t delete_on;
    GM_LOGICAL_t copy_on;
    GM_LOGICAL_t transmit_on;
    GM_LOGICAL_t receive_on;
};

// The application's allocator and freer of interface-owned memory.
struct GM_MEMORY_callbacks_t {
    void* (*allocator)(int bytes);
    void (*freer)(void* pointer);
};
