// The scaffolding that the transfer tests' bodies built node by node share:
// permanent nodes, node ids counted from 1, a solid body with its void and
// solid regions and their two shells, and the "ZEL/RADA_COLOUR" attribute
// on faces, with its definition and the body's index of attributes.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"

#include <cstring>

namespace solid_scaffold {

template <class T>
T* alloc(int type, int n = 0)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, n, DS_permanent, nullptr));
}

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

struct numbering {
    int next = 0;
    int operator()() { return ++next; }
};

// A solid body (res_size 1000, res_linear 1e-8) with its void region first
// and its solid region, the front shell in the void and the back shell in
// the solid; the body's shell is the back shell.
struct solid {
    BODY_s* body;
    SHELL_s* back;
    SHELL_s* front;
};

inline solid make_solid(numbering& id)
{
    auto* body = alloc<BODY_s>(BODY_nt);
    body->body_type = 1;
    body->res_size = 1000.0;
    body->res_linear = 1e-8;
    auto* void_region = alloc<REGION_s>(REGION_nt);
    auto* solid_region = alloc<REGION_s>(REGION_nt);
    auto* front = alloc<SHELL_s>(SHELL_nt);
    auto* back = alloc<SHELL_s>(SHELL_nt);
    void_region->node_id = id();
    solid_region->node_id = id();
    back->node_id = id();
    front->node_id = id();
    void_region->body = solid_region->body = body;
    void_region->type = 'V';
    solid_region->type = 'S';
    void_region->next = solid_region;
    solid_region->previous = void_region;
    void_region->shell = front;
    solid_region->shell = back;
    front->region = void_region;
    back->region = solid_region;
    back->body = body;
    body->region = void_region;
    body->shell = back;
    return {body, back, front};
}

// The definition of "ZEL/RADA_COLOUR": one real field, on faces and edges.
inline ATTRIB_DEF_s* make_colour_definition()
{
    static const char name[] = "ZEL/RADA_COLOUR";
    const int length = static_cast<int>(std::strlen(name));
    auto* identifier = alloc<ATT_DEF_ID_s>(ATT_DEF_ID_nt, length);
    std::memcpy(identifier->string, name, static_cast<std::size_t>(length));
    auto* definition = alloc<ATTRIB_DEF_s>(ATTRIB_DEF_nt, 1);
    definition->identifier = identifier;
    definition->type_id = 8001;
    const unsigned char actions[8] = {0, 0, 0, 0, 3, 5, 0, 0};
    std::memcpy(definition->actions, actions, 8);
    definition->legal_owners[4] = true;  // face
    definition->legal_owners[6] = true;  // edge
    definition->fields[0] = 2;           // one real field
    return definition;
}

// A colour attribute of `definition` on `face`, the face's only attribute.
inline ATTRIBUTE_s* attach_colour(ATTRIB_DEF_s* definition, FACE_s* face, const double (&colour)[3], numbering& id)
{
    auto* values = alloc<REAL_VALUES_s>(REAL_VALUES_nt, 3);
    std::memcpy(values->values, colour, sizeof colour);
    DS_set_type_flag(N(values), true);
    auto* attribute = alloc<ATTRIBUTE_s>(ATTRIBUTE_nt, 1);
    attribute->node_id = id();
    attribute->definition = definition;
    attribute->owner = N(face);
    attribute->fields[0] = N(values);
    face->attributes_features = N(attribute);
    return attribute;
}

// The body's index of attributes by definition, of one definition whose
// chain starts at `head`.
inline void index_attributes(BODY_s* body, ATTRIBUTE_s* head)
{
    LIST_s* index = LIS_create(4, 1);
    DS_set_type_flag(N(index), true);
    index->owner = N(body);
    LIS_append_pointer(index, head);
    body->attribute_chains = index;
}

// The '+' and '-' fins of a ring edge (one without vertices), each the
// other's partner; the '+' fin is the edge's entry fin.
struct fin_pair {
    HALFEDGE_s* plus;
    HALFEDGE_s* minus;
};

inline fin_pair make_ring_fins(EDGE_s* edge)
{
    auto* plus = alloc<HALFEDGE_s>(HALFEDGE_nt);
    auto* minus = alloc<HALFEDGE_s>(HALFEDGE_nt);
    plus->sense = '+';
    minus->sense = '-';
    plus->edge = minus->edge = edge;
    plus->other = minus;
    minus->other = plus;
    edge->halfedge = plus;
    return {plus, minus};
}

}  // namespace solid_scaffold
