#pragma once
// Filing a VAT advance-return period: which of the two forms (the VAT
// advance return and the summary report) the period needs, given the
// accounting profile and the filings already made; checking both; sending
// both through the submission sequence.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "elster/vat_statement.hpp"
#include "eric/processing.hpp"
#include "records/accounting_profile.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"
#include "tax/period.hpp"

namespace moraven::elster_filing {

struct PeriodFlags {
  bool sendsVatReturn = false;
  bool summaryReport = false;
  bool announcesMonthly = false;
  bool mayRevokeMonthly = false;
  bool summaryElsewhere = false;
  friend bool operator==(const PeriodFlags&, const PeriodFlags&) = default;
};

struct PeriodCheckReply {
  eric::CheckReply vatReturn;
  bool sendsVatReturn = false;
  std::optional<eric::CheckReply> summaryReport;
  bool announcesMonthly = false;
  bool mayRevokeMonthly = false;
  bool revokedMonthly = false;
  bool summaryElsewhere = false;
};

constexpr auto record_form(records::FormOf<PeriodCheckReply>) {
  return records::record(
      "PeriodCheckReply", records::Strict, records::always("vatReturn", &PeriodCheckReply::vatReturn),
      records::always("sendsVatReturn", &PeriodCheckReply::sendsVatReturn),
      records::optional("summaryReport", &PeriodCheckReply::summaryReport),
      records::always("announcesMonthly", &PeriodCheckReply::announcesMonthly),
      records::always("mayRevokeMonthly", &PeriodCheckReply::mayRevokeMonthly),
      records::always("revokedMonthly", &PeriodCheckReply::revokedMonthly),
      records::always("summaryElsewhere", &PeriodCheckReply::summaryElsewhere));
}

// `filings` newest first.
PeriodFlags period_filing_flags(const tax::Period& period, std::string_view period_key,
                                std::span<const elster::SummaryReportLine> lines,
                                const records::AccountingProfile& profile, const std::vector<records::Filing>& filings);

struct SummaryMarks {
  bool announce = false;
  bool revoke = false;
};
SummaryMarks summary_report_marks(const PeriodFlags& flags, bool revoke_wanted,
                                  const std::vector<records::Filing>& filings, std::string_view period_key);

// The "83:" entry a sent VAT advance return records.
std::string kz83_entry(const elster::VatStatement& statement);

[[nodiscard]] Result<PeriodCheckReply> check_period(storage::Storage& storage, std::string_view year,
                                                    std::string_view period);

struct PeriodSendRequest {
  std::string year;
  std::string period;
  std::optional<std::string> pin;
  bool announce = false;
  bool revoke = false;
};
// The stored filings, the VAT advance return's first.
[[nodiscard]] Result<std::vector<records::Filing>> send_period(storage::Storage& storage,
                                                               const PeriodSendRequest& request);

}  // namespace moraven::elster_filing
