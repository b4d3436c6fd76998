// GM_PART_ENQUIRY: questions about one part (a body or an assembly) and its
// construction geometry, in the interface call frame: its geometry chains,
// groups, instances and attributes, finding an entity by its identifier,
// attaching and detaching construction geometry, and making repeated
// identifiers unique.
//
// Invariants:
//  - a stored part (state 5) is loaded before anything of it is read;
//  - arrays returned are interface-owned memory tracked by the call; a
//    count of 0 makes no array, and a null array argument asks for the
//    count only;
//  - every walk of a chain or ring of the part ends: one that comes back
//    to a node it met is the corrupt-model failure;
//  - a filter condition reads only a field that exists, holds integers and
//    has a value at the index asked; anything else fails the condition.
#include "kernel/interface/gm_session.h"

#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/interface/gmu.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"

#include <vector>

namespace {

constexpr int GM_CLASS_attdef = 6003;
constexpr int GM_CLASS_geom = 1001;
constexpr int int_field = 1;

int type_of(const node* n) { return DS_node_type(n); }
template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

bool is_curve(int t) { return (DS_class_bits_of(t) & DS_curve_bit) != 0; }
bool is_surface(int t) { return (DS_class_bits_of(t) & DS_surface_bit) != 0; }
bool is_geometry(int t) { return t == POINT_nt || is_curve(t) || is_surface(t); }

GM_ERROR_code_t raise(GM_ERROR_code_t code, GM_ERROR_severity_t severity = GM_ERROR_mild, int argno = 0,
                      int entity = 0)
{
    return GMU_raise_error_fn(code, severity, argno, -1, entity);
}

// A walk of a chain or ring of the part; a walk that comes back to a node
// it met is a corrupt model (Brent's cycle test: a node kept at
// power-of-two steps).
class bounded_walk {
public:
    explicit bounded_walk(const char* routine) : routine_(routine) {}
    void step(const void* n)
    {
        if (n == saved_) MOD__report_cycle(routine_, "a chain of the part does not end");
        if (++length_ == power_) {
            saved_ = n;
            power_ *= 2;
            length_ = 0;
        }
    }

private:
    const char* routine_;
    const void* saved_ = nullptr;
    long power_ = 1;
    long length_ = 0;
};

// The fields a part's enquiries read, for a body or an assembly alike.
struct part_view {
    node* part = nullptr;
    bool body = false;
    node* point = nullptr;
    node* curve = nullptr;
    node* surface = nullptr;
    node* list = nullptr;
    node* attributes_features = nullptr;
    LIST_s* attribute_chains = nullptr;
    INSTANCE_s* ref_instance = nullptr;
};

part_view view_of(node* part)
{
    part_view v;
    v.part = part;
    if (type_of(part) == BODY_nt) {
        auto* b = reinterpret_cast<BODY_s*>(part);
        v.body = true;
        v.point = as_node(b->point);
        v.curve = b->curve;
        v.surface = b->surface;
        v.list = as_node(b->list);
        v.attributes_features = b->attributes_features;
        v.attribute_chains = b->attribute_chains;
        v.ref_instance = b->ref_instance;
    } else {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(part);
        v.point = as_node(a->point);
        v.curve = a->curve;
        v.surface = a->surface;
        v.list = as_node(a->list);
        v.attributes_features = a->attributes_features;
        v.attribute_chains = a->attribute_chains;
        v.ref_instance = a->ref_instance;
    }
    return v;
}

node* next_in_chain(node* n)
{
    switch (type_of(n)) {
    case POINT_nt: return as_node(reinterpret_cast<POINT_s*>(n)->next);
    case LIST_nt: return as_node(reinterpret_cast<LIST_s*>(n)->next);
    default: return reinterpret_cast<LINE_s*>(n)->next;
    }
}

// The members of a geometry or list chain, in order.
void append_chain(std::vector<node*>& out, node* first, const char* routine)
{
    bounded_walk walk(routine);
    for (node* n = first; n != nullptr; n = next_in_chain(n)) {
        walk.step(n);
        out.push_back(n);
    }
}

// The groups of the part's chain of attributes and groups.
std::vector<node*> groups_of(const part_view& v)
{
    std::vector<node*> groups;
    bounded_walk walk("GM_PART_ask_groups");
    for (node* m = v.attributes_features; m != nullptr; m = ASS_chain_next(m)) {
        walk.step(m);
        if (type_of(m) == FEATURE_nt) groups.push_back(m);
    }
    return groups;
}

// The attribute chains of the part, one head per entry of its list.
std::vector<ATTRIBUTE_s*> chain_heads(const part_view& v)
{
    std::vector<ATTRIBUTE_s*> heads;
    LIST_s* chains = v.attribute_chains;
    if (chains == nullptr) return heads;
    for (int i = 1; i <= chains->list_length; ++i) {
        heads.push_back(reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(chains, i)));
    }
    return heads;
}

