#pragma once
// The outbox is its own module below the vault, so that the modules whose
// events it stores (payments among them) can write into it without depending
// on the vault; the vault uses it under its own names.

#include "outbox/events.hpp"

namespace moraven::vault {

using outbox::append_local_event;
using outbox::count_pending_events;
using outbox::divergent_event_error;
using outbox::ensure_change_fits_sync;
using outbox::Event;
using outbox::event_text;
using outbox::EventKind;
using outbox::is_canonical_uuid;
using outbox::kEventKinds;
using outbox::kind_info;
using outbox::kind_of_folder;
using outbox::KindInfo;
using outbox::load_event;
using outbox::parse_rfc3339_millis;
using outbox::short_id;
using outbox::short_vault_path;
using outbox::store_event;
using outbox::utc_now_text;

}  // namespace moraven::vault
