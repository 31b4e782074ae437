/*
 * Groups the bank lines of one account and amount that stand for the same booking, and stores each
 * line's group head in same_as. The candidates are loaded once in seen order, and from then on a
 * line is known by its index in that vector. One Classes object carries the groups through two
 * steps: stored yes answers are joined first, then each day's lines are paired across families by
 * similarity, where no answers block a join. At the end each line's root is compared with its
 * stored head, and only differences are written.
 */
#include "bank_statements/duplicate_groups.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

#include "bank_statements/bank_events.hpp"
#include "bank_statements/keys.hpp"

namespace moraven::bank_statements {

namespace {

// One stored answer about a pair of lines; revision and then eventId decide which of several
// answers counts.
struct Answer {
  std::uint64_t revision = 0;
  std::string eventId;
  bool same = false;
};

// Disjoint groups of line indices. The root of a group is its smallest index, which is the
// earliest-seen line because read_candidates sorts that way.
class Classes {
 public:
  explicit Classes(std::size_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0); }
  // The walk ends because a parent's index is never larger than its child's. Paths are not
  // shortened, which keeps this const.
  std::size_t root(std::size_t i) const {
    while (parent_[i] != i) i = parent_[i];
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    const std::size_t ra = root(a);
    const std::size_t rb = root(b);
    if (ra == rb) return;
    // Hanging the larger root under the smaller keeps the head the earliest line. After join(1, 3)
    // and join(3, 0), the roots are 1 and 0, so parent_[1] becomes 0 and all three lines have root
    // 0.
    parent_[std::max(ra, rb)] = std::min(ra, rb);
  }

 private:
  std::vector<std::size_t> parent_;
};

Result<std::vector<CandidateLine>> read_candidates(database::Connection& connection, const std::string& account_id,
                                                   std::int64_t amount_cents) {
  // The sort order gives the indices their meaning: changing it would change which line heads a
  // group. The id settles ties, so the outcome is repeatable.
  auto statement = TRY(connection.prepare(
      "SELECT id, date, family, reference, counterparty_key, purpose, same_as FROM bank_lines\n"
      "WHERE account_id = ?1 AND amount_cents = ?2 ORDER BY seen_revision, seen_event, seen_index, id"));
  TRY(statement.bind_all({account_id, amount_cents}));
  std::vector<CandidateLine> lines;
  while (TRY(statement.step())) {
    lines.push_back(CandidateLine{.id = TRY(statement.text(0)),
                                  .date = TRY(statement.text(1)),
                                  .family = TRY(statement.text(2)),
                                  .reference = TRY(statement.optional_text(3)),
                                  .counterpartyKey = TRY(statement.text(4)),
                                  .purposeKey = bank_text_key(TRY(statement.text(5))),
                                  .sameAs = TRY(statement.optional_text(6))});
  }
  return lines;
}

using Pair = std::pair<std::size_t, std::size_t>;

// Reduces the stored answers to one per pair, keyed by the two indices.
Result<std::map<Pair, Answer>> read_answers(database::Connection& connection,
                                            const std::vector<CandidateLine>& lines) {
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < lines.size(); ++i) position.emplace(lines[i].id, i);
  std::map<Pair, Answer> answers;
  for (const CandidateLine& line : lines) {
    for (BankEvent& event : TRY(load_bank_event_payloads(connection, "duplicate", line.id))) {
      const auto* change = std::get_if<records::DuplicateChange>(&event.change);
      if (change == nullptr) continue;
      const auto a = position.find(change->lineId);
      const auto b = position.find(change->otherId);
      // An answer may name a line that is not among these candidates, and such an answer has no
      // index to act on.
      if (a == position.end() || b == position.end() || a->second == b->second) continue;
      // Smaller index first, so that an answer given as (4, 1) and one given as (1, 4) meet under
      // the same key.
      const Pair pair{std::min(a->second, b->second), std::max(a->second, b->second)};
      Answer answer{event.revision, event.eventId, change->same};
      auto [found, inserted] = answers.try_emplace(pair, answer);
      // The later revision wins whatever the loading order: a no at revision 8 replaces a yes at
      // revision 5. An event met a second time compares equal and changes nothing.
      if (!inserted && std::tie(answer.revision, answer.eventId) > std::tie(found->second.revision,
                                                                              found->second.eventId))
        found->second = std::move(answer);
    }
  }
  return answers;
}

bool kept_apart(const std::map<Pair, Answer>& answers, const Classes& classes, std::size_t x, std::size_t w) {
  for (const auto& [pair, answer] : answers) {
    if (answer.same) continue;
    const std::size_t a = classes.root(pair.first);
    const std::size_t b = classes.root(pair.second);
    if ((a == x && b == w) || (a == w && b == x)) return true;
  }
  return false;
}

// Whether both groups already hold a line of one family. All lines are scanned, not just one
// day's, because a user's answer can put lines of several dates into one group.
bool share_family(const std::vector<CandidateLine>& lines, const Classes& classes, std::size_t x, std::size_t w) {
  std::set<std::string_view> of_x;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (classes.root(i) == x) of_x.insert(lines[i].family);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (classes.root(i) == w && of_x.contains(lines[i].family)) return true;
  return false;
}