// Every attribute of the chains of `definition` (all chains when null), in
// list order and chain order.
std::vector<ATTRIBUTE_s*> attributes_of(const part_view& v, const node* definition)
{
    std::vector<ATTRIBUTE_s*> found;
    for (ATTRIBUTE_s* head : chain_heads(v)) {
        if (head == nullptr) continue;
        if (definition != nullptr && as_node(head->definition) != definition) continue;
        bounded_walk walk("GM_PART_ask_all_attribs");
        for (ATTRIBUTE_s* a = head; a != nullptr; a = a->next_of_type) {
            walk.step(a);
            found.push_back(a);
        }
    }
    return found;
}

// An interface-owned array of the nodes' tags, given to `array` when it is
// asked for; false after 900 or 901 was deferred.
bool give_tags(int** array, const std::vector<node*>& nodes)
{
    if (array == nullptr) return true;
    *array = nullptr;
    if (nodes.empty()) return true;
    int* tags = static_cast<int*>(GMU_memory_alloc(static_cast<int>(sizeof(int) * nodes.size()), true));
    if (tags == nullptr) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) tags[i] = nodes[i] != nullptr ? DS_tag_of_node(nodes[i]) : 0;
    *array = tags;
    return true;
}

bool give_ints(int** array, const std::vector<int>& values)
{
    *array = nullptr;
    if (values.empty()) return true;
    int* copy = static_cast<int*>(GMU_memory_alloc(static_cast<int>(sizeof(int) * values.size()), true));
    if (copy == nullptr) return false;
    std::copy(values.begin(), values.end(), copy);
    *array = copy;
    return true;
}

bool check_part(int part) { return GMU_check_tag_arg(part, PART_cl, GM_CLASS_part, 1, false, -1); }

// The part's node, loaded when it is stored; null after raising (22 for no
// node, 10 for a node that is no part: reached only with checking off).
node* loaded_part(int part, GM_ERROR_code_t* code)
{
    node* n = DS_node_of_tag(part);
    if (n == nullptr) {
        *code = raise(GM_ERROR_not_an_entity, GM_ERROR_mild, 1);
        return nullptr;
    }
    if (type_of(n) != BODY_nt && type_of(n) != ASSEMBLY_nt) {
        *code = raise(GM_ERROR_wrong_entity, GM_ERROR_mild, 1);
        return nullptr;
    }
    const int state = type_of(n) == BODY_nt ? reinterpret_cast<BODY_s*>(n)->state
                                            : reinterpret_cast<ASSEMBLY_s*>(n)->state;
    if (state == 5 && !GMU_ensure_part_loaded(n, false)) {
        *code = GMU_raise_deferred_error();
        return nullptr;
    }
    *code = 0;
    return n;
}

void journal_tags(int n, const int* tags)
{
    GMU_journal_int(n);
    GMU_journal_tags(tags, n);
}

// One enquiry that answers a list of nodes of the part: heavy (it may load
// the part), the part checked.
template <class Collect>
GM_ERROR_code_t list_enquiry(GMU_fn_descriptor& descriptor, GMU_arg_name* args, const char* name, int part,
                             int* n, int** array, Collect&& collect)
{
    return GMU_call(descriptor, name, 3, args, true,
                    GMU_steps{[&] { GMU_journal_tag(part); }, [&] { return check_part(part); },
                              [&]() -> GM_ERROR_code_t {
                                  *n = 0;
                                  if (array != nullptr) *array = nullptr;
                                  GM_ERROR_code_t code = 0;
                                  node* p = loaded_part(part, &code);
                                  if (p == nullptr) return code;
                                  const std::vector<node*> nodes = collect(view_of(p));
                                  if (!give_tags(array, nodes)) return GMU_raise_deferred_error();
                                  *n = static_cast<int>(nodes.size());
                                  return 0;
                              },
                              [&] { journal_tags(*n, array != nullptr ? *array : nullptr); }});
}

