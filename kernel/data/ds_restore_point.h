// A restore point that an operation takes for itself when no rollback mark
// stands (every permanent node then counts as new and nothing is logged):
// every node is folded to unchanged, so that what the operation changes is
// logged, what it makes is on the new chain and what it deletes is kept.
// `undo` goes back to the point, `keep` keeps the changes; either way the
// store then returns to its unmarked state, and the destructor keeps what
// neither settled. Under a mark or in partition-rollback mode no point is
// taken and both do nothing: going back is then the caller's own rollback
// (ds_restore_point.cpp, file label "DS_RESTORE_POINT").
#pragma once

class DS_restore_point {
public:
    DS_restore_point();
    ~DS_restore_point() { keep(); }
    DS_restore_point(const DS_restore_point&) = delete;
    DS_restore_point& operator=(const DS_restore_point&) = delete;

    // Whether a point was taken (no mark stood).
    bool taken() const { return taken_; }
    // Whether nothing has settled the point yet.
    bool open() const { return taken_ && !done_; }
    // Back to the point: the ephemeral rings of the nodes the undo frees or
    // rewrites are dissolved first, then the log is undone and the tag
    // table restored.
    void undo();
    // The changes are kept.
    void keep();

private:
    bool taken_;
    bool done_ = false;
};
