/*
 * Keeps the shared signal in a function-local static, built on first use.
 */
#include "browser_sign_in/cancel_signal.hpp"

namespace moraven::browser_sign_in {

app::WakeSignal& browser_sign_in_cancel() {
  static app::WakeSignal signal;
  return signal;
}

}  // namespace moraven::browser_sign_in
