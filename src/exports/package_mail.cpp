/*
 * Builds the accounting package, holds it in memory as bytes, and either stages it as a file or
 * sends it as one or several mails. Both commands start from build_package_bytes, run the bytes
 * through protect_package and call record_accounting_export last, so a package that failed to be
 * staged or sent is not recorded. Sending first settles a PartPlan and its digest. The loop over
 * the parts follows that plan, and the digest in the answer lets a later request go on after the
 * parts already sent.
 */
#include "exports/package_mail.hpp"

#include <limits>
#include <numeric>

#include "exports/package_parts.hpp"
#include "exports/zip_memory.hpp"
#include "i18n/translate.hpp"
#include "mail_accounts/sending.hpp"
#include "receipts/filing.hpp"
#include "storage/files.hpp"
#include "storage/temp_folder.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::exports {

namespace {

// Every entry of the package in one part.
Result<PartPlan> single_part(std::string_view package) {
  const ZipBytesReader reader = TRY(ZipBytesReader::open(package));
  PartPlan plan(1);
  // The part lists the entries by index in archive order: three entries give 0, 1, 2. This plan
  // serves the digest and the part count; a single part is sent as the package bytes themselves.
  plan[0].resize(reader.entries().size());
  std::iota(plan[0].begin(), plan[0].end(), std::uint64_t{0});
  return plan;
}

// Both callers take the request and the renderer by value, so the references captured here point
// into coroutine frames that are waiting for this result.
asio::awaitable<Result<MailPackage>> build_mail_package(const app::Call& call, storage::Storage& storage,
                                                        const std::string& period, const MailRenderer& render_mail) {
  co_return co_await app::run_blocking(call, [&] { return build_package_bytes(storage, period, render_mail); });
}

// The answer for a package that was not mailed: 0 parts means no plan was possible, a higher
// number says how many mails it would take.
records::AccountingPackageResult unsent(std::uint32_t parts) { return {.review = std::nullopt, .parts = parts}; }

}  // namespace

Result<MailPackage> build_package_bytes(storage::Storage& storage, std::string_view period,
                                        const MailRenderer& render_mail) {
  // The folder object must outlive both the writing and the reading below; what is returned is the
  // copy in memory, so removing the folder does not affect it.
  const storage::TempFolder folder = TRY(storage::TempFolder::create());
  const std::filesystem::path target = folder.path() / "package.zip";
  MailPackage package;
  package.exported = TRY(write_accounting_export(storage, target, period, render_mail));
  package.bytes = TRY(storage::read_regular_file(target, std::numeric_limits<std::uint64_t>::max(), std::string()));
  return package;
}

// With three parts, "buch.zip" and "buch" both become "buch-teil-2.zip" for part 2; with one part
// either name comes back unchanged.
std::string package_part_file_name(std::string_view file_name, std::uint32_t part, std::uint32_t parts) {
  if (parts == 1) return std::string(file_name);
  std::string_view stem = file_name;
  if (stem.ends_with(".zip")) stem.remove_suffix(4);
  return std::string(stem) + "-teil-" + std::to_string(part) + ".zip";
}

asio::awaitable<Result<std::vector<std::string>>> prepare_accounting_package_mail(
    const app::Call& call, PreparePackageMailRequest request, storage::Storage& storage,
    const document_share::DocumentShare& share, MailRenderer render_mail) {
  auto package = co_await build_mail_package(call, storage, request.period, render_mail);
  if (!package) co_return fail(package.error());
  // Moves out the bytes alone; package->exported is still needed for the recording at the end.
  auto protected_bytes = protect_package(std::move(package->bytes), request.fileName, request.password);
  if (!protected_bytes) co_return fail(protected_bytes.error());
  // This name is for the staged file; the entry inside a password archive keeps request.fileName.
  const std::string name = receipts::file_name_part(request.fileName, 240);
  auto staged = co_await app::run_blocking(call, [&]() -> Result<std::vector<std::string>> {
    const auto folder = share.local_data_folder();
    if (!folder) return fail(i18n::translate("core-storage.mailFolderUnavailable"));
    const document_share::ShareAttachment attachment{
        .fileName = name, .mimeType = "application/zip",
        .bytes = std::vector<std::uint8_t>(protected_bytes->begin(), protected_bytes->end())};
    auto paths = document_share::prepare_attachments(*folder, {attachment});
    if (!paths) return fail(document_share::share_error_text(paths.error()));
    std::vector<std::string> texts;
    for (const auto& path : *paths) texts.push_back(path.string());
    return texts;
  });
  if (!staged) co_return fail(staged.error());
  // Recorded after the staging, so a file that could not be written leaves no export behind.
  auto recorded =
      co_await app::run_blocking(call, [&] { return record_accounting_export(storage, package->exported, request.recipient); });
  if (!recorded) co_return fail(recorded.error());
  co_return std::move(*staged);
}