GMU_fn_descriptor geoms_descriptor, points_descriptor, curves_descriptor, surfs_descriptor, groups_descriptor,
    instances_descriptor, attdefs_descriptor, attribs_descriptor, filter_descriptor, owners_descriptor,
    find_descriptor, add_descriptor, remove_descriptor, rectify_descriptor;
GMU_arg_name geoms_args[] = {"part", "n_geoms", "geoms"};
GMU_arg_name points_args[] = {"part", "n_points", "points"};
GMU_arg_name curves_args[] = {"part", "n_curves", "curves"};
GMU_arg_name surfs_args[] = {"part", "n_surfs", "surfs"};
GMU_arg_name groups_args[] = {"part", "n_groups", "groups"};
GMU_arg_name instances_args[] = {"part", "n_instances", "instances"};
GMU_arg_name attdefs_args[] = {"part", "n_attdefs", "attdefs"};
GMU_arg_name attribs_args[] = {"part", "attdef", "n_attribs", "attribs"};
GMU_arg_name filter_args[] = {"part",    "attdef", "n", "fields",     "indices",
                              "values",  "test",   "context", "n_attribs", "attribs"};
GMU_arg_name owners_args[] = {"part",    "attdef", "n", "fields",    "indices",
                              "values",  "test",   "context", "n_owners", "owners"};
GMU_arg_name find_args[] = {"part", "class", "identifier", "entity"};
GMU_arg_name add_args[] = {"part", "n_geoms", "geoms"};
GMU_arg_name remove_args[] = {"part", "n_geoms", "geoms", "n_removed"};
GMU_arg_name rectify_args[] = {"part", "n_entities", "entities", "old_ids", "new_ids"};

// Whether an attribute passes the filter; `collected` receives the values
// of the conditions when no values are given.
bool passes_filter(const ATTRIBUTE_s* a, int n, const int* fields, const int* indices, const int* values,
                   std::vector<int>& collected)
{
    const int n_fields = ASS_n_fields(a->definition);
    for (int i = 0; i < n; ++i) {
        const int field = fields[i];
        if (field < 0 || field >= n_fields || ASS_field_type(a, field) != int_field) return false;
        const int length = ASS_field_length(a, field);
        if (indices[i] < 0 || indices[i] >= length) return false;
        std::vector<int> field_values(static_cast<std::size_t>(length));
        int count = 0;
        ASS_read_field(&count, a, field, field_values.data());
        const int value = field_values[static_cast<std::size_t>(indices[i])];
        if (values != nullptr) {
            if (value != values[i]) return false;
        } else {
            collected[static_cast<std::size_t>(i)] = value;
        }
    }
    return true;
}

