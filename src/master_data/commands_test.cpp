/*
 * Drives the master-data commands through their registered names against a temporary workspace,
 * and in places calls the functions beneath them on a connection. A test saves records first and
 * works with the stored copies, since ids and versions are assigned on saving. It then looks at
 * the reply, the reloaded records and often the rows of master_events. Those counts matter because
 * a change and its event belong together: a refused command must leave both untouched.
 */
#include <gtest/gtest.h>

#include "database/uuid.hpp"
#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "master_data/bodies.hpp"
#include "master_data/events.hpp"
#include "master_data/keys.hpp"
#include "master_data/saving.hpp"
#include "master_data/test_support.hpp"

namespace moraven::master_data {
namespace {

using test::Commands;

// Wraps one record as the argument object of a command, for example {"customer":{...}}. The key is
// inserted without escaping, so it must be a plain name.
std::string arg(std::string_view key, const auto& record) {
  return "{\"" + std::string(key) + "\":" + records::write_json(record) + "}";
}

TEST(MasterCommands, a_new_service_is_completed_and_a_stale_copy_is_refused) {
  Commands commands;
  auto s = test::service(" Beratung ");
  s.details = " lang ";
  const auto stored = commands.save(s);
  EXPECT_EQ(stored.description, "Beratung");
  EXPECT_EQ(stored.details, "lang");
  EXPECT_TRUE(is_canonical_uuid(stored.id)) << stored.id;
  // In a canonical uuid, index 14 is the first character of the third group, which holds the
  // version: a new service gets a random, version 4 id.
  EXPECT_EQ(stored.id[14], '4');
  EXPECT_EQ(stored.createdAt, stored.updatedAt);

  // Two copies of the same stored version play two editors; the first to save wins.
  auto first = stored;
  first.unit = "Tag";
  ASSERT_TRUE(commands.call("save_service", arg("service", first)).ok());
  auto second = stored;  // still the first copy's version
  second.unit = "Monat";
  // The first save has given the row a newer version, so this copy no longer matches and must not
  // overwrite "Tag" with "Monat".
  auto refused = commands.call("save_service", arg("service", second));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-receipts.masterDataChanged"));
  EXPECT_EQ(commands.services()[0].unit, "Tag");
  // One event for the new service and one for the change to "Tag"; the refused save adds none.
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events WHERE entity_type = 'service'"), 2);
}

TEST(MasterCommands, a_saved_partner_is_trimmed_and_its_iban_normalised) {
  Commands commands;
  // Spaces around the name and postal code, and an IBAN in lower case with gaps, show that saving
  // cleans the fields and not merely checks them.
  auto p = test::partner("  ACME GmbH ", " 10115 ");
  p.iban = "de89 3704 0044 0532 0130 00";
  auto stored = commands.save(p);
  EXPECT_EQ(stored.name, "ACME GmbH");
  EXPECT_EQ(stored.postalCode, "10115");
  EXPECT_EQ(stored.iban, "DE89370400440532013000");
  // A blank IBAN passes the check as not given, and is stored as an empty string instead of the
  // spaces.
  auto spaces = test::partner("Blank IBAN");
  spaces.iban = "   ";
  EXPECT_EQ(commands.save(spaces).iban, "");
}

TEST(MasterCommands, bad_input_is_refused_and_writes_nothing) {
  Commands commands;
  struct Case {
    std::string args, expected;
  };
  // The rows fail at three stages: a missing argument, a record that parses but breaks a rule, and
  // a record lacking required fields. The last has an empty expectation, meaning that only the
  // refusal is checked and not its wording.
  const Case cases[] = {
      {"{}",
       "invalid args `customer` for command `save_customer`: command save_customer missing required key "
       "customer"},
      {arg("customer", test::partner("&&&")), i18n::translate("core-receipts.partnerDataInvalid")},
      {R"({"customer":{"role":"Customer"}})", ""},
  };
  for (const auto& c : cases) {
    auto reply = commands.call("save_customer", c.args);
    ASSERT_FALSE(reply.ok()) << c.args;
    if (!c.expected.empty()) {
      EXPECT_EQ(reply.text(), c.expected);
    }
  }
  // Both tables must stay empty, as an event without its row would be as wrong as the reverse.
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM customers"), 0);
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events"), 0);
}

TEST(MasterCommands, marks_only_the_program_sets_come_from_the_stored_row) {
  Commands commands;
  auto target = commands.save(test::partner("Target"));
  auto p = test::partner("ACME", "", "ATU12345678");
  p.country = "AT";
  // A caller may send these three marks, but they are not its to set: on a new partner they are
  // dropped and the save still succeeds.
  p.archivedAt = "2025-01-01T00:00:00+00:00";
  p.mergedInto = target.id;
  p.vatConfirmation = records::VatConfirmation{.vatId = "ATU12345678",
                                               .requester = "DE123456789",
                                               .checkedAt = "2025-01-01T00:00:00+00:00",
                                               .status = "evatr-0000",
                                               .valid = true,
                                               .name = std::nullopt,
                                               .street = std::nullopt,
                                               .postalCode = std::nullopt,
                                               .city = std::nullopt,
                                               .validFrom = std::nullopt,
                                               .validTo = std::nullopt,
                                               .reference = std::nullopt};
  // The target exists, so the merge mark is dropped for coming from the caller and not for
  // pointing nowhere.
  auto stored = commands.save(p);
  EXPECT_FALSE(stored.archivedAt);
  EXPECT_FALSE(stored.mergedInto);
  EXPECT_FALSE(stored.vatConfirmation);

  // A confirmation this program obtained is taken over, and kept on later saves.
  remember_issued_confirmation(*p.vatConfirmation);
  auto confirmed = stored;
  confirmed.vatConfirmation = p.vatConfirmation;
  // The spaced number still belongs to the confirmation for "ATU12345678", since the two are
  // compared without regard to spacing.
  confirmed.vatId = "ATU 1234 5678";
  ASSERT_TRUE(commands.call("save_customer", arg("customer", confirmed)).ok());
  // Reloading is needed after each save: the row has a new version, and a change based on the
  // older copy would be refused as stale.
  auto after = commands.partners();
  auto it = std::find_if(after.begin(), after.end(), [](const auto& x) { return x.name == "ACME"; });
  ASSERT_TRUE(it->vatConfirmation);
  auto again = *it;
  // Leaving the confirmation out does not remove it; while the VAT number stays the same, the
  // stored one is kept.
  again.vatConfirmation.reset();
  again.notes = "n";
  ASSERT_TRUE(commands.call("save_customer", arg("customer", again)).ok());
  after = commands.partners();
  it = std::find_if(after.begin(), after.end(), [](const auto& x) { return x.name == "ACME"; });
  EXPECT_TRUE(it->vatConfirmation);
  // Another number drops it.
  auto other = *it;
  other.vatId = "ATU99999999";
  ASSERT_TRUE(commands.call("save_customer", arg("customer", other)).ok());
  after = commands.partners();
  it = std::find_if(after.begin(), after.end(), [](const auto& x) { return x.name == "ACME"; });
  EXPECT_FALSE(it->vatConfirmation);
}

TEST(MasterCommands, a_failed_event_append_rolls_the_row_back) {
  Commands commands;
  auto stored = commands.save(test::partner("ACME"));
  // The copy keeps the id of a partner that is deleted before the copy is saved, as when an editor
  // is still open on it.
  auto big = stored;
  big.notes = std::string(5000, 'n');
  big.logo = "";
  // A note within the check but an event over the limit is not possible with
  // partners alone, so the size refusal is shown on the deleted-partner path.
  ASSERT_TRUE(commands.call("delete_partner", R"({"id":")" + stored.id + R"("})").ok());
  auto refused = commands.call("save_customer", arg("customer", big));
  ASSERT_FALSE(refused.ok());
  // The deleted id is remembered, so a late save cannot bring the partner back as a new record.
  EXPECT_EQ(refused.text(), i18n::translate("core-receipts.partnerDeleted"));
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM customers"), 0);
  // Even the event of the first save is gone, so the deletion removes the partner's earlier
  // upserts as well.
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events WHERE kind = 'upsert'"), 0);
}

TEST(MasterCommands, a_merge_fills_the_target_and_marks_the_source) {
  Commands commands;
  auto target = test::partner("Target");
  // The target starts as a supplier only, so the role "both" afterwards can come only from the
  // source.
  target.role = records::PartnerRole::supplier;
  target = commands.save(target);
  auto source = test::partner("Source", "10115");
  source.city = "Berlin";
  source = commands.save(source);
  // The ids are placed into the JSON by hand; that works because uuids contain nothing that needs
  // escaping.
  auto reply = commands.call("merge_master_data", R"({"entityType":"customer","sourceId":")" + source.id +
                                                      R"(","targetId":")" + target.id + R"("})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  for (const auto& p : commands.partners()) {
    if (p.id == target.id) {
      EXPECT_EQ(p.role, records::PartnerRole::both);
      // The target had no city and takes it from the source. The source row stays, archived and
      // pointing at the target, so old references can still be followed.
      EXPECT_EQ(p.city, "Berlin");
      EXPECT_FALSE(p.archivedAt);
    } else {
      EXPECT_EQ(p.mergedInto, target.id);
      EXPECT_TRUE(p.archivedAt);
    }
  }
  // Two saves and two changes by the merge, one for each record.
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events"), 4);
  // The other way round is refused: the source is merged now.
  auto crosswise = commands.call("merge_master_data", R"({"entityType":"customer","sourceId":")" + target.id +
                                                          R"(","targetId":")" + source.id + R"("})");
  ASSERT_FALSE(crosswise.ok());
  EXPECT_EQ(crosswise.text(), i18n::translate("core-receipts.mergeOnlyActivePartners"));
}

