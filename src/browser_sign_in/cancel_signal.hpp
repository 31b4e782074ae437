#pragma once
// The one process-wide signal that ends browser sign-ins: `cancel_browser_authorization`
// wakes every sign-in wait in progress, and a wait set up afterwards runs on.

#include "app/wake_signal.hpp"

namespace moraven::browser_sign_in {

// The signal of `cancel_browser_authorization`, shared by every sign-in.
app::WakeSignal& browser_sign_in_cancel();

}  // namespace moraven::browser_sign_in
