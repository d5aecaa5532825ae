// The thread that runs all JavaScript. Both functions are for Emacs's thread.
#pragma once

namespace ozun_md {

// Creates the thread unless it exists. Does not wait for its start-up.
[[nodiscard]] bool start_worker();

// Interrupts and joins the thread, then discards all work. Leaves the channel attached.
void stop_worker();

}  // namespace ozun_md