GM_ERROR_code_t filter_enquiry(bool owners, int part, int attdef, int n, const int* fields, const int* indices,
                               const int* values, GM_PART_filter_fn_t test, void* context, int* n_out,
                               int** out)
{
    const char* name = owners ? "GM_PART_ask_attrib_owners" : "GM_PART_ask_attribs_filter";
    return GMU_call(
        owners ? owners_descriptor : filter_descriptor, name, 10, owners ? owners_args : filter_args, true,
        GMU_steps{[&] {
                      GMU_journal_tag(part);
                      GMU_journal_tag(attdef);
                      GMU_journal_int(n);
                      GMU_journal_pointer(reinterpret_cast<const void*>(test));
                      GMU_journal_pointer(context);
                  },
                  [&] {
                      return check_part(part) &&
                             GMU_check_tag_arg(attdef, ATTRIB_DEF_nt, GM_CLASS_attdef, 2, true, -1) &&
                             GMU_check_int_array0(fields, n, 4) && GMU_check_int_array0(indices, n, 5) &&
                             (values == nullptr || GMU_check_int_array0(values, n, 6));
                  },
                  [&]() -> GM_ERROR_code_t {
                      *n_out = 0;
                      if (out != nullptr) *out = nullptr;
                      // Counts and arrays that cannot be read are refused
                      // whatever the checking switch.
                      if (n < 0 || (n > 0 && (fields == nullptr || indices == nullptr))) {
                          return raise(GM_ERROR_invalid_object, GM_ERROR_mild, 3);
                      }
                      GM_ERROR_code_t code = 0;
                      node* p = loaded_part(part, &code);
                      if (p == nullptr) return code;
                      node* definition = attdef != 0 ? DS_node_of_tag(attdef) : nullptr;
                      if (attdef != 0 && definition == nullptr) return raise(GM_ERROR_not_an_entity, GM_ERROR_mild, 2);
                      std::vector<int> collected(static_cast<std::size_t>(n));
                      std::vector<node*> passed;
                      for (ATTRIBUTE_s* a : attributes_of(view_of(p), definition)) {
                          if (!passes_filter(a, n, fields, indices, values, collected)) continue;
                          if (test != nullptr &&
                              test(n, values != nullptr ? values : collected.data(), context) != 1) {
                              continue;
                          }
                          passed.push_back(owners ? a->owner : as_node(a));
                      }
                      if (!give_tags(out, passed)) return GMU_raise_deferred_error();
                      *n_out = static_cast<int>(passed.size());
                      return 0;
                  },
                  [&] { journal_tags(*n_out, out != nullptr ? *out : nullptr); }});
}

// Searches for the entity of `class_token` with `identifier`; 0 when there
// is none, or the code of a class this part cannot hold.
struct find_result {
    node* found = nullptr;
    GM_ERROR_code_t code = 0;
};

bool has_identifier(node* n, int identifier) { return n != nullptr && GMU_entity_identifier(n) == identifier; }

node* first_in_chain(node* first, int identifier)
{
    bounded_walk walk("GM_PART_find_entity_by_ident");
    for (node* n = first; n != nullptr; n = next_in_chain(n)) {
        walk.step(n);
        if (has_identifier(n, identifier)) return n;
    }
    return nullptr;
}

// The body's topology of one class, region by region.
node* find_topology(BODY_s* body, GM_CLASS_t token, int identifier)
{
    bounded_walk regions("GM_PART_find_entity_by_ident");
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        regions.step(r);
        if (token == 5011 && has_identifier(as_node(r), identifier)) return as_node(r);
        bounded_walk shells("GM_PART_find_entity_by_ident");
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
            shells.step(s);
            if (token == 5005 && has_identifier(as_node(s), identifier)) return as_node(s);
            if (token == 5002) {
                bounded_walk edges("GM_PART_find_entity_by_ident");
                for (EDGE_s* e = s->edge; e != nullptr; e = e->next) {
                    edges.step(e);
                    if (has_identifier(as_node(e), identifier)) return as_node(e);
                }
            }
            bounded_walk faces("GM_PART_find_entity_by_ident");
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                faces.step(f);
                if (token == 5004 && has_identifier(as_node(f), identifier)) return as_node(f);
                bounded_walk loops("GM_PART_find_entity_by_ident");
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    loops.step(l);
                    if (token == 5003 && has_identifier(as_node(l), identifier)) return as_node(l);
                    if (token != 5002 || l->halfedge == nullptr) continue;
                    HALFEDGE_s* fin = l->halfedge;
                    bounded_walk fins("GM_PART_find_entity_by_ident");
                    do {
                        fins.step(fin);
                        if (has_identifier(as_node(fin->edge), identifier)) return as_node(fin->edge);
                        fin = fin->forward;
                    } while (fin != nullptr && fin != l->halfedge);
                }
            }
        }
    }
    if (token == 5002) {
        bounded_walk edges("GM_PART_find_entity_by_ident");
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            edges.step(e);
            if (has_identifier(as_node(e), identifier)) return as_node(e);
        }
    }
    return nullptr;
}