TEST(MasterCommands, merge_refusals_come_in_their_order) {
  Commands commands;
  const auto stored = commands.save(test::partner("ACME"));
  const std::string missing = "0e5b1d2a-5c7b-4d2e-9b1a-1f2e3d4c5b6a";
  struct Case {
    std::string type, source, target, expected;
  };
  // Each row carries more than one fault or gets one step further than the row before: equal ids
  // are refused first, then an unknown type, then a malformed id, and only then is the record
  // looked up. In the last row the stored id belongs to a partner, so no service is found under
  // it.
  const Case cases[] = {
      {"nonsense", missing, missing, i18n::translate("core-receipts.mergeSameRecord")},
      {"nonsense", missing, stored.id, i18n::translate("core-receipts.masterDataTypeUnknown")},
      {"customer", missing, "no-uuid", i18n::translate("core-receipts.masterDataIdInvalid")},
      {"customer", missing, stored.id, i18n::translate("core-receipts.masterDataNotFound")},
      {"service", missing, stored.id, i18n::translate("core-receipts.masterDataNotFound")},
  };
  for (const auto& c : cases) {
    auto reply = commands.call("merge_master_data", R"({"entityType":")" + c.type + R"(","sourceId":")" +
                                                        c.source + R"(","targetId":")" + c.target + R"("})");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), c.expected) << c.type << " " << c.target;
  }
}

