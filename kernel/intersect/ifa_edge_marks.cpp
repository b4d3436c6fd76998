// IFA_EDGE_MARKS: the marks of edges along which a piece of curve was taken
// as coincident within a tolerance: an attribute of the definition
// "ZEL/IFA/coi_edge", made on the first mark and kept from then on.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"
#include "kernel/model/ass.h"

#include <cstring>

namespace {

constexpr const char* mark_name = "ZEL/IFA/coi_edge";
constexpr int mark_type_id = 8000;

// The definition is looked up by name on each call, so no pointer to it is held here. With create
// false a definition not yet made comes back as null, which lets the queries and the unmarking run
// without making one.
ATTRIB_DEF_s* find_att_def(bool create)
{
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_name(mark_name, 0);
    if (definition != nullptr || !create) return definition;
    const unsigned char actions[8] = {0, 0, 0, 0, 3, 5, 0, 0};
    bool owners[ASS_n_owner_slots] = {};
    // Edges are the one kind of owner switched on; the other slots stay false from the
    // initialiser.
    owners[ASS_edge_slot] = true;
    ATT_DEF_ID_s* id = ASS_make_attdef_id(mark_name, static_cast<int>(std::strlen(mark_name)));
    const int made = ASS_create_attdef(&definition, mark_type_id, id, actions, owners, 0, nullptr);
    if (made != 1)
        ERR_report("IFA", "IFA_EDGE_MARKS", "find_att_def", ERR_exception, 0, "create ATTRIB_DEF %s failed: %d",
                   mark_name, made);
    return definition;
}

node* as_node(EDGE_s* edge) { return reinterpret_cast<node*>(edge); }

}  // namespace

void IFA_mark_edge_for_tol(EDGE_s* edge)
{
    ATTRIB_DEF_s* definition = find_att_def(true);
    // A repeated mark stops here, so this function never gives an edge a second attribute and the
    // single delete in IFA_unmark_edge_for_tol clears the mark.
    if (ASS_find_attrib(as_node(edge), definition) != nullptr) return;
    ATTRIBUTE_s* attribute = ASS_make_attrib(definition);
    ASS_attach_attrib(as_node(edge), attribute);
}

bool IFA_unmark_edge_for_tol(EDGE_s* edge)
{
    ATTRIB_DEF_s* definition = find_att_def(false);
    if (definition == nullptr) return false;
    ATTRIBUTE_s* attribute = ASS_find_attrib(as_node(edge), definition);
    if (attribute == nullptr) return false;
    ASS_delete_attrib(attribute);
    return true;
}

bool IFA_edge_marked_for_tol(EDGE_s* edge)
{
    ATTRIB_DEF_s* definition = find_att_def(false);
    return definition != nullptr && ASS_find_attrib(as_node(edge), definition) != nullptr;
}

// Unmarking deletes the attribute but not the definition, so this stays true after the last mark
// has gone.
bool IFA_edges_marked_for_tol() { return find_att_def(false) != nullptr; }
