#include "element_stages.h"

namespace kelvrane_gst {

bool ReadingSchedule::shouldRead(GstClockTime runningTime) const {
    if (!GST_CLOCK_TIME_IS_VALID(runningTime) || !GST_CLOCK_TIME_IS_VALID(busyUntil_)) return true;
    return runningTime >= busyUntil_;
}

void ReadingSchedule::frameRead(GstClockTime runningTime, GstClockTime elapsed) {
    busyUntil_ = GST_CLOCK_TIME_IS_VALID(runningTime) ? runningTime + elapsed : GST_CLOCK_TIME_NONE;
}

bool RepeatFilter::admit(const std::string& text, GstClockTime now, GstClockTime window) {
    if (window == 0) return true;
    auto found = lastPosted_.find(text);
    if (found != lastPosted_.end() && now >= found->second && now - found->second < window) return false;
    lastPosted_[text] = now;
    // Texts not seen for a window can no longer hold anything back; dropping
    // them keeps the table as small as what is in view.
    for (auto it = lastPosted_.begin(); it != lastPosted_.end();) {
        it = (now >= it->second && now - it->second >= window) ? lastPosted_.erase(it) : std::next(it);
    }
    return true;
}

}  // namespace kelvrane_gst