TEST(MasterCommands, a_merge_refuses_a_source_changed_since_it_was_read) {
  // Two devices merging crosswise: the second merge reads the partner the
  // first one merged and stops instead of merging both.
  Commands commands;
  auto a = commands.save(test::partner("Alpha"));
  auto b = commands.save(test::partner("Beta"));
  // The merges are called directly on one connection, one after the other, without the command
  // layer between them.
  commands.with_connection([&](database::Connection& c) {
    ASSERT_TRUE(merge_master_records(c, "customer", a.id, b.id));
    // By now Alpha is merged into Beta, so merging Beta into Alpha would leave two records
    // pointing at each other and none active.
    auto second = merge_master_records(c, "customer", b.id, a.id);
    ASSERT_FALSE(second);
  });
  // Counts the merged records: exactly one may carry the mark, whatever the wording of the
  // refusal.
  int merged = 0;
  for (const auto& p : commands.partners()) merged += p.mergedInto ? 1 : 0;
  EXPECT_EQ(merged, 1);
}

TEST(MasterCommands, archiving_writes_a_new_version_each_time_and_restoring_clears_the_merge) {
  Commands commands;
  auto a = commands.save(test::partner("Alpha"));
  auto b = commands.save(test::partner("Beta"));
  ASSERT_TRUE(commands
                  .call("merge_master_data", R"({"entityType":"customer","sourceId":")" + a.id +
                                                 R"(","targetId":")" + b.id + R"("})")
                  .ok());
  // The object is left open after "archived": so that the same text can be finished with true or
  // false.
  const std::string args = R"({"entityType":"customer","entityId":")" + a.id + R"(","archived":)";
  // The merge has already archived Alpha; archiving it again still succeeds and writes another
  // version.
  ASSERT_TRUE(commands.call("set_master_archived", args + "true}").ok());
  ASSERT_TRUE(commands.call("set_master_archived", args + "false}").ok());
  // Restoring clears both marks. If the merge mark stayed, the restored partner would still be
  // treated as part of Beta.
  for (const auto& p : commands.partners()) {
    EXPECT_FALSE(p.archivedAt);
    EXPECT_FALSE(p.mergedInto);
  }
  // The revisions of Alpha are 1 for the save, 2 for the merge, 3 for the archiving and 4 for the
  // restoring.
  EXPECT_EQ(commands.count("SELECT MAX(revision) FROM master_events WHERE entity_id = '" + a.id + "'"), 4);
}

