// Only tests and benchmarks link this: the program's own code cannot reach the window's controls.
#include "albix/ui/main_window.h"

namespace albix::ui {

MainControls& controlsOf(Frmmain& window) { return window; }

}  // namespace albix::ui
