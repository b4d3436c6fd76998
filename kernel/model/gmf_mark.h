// GMF marks: the application's six mark callbacks and the wrappers through
// which the node store's mark system stores its mark records. A callback
// answers 0 for success or an error code. Unless quiet (or while partition
// rollback runs), a failing wrapper reports "Error from <what>:
// $GM_ERROR_code_t" with class 8 and code 169 (open), 170 (close), 162
// (write, delete) or 163 (read, check).
#pragma once

using GMF_mark_open_f = int (*)(int mark, int for_write);
using GMF_mark_close_f = int (*)(int mark);
using GMF_mark_write_f = int (*)(int mark, int n_bytes, const char* bytes);
using GMF_mark_read_f = int (*)(int mark, int n_bytes, char* buffer);
using GMF_mark_check_f = int (*)(int mark, char* exists);
using GMF_mark_delete_f = int (*)(int mark);

// Each true on success.
bool GMF_mark_open(int mark, bool for_write, bool quiet);
bool GMF_mark_close(int mark, bool quiet);
bool GMF_mark_write(int mark, int n_bytes, const char* bytes, bool quiet);
// A null buffer skips the bytes.
bool GMF_mark_read(int mark, int n_bytes, char* buffer, bool quiet);
// Whether the record of the mark exists.
bool GMF_mark_check(int mark, bool quiet);
bool GMF_mark_delete(int mark, bool quiet);

// Registers the six callbacks (null slots fail as a failing callback would)
// and forgets the open mark.
void GMF_register_mark_callbacks(GMF_mark_open_f open, GMF_mark_close_f close, GMF_mark_write_f write,
                                 GMF_mark_read_f read, GMF_mark_check_f check, GMF_mark_delete_f del);
// Action 1 clears the callbacks and the open mark (answers 1); others 3.
int GMF_mark_init(int action);