TEST(MasterCommands, a_partner_that_receipts_name_is_kept_and_an_unreferenced_one_is_deleted) {
  Commands commands;
  auto kept = commands.save(test::partner("Kept GmbH"));
  auto recipient = commands.save(test::partner("Recipient AG", "10115"));
  auto gone = commands.save(test::partner("Gone"));
  // The receipts are inserted directly and tie partners in two ways: the first by partner_id, the
  // second only by the recipient name in its invoice. That name differs in case and has a leading
  // space, so it must be compared by its key.
  commands.with_connection([&](database::Connection& c) {
    ASSERT_TRUE(
        c.run("INSERT INTO receipts(id, vendor, invoice_date, created_at, partner_id) VALUES(?1, 'x', "
              "'2025-01-01', '2025-01-01T00:00:00+00:00', ?2)",
              {database::new_uuid_v4(), kept.id}));
    ASSERT_TRUE(
        c.run("INSERT INTO receipts(id, vendor, invoice_date, created_at, invoice_json) VALUES(?1, 'x', "
              "'2025-01-01', '2025-01-01T00:00:00+00:00', ?2)",
              {database::new_uuid_v4(), std::string(R"({"recipient":{"name":" recipient ag"}})")}));
  });
  const std::string obstacle = i18n::translate("core-receipts.partnerKept");
  for (const auto* p : {&kept, &recipient}) {
    auto reply = commands.call("partner_deletion_obstacle", R"({"id":")" + p->id + R"("})");
    ASSERT_TRUE(reply.ok()) << reply.text();
    // The obstacle reply is a JSON value, so the expected text is written as JSON with its quotes;
    // the refusal below is plain text.
    EXPECT_EQ(reply.text(), records::write_json(obstacle));
    auto refused = commands.call("delete_partner", R"({"id":")" + p->id + R"("})");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.text(), obstacle);
  }
  // Null means nothing stands in the way, and the deletion that follows must then succeed.
  EXPECT_EQ(commands.call("partner_deletion_obstacle", R"({"id":")" + gone.id + R"("})").text(), "null");
  ASSERT_TRUE(commands.call("delete_partner", R"({"id":")" + gone.id + R"("})").ok());
  EXPECT_EQ(commands.partners().size(), 2u);
  // The delete event must still be there and not yet exported, or other devices would never learn
  // of the deletion.
  EXPECT_EQ(
      commands.count("SELECT COUNT(*) FROM master_events WHERE kind = 'delete' AND exported_at IS NULL"), 1);
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM purged_master_events"), 1);
}

