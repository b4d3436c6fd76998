// Helpers shared by the receive driver and the conversions of received
// parts (internal to kernel/transfer): the links of geometry nodes, the
// chains of a part, and walks of chains that a received file may have made
// cyclic.
//
// Every curve and surface starts with the same geometry header (node_id,
// attributes_features, owner, next, previous, geometric_owner, sense), so a
// LINE record reads the links of any of them; POINT has owner, next and
// previous of its own. A chain of received nodes is walked only after the
// receive driver's structural check has passed it; the walks here still
// stop at a repeat, so that no walk of a received part can run forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/base/utl.h"
#include "kernel/data/ds.h"

namespace mod_rcv {

// A set of pointers for the walks of a receive, which insert every node of
// the file into one set or another: open addressing with linear probing in
// one array, no allocation per member, and room for 32 members before the
// first allocation (most chains and rings of a part are short). Null is a
// member like any other. Iteration order is unspecified.
template <class T>
class pointer_set {
public:
    pointer_set() = default;
    pointer_set(std::initializer_list<T> members)
    {
        for (T p : members) insert(p);
    }
    pointer_set(const pointer_set&) = delete;
    pointer_set& operator=(const pointer_set&) = delete;

    // Adds p; `.second` is false when p was a member already.
    std::pair<T, bool> insert(T p)
    {
        if (p == nullptr) {
            const bool added = !holds_null_;
            holds_null_ = true;
            return {p, added};
        }
        if (2 * (used_ + 1) > capacity()) grow();
        std::uintptr_t* slot = find_slot(key(p));
        if (*slot == key(p)) return {p, false};
        if (*slot == empty_key) ++used_;
        *slot = key(p);
        ++size_;
        return {p, true};
    }
    std::size_t count(T p) const
    {
        if (p == nullptr) return holds_null_ ? 1 : 0;
        return *const_cast<pointer_set*>(this)->find_slot(key(p)) == key(p) ? 1 : 0;
    }
    void erase(T p)
    {
        if (p == nullptr) {
            holds_null_ = false;
            return;
        }
        std::uintptr_t* slot = find_slot(key(p));
        if (*slot != key(p)) return;
        *slot = erased_key;
        --size_;
    }
    void clear()
    {
        for (std::size_t k = 0; k < capacity(); ++k) slots()[k] = empty_key;
        used_ = size_ = 0;
        holds_null_ = false;
    }
    std::size_t size() const { return size_ + (holds_null_ ? 1 : 0); }
    bool empty() const { return size() == 0; }

    // The members, null last when it is one.
    template <class F>
    void for_each(F&& f) const
    {
        const std::uintptr_t* s = const_cast<pointer_set*>(this)->slots();
        for (std::size_t k = 0; k < capacity(); ++k)
            if (s[k] != empty_key && s[k] != erased_key) f(reinterpret_cast<T>(s[k]));
        if (holds_null_) f(T{});
    }

private:
    // Pointers to nodes are 8-byte aligned, so 1 never names one.
    static constexpr std::uintptr_t empty_key = 0;
    static constexpr std::uintptr_t erased_key = 1;
    static std::uintptr_t key(T p) { return reinterpret_cast<std::uintptr_t>(p); }

    std::size_t capacity() const { return heap_.empty() ? inline_capacity : heap_.size(); }
    std::uintptr_t* slots() { return heap_.empty() ? inline_ : heap_.data(); }

    // The slot holding k, or the slot where k would go (an erased slot met
    // on the way is reused).
    std::uintptr_t* find_slot(std::uintptr_t k)
    {
        std::uintptr_t* s = slots();
        const std::size_t mask = capacity() - 1;
        std::size_t at = static_cast<std::size_t>((k >> 3) * 0x9E3779B97F4A7C15ull >> 20) & mask;
        std::uintptr_t* reusable = nullptr;
        for (;; at = (at + 1) & mask) {
            if (s[at] == k) return &s[at];
            if (s[at] == empty_key) return reusable != nullptr ? reusable : &s[at];
            if (s[at] == erased_key && reusable == nullptr) reusable = &s[at];
        }
    }

    void grow()
    {
        std::vector<std::uintptr_t> old(slots(), slots() + capacity());
        std::size_t wanted = capacity();
        while (4 * (size_ + 1) > wanted) wanted *= 2;
        heap_.assign(wanted < 2 * inline_capacity ? 2 * inline_capacity : wanted, empty_key);
        used_ = size_ = 0;
        for (std::uintptr_t k : old)
            if (k != empty_key && k != erased_key) {
                *find_slot(k) = k;
                ++used_;
                ++size_;
            }
    }

