// REN: the rendering module's faceting driver and view handling: the output
// switches of a faceting run, the facet item list, and views built from a
// view transform.
//
// The rendering module is not built yet: each function below raises the
// kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/facet/fct.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

// The parts of a view matrix taken from a view transform.
struct REN_view_matrix {
    vector translation;    // translation divided by the scale
    vector perspective;    // perspective vector divided by the scale; zero when none
    double rotation[3][3]; // rotation rows
    double further[2];
};

// A view built from a view matrix; the facet interface reads its direction.
struct REN_view_record {
    vector direction;      // the view direction
    REN_view_matrix matrix;
};

// The list of topology to facet: one facet item per body and transform,
// newest first; made by the first `REN_add_facet_item`.
struct REN_item_list;

// A face or edge of a facet item with its topology index; newest first.
struct REN_facet_entry {
    REN_facet_entry* next;
    node* topology;
    int index;
};

// Whether graphical output, or table output, is on in the calling thread's
// faceting run record.
bool REN_ask_go_output();

bool REN_ask_table_output();

// Sets the graphical-output, or table-output, switch of the calling
// thread's faceting run record.
void REN_set_go_output(bool on);

void REN_set_table_output(bool on);

// Adds a body, shell or face with its transform (or null) and its 1-based
// number to the item list held at `items` (made when null), grouping faces of
// one body; `view` is the call's view or null.
void REN_add_facet_item(node* topology, node* transform, int number,
                               const REN_view_record* view, REN_item_list** items);

// Facets every item into the work lists (table output on) or to graphical
// output, as the control record says. Reports made during it stay in the
// calling thread's error ring.
void REN_facet_items(REN_item_list* items, FCT_control* control);

// The view matrix parts of a view transform (null: the default view).
void REN_view_parts(const TRANSFORM_s* view_transf, REN_view_matrix* parts);

// Whether the matrix gives a usable view; runs its check under a jump
// handler.
bool REN_validate_view_matrix(const REN_view_matrix& matrix);

// The view built from a view matrix.
void REN_view_record_of_matrix(const REN_view_matrix& matrix, REN_view_record* view);

// True when the weights of the `count` homogeneous points (x w, y w, z w, w)
// are equal enough for the points' own positions: the spread of the weights
// times the largest distance of the Cartesian points from their centroid is
// at most `RES_linear`. A point of weight 0 counts as unequal.
bool REN_weights_equal(const double* points, int count);

// ---------------------------------------------------------------------------
// The faceting driver (ren_facet.cpp)
// ---------------------------------------------------------------------------

// True when the list is empty or holds one item made only of faces or edges.
bool REN_items_are_face_set(const REN_item_list* items);
// Facets one item by its road (face list, few faces, shells with threads or
// face by face) between a temporary mark and its clear.
void REN_facet_body_item(REN_item_list* item);
// Gives unset angles of the current control their default 0.4 and answers
// whether threads may follow constant-parameter lines.
bool REN_default_facet_angles();
// Both local-imprint switches of the run record (nothing calls them).
void REN_set_local_imprint(bool on);
bool REN_ask_local_imprint();

// Parts of the transform of a tag (0 or an unknown tag: the default shown):
// translation / scale (zero), perspective / scale (zero), rotation / scale
// row by row (identity), scale (1), and whether it has no perspective.
vector REN_transform_translation(int transform);
vector REN_transform_perspective(int transform);
void REN_transform_rotation(int transform, double rotation[9]);
double REN_transform_scale(int transform);
bool REN_transform_is_affine(int transform);

// Facets one face alone at a tolerance under a private control; its net, or
// none when faceting failed.
struct fct_net;
fct_net* FCT_facet_face_with_tolerance(node* face, double tolerance);
// Facets a bare surface over a parameter box; its net, or none.
fct_net* FCT_facet_surface(node* surface, interval u, interval v, FCT_control* control);

// ---------------------------------------------------------------------------
// Graphical-output segments (ren_output.cpp)
// ---------------------------------------------------------------------------

// A graphical-output segment: kind letter, entity, topology index, 22 data
// words.
struct REN_go_segment {
    char kind;
    node* entity;
    int index;
    int zero;
    double data[22];
    int tail[2];
};

// Fills a descriptor with these values; the descriptor.
REN_go_segment* REN_init_go_segment(REN_go_segment* out, char kind, node* entity, int index,
                                    const double data[22]);
// Open and close a hierarchical segment on a thread (-1: the calling one).
void REN_go_start_segment(REN_go_segment* segment, int thread);
void REN_go_stop_segment(REN_go_segment* segment, int thread);