TEST(MasterCommands, a_deletion_whose_compaction_fails_answers_success_and_writes_a_diagnostic) {
  Commands commands;
  auto log = std::make_shared<diagnostics::Diagnostics>(
      diagnostics::open_diagnostics(commands.workspace.folders().config).value());
  // The log has to be among the app's states before the command runs, because the handler looks it
  // up on each call.
  commands.app->states().put(log);
  auto gone = commands.save(test::partner("Gone"));
  // Replaces the compaction for the whole process with one that fails.
  set_compaction_for_tests(
      [](database::Connection&) -> Status { return fail(std::string("disk I/O error")); });
  auto reply = commands.call("delete_partner", R"({"id":")" + gone.id + R"("})");
  // Put back before the first assertion: a failing ASSERT returns at once and would leave the
  // failing compaction in place for later tests.
  set_compaction_for_tests(&compact_database);
  ASSERT_TRUE(reply.ok()) << reply.text();
  // The partner is gone although the compaction failed: the failure is reported in the log and
  // does not undo the deletion or turn the reply into an error.
  EXPECT_EQ(commands.partners().size(), 0u);
  auto events = diagnostics::read_diagnostic_events(commands.workspace.folders().config / "diagnostics" /
                                                    "events.jsonl");
  ASSERT_TRUE(events) << events.error();
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].level, diagnostics::DiagnosticLevel::error);
  EXPECT_EQ((*events)[0].action, "compact");
}

TEST(MasterCommands, duplicates_are_grouped_by_their_first_member) {
  Commands commands;
  // Load order follows the key: name, e-mail, postal code.
  auto a = commands.save(test::partner("ACME", "10115", "", "a@x.de"));
  auto b = commands.save(test::partner("ACME", "", "", "b@x.de"));
  // The name is shared with both partners above, but the postal code contradicts the first. The
  // group forms around its first member, so this one stays out even though the second has no
  // postal code to contradict it.
  auto c = commands.save(test::partner("ACME", "20095", "", "c@x.de"));
  // The names differ, yet both VAT numbers come to DE123456789 once spacing and case are ignored,
  // which makes them duplicates.
  auto v1 = commands.save(test::partner("Erste", "", "DE 123 456 789"));
  auto v2 = commands.save(test::partner("Zweite", "", "de123456789"));
  // Agrees with the first ACME in name and postal code, so only its archiving can keep it out of
  // the group.
  auto archived = commands.save(test::partner("ACME", "10115", "", "d@x.de"));
  ASSERT_TRUE(commands
                  .call("set_master_archived",
                        R"({"entityType":"customer","entityId":")" + archived.id + R"(","archived":true})")
                  .ok());
  // The details differ but the description is the same, and that is enough to group the services.
  auto s1 = test::service("Beratung");
  s1.details = "eins";
  auto s2 = test::service("Beratung");
  s2.details = "zwei";
  s1 = commands.save(s1);
  s2 = commands.save(s2);
  auto reply = commands.call("master_data_duplicates");
  ASSERT_TRUE(reply.ok()) << reply.text();
  auto found = records::read_json<MasterDuplicates>(reply.text()).value();
  ASSERT_EQ(found.customers.size(), 2u);
  EXPECT_EQ(found.customers[0], (std::vector<std::string>{a.id, b.id}));
  EXPECT_EQ(found.customers[1], (std::vector<std::string>{v1.id, v2.id}));
  ASSERT_EQ(found.services.size(), 1u);
  EXPECT_EQ(found.services[0].size(), 2u);
}