asio::awaitable<Result<records::AccountingPackageResult>> send_accounting_package(
    const app::Call& call, email::SendAccountingPackageRequest request, storage::Storage& storage,
    mail_accounts::MailAccountLock& lock, MailRenderer render_mail) {
  using records::AccountingPackageResult;
  // Comes before the account lookup and the package build, so a request that fails here costs
  // neither.
  if (auto checked = email::check_package_mail_request(request); !checked) co_return fail(checked.error());
  auto account = co_await app::run_blocking(call, [&] { return mail_accounts::resolve_sender_account(request.accountId, lock); });
  if (!account) co_return fail(account.error());
  // Text, HTML and logo travel in the same mail as the attachment, so their sizes count when the
  // room for it is worked out.
  const std::uint64_t budget = mail_accounts::max_package_attachment_bytes(
      *account, request.body.size() + (request.html ? request.html->size() : 0) + (request.logo ? request.logo->size() : 0));
  auto package = co_await build_mail_package(call, storage, request.period, render_mail);
  if (!package) co_return fail(package.error());
  const std::string& bytes = package->bytes;

  // An empty password counts as none, the same rule protect_package applies.
  const bool with_password = request.password && !request.password->empty();
  const std::uint64_t reserve = with_password ? kPartReserveBytes : 0;
  PartPlan plan;
  // The reserve leaves room for the outer archive. With a budget of 1000 and a reserve of 100, a
  // package of 950 goes whole without a password, but with one 1050 exceeds 1000 and it has to be
  // planned.
  if (bytes.size() + reserve > budget) {
    auto planned = plan_package_parts(bytes, budget);
    if (!planned) co_return fail(planned.error());
    if (!*planned) co_return unsent(0);
    // Without consent to split, the caller learns the number of mails and nothing is sent or
    // recorded.
    if (!request.split) co_return unsent(static_cast<std::uint32_t>((*planned)->size()));
    plan = std::move(**planned);
  } else {
    auto whole = single_part(bytes);
    if (!whole) co_return fail(whole.error());
    plan = std::move(*whole);
  }
  const std::string recipient(tax::trim_white_space(request.recipient));
  // The digest covers contents, division and recipient, so a request with another recipient does
  // not match an earlier plan.
  auto digest = package_plan_hash(bytes, plan, recipient);
  if (!digest) co_return fail(digest.error());
  const auto parts = static_cast<std::uint32_t>(plan.size());
  // If part 2 of 3 failed, the answer said sent = 1; sending that back as fromPart with the same
  // plan starts at part 2. With another digest the earlier count means nothing, and sending starts
  // at part 1.
  const std::uint32_t first = request.plan == *digest ? request.fromPart + 1 : 1;

  for (std::uint32_t part = first; part <= parts; ++part) {
    // A fresh copy for each part keeps the placeholders in request unfilled for the next round.
    email::SendAccountingPackageRequest mail = request;
    mail.fileName = package_part_file_name(request.fileName, part, parts);
    // Parts count from 1, the plan's vector from 0.
    auto part_bytes = parts == 1 ? Result<std::string>(bytes) : build_part_archive(bytes, plan[part - 1]);
    if (!part_bytes) co_return fail(part_bytes.error());
    auto attachment = protect_package(std::move(*part_bytes), mail.fileName, request.password);
    if (!attachment) co_return fail(attachment.error());
    mail.body = fill_part_placeholders(request.body, part, parts);
    if (request.html) mail.html = fill_part_placeholders(*request.html, part, parts);
    // Resolved again for every part because sending takes the account by move.
    auto sender = co_await app::run_blocking(call, [&] { return mail_accounts::resolve_sender_account(request.accountId, lock); });
    if (!sender) co_return fail(sender.error());
    auto message = email::compose_package_mail(sender->sender(), mail, *attachment);
    if (!message) co_return fail(message.error());
    const auto sent = co_await mail_accounts::send_mail_via_account(call, std::move(*sender), std::move(*message), lock);
    // The parts before this one are out, so the answer carries their number and the digest, which
    // is what a resuming request has to send back.
    if (!sent)
      co_return AccountingPackageResult{.review = std::nullopt, .parts = parts, .sent = part - 1,
                                        .error = sent.error().message, .plan = *digest};
  }
  auto recorded =
      co_await app::run_blocking(call, [&] { return record_accounting_export(storage, package->exported, recipient); });
  // The mails are out: a failed recording answers every part as sent, so a
  // retry with the plan sends nothing and only records.
  if (!recorded)
    co_return AccountingPackageResult{.review = std::nullopt, .parts = parts, .sent = parts,
                                      .error = recorded.error(), .plan = *digest};
  co_return AccountingPackageResult{.review = std::move(*recorded), .parts = parts, .sent = parts,
                                    .error = std::nullopt, .plan = *digest};
}

}  // namespace moraven::exports