// Pairs one day's lines family by family. Each family's representatives are matched one to one
// against the groups gathered from the families before it, and those left over join that pool for
// the next family.
void pair_one_day(const std::vector<CandidateLine>& lines, const std::vector<std::size_t>& of_day,
                  const std::map<Pair, Answer>& answers, Classes& classes) {
  std::vector<std::string_view> families;
  for (std::size_t i : of_day)
    if (std::ranges::find(families, lines[i].family) == families.end()) families.push_back(lines[i].family);

  std::vector<std::size_t> earlier;
  for (std::string_view family : families) {
    std::vector<std::size_t> representatives;
    for (std::size_t i : of_day) {
      if (lines[i].family != family) continue;
      const std::size_t root = classes.root(i);
      const auto same_root = [&](std::size_t r) { return classes.root(r) == root; };
      // A group is represented once, so lines already joined by an answer do not compete for two
      // partners.
      if (std::ranges::any_of(earlier, same_root) || std::ranges::any_of(representatives, same_root)) continue;
      representatives.push_back(i);
    }
    struct Scored {
      int score;
      std::size_t b;
      std::size_t k;
    };
    std::vector<Scored> pairs;
    for (std::size_t b = 0; b < representatives.size(); ++b)
      for (std::size_t k = 0; k < earlier.size(); ++k)
        pairs.push_back({line_similarity(lines[representatives[b]], lines[earlier[k]]), b, k});
    // Best score first, then the earlier representative, then the earlier pool entry. The score is
    // negated so that one ascending comparison covers all three.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Scored& l, const Scored& r) {
      return std::tuple(-l.score, l.b, l.k) < std::tuple(-r.score, r.b, r.k);
    });
    std::set<std::size_t> used_b;
    std::set<std::size_t> used_k;
    // Greedy choice from the best pair down. A score of 0 is still joined, since account, amount
    // and day already agree; just a no answer or a shared family prevents it.
    for (const Scored& pair : pairs) {
      if (used_b.contains(pair.b) || used_k.contains(pair.k)) continue;
      // Roots are read anew for each pair because a join made earlier in this loop can have
      // changed them.
      const std::size_t x = classes.root(representatives[pair.b]);
      const std::size_t w = classes.root(earlier[pair.k]);
      if (kept_apart(answers, classes, x, w) || share_family(lines, classes, x, w)) continue;
      classes.join(representatives[pair.b], earlier[pair.k]);
      used_b.insert(pair.b);
      used_k.insert(pair.k);
    }
    // A matched representative is already covered by its partner in the pool, so just the
    // unmatched ones are added.
    for (std::size_t b = 0; b < representatives.size(); ++b)
      if (!used_b.contains(b)) earlier.push_back(representatives[b]);
  }
}

}  // namespace

int line_similarity(const CandidateLine& a, const CandidateLine& b) {
  // Two missing references do not count as equal.
  if (a.reference && b.reference && *a.reference == *b.reference) return 4;
  const bool same_counterparty = a.counterpartyKey == b.counterpartyKey;
  const bool same_purpose = a.purposeKey == b.purposeKey;
  if (same_counterparty && !a.counterpartyKey.empty() && same_purpose) return 3;
  // Two empty counterparties prove nothing by themselves, so here the equal purpose must have
  // content.
  if (a.counterpartyKey.empty() && b.counterpartyKey.empty() && same_purpose && !a.purposeKey.empty()) return 3;
  if (same_counterparty && !a.counterpartyKey.empty()) return 2;
  const bool a_shorter = a.purposeKey.size() <= b.purposeKey.size();
  const std::string& shorter = a_shorter ? a.purposeKey : b.purposeKey;
  const std::string& longer = a_shorter ? b.purposeKey : a.purposeKey;
  // The minimum of six bytes keeps short words, and the empty key found in every text, from
  // scoring: "miete" inside "mietemaerz" gives 0, "miete3" inside "miete32025" gives 1.
  if (shorter.size() >= 6 && longer.find(shorter) != std::string::npos) return 1;
  return 0;
}

Result<std::set<std::string>> mark_duplicate_lines(database::Connection& connection, const std::string& account_id,
                                                   std::int64_t amount_cents) {
  const std::vector<CandidateLine> lines = TRY(read_candidates(connection, account_id, amount_cents));
  std::set<std::string> changed;
  if (lines.size() < 2) return changed;

  const auto answers = TRY(read_answers(connection, lines));
  Classes classes(lines.size());
  // These joins come before the day pass and ignore dates, so a yes can link lines of different
  // days.
  for (const auto& [pair, answer] : answers)
    if (answer.same) classes.join(pair.first, pair.second);

  // The indices within a day stay ascending, so pair_one_day meets families and lines in seen
  // order.
  std::map<std::string_view, std::vector<std::size_t>> by_date;
  for (std::size_t i = 0; i < lines.size(); ++i) by_date[lines[i].date].push_back(i);
  for (const auto& [date, of_day] : by_date) pair_one_day(lines, of_day, answers, classes);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t root = classes.root(i);
    // A head stores no same_as; every other line points straight at its head, never at another
    // member.
    const std::optional<std::string> same_as =
        root == i ? std::nullopt : std::optional<std::string>(lines[root].id);
    if (same_as == lines[i].sameAs) continue;
    database::SqlValue value;
    if (same_as) value = *same_as;
    TRY(connection.run("UPDATE bank_lines SET same_as = ?1 WHERE id = ?2", {value, lines[i].id}));
    changed.insert(lines[i].id);
    // The old and the new head are reported as well, since their groups lost or gained a member.
    if (lines[i].sameAs) changed.insert(*lines[i].sameAs);
    if (same_as) changed.insert(*same_as);
  }
  return changed;
}

}  // namespace moraven::bank_statements