find_result find_by_identifier(const part_view& v, GM_CLASS_t token, int identifier)
{
    auto* body = v.body ? reinterpret_cast<BODY_s*>(v.part) : nullptr;
    auto* assembly = v.body ? nullptr : reinterpret_cast<ASSEMBLY_s*>(v.part);
    const find_result combination{nullptr, GM_ERROR_bad_class_combn};
    switch (token) {
    case 1003:
        for (ATTRIBUTE_s* a : attributes_of(v, nullptr)) {
            if (has_identifier(as_node(a), identifier)) return {as_node(a)};
        }
        return {};
    case 2002:
    case 2003:
    case 2501: {
        node* chain = token == 2002 ? v.curve : token == 2003 ? v.surface : v.point;
        if (node* n = first_in_chain(chain, identifier)) return {n};
        if (body == nullptr) return {};
        node* boundary = token == 2002   ? body->boundary_curve
                         : token == 2003 ? body->boundary_surface
                                         : as_node(body->boundary_point);
        return {first_in_chain(boundary, identifier)};
    }
    case 2004:
    case 5007: {
        if (assembly == nullptr) return combination;
        bounded_walk walk("GM_PART_find_entity_by_ident");
        for (INSTANCE_s* i = assembly->sub_instance; i != nullptr; i = i->next_in_part) {
            walk.step(i);
            node* candidate = token == 5007 ? as_node(i) : as_node(i->transform);
            if (has_identifier(candidate, identifier)) return {candidate};
        }
        return {};
    }
    case 5001: {
        if (body == nullptr) return combination;
        bounded_walk walk("GM_PART_find_entity_by_ident");
        for (VERTEX_s* x = body->vertex; x != nullptr; x = x->next) {
            walk.step(x);
            if (has_identifier(as_node(x), identifier)) return {as_node(x)};
        }
        return {};
    }
    case 5002:
    case 5003:
    case 5004:
    case 5005:
    case 5011:
        if (body == nullptr) return combination;
        return {find_topology(body, token, identifier)};
    case 6002: return {first_in_chain(v.list, identifier)};
    case 6005:
        for (node* g : groups_of(v)) {
            if (has_identifier(g, identifier)) return {g};
        }
        return {};
    default: return {nullptr, GM_ERROR_bad_class};
    }
}

// The interface code of a refused attachment of construction geometry.
GM_ERROR_code_t attach_refusal_code(int result)
{
    switch (result) {
    case MOD_owned_outside: return GM_ERROR_bad_shared_entity;
    case MOD_dependent_conflict: return GM_ERROR_bad_shared_dep;
    case MOD_not_legal: return GM_ERROR_has_parent;
    default: return GM_ERROR_system_error;
    }
}

node* geometry_owner(node* g)
{
    switch (type_of(g)) {
    case POINT_nt: return reinterpret_cast<POINT_s*>(g)->owner;
    default: return reinterpret_cast<LINE_s*>(g)->owner;
    }
}

// The nodes of a tag array of curves, surfaces and points; 10 (serious)
// raised for a tag of any other node.
bool geometry_nodes(int n, const int* tags, std::vector<node*>& nodes, GM_ERROR_code_t* code)
{
    for (int i = 0; i < n; ++i) {
        node* g = DS_node_of_tag(tags[i]);
        if (g == nullptr || !is_geometry(type_of(g))) {
            *code = GMU_raise_error_fn(GM_ERROR_wrong_entity, GM_ERROR_serious, 3, i, 0);
            return false;
        }
        nodes.push_back(g);
    }
    return true;
}

}  // namespace

int GMU_entity_identifier(const node* n)
{
    if (n == nullptr) return 0;
    const int offset = DS_field_offset(type_of(n), "node_id");
    return offset < 0 ? 0 : *reinterpret_cast<const int*>(reinterpret_cast<const char*>(n) + offset);
}

GM_ERROR_code_t GM_PART_ask_geoms(int part, int* n_geoms, int** geoms)
{
    return list_enquiry(geoms_descriptor, geoms_args, "GM_PART_ask_geoms", part, n_geoms, geoms,
                        [](const part_view& v) {
                            std::vector<node*> nodes;
                            append_chain(nodes, v.point, "GM_PART_ask_geoms");
                            append_chain(nodes, v.curve, "GM_PART_ask_geoms");
                            append_chain(nodes, v.surface, "GM_PART_ask_geoms");
                            return nodes;
                        });
}

