// The run's one progress bar. See host/progress.h.
#include "host/progress.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/version.h"

namespace host {

// The stage a file of up to this many parts shows at its widest; the
// status of every stage is written to at least its width from the first
// on, so that the bar does not narrow when the parts are counted.
static const std::string WIDEST_USUAL_STAGE = "part 9999 of 9999";

RunProgress::RunProgress(int inputs, bool draw) : window_(PROGRAM_NAME, draw), inputs_(std::max(inputs, 1)) {}

void RunProgress::begin_input(int index, const std::string& name)
{
    index_ = index;
    name_ = std::filesystem::path(name).filename().string();
    parts_ = 0;
    stage_width_ = WIDEST_USUAL_STAGE.size();
    stage_.clear();
    stage_part_ = 0;
    show(0.0, "reading", true);
}

void RunProgress::reading_progress(int done, int whole)
{
    if (parts_ > 0 || whole <= 0)
        return;
    show(READING_SHARE * std::clamp(static_cast<double>(done) / whole, 0.0, 1.0), "reading");
}

void RunProgress::parts_received(int parts)
{
    parts_ = parts;
    const std::string count = std::to_string(parts);
    stage_width_ = std::max(WIDEST_USUAL_STAGE.size(), std::string("part " + count + " of " + count).size());
    stage_.clear();
    stage_part_ = 0;
    show(READING_SHARE, parts == 1 ? "1 part" : count + " parts", true);
}

void RunProgress::part_started(int part)
{
    part_progress(part, 0, 0);
}

void RunProgress::part_progress(int part, int done, int whole)
{
    if (parts_ <= 0 || part < 1)
        return;
    const double within = whole > 0 ? std::clamp(static_cast<double>(done) / whole, 0.0, 1.0) : 0.0;
    const double parts_share = 1.0 - READING_SHARE - WRITING_SHARE;
    // Told a hundred times and more within a part: its stage is made once.
    if (part != stage_part_) {
        stage_part_ = part;
        part_stage_ = "part " + std::to_string(part) + " of " + std::to_string(parts_);
    }
    show(READING_SHARE + parts_share * (part - 1 + within) / parts_, part_stage_);
}

void RunProgress::writing()
{
    show(1.0 - WRITING_SHARE, "writing", true);
}

void RunProgress::written()
{
    show(1.0, "writing", true);
}

void RunProgress::end_input()
{
    // Shown by the next input's first stage, or by finish().
    shown_ = std::max(shown_, static_cast<double>(index_ + 1) / inputs_);
}

void RunProgress::finish()
{
    shown_ = 1.0;
    window_.close();
}

double RunProgress::fraction() const
{
    return shown_;
}

void RunProgress::show(double input_fraction, const std::string& stage, bool at_once)
{
    // Never backwards: a stage that would show less than what was shown
    // keeps the bar where it is.
    shown_ = std::max(shown_, (index_ + std::clamp(input_fraction, 0.0, 1.0)) / inputs_);
    if (stage != stage_ || window_.status().empty()) {
        stage_ = stage;
        std::string status =
            inputs_ > 1 ? "file " + std::to_string(index_ + 1) + " of " + std::to_string(inputs_) + " " : "";
        status += name_ + ": " + stage;
        // Blanks after a shorter stage keep the bar where the widest puts it.
        const std::size_t width = std::max(stage_width_, std::string("reading").size());
        if (stage.size() < width)
            status.append(width - stage.size(), ' ');
        // The first line drawn has its status: a bar drawn before it would
        // narrow when the status came.
        window_.set_status(status);
    }
    if (!ranged_) {
        window_.set_range(0, STEPS);
        ranged_ = true;
    }
    window_.set_position(static_cast<int>(std::lround(shown_ * STEPS)));
    if (at_once)
        window_.redraw();
}

} // namespace host