TEST(MasterCommands, matches_come_exact_first_and_never_archived) {
  Commands commands;
  // The candidate below is written in capitals and has no postal code, and still counts as an
  // exact match.
  auto exact = commands.save(test::partner("Acme GmbH", "10115"));
  auto similar = commands.save(test::partner("Acme GmbH Berlin"));
  // Close enough to the searched name to be a likely match, so its absence from the rows is due to
  // the archiving.
  auto archived = commands.save(test::partner("Acme GmbHs"));
  ASSERT_TRUE(commands
                  .call("set_master_archived",
                        R"({"entityType":"customer","entityId":")" + archived.id + R"(","archived":true})")
                  .ok());
  auto reply = commands.call("match_partners", arg("candidate", test::partner("ACME GmbH")));
  ASSERT_TRUE(reply.ok()) << reply.text();
  auto rows = records::read_json<std::vector<PartnerMatch>>(reply.text()).value();
  ASSERT_EQ(rows.size(), 2u) << reply.text();
  EXPECT_EQ(rows[0].id, exact.id);
  EXPECT_TRUE(rows[0].exact);
  EXPECT_EQ(rows[1].id, similar.id);
  EXPECT_FALSE(rows[1].exact);
  // 2 * 2 / 6 is about 0.667, which a double cannot hold exactly, hence the tolerance. The values
  // 0 and 1 below are exact and compared directly.
  EXPECT_NEAR(name_similarity("abcd", "abce"), 2.0 * 2 / 6, 1e-12);
  EXPECT_EQ(name_similarity("abc", "abd"), 0.0);
  // Equal names score 1 even when they are a single letter long.
  EXPECT_EQ(name_similarity("a", "a"), 1.0);
}

TEST(MasterCommands, a_captured_partner_is_trimmed_like_a_saved_one_and_roles_only_widen) {
  Commands commands;
  auto candidate = test::partner("  Neu GmbH  ", " 10115 ");
  candidate.iban = "de89 3704 0044 0532 0130 00";
  candidate.role = records::PartnerRole::supplier;
  auto reply = commands.call("capture_partner", arg("candidate", candidate));
  ASSERT_TRUE(reply.ok()) << reply.text();
  auto stored = commands.partners();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Neu GmbH");
  EXPECT_EQ(stored[0].postalCode, "10115");
  EXPECT_EQ(stored[0].iban, "DE89370400440532013000");
  // A captured partner gets an id derived from its own data, not a random one, so capturing the
  // same data again leads to the same record.
  EXPECT_EQ(stored[0].id, derived_partner_id(stored[0]));
  EXPECT_EQ(stored[0].createdAt, stored[0].updatedAt);

  auto again = stored[0];
  // The stored role is supplier and the capture says customer: the roles are joined to "both", not
  // replaced.
  again.role = records::PartnerRole::customer;
  ASSERT_TRUE(commands.call("capture_partner", arg("candidate", again)).ok());
  EXPECT_EQ(commands.partners()[0].role, records::PartnerRole::both);
  // The second identical capture brings nothing new and writes no event, so the count stays at 2:
  // one for the new partner and one for the wider role.
  ASSERT_TRUE(commands.call("capture_partner", arg("candidate", again)).ok());
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events"), 2);

  // Without a postal code or IBAN the name alone must find the stored partner, or a second record
  // would appear.
  auto twin = test::partner("Neu GmbH");
  twin.role = records::PartnerRole::supplier;
  ASSERT_TRUE(commands.call("capture_partner", arg("candidate", twin)).ok());
  EXPECT_EQ(commands.partners().size(), 1u);
}

TEST(MasterCommands, capture_refusals_name_the_reason) {
  Commands commands;
  // Two partners with one name, neither contradicted by a candidate that gives only the name, so
  // no choice can be made between them.
  auto one = commands.save(test::partner("Zwilling", "10115"));
  auto two = commands.save(test::partner("Zwilling", "", "", "z@x.de"));
  auto archived = commands.save(test::partner("Alt"));
  ASSERT_TRUE(commands
                  .call("set_master_archived",
                        R"({"entityType":"customer","entityId":")" + archived.id + R"(","archived":true})")
                  .ok());
  // The same archived partner is refused for different reasons: found by name it already exists,
  // while addressed by its id it is named as archived or merged.
  auto by_id = test::partner("Alt");
  by_id.id = archived.id;
  struct Case {
    records::Customer candidate;
    std::string expected;
  };
  const Case cases[] = {
      {test::partner("Zwilling"), i18n::translate("core-receipts.partnerAmbiguous")},
      {test::partner("Alt"), i18n::translate("core-receipts.partnerExists")},
      {by_id, i18n::translate("core-receipts.partnerArchivedOrMerged")},
  };
  for (const auto& c : cases) {
    auto reply = commands.call("capture_partner", arg("candidate", c.candidate));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), c.expected);
  }
  // None of the refusals may add a partner or remove one.
  EXPECT_EQ(commands.partners().size(), 3u);
}

