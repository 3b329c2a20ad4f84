#pragma once
// The photo editor's edit list ("ROTATE-90", "ROTATE+90", "MIRROR", "FLIP", "GRAY",
// "CROP,x,y,w,h") turned into the few operations that give the same photo when replayed on the
// full-size file.

#include "platform/imaging/image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace albix::compiler {

struct EditOp {
    enum class Kind { Rotate, Mirror, Flip, Gray, Crop };
    Kind kind = Kind::Rotate;
    int32_t hundredths = 0;          // Rotate: clockwise positive, as the engine takes it
    int x = 0, y = 0, w = 0, h = 0;  // Crop: whole pixels of the photo at that point

    bool operator==(const EditOp&) const = default;
};

// One pass of the replay: the rows up to and including `lastRow`, and what they amount to
// (nothing for a rotation run that nets to zero, a cancelling pair or an unknown row).
struct EditPass {
    size_t lastRow = 0;
    std::optional<EditOp> op;

    bool operator==(const EditPass&) const = default;
};

struct EditPlan {
    std::vector<EditPass> passes;
    std::string error;    // empty when every row could be read
    size_t errorRow = 0;  // the row that could not

    bool ok() const { return error.empty(); }
};

// Runs of turns become one turn by their net angle, adjacent equal mirror or flip rows cancel,
// crop numbers are rounded half to even. A crop row with fewer than four numbers, a number that
// is not one, or a value outside -32768..32767 (or a width or height below 1) makes the plan
// fail.
EditPlan planEditSteps(const std::vector<std::string>& rows);

// Applies one operation. A crop must lie inside the image; a rectangle one pixel past the right
// or bottom edge (rounding of the editor's fractions) is trimmed to the edge.
bool applyEditOp(platform::imaging::Image& image, const EditOp& op, std::string* error = nullptr);

}  // namespace albix::compiler