GM_ERROR_code_t GM_PART_ask_construction_points(int part, int* n_points, int** points)
{
    return list_enquiry(points_descriptor, points_args, "GM_PART_ask_construction_points", part, n_points, points,
                        [](const part_view& v) {
                            std::vector<node*> nodes;
                            append_chain(nodes, v.point, "GM_PART_ask_construction_points");
                            return nodes;
                        });
}

GM_ERROR_code_t GM_PART_ask_construction_curves(int part, int* n_curves, int** curves)
{
    return list_enquiry(curves_descriptor, curves_args, "GM_PART_ask_construction_curves", part, n_curves, curves,
                        [](const part_view& v) {
                            std::vector<node*> nodes;
                            append_chain(nodes, v.curve, "GM_PART_ask_construction_curves");
                            return nodes;
                        });
}

GM_ERROR_code_t GM_PART_ask_construction_surfs(int part, int* n_surfs, int** surfs)
{
    return list_enquiry(surfs_descriptor, surfs_args, "GM_PART_ask_construction_surfs", part, n_surfs, surfs,
                        [](const part_view& v) {
                            std::vector<node*> nodes;
                            append_chain(nodes, v.surface, "GM_PART_ask_construction_surfs");
                            return nodes;
                        });
}

GM_ERROR_code_t GM_PART_ask_groups(int part, int* n_groups, int** groups)
{
    return list_enquiry(groups_descriptor, groups_args, "GM_PART_ask_groups", part, n_groups, groups,
                        [](const part_view& v) { return groups_of(v); });
}

GM_ERROR_code_t GM_PART_ask_ref_instances(int part, int* n_instances, int** instances)
{
    return list_enquiry(instances_descriptor, instances_args, "GM_PART_ask_ref_instances", part, n_instances,
                        instances, [](const part_view& v) {
                            std::vector<node*> nodes;
                            bounded_walk walk("GM_PART_ask_ref_instances");
                            for (INSTANCE_s* i = v.ref_instance; i != nullptr; i = i->next_of_part) {
                                walk.step(i);
                                nodes.push_back(as_node(i));
                            }
                            return nodes;
                        });
}

GM_ERROR_code_t GM_PART_ask_all_attdefs(int part, int* n_attdefs, int** attdefs)
{
    return list_enquiry(attdefs_descriptor, attdefs_args, "GM_PART_ask_all_attdefs", part, n_attdefs, attdefs,
                        [](const part_view& v) {
                            std::vector<node*> nodes;
                            for (ATTRIBUTE_s* head : chain_heads(v)) {
                                nodes.push_back(head != nullptr ? as_node(head->definition) : nullptr);
                            }
                            return nodes;
                        });
}

GM_ERROR_code_t GM_PART_ask_all_attribs(int part, int attdef, int* n_attribs, int** attribs)
{
    return GMU_call(
        attribs_descriptor, "GM_PART_ask_all_attribs", 4, attribs_args, true,
        GMU_steps{[&] {
                      GMU_journal_tag(part);
                      GMU_journal_tag(attdef);
                  },
                  [&] {
                      return check_part(part) &&
                             GMU_check_tag_arg(attdef, ATTRIB_DEF_nt, GM_CLASS_attdef, 2, true, -1);
                  },
                  [&]() -> GM_ERROR_code_t {
                      *n_attribs = 0;
                      if (attribs != nullptr) *attribs = nullptr;
                      GM_ERROR_code_t code = 0;
                      node* p = loaded_part(part, &code);
                      if (p == nullptr) return code;
                      node* definition = attdef != 0 ? DS_node_of_tag(attdef) : nullptr;
                      if (attdef != 0 && definition == nullptr) return raise(GM_ERROR_not_an_entity, GM_ERROR_mild, 2);
                      std::vector<node*> nodes;
                      for (ATTRIBUTE_s* a : attributes_of(view_of(p), definition)) nodes.push_back(as_node(a));
                      if (!give_tags(attribs, nodes)) return GMU_raise_deferred_error();
                      *n_attribs = static_cast<int>(nodes.size());
                      return 0;
                  },
                  [&] { journal_tags(*n_attribs, attribs != nullptr ? *attribs : nullptr); }});
}