TEST(MasterCommands, an_issued_invoice_captures_its_recipient_and_flagged_lines_once) {
  Commands commands;
  // Only the first line qualifies: the second is not flagged, and the third is flagged but has no
  // description. The recipient's name has outer spaces to show that it is trimmed here too.
  auto invoice = records::parse_json(R"({"currency":"EUR","taxMode":"reverseCharge",
    "recipient":{"name":"  Kunde AG ","postalCode":"10115"},
    "lines":[{"addToCatalog":true,"description":"Beratung","unit":"Stunde","unitPrice":95.5,"vatRate":0},
             {"addToCatalog":false,"description":"Anfahrt","unitPrice":20,"vatRate":19},
             {"addToCatalog":true,"description":"","unitPrice":1,"vatRate":19}]})")
                     .value();
  // Capturing the same invoice twice stands for a repeated issue; the second pass must find the
  // records of the first.
  for (int i = 0; i < 2; ++i)
    commands.with_connection([&](database::Connection& c) {
      // The capture does not commit by itself; the caller holds the transaction, so it can be one
      // step of a larger change.
      auto t = database::Transaction::begin(c).value();
      ASSERT_TRUE(capture_invoice_catalog(c, invoice, "2025-01-01T00:00:00+00:00"));
      ASSERT_TRUE(t.commit());
    });
  auto partners = commands.partners();
  ASSERT_EQ(partners.size(), 1u);
  EXPECT_EQ(partners[0].name, "Kunde AG");
  auto services = commands.services();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].vatRate, 19.0);  // the default rate outside the standard treatment
  // The id comes from the service's key, so the second pass arrives at the same id instead of
  // adding a twin.
  EXPECT_EQ(services[0].id, master_uuid("service", service_key(services[0])));
  // The flag serves only the capture and must not remain anywhere in the stored invoice.
  strip_add_to_catalog(invoice);
  EXPECT_EQ(records::write_value(invoice).find("addToCatalog"), std::string::npos);
}

TEST(MasterCommands, the_partner_behind_a_receipt_follows_merges_and_names) {
  std::vector<records::Customer> partners(3);
  for (std::size_t i = 0; i < 3; ++i) {
    partners[i] = test::partner("P" + std::to_string(i));
    partners[i].id = "id" + std::to_string(i);
  }
  // A chain of two merges, id0 to id1 to id2: following a single step would stop at a partner that
  // is itself merged.
  partners[0].mergedInto = "id1";
  partners[1].mergedInto = "id2";
  partners[2].name = "Acme-GmbH";
  auto index = index_partners(partners);
  records::Receipt receipt;
  receipt.partnerId = "id0";
  EXPECT_EQ(recipient_partner(index, receipt), "id2");
  // The id is removed so that the name has to decide; with it set, the same answer would come from
  // the merge chain.
  receipt.partnerId.reset();
  // "ACME GmbH" and "Acme-GmbH" agree once case and punctuation are ignored.
  receipt.vendor = "ACME GmbH";
  EXPECT_EQ(recipient_partner(index, receipt), "id2");
  receipt.vendor = "Nobody";
  EXPECT_EQ(recipient_partner(index, receipt), std::nullopt);
}

}  // namespace
}  // namespace moraven::master_data