    static constexpr std::size_t inline_capacity = 64;
    std::uintptr_t inline_[inline_capacity] = {};
    std::vector<std::uintptr_t> heap_;
    std::size_t used_ = 0;   // slots not empty: members and erased
    std::size_t size_ = 0;   // members other than null
    bool holds_null_ = false;
};

// A set of nodes for the walks that meet every node of a file: a live
// permanent node is keyed by its tag, one bit in a page of 32768 tags, so
// that a walk over millions of nodes touches a few kilobytes of bits instead
// of a table of pointers many times the size of the cache; any other node
// (temporary, tagless) goes to a pointer set beside it. Tags are unique
// among live permanent nodes, so the two keys never meet.
class node_set {
public:
    // Adds n; false when n was a member already.
    bool insert(const void* n)
    {
        const int t = permanent_tag(n);
        if (t <= 0) return others_.insert(n).second;
        std::uint64_t* page = page_of(t, true);
        std::uint64_t& word = page[(t & page_mask) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (t & 63);
        if ((word & bit) != 0) return false;
        word |= bit;
        return true;
    }
    bool contains(const void* n) const
    {
        const int t = permanent_tag(n);
        if (t <= 0) return others_.count(n) != 0;
        const std::uint64_t* page = const_cast<node_set*>(this)->page_of(t, false);
        return page != nullptr && (page[(t & page_mask) >> 6] >> (t & 63) & 1) != 0;
    }

private:
    static constexpr int page_shift = 15;
    static constexpr int page_mask = (1 << page_shift) - 1;
    static int permanent_tag(const void* n)
    {
        if (n == nullptr) return 0;
        const DS_node_header& h = *DS__header_of(n);
        const int kind = DS_header_kind(h);
        return kind == DS_kind_old || kind == DS_kind_new || kind == DS_kind_mod ? h.node_tag : 0;
    }
    // The page of bits holding tag t; made when `make`, else null when none.
    // The tags of one file are issued in a run, so the last page looked up
    // answers nearly every call.
    std::uint64_t* page_of(int t, bool make)
    {
        const int number = t >> page_shift;
        if (last_ != nullptr && number == last_number_) return last_;
        const auto known = pages_.find(number);
        if (known == pages_.end()) {
            if (!make) return nullptr;
            auto& page = pages_[number];
            page.assign(std::size_t{1} << (page_shift - 6), 0);
            last_number_ = number;
            return last_ = page.data();
        }
        last_number_ = number;
        return last_ = known->second.data();
    }
    std::unordered_map<int, std::vector<std::uint64_t>> pages_;
    int last_number_ = -1;
    std::uint64_t* last_ = nullptr;
    pointer_set<const void*> others_;
};

inline int type_of(const void* n) { return DS_node_type(n); }
inline void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }
template <class T>
inline node* as_node(T* p) { return reinterpret_cast<node*>(p); }
inline bool is_curve(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_curve_bit) != 0; }
inline bool is_surface(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_surface_bit) != 0; }
inline bool is_geometry(int t) { return is_curve(t) || is_surface(t) || t == POINT_nt || t == TRANSFORM_nt; }

inline node*& owner_of(node* g)
{
    if (type_of(g) == POINT_nt) return reinterpret_cast<POINT_s*>(g)->owner;
    return reinterpret_cast<LINE_s*>(g)->owner;
}
inline node*& next_of(node* g)
{
    if (type_of(g) == POINT_nt) return reinterpret_cast<node*&>(reinterpret_cast<POINT_s*>(g)->next);
    return reinterpret_cast<LINE_s*>(g)->next;
}
inline node*& previous_of(node* g)
{
    if (type_of(g) == POINT_nt) return reinterpret_cast<node*&>(reinterpret_cast<POINT_s*>(g)->previous);
    return reinterpret_cast<LINE_s*>(g)->previous;
}
inline GEOMETRIC_OWNER_s* ring_of(node* g)
{
    return is_curve(type_of(g)) || is_surface(type_of(g)) ? reinterpret_cast<LINE_s*>(g)->geometric_owner : nullptr;
}