GM_ERROR_code_t GM_PART_ask_attribs_filter(int part, int attdef, int n, const int* fields, const int* indices,
                                           const int* values, GM_PART_filter_fn_t test, void* context,
                                           int* n_attribs, int** attribs)
{
    return filter_enquiry(false, part, attdef, n, fields, indices, values, test, context, n_attribs, attribs);
}

GM_ERROR_code_t GM_PART_ask_attrib_owners(int part, int attdef, int n, const int* fields, const int* indices,
                                          const int* values, GM_PART_filter_fn_t test, void* context,
                                          int* n_owners, int** owners)
{
    return filter_enquiry(true, part, attdef, n, fields, indices, values, test, context, n_owners, owners);
}

GM_ERROR_code_t GM_PART_find_entity_by_ident(int part, GM_CLASS_t class_token, int identifier, int* entity)
{
    return GMU_call(find_descriptor, "GM_PART_find_entity_by_ident", 4, find_args, true,
                    GMU_steps{[&] {
                                  GMU_journal_tag(part);
                                  GMU_journal_int(class_token);
                                  GMU_journal_int(identifier);
                              },
                              [&] { return check_part(part); },
                              [&]() -> GM_ERROR_code_t {
                                  *entity = 0;
                                  GM_ERROR_code_t code = 0;
                                  node* p = loaded_part(part, &code);
                                  if (p == nullptr) return code;
                                  const find_result found = find_by_identifier(view_of(p), class_token, identifier);
                                  if (found.code != 0) {
                                      return raise(found.code, GM_ERROR_mild, 2, class_token);
                                  }
                                  *entity = found.found != nullptr ? DS_tag_of_node(found.found) : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_tag(*entity); }});
}

GM_ERROR_code_t GM_PART_add_geoms(int part, int n_geoms, const int* geoms)
{
    return GMU_call(
        add_descriptor, "GM_PART_add_geoms", 3, add_args, true,
        GMU_steps{[&] {
                      GMU_journal_tag(part);
                      journal_tags(n_geoms, geoms);
                  },
                  [&] {
                      return check_part(part) &&
                             GMU_check_tag_array(geoms, n_geoms, GEOMETRY_cl, GM_CLASS_geom, 3, false, true);
                  },
                  [&]() -> GM_ERROR_code_t {
                      if (n_geoms < 0 || (n_geoms > 0 && geoms == nullptr)) {
                          return raise(GM_ERROR_invalid_object, GM_ERROR_mild, 3);
                      }
                      node* p = DS_node_of_tag(part);
                      if (p == nullptr) return raise(GM_ERROR_not_an_entity, GM_ERROR_mild, 1);
                      if (n_geoms > 0) {
                          PARTITION_s* partition = MOD_partition_of_node(p);
                          for (int i = 0; i < n_geoms; ++i) {
                              node* g = DS_node_of_tag(geoms[i]);
                              if (g != nullptr && MOD_partition_of_node(g) != partition) {
                                  return GMU_raise_error_fn(GM_ERROR_not_in_same_partition, GM_ERROR_serious, 3,
                                                            i, 0);
                              }
                          }
                      }
                      if (type_of(p) != BODY_nt && type_of(p) != ASSEMBLY_nt) {
                          return raise(GM_ERROR_wrong_entity, GM_ERROR_serious, 1);
                      }
                      std::vector<node*> nodes;
                      GM_ERROR_code_t code = 0;
                      if (!geometry_nodes(n_geoms, geoms, nodes, &code)) return code;
                      if (loaded_part(part, &code) == nullptr) return code;
                      for (std::size_t i = 0; i < nodes.size(); ++i) {
                          const int result = MOD_attach_geometry(p, nodes[i], 3);
                          if (result == MOD_done) continue;
                          return GMU_raise_error_fn(attach_refusal_code(result), GM_ERROR_serious, 3,
                                                    static_cast<int>(i), 0);
                      }
                      return 0;
                  },
                  [] {}});
}

