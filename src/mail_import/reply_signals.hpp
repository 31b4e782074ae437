#pragma once
// Reading one incoming mail for what it says about a mail this program sent:
// a delivery report about it (a bounce), a reply to it, or a short mail that
// accepts or rejects a quote. Nothing here fails: a mail that says nothing
// of the kind gives no signal.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail_signals/signals.hpp"

namespace moraven::mail_import {

// A header's value by name, trimmed; none when absent or empty.
using HeaderReader = std::function<std::optional<std::string>(std::string_view name)>;

// A quote decision or a reply, or none. Automatic answers, bulk mail and
// mails from one of the ignored senders give none.
[[nodiscard]] std::optional<mail_signals::MailSignal> classify_reply(const HeaderReader& headers,
                                                                     const std::vector<std::string>& ignored_senders);

// The signal of a whole mail (its wire bytes): a bounce when it is a
// delivery report about one of our own mails, else `classify_reply`.
[[nodiscard]] std::optional<mail_signals::MailSignal> bounced_message_ids(
    std::string_view mail, const std::vector<std::string>& ignored_senders);

// The words of a subject, leading "Re:" and "AW:" passed over.
[[nodiscard]] std::vector<std::string> subject_words(std::string_view subject);

}  // namespace moraven::mail_import
