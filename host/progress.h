// The one progress bar of a run of the host: every input's stages (reading,
// parts n of N, writing) on one bar that runs once from 0 to 100 % over all
// the inputs, drawn through the platform's progress window (a line on
// standard error while it is a terminal, fitted to its width; nothing
// otherwise). The translator's own per-part bar is kept quiet.
//
// Each input takes an equal share of the bar; within an input, part n of N
// starting means (n - 1) / N of its share done, each face of part n faceted
// moves the bar on within the part's 1 / N, and the input's writing means
// all of its share. The bar keeps its width: every stage of an input is
// written to the width of the widest ("part N of N").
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
    // The translator received the input's `parts` parts.
    void parts_received(int parts);
    // The translator started the input's part `part` (from 1).
    void part_started(int part);
    // The translator is faceting the input's part `part` (from 1): `done` of
    // its `faces` are done with. The bar moves within the part's share.
    void part_progress(int part, int done, int faces);
    // The input's output is being written.
    void writing();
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
    void show(double input_fraction, const std::string& stage);

    static constexpr int STEPS = 10000; // the window's range

    platform::ProgressWindow window_;
    int inputs_;
    int index_ = 0;
    std::string name_;
    int parts_ = 0;
    std::size_t stage_width_ = 0; // of the input's stages, so that the bar keeps its width
    double shown_ = 0.0;
};

} // namespace host