GM_ERROR_code_t GM_PART_remove_geoms(int part, int n_geoms, const int* geoms, int* n_removed)
{
    return GMU_call(
        remove_descriptor, "GM_PART_remove_geoms", 4, remove_args, true,
        GMU_steps{[&] {
                      GMU_journal_tag(part);
                      journal_tags(n_geoms, geoms);
                  },
                  [&] {
                      return check_part(part) &&
                             GMU_check_tag_array(geoms, n_geoms, GEOMETRY_cl, GM_CLASS_geom, 3, false, true);
                  },
                  [&]() -> GM_ERROR_code_t {
                      *n_removed = 0;
                      if (n_geoms < 0 || (n_geoms > 0 && geoms == nullptr)) {
                          return raise(GM_ERROR_invalid_object, GM_ERROR_mild, 3);
                      }
                      node* p = DS_node_of_tag(part);
                      if (p == nullptr) return raise(GM_ERROR_not_an_entity, GM_ERROR_mild, 1);
                      if (type_of(p) != BODY_nt && type_of(p) != ASSEMBLY_nt) {
                          return raise(GM_ERROR_wrong_entity, GM_ERROR_serious, 1);
                      }
                      std::vector<node*> nodes;
                      GM_ERROR_code_t code = 0;
                      if (!geometry_nodes(n_geoms, geoms, nodes, &code)) return code;
                      if (loaded_part(part, &code) == nullptr) return code;
                      int removed = 0;
                      for (std::size_t i = 0; i < nodes.size(); ++i) {
                          if (geometry_owner(nodes[i]) != p) {
                              return GMU_raise_error_fn(GM_ERROR_not_connected, GM_ERROR_serious, 3,
                                                        static_cast<int>(i), 0);
                          }
                      }
                      for (node* g : nodes) {
                          if (MOD_detach_geometry(g, true) == 1) ++removed;
                      }
                      *n_removed = removed;
                      return 0;
                  },
                  [&] { GMU_journal_int(*n_removed); }});
}

GM_ERROR_code_t GM_PART_rectify_identifiers(int part, int* n_entities, int** entities, int** old_ids,
                                            int** new_ids)
{
    return GMU_call(
        rectify_descriptor, "GM_PART_rectify_identifiers", 5, rectify_args, true,
        GMU_steps{[&] { GMU_journal_tag(part); }, [&] { return check_part(part); },
                  [&]() -> GM_ERROR_code_t {
                      *n_entities = 0;
                      for (int** out : {entities, old_ids, new_ids}) *out = nullptr;
                      GM_ERROR_code_t code = 0;
                      node* p = loaded_part(part, &code);
                      if (p == nullptr) return code;
                      LIST_s* repeated = MOD_nodes_with_duplicate_ids(p);
                      if (repeated == nullptr) return 0;
                      LIST_s* previous = MOD_renumber_nodes(repeated);
                      if (previous == nullptr) {
                          LIS_free(repeated);
                          return raise(GM_ERROR_system_error, GM_ERROR_serious);
                      }
                      std::vector<node*> kept;
                      std::vector<int> previous_ids;
                      std::vector<int> present_ids;
                      const int highest = DS_highest_tag();
                      for (int i = 1; i <= repeated->list_length && i <= previous->list_length; ++i) {
                          node* n = LIS_pointer_at(repeated, i);
                          const int tag = n != nullptr ? DS_tag_of_node(n) : 0;
                          if (tag <= 0 || tag > highest) continue;
                          int old_id = 0;
                          LIS_read_entries(&old_id, previous, i, 1);
                          kept.push_back(n);
                          previous_ids.push_back(old_id);
                          present_ids.push_back(GMU_entity_identifier(n));
                      }
                      LIS_free(repeated);
                      LIS_free(previous);
                      if (kept.empty()) return 0;
                      const auto fail = [&] {
                          for (int** out : {entities, old_ids, new_ids}) *out = nullptr;
                          return GMU_raise_deferred_error();
                      };
                      if (!give_tags(entities, kept) || !give_ints(old_ids, previous_ids) ||
                          !give_ints(new_ids, present_ids)) {
                          return fail();
                      }
                      *n_entities = static_cast<int>(kept.size());
                      return 0;
                  },
                  [&] { GMU_journal_int(*n_entities); }});
}
