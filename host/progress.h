// The one progress bar of a run of the host: every input's stages (reading,
// parts n of N, writing) on one bar that runs once from 0 to 100 % over all
// the inputs, drawn through the platform's progress window (a line on
// standard error while it is a terminal, fitted to its width; nothing
// otherwise). The translator's own per-part bar is kept quiet.
//
// Each input takes an equal share of the bar. Within an input, its reading
// (the file's bytes, then its parts checked) takes the first tenth, its
// parts the next 85 hundredths, part n of N starting at (n - 1) / N of them
// and moving on within its 1 / N as the translator tells of its faceting and
// handing over, and its writing the last twentieth. The bar keeps its
// width: every stage of an input is written to the width of the widest.
// Anything printed while the bar shows must be preceded by clear().
#pragma once

#include <string>

#include "platform/dialogs.h"

namespace host {

class RunProgress {
public:
    // `inputs`: how many files this run converts; `draw`: false in quiet
    // mode (the window itself never draws off a terminal).
    RunProgress(int inputs, bool draw);

    // The input `index` (from 0) named `name` starts: it is being read.
    void begin_input(int index, const std::string& name);
    // The translator is reading the input: `done` of its `whole` are done.
    void reading_progress(int done, int whole);
    // The translator received the input's `parts` parts.
    void parts_received(int parts);
    // The translator started the input's part `part` (from 1).
    void part_started(int part);
    // The translator is faceting and handing over the input's part `part`
    // (from 1): `done` of its `whole` are done. The bar moves within the
    // part's share.
    void part_progress(int part, int done, int whole);
    // The input's output is being written.
    void writing();
    // The input's output is written: its share is full.
    void written();
    // The input is done with (written, refused or failed).
    void end_input();
    // The run is over: the bar is wiped, and not drawn again (the last
    // input's writing showed it full).
    void finish();
    // Wipes the bar before a message; the next stage draws it again.
    void clear() { window_.clear(); }

    // The fraction of the run done, 0..1, as last shown.
    double fraction() const;
    const platform::ProgressWindow& window() const { return window_; }

private:
    // Moves the bar to `input_fraction` of the input's share with `stage`
    // for its status; `at_once` draws it now (a stage after which a long
    // silence may follow), else the window draws it when its interval
    // allows. The status is made again only when the stage changed.
    void show(double input_fraction, const std::string& stage, bool at_once = false);

    static constexpr int STEPS = 10000; // the window's range
    // Of an input's share: its reading first, then its parts, then its
    // writing.
    static constexpr double READING_SHARE = 0.10;
    static constexpr double WRITING_SHARE = 0.05;

    platform::ProgressWindow window_;
    int inputs_;
    int index_ = 0;
    std::string name_;
    int parts_ = 0;
    std::size_t stage_width_ = 0; // of the input's stages, so that the bar keeps its width
    std::string stage_;           // the stage last shown, "" after a new input began
    int stage_part_ = 0;          // the part whose stage `part_stage_` names
    std::string part_stage_;      // "part n of N" of `stage_part_`
    double shown_ = 0.0;
    bool ranged_ = false; // the window's range set (at the first stage shown)
};

} // namespace host
