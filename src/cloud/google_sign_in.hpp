#pragma once
// The Google Drive sign-in: the installed-app authorization-code flow with
// PKCE through the system browser and a one-shot loopback listener, shared
// with the other browser sign-ins. The caller holds the cloud operation
// lock, which it waits for unless the browser sign-in cancel signal comes.

#include <asio/awaitable.hpp>

#include "app/command_registry.hpp"
#include "cloud/auth.hpp"
#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::cloud {

// Takes the cloud operation lock; false when the cancel signal came first.
[[nodiscard]] asio::awaitable<bool> take_operation_lock_unless_cancelled();

// Signs in through the browser, stores the token and empties the Google
// Drive index, so that the next sync lists the vault afresh; whether a
// Google Drive sign-in is stored afterwards.
[[nodiscard]] asio::awaitable<Result<bool>> sign_in_to_google_drive(const app::Call& call, storage::Storage& storage,
                                                                   const CloudAuth& auth);

}  // namespace moraven::cloud