// The nodes of a chain from `first` along `next`, in order, stopping before
// the first node met again.
template <class T, class Next>
std::vector<T*> chain_of(T* first, Next&& next)
{
    std::vector<T*> out;
    // Nearly every chain ends: it is walked once, watched for a loop; only a
    // chain that loops is walked again with a set of the nodes met, to stop
    // just before the first node met twice.
    UTL_loop_watch<T> watch(nullptr);
    bool looped = false;
    for (T* n = first; n != nullptr && !(looped = watch.meets(n)); n = next(n)) out.push_back(n);
    if (!looped) return out;
    out.clear();
    pointer_set<const void*> met;
    for (T* n = first; n != nullptr && met.insert(n).second; n = next(n)) out.push_back(n);
    return out;
}

// The nodes of a chain that a check has proved to end, or of a ring proved
// to close (the walk stops where it began): no set of the nodes met, and no
// list of them either: the range reads each link as the loop reaches it, so
// a loop over it must not change the links it walks.
template <class T, class Next>
class checked_chain {
public:
    checked_chain(T* first, Next next) : first_(first), next_(next) {}

    class iterator {
    public:
        iterator(T* n, const checked_chain* chain) : n_(n), chain_(chain) {}
        T* operator*() const { return n_; }
        iterator& operator++()
        {
            n_ = chain_->next_(n_);
            if (n_ == chain_->first_) n_ = nullptr;
            return *this;
        }
        bool operator!=(const iterator& other) const { return n_ != other.n_; }

    private:
        T* n_;
        const checked_chain* chain_;
    };
    iterator begin() const { return {first_, this}; }
    iterator end() const { return {nullptr, this}; }

private:
    T* first_;
    Next next_;
};

template <class T, class Next>
checked_chain<T, std::decay_t<Next>> checked_chain_of(T* first, Next&& next)
{
    return {first, std::forward<Next>(next)};
}

// The geometry of a chain of geometry nodes (construction or boundary).
inline std::vector<node*> geometry_chain(node* first)
{
    return chain_of(first, [](node* g) { return next_of(g); });
}

// The geometry chains of a part: the construction chains and, for a body,
// the boundary chains.
inline std::vector<node*> surfaces_of_part(node* part)
{
    std::vector<node*> out;
    if (type_of(part) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(part);
        out = geometry_chain(body->surface);
        for (node* g : geometry_chain(body->boundary_surface)) out.push_back(g);
    } else if (type_of(part) == ASSEMBLY_nt) {
        out = geometry_chain(reinterpret_cast<ASSEMBLY_s*>(part)->surface);
    }
    return out;
}
inline std::vector<node*> curves_of_part(node* part)
{
    std::vector<node*> out;
    if (type_of(part) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(part);
        out = geometry_chain(body->curve);
        for (node* g : geometry_chain(body->boundary_curve)) out.push_back(g);
    } else if (type_of(part) == ASSEMBLY_nt) {
        out = geometry_chain(reinterpret_cast<ASSEMBLY_s*>(part)->curve);
    }
    return out;
}

// The shells of a body, region by region; the faces of a body, shell by
// shell; the edges of a body, its own chain first then each shell's.
inline std::vector<SHELL_s*> shells_of(BODY_s* body)
{
    std::vector<SHELL_s*> out;
    for (REGION_s* r : chain_of(body->region, [](REGION_s* x) { return x->next; }))
        for (SHELL_s* s : chain_of(r->shell, [](SHELL_s* x) { return x->next; })) out.push_back(s);
    return out;
}
inline std::vector<FACE_s*> faces_of(BODY_s* body)
{
    std::vector<FACE_s*> out;
    for (SHELL_s* s : shells_of(body))
        for (FACE_s* f : chain_of(s->face, [](FACE_s* x) { return x->next; })) out.push_back(f);
    return out;
}
inline std::vector<EDGE_s*> edges_of(BODY_s* body)
{
    std::vector<EDGE_s*> out = chain_of(body->edge, [](EDGE_s* x) { return x->next; });
    for (SHELL_s* s : shells_of(body))
        for (EDGE_s* e : chain_of(s->edge, [](EDGE_s* x) { return x->next; })) out.push_back(e);
    return out;
}

// The records of a geometric owner ring, once each.
inline std::vector<GEOMETRIC_OWNER_s*> owners_of(node* g)
{
    return chain_of(ring_of(g), [](GEOMETRIC_OWNER_s* x) { return x->next; });
}

}  // namespace mod_rcv

// Steps the checks of the last part receive took along attribute chains:
// one per member of each chain, however many entities name it.
long MOD__rcv_attribute_chain_steps();
