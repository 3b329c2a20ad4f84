/*
 * Turns the photo editor's edit rows into replay passes and applies one pass's operation to an
 * image. planEditSteps walks the rows once and classifies each row by substring. It folds runs of
 * turns into their net angle, cancels adjacent equal mirror or flip pairs, and parses crop rows
 * into whole-pixel rectangles. applyEditOp runs one operation and checks a crop against the
 * image's current size.
 */
#include "albix/compiler/edit_steps.h"
#include "albix/resources/messages.h"
#include "platform/numeric/rounding.h"

#include <charconv>
#include <cmath>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace {

enum class RowKind { Rotate, Mirror, Flip, Crop, Gray, Other };

// Substring tests in this order decide, as the rows have always been read.
RowKind classify(const std::string& row) {
    // A row that holds several keywords takes the first match. For example, "ROTATE,CROP,1,2,3,4"
    // counts as a turn.
    if (row.find("ROTATE") != std::string::npos) return RowKind::Rotate;
    if (row.find("MIRROR") != std::string::npos) return RowKind::Mirror;
    if (row.find("FLIP") != std::string::npos) return RowKind::Flip;
    // The comma is required: a row that is just "CROP" is not a crop and falls through to the gray
    // test or Other.
    if (row.find("CROP,") != std::string::npos) return RowKind::Crop;
    if (row.find("GRAY") != std::string::npos) return RowKind::Gray;
    return RowKind::Other;
}

// A rotate row without either exact marker adds nothing to the run's net angle.
int rotationCount(const std::string& row) {
    if (row.find("ROTATE+90") != std::string::npos) return 90;
    if (row.find("ROTATE-90") != std::string::npos) return -90;
    return 0;
}

// Surrounding spaces are trimmed, and an empty or all-space field fails. from_chars must consume
// the whole field, and the value must round into int16_t: " 12.5 " gives 12 and "40000" fails.
bool parseNumber(std::string field, int& out) {
    size_t b = field.find_first_not_of(' ');
    size_t e = field.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    field = field.substr(b, e - b + 1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || ptr != field.data() + field.size() || !std::isfinite(v)) return false;
    auto r = platform::numeric::roundTo<int16_t>(v);
    if (!r) return false;
    out = *r;
    return true;
}

bool parseCrop(const std::string& row, EditOp& op) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = row.find(',', start);
        fields.push_back(row.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The "CROP" label is field 0, so five fields carry four numbers; fields after the fifth are
    // ignored.
    if (fields.size() < 5) return false;
    op.kind = EditOp::Kind::Crop;
    return parseNumber(fields[1], op.x) && parseNumber(fields[2], op.y) && parseNumber(fields[3], op.w) &&
           parseNumber(fields[4], op.h) && op.w >= 1 && op.h >= 1;
}

}  // namespace

EditPlan planEditSteps(const std::vector<std::string>& rows) {
    EditPlan plan;
    const size_t n = rows.size();
    size_t i = 0;
    while (i < n) {
        RowKind kind = classify(rows[i]);
        EditPass pass;
        if (kind == RowKind::Rotate) {
            int net = 0;
            size_t j = i;
            while (j < n && classify(rows[j]) == RowKind::Rotate) {
                // The net angle stays between -270 and 270. Four "ROTATE+90" rows go 90, 180, 270,
                // 0, so that run gives a pass with no operation.
                net = (net + rotationCount(rows[j])) % 360;
                ++j;
            }
            pass.lastRow = j - 1;
            // The sign flips and degrees become hundredths: a net of 90 becomes -9000 and a net of
            // -90 becomes 9000.
            if (net != 0) pass.op = EditOp{EditOp::Kind::Rotate, -net * 100};
            i = j;
        } else if ((kind == RowKind::Mirror || kind == RowKind::Flip) && i + 1 < n && classify(rows[i + 1]) == kind) {
            pass.lastRow = i + 1;
            i += 2;
        } else {
            pass.lastRow = i;
            switch (kind) {
            case RowKind::Mirror: pass.op = EditOp{EditOp::Kind::Mirror}; break;
            case RowKind::Flip: pass.op = EditOp{EditOp::Kind::Flip}; break;
            case RowKind::Gray: pass.op = EditOp{EditOp::Kind::Gray}; break;
            case RowKind::Crop: {
                EditOp op;
                if (!parseCrop(rows[i], op)) {
                    // A bad crop row fails the whole plan. The passes are emptied so no partial
                    // replay is left, and errorRow points at the row.
                    plan.error = messageText(msg::kBadCropStep) + rows[i];
                    plan.errorRow = i;
                    plan.passes.clear();
                    return plan;
                }
                pass.op = op;
                break;
            }
            // Unknown rows still make a pass without an operation, so lastRow advances one row at
            // a time.
            default: break;
            }
            ++i;
        }
        plan.passes.push_back(pass);
    }
    return plan;
}

bool applyEditOp(platform::imaging::Image& image, const EditOp& op, std::string* error) {
    bool ok = false;
    switch (op.kind) {
    case EditOp::Kind::Rotate: ok = image.rotate(op.hundredths); break;
    case EditOp::Kind::Mirror: ok = image.mirror(); break;
    case EditOp::Kind::Flip: ok = image.flip(); break;
    case EditOp::Kind::Gray: ok = image.grayscale(); break;
    case EditOp::Kind::Crop: {
        const long long W = image.width(), H = image.height();
        // The origin must lie inside the image, and the far edges may overshoot by at most one
        // pixel. long long keeps x+w from overflowing. On a 100x80 image, crop 10,10,91,71 passes
        // and is cut to 90x70; 10,10,92,71 fails.
        if (op.x < 0 || op.y < 0 || op.x >= W || op.y >= H || op.x + (long long)op.w > W + 1 ||
            op.y + (long long)op.h > H + 1) {
            if (error) {
                *error = messageText(msg::kCropOutside) + std::to_string(op.x) + "," + std::to_string(op.y) + "," +
                         std::to_string(op.w) + "," + std::to_string(op.h) + " (" + std::to_string(W) + "x" +
                         std::to_string(H) + ")";
            }
            return false;
        }
        ok = image.crop(op.x, op.y, std::min<long long>(op.w, W - op.x), std::min<long long>(op.h, H - op.y));
        break;
    }
    }
    // Engine failures report the image's own error text.
    if (!ok && error) *error = image.error();
    return ok;
}

}  // namespace albix::compiler
