#pragma once
// The two ways out of the preview that the command row starts: the full-screen player and the
// AVI export dialog, each modal.

namespace albix::ui {

class ExportStarter {
public:
    virtual ~ExportStarter() = default;
    virtual void openFullScreen() = 0;
    virtual void openAviExport() = 0;
};

}  // namespace albix::ui