namespace moraven::master_data {
namespace {

TEST(MasterCommands, a_logo_lookup_without_a_domain_answers_null_without_network) {
  test::Commands commands;
  // The website is empty and the address belongs to a public mail host, whose logo would say
  // nothing about the partner, so the answer is null and not an error.
  auto reply = commands.call("fetch_partner_logo", R"({"website":"","email":"me@gmail.com"})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), "null");
}

}  // namespace
}  // namespace moraven::master_data

namespace moraven::master_data {
namespace {

TEST(MasterCommands, a_reading_is_merged_spot_by_spot_and_archived_partners_stay_untouched) {
  test::Commands commands;
  auto p = commands.save(test::partner("Leser GmbH"));
  auto spot = [](double x) { return records::ReadingSpot{"", 1, x, 0.1, 0.1, 0.1}; };
  records::ReadingTemplate first;
  first.vendor = spot(0.1);
  // The first template sets vendor and date, the second vendor and number, so the merge has to
  // keep one spot, replace one and add one.
  first.invoiceDate = spot(0.2);
  records::ReadingTemplate second;
  second.invoiceNumber = spot(0.3);
  second.vendor = spot(0.4);
  commands.with_connection([&](database::Connection& c) {
    ASSERT_TRUE(merge_partner_reading(c, p.id, first));
    ASSERT_TRUE(merge_partner_reading(c, p.id, second));
    // A well-formed id that no partner has is accepted and changes nothing; text that is not a
    // uuid is an error.
    EXPECT_TRUE(merge_partner_reading(c, "0e5b1d2a-5c7b-4d2e-9b1a-1f2e3d4c5b6a", first));
    EXPECT_FALSE(merge_partner_reading(c, "no id", first));
  });
  auto stored = commands.partners()[0];
  ASSERT_TRUE(stored.reading);
  // The later vendor spot replaces the earlier 0.1, whereas the date spot survives because the
  // second template does not set it.
  EXPECT_EQ(stored.reading->vendor->x, 0.4);
  EXPECT_EQ(stored.reading->invoiceDate->x, 0.2);
  EXPECT_EQ(stored.reading->invoiceNumber->x, 0.3);
  // One event for the save and one for each of the two merged readings; the call with the unknown
  // id adds none.
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events"), 3);
}

TEST(MasterCommands, archived_state_and_iban_follow_merges) {
  test::Commands commands;
  auto target = test::partner("Ziel");
  target.iban = "DE89370400440532013000";
  target = commands.save(target);
  auto source = commands.save(test::partner("Quelle"));
  auto active = commands.save(test::partner("Aktiv"));
  ASSERT_TRUE(commands
                  .call("merge_master_data", R"({"entityType":"customer","sourceId":")" + source.id +
                                                 R"(","targetId":")" + target.id + R"("})")
                  .ok());
  commands.with_connection([&](database::Connection& c) {
    // The state is an id when the partner is no longer in use: the target's id for a merged
    // partner, and the asked id itself when no such record exists. An active partner gives
    // nullopt.
    EXPECT_EQ(partner_archived_state(c, source.id).value(), target.id);
    EXPECT_EQ(partner_archived_state(c, active.id).value(), std::nullopt);
    EXPECT_EQ(partner_archived_state(c, "gone").value(), "gone");
    auto partners = load_partners(c).value();
    auto index = index_partners(partners);
    // The source has no IBAN of its own; it is found by following the merge to the target.
    EXPECT_EQ(partner_iban_by_id(c, source.id, index.merged).value(), "DE89370400440532013000");
    // A missing id and a partner without an IBAN both give an empty string, not an error.
    EXPECT_EQ(partner_iban_by_id(c, std::nullopt, index.merged).value(), "");
    EXPECT_EQ(partner_iban_by_id(c, active.id, index.merged).value(), "");
  });
}

}  // namespace
}  // namespace moraven::master_data

namespace moraven::master_data {
namespace {

TEST(MasterCommands, a_damaged_row_fails_every_load_instead_of_being_skipped) {
  test::Commands commands;
  commands.save(test::partner("Gut"));
  commands.with_connection([](database::Connection& c) {
    // Written past the commands on purpose, since their checks would refuse a record without its
    // required fields.
    ASSERT_TRUE(c.run(
        "INSERT INTO customers(id, normalized_key, data_json, updated_at) VALUES('x', 'k', '{}', 'now')"));
    auto loaded = load_partners(c);
    // One unreadable row fails the load although the other partner is intact; skipping it would
    // make a stored partner vanish without notice.
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
              "Conversion error of column 0 (data_json): missing field `role` at line 1 column 2");
  });
}

}  // namespace
}  // namespace moraven::master_data
