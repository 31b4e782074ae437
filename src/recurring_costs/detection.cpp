/*
 * Finds costs that come back weekly, monthly, quarterly or yearly among the expense receipts, and
 * works out which receipts are missing and when the next one is due. Rows are read under the
 * connection lock, turned into candidates and handed to Detection, which makes one pass per
 * rhythm. A pass takes the candidates in date order, lets each join, replace the end of or start a
 * series, and then keeps the plausible series. Receipts of a kept series are closed to the later
 * passes, so the order of the rhythms affects the result. The candidates must arrive sorted by
 * date and with positive amounts.
 */
#include "recurring_costs/detection.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_map>

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "master_data/matching.hpp"
#include "receipts/invoice_guards.hpp"
#include "recurring_costs/vendor_tokens.hpp"

namespace moraven::recurring_costs {

namespace {

using tax::Date;

// The order of the values counts: extend compares them inside a tuple, where strong must sort
// before weak.
enum class VendorMatch : std::uint8_t { strong = 0, weak = 1, none = 2 };

// Currency and purpose can rule out a match even for the same partner, though a missing purpose
// fits any other. The same partner is a strong match whatever the vendor texts say; otherwise
// equal token lists are strong, and one list contained in the other is weak.
VendorMatch match_cost_vendor(const CostCandidate& a, const CostCandidate& b) {
  const bool same_partner = a.partnerKey && b.partnerKey && *a.partnerKey == *b.partnerKey;
  if ((a.signature & b.signature) == 0 && !same_partner) return VendorMatch::none;
  if (a.currency != b.currency) return VendorMatch::none;
  if (a.lowerPurpose && b.lowerPurpose && *a.lowerPurpose != *b.lowerPurpose) return VendorMatch::none;
  if (same_partner) return VendorMatch::strong;
  // An empty list is contained in every other list and would otherwise count as a match.
  if (a.tokens.empty() || b.tokens.empty()) return VendorMatch::none;
  if (a.tokens == b.tokens) return VendorMatch::strong;
  auto all_in = [](const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    return std::ranges::all_of(part, [&](const std::string& t) { return std::ranges::find(whole, t) != whole.end(); });
  };
  if (all_in(a.tokens, b.tokens) || all_in(b.tokens, a.tokens)) return VendorMatch::weak;
  return VendorMatch::none;
}

// The ratio is at least 1 whichever amount comes first: 10 and 12 give 1.2. It needs amounts above
// zero, which the receipt query ensures.
double amount_ratio(double a, double b) { return std::max(a, b) / std::min(a, b); }

unsigned day_of_month(Date date) { return static_cast<unsigned>(date.day()); }

// How a candidate follows a member: the number of periods between them, the vendor match and the
// days by which it misses the expected date.
struct StepMatch {
  std::int64_t steps = 0;
  VendorMatch level = VendorMatch::none;
  std::int64_t deviation = 0;
};

// Tries one, two and three periods after the member and takes the first whose expected date is
// near enough, so up to two missing receipts are bridged. The anchor is the series' usual day of
// the month.
std::optional<StepMatch> match_series_step(Rhythm rhythm, const CostCandidate& member, const CostCandidate& candidate,
                                           unsigned anchor) {
  const VendorMatch level = match_cost_vendor(member, candidate);
  if (level == VendorMatch::none) return std::nullopt;
  // A weak vendor match needs support from the amount: 10 and 12 still pass, 10 and 13 do not.
  if (level == VendorMatch::weak && amount_ratio(member.amount, candidate.amount) > 1.2) return std::nullopt;
  for (std::int64_t steps = 1; steps <= 3; ++steps) {
    const auto expected = advance_by_rhythm(rhythm, member.date, steps, anchor);
    if (!expected) continue;
    const std::int64_t deviation = std::abs(days_between(*expected, candidate.date));
    if (deviation <= step_tolerance(rhythm)) return StepMatch{steps, level, deviation};
  }
  return std::nullopt;
}

// At least the days from a member to its expected date three periods on (a
// month's anchor day may lie up to a month after the member's day) and the
// tolerance: a series whose last member lies further before a candidate can
// no longer take it.
std::int64_t reach_days(Rhythm rhythm) {
  // This gives 22 days for weekly, 130 for monthly, 320 for quarterly and 1167 for yearly. Too
  // small a number would drop series that match_series_step could still continue; too large a one
  // just costs comparisons.
  switch (rhythm) {
    case Rhythm::weekly: return 3 * 7 + 1;
    case Rhythm::monthly: return 3 * 31 + 31 + 6;
    case Rhythm::quarterly: return 9 * 31 + 31 + 10;
    case Rhythm::yearly: break;
  }
  return 36 * 31 + 31 + 20;
}

// Vendor group numbers. The wide list finds series a candidate may join, the strong one finds
// receipts that speak against a series.
struct VendorGroups {
  std::vector<std::size_t> any;
  std::vector<std::size_t> strong;
};

// Members are candidate indexes in date order and never empty. The gaps count the periods skipped
// between members, so a step of three periods adds two.
struct CandidateSeries {
  std::vector<std::size_t> members;
  unsigned anchor = 1;
  std::int64_t gaps = 0;
};

// Serves a single run, which moves the result out. It refers to the candidates and marks without
// owning them, so they must outlive it. Date order is a precondition: dropping series out of reach
// and the binary search for intruders both depend on it.
class Detection {
 public:
  Detection(std::span<const CostCandidate> candidates, const workspace::Marks& cancelled,
            const workspace::Marks& settled, Date today)
      : candidates_(candidates), cancelled_(cancelled), settled_(settled), today_(today),
        used_(candidates.size(), false) {
    group_vendors();
  }

  std::vector<CostSeries> run() {
    // An earlier rhythm has first claim on a receipt, because members of a kept series are skipped
    // in the passes after it.
    for (Rhythm rhythm : {Rhythm::monthly, Rhythm::quarterly, Rhythm::yearly, Rhythm::weekly}) pass(rhythm);
    std::stable_sort(found_.begin(), found_.end(), [](const CostSeries& a, const CostSeries& b) {
      auto key = [](const CostSeries& s) {
        // False sorts before true, so active series come before cancelled ones and those with
        // missing receipts before complete ones. ISO dates sort as text in calendar order, and the
        // vendor name decides between equal dates.
        return std::make_tuple(s.cancelled, s.missing.empty(), s.nextDate.has_value(), s.nextDate.value_or(""),
                               i18n::lower_case(s.vendor));
      };
      return key(a) < key(b);
    });
    return std::move(found_);
  }

 private:
  const CostCandidate& at(std::size_t i) const { return candidates_[i]; }

  // Takes the lower median of the members' days, so one late receipt hardly moves it: days 3, 5
  // and 28 give 5. With two members the smaller day wins.
  void recompute_anchor(CandidateSeries& series) const {
    std::vector<unsigned> days;
    for (std::size_t m : series.members) days.push_back(day_of_month(at(m).date));
    std::sort(days.begin(), days.end());
    series.anchor = days[(days.size() - 1) / 2];
  }

  CandidateSeries alone(std::size_t c) const { return {{c}, day_of_month(at(c).date), 0}; }

  // Candidates alike in everything a vendor match reads form one vendor
  // group; a candidate is compared only with series holding a member of a
  // group whose vendor matches its own.
  void group_vendors() {
    using Key = std::tuple<const std::optional<std::string>&, const std::vector<std::string>&, const std::uint64_t&,
                           const std::string&, const std::optional<std::string>&>;
    // The keys hold references into the candidates, which stay unchanged while this map lives, so
    // no text is copied. The tuples still compare by value.
    std::map<Key, std::size_t> groups;
    group_of_.reserve(candidates_.size());
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
      const CostCandidate& candidate = at(c);
      const Key key{candidate.partnerKey, candidate.tokens, candidate.signature, candidate.currency,
                    candidate.lowerPurpose};
      // The next free group number is the current number of groups; a new group's list must be
      // added before the candidate is put into it.
      const auto [found, added] = groups.try_emplace(key, members_of_group_.size());
      if (added) members_of_group_.emplace_back();
      group_of_.push_back(found->second);
      members_of_group_[found->second].push_back(c);
    }
    matching_.resize(members_of_group_.size());
  }

  // The groups whose vendors match the group's at all, and those that match strongly.
  const VendorGroups& matching(std::size_t group) {
    // Compared once per group and then remembered. The first member can stand for its group, since
    // the others are equal in every field that match_cost_vendor reads. The loop includes the
    // group itself, which is how a series finds later receipts with the same vendor data.
    auto& known = matching_[group];
    if (!known) {
      known.emplace();
      const CostCandidate& own = at(members_of_group_[group].front());
      for (std::size_t other = 0; other < members_of_group_.size(); ++other) {
        const VendorMatch level = match_cost_vendor(own, at(members_of_group_[other].front()));
        if (level != VendorMatch::none) known->any.push_back(other);
        if (level == VendorMatch::strong) known->strong.push_back(other);
      }
    }
    return *known;
  }

  // Checks just the latest entry, so a series can be listed twice in a group; reachable_series
  // removes the duplicates.
  void joined(std::size_t series, std::size_t member) {
    std::vector<std::size_t>& of_group = series_of_group_[group_of_[member]];
    if (of_group.empty() || of_group.back() != series) of_group.push_back(series);
  }

  // The series of the pass still in reach of the candidate that hold a
  // member whose vendor matches its own, in the order they were started.
  std::vector<std::size_t> reachable_series(const std::vector<CandidateSeries>& list, std::size_t c) {
    // A separate list is returned because joined changes the group lists while the caller still
    // works with the result.
    std::vector<std::size_t> found;
    for (std::size_t group : matching(group_of_[c]).any) {
      std::vector<std::size_t>& series = series_of_group_[group];
      // Candidates come in date order: a series out of reach stays so.
      std::erase_if(series, [&](std::size_t s) {
        // The flag is shared by the group lists: once a series is found out of reach through one
        // group, the others drop it without comparing dates.
        if (in_reach_[s] && out_of_reach(list[s], at(c))) in_reach_[s] = false;
        return !in_reach_[s];
      });
      found.insert(found.end(), series.begin(), series.end());
    }
    // Ascending indexes are the order of starting. It matters to the callers: replace_last takes
    // the first series that fits, and extend keeps the earlier one on a tie.
    std::ranges::sort(found);
    const auto [end, last] = std::ranges::unique(found);
    found.erase(end, last);
    return found;
  }

  // Builds the series of one rhythm from the receipts still free, then validates them. The lists
  // kept per pass are reset first, since series indexes are valid within one pass only.
  void pass(Rhythm rhythm) {
    rhythm_ = rhythm;
    // A copy from before the pass, so that a series kept early in this pass does not hide its
    // members from the intruder count of the next one.
    used_before_ = used_;
    std::vector<CandidateSeries> list;
    in_reach_.clear();
    series_of_group_.assign(members_of_group_.size(), {});
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
      if (used_before_[c]) continue;
      const std::vector<std::size_t> reachable = reachable_series(list, c);
      // Replacing comes before extending: a candidate that fits the last period better must not be
      // added as a further member or start its own series.
      if (replace_last(list, reachable, c)) continue;
      if (!extend(list, reachable, c)) start_series(list, c);
    }
    for (CandidateSeries& series : list) {
      auto kept = revalidate_series(std::move(series));
      if (!kept) continue;
      // Members are used up even if expected_receipts then drops the series as ended, so a later
      // rhythm cannot pick them up again.
      for (std::size_t m : kept->members) used_[m] = true;
      if (auto reply = expected_receipts(*kept)) found_.push_back(std::move(*reply));
    }
  }

  // Measuring from the last member covers replace_last too: the second-to-last member is no later,
  // so a candidate within reach of it is also within reach of the last.
  bool out_of_reach(const CandidateSeries& series, const CostCandidate& candidate) const {
    return days_between(at(series.members.back()).date, candidate.date) > reach_days(rhythm_);
  }

  // The list and the reach flags must grow together, because both are read with the same series
  // index.
  void start_series(std::vector<CandidateSeries>& list, std::size_t c) {
    list.push_back(alone(c));
    in_reach_.push_back(true);
    joined(list.size() - 1, c);
  }

  // A candidate closer in amount to the second-to-last member than the last
  // one takes the last one's place; the last one starts over alone.
  bool replace_last(std::vector<CandidateSeries>& list, std::span<const std::size_t> reachable, std::size_t c) {
    const CostCandidate& candidate = at(c);
    std::optional<std::size_t> replaced;
    for (std::size_t s : reachable) {
      CandidateSeries& series = list[s];
      if (series.members.size() < 2) continue;
      const CostCandidate& p = at(series.members[series.members.size() - 2]);
      const std::size_t last = series.members.back();
      const CostCandidate& l = at(last);
      // With 10 as the second-to-last amount and 14 as the last, a candidate of 10.50 qualifies,
      // being 0.50 away and not 4. At equal distance the last member stays.
      if (!(std::abs(l.amount - p.amount) > std::abs(candidate.amount - p.amount))) continue;
      const auto to_candidate = match_series_step(rhythm_, p, candidate, series.anchor);
      const auto to_last = match_series_step(rhythm_, p, l, series.anchor);
      // Both must lie the same number of periods after the second-to-last member; otherwise the
      // candidate belongs to another period and is no substitute. Equal steps also let the gap
      // count stand.
      if (!to_candidate || !to_last || to_candidate->steps != to_last->steps) continue;
      series.members.back() = c;
      recompute_anchor(series);
      joined(s, c);
      replaced = last;
      break;
    }
    if (!replaced) return false;
    // Done after the loop, because adding to the list can move its elements and leave the
    // reference to the series dangling.
    start_series(list, *replaced);
    return true;
  }

  // Adds the candidate to the best of the reachable series and reports false if none fits, upon
  // which pass starts a new one.
  bool extend(std::vector<CandidateSeries>& list, std::span<const std::size_t> reachable, std::size_t c) {
    const CostCandidate& candidate = at(c);
    std::optional<std::size_t> best;
    std::tuple<VendorMatch, std::int64_t, std::int64_t, double> best_key;
    for (std::size_t s : reachable) {
      CandidateSeries& series = list[s];
      const CostCandidate& last = at(series.members.back());
      const auto match = match_series_step(rhythm_, last, candidate, series.anchor);
      if (!match) continue;
      // Compared from left to right: a strong vendor match, then fewer periods, then fewer days
      // off, then the closer amount. A weak match one period on therefore loses to a strong one
      // two periods on.
      const auto key = std::make_tuple(match->level, match->steps, match->deviation,
                                       std::abs(candidate.amount - last.amount));
      if (!best || key < best_key) {
        best = s;
        best_key = key;
      }
    }
    if (!best) return false;
    CandidateSeries& series = list[*best];
    series.members.push_back(c);
    series.gaps += std::get<1>(best_key) - 1;
    recompute_anchor(series);
    joined(*best, c);
    return true;
  }

  // Weighs the skipped periods, the spread of the amounts and the receipts of the same vendor that
  // lie between the members but do not belong to them.
  bool is_plausible_series(const CandidateSeries& series) {
    const auto count = static_cast<std::int64_t>(series.members.size());
    // Three members may have two skipped periods between them, but not three.
    if (series.gaps >= count) return false;
    if (count == 2) {
      // Two receipts a week apart are too little evidence, so a weekly series needs at least
      // three.
      if (rhythm_ == Rhythm::weekly) return false;
      const CostCandidate& a = at(series.members[0]);
      const CostCandidate& b = at(series.members[1]);
      const auto expected = advance_by_rhythm(rhythm_, a.date, 1, day_of_month(a.date));
      // Two receipts alone must agree closely: 100 and 104 pass with a ratio of 1.04, 100 and 106
      // do not, and the second must come within 3 days of one full period.
      const bool close = match_cost_vendor(a, b) == VendorMatch::strong && amount_ratio(a.amount, b.amount) <= 1.05 &&
                         expected && std::abs(days_between(*expected, b.date)) <= 3;
      // A recurring flag on either receipt replaces the close agreement, but the checks below
      // still apply.
      if (!close && !a.recurring && !b.recurring) return false;
    }
    if (count < 2) return false;
    double smallest = at(series.members[0]).amount;
    double largest = smallest;
    for (std::size_t m : series.members) {
      smallest = std::min(smallest, at(m).amount);
      largest = std::max(largest, at(m).amount);
    }
    const double ratio = largest / smallest;
    const Date first = at(series.members.front()).date;
    const Date last = at(series.members.back()).date;
    // The candidates between the first and the last member whose vendor
    // matches a member's strongly; members alike in everything a vendor
    // match reads match alike.
    std::vector<std::size_t> intruding_groups;
    for (std::size_t m : series.members)
      std::ranges::copy(matching(group_of_[m]).strong, std::back_inserter(intruding_groups));
    // Members of different groups can match the same group; without removing duplicates its
    // receipts would be counted more than once.
    std::ranges::sort(intruding_groups);
    intruding_groups.erase(std::ranges::unique(intruding_groups).begin(), intruding_groups.end());
    std::int64_t intruders = 0;
    for (std::size_t group : intruding_groups) {
      const std::vector<std::size_t>& members = members_of_group_[group];
      // Group members are in date order, so the search skips to the first receipt after the
      // series' first date. Receipts dated on the first or last day are not counted.
      auto i = std::ranges::upper_bound(members, first, std::less<>(), [&](std::size_t c) { return at(c).date; });
      for (; i != members.end() && at(*i).date < last; ++i) {
        const CostCandidate& other = at(*i);
        if (used_before_[*i] || std::ranges::find(series.members, *i) != series.members.end()) continue;
        // Beside steady amounts, a clearly different one is taken for a separate purchase. For a
        // series between 10 and 11, receipts below about 8.33 or above 13.20 do not count.
        if (ratio <= 1.2 && (other.amount < smallest / 1.2 || other.amount > largest * 1.2)) continue;
        ++intruders;
      }
    }
    // Three members with one skipped period tolerate three intruders; a fourth rejects the series.
    if (intruders >= count + series.gaps) return false;
    // Widely varying amounts are accepted with at least four members per intruder, so eight
    // members allow two. A weekly series has to keep to the 1.2 ratio.
    return ratio <= 1.2 || (rhythm_ != Rhythm::weekly && count >= 4 * intruders);
  }

  // A series that is not plausible may give way to its members close in
  // amount to its last one.
  std::optional<CandidateSeries> revalidate_series(CandidateSeries series) {
    // If the whole series fails, the members within a ratio of 1.2 of the last amount are chained
    // anew. After amounts of 50, 50, 30, 30 and 30, the last three can survive as a series of
    // their own. Members left out are not marked as used and stay free for later rhythms.
    if (is_plausible_series(series)) return series;
    const double last_amount = at(series.members.back()).amount;
    std::optional<CandidateSeries> fresh;
    for (std::size_t m : series.members) {
      if (amount_ratio(at(m).amount, last_amount) > 1.2) continue;
      if (!fresh) {
        fresh = alone(m);
        continue;
      }
      const auto match = match_series_step(rhythm_, at(fresh->members.back()), at(m), fresh->anchor);
      if (!match) {
        // A break in the rhythm starts over here, so what remains is the latest unbroken run.
        fresh = alone(m);
        continue;
      }
      fresh->members.push_back(m);
      fresh->gaps += match->steps - 1;
      recompute_anchor(*fresh);
    }
    // A run of the same length would hold the very members that were just rejected.
    if (fresh && fresh->members.size() < series.members.size() && is_plausible_series(*fresh)) return fresh;
    return std::nullopt;
  }

  // A key stored with false is a mark taken back and counts as unmarked.
  bool marked(const workspace::Marks& marks, const std::string& key) const {
    auto found = marks.find(key);
    return found != marks.end() && found->second;
  }

  // Steps through the expected dates from the first receipt on. A date is covered by a member,
  // missing once its grace days are over, or else the next one due, which ends the loop. Returns
  // nothing if a date cannot be computed or the series seems to have ended.
  std::optional<CostSeries> expected_receipts(const CandidateSeries& series) const {
    const CostCandidate& first = at(series.members.front());
    const CostCandidate& last = at(series.members.back());
    // The mark belongs to the last receipt, so a newer receipt joining the series makes it active
    // again.
    const bool cancelled = marked(cancelled_, last.id);
    const int tolerance = step_tolerance(rhythm_);
    std::vector<Date> missing_dates;
    std::optional<Date> next;
    Date base = first.date;
    for (std::int64_t n = 1;; ++n) {
      // Weekly dates follow on from the receipt that covered the previous week. The other rhythms
      // count periods from the first receipt, so one late receipt does not shift the dates after
      // it.
      const auto expected = rhythm_ == Rhythm::weekly ? advance_by_rhythm(rhythm_, base, 1, 1)
                                                      : advance_by_rhythm(rhythm_, first.date, n, series.anchor);
      if (!expected) return std::nullopt;
      const std::size_t* covering = nullptr;
      for (const std::size_t& m : series.members)
        if (std::abs(days_between(*expected, at(m).date)) <= tolerance) {
          covering = &m;
          break;
        }
      if (rhythm_ == Rhythm::weekly) base = covering != nullptr ? at(*covering).date : *expected;
      if (covering != nullptr) continue;
      // A date whose grace ends today is still open and becomes the next date, which can therefore
      // lie in the past.
      if (tax::add_days(*expected, grace_days(rhythm_)) < today_) {
        missing_dates.push_back(*expected);
        continue;
      }
      next = *expected;
      break;
    }
    if (cancelled) {
      // A cancelled series expects nothing from its last receipt on, but earlier gaps remain
      // listed.
      std::erase_if(missing_dates, [&](const Date& d) { return !(d < last.date); });
      next.reset();
    }

    CostSeries reply{.rhythm = rhythm_, .cancelled = cancelled};
    std::int64_t missing_after_last = 0;
    for (const Date& date : missing_dates) {
      const std::string label = period_label(rhythm_, date);
      std::vector<std::string> keys;
      // Collects a key for each member dated before the gap, newest first. A mark may have been
      // set when another receipt was the latest before the gap, and it has to be found again after
      // a receipt is added in between.
      for (auto m = series.members.rbegin(); m != series.members.rend(); ++m)
        if (at(*m).date < date) keys.push_back(at(*m).id + "@" + label);
      if (keys.empty()) continue;
      MissingReceipt entry{.date = tax::format_iso_date(date), .key = keys.front()};
      auto settled_key = std::ranges::find_if(keys, [&](const std::string& key) { return marked(settled_, key); });
      if (settled_key != keys.end()) {
        // The entry carries the key under which the mark is stored, so that taking it back changes
        // that same mark.
        entry.key = *settled_key;
        reply.settled.push_back(std::move(entry));
      } else {
        if (last.date < date) ++missing_after_last;
        reply.missing.push_back(std::move(entry));
      }
    }
    // Two unsettled receipts missing after the last one keep the series listed, a third drops it.
    // Settled ones do not count, so marking one can bring a series back.
    if (!cancelled && missing_after_last > 2) return std::nullopt;

    // The result cannot be null here: a series has at least one member and the vendor field always
    // yields a text.
    reply.vendor = std::string(trimmed(*most_frequent(series, [](const CostCandidate& c) { return &c.vendor; })));
    if (const std::string* purpose = most_frequent(series, [](const CostCandidate& c) {
          return c.purpose ? &*c.purpose : nullptr;
        }))
      reply.purpose = *purpose;
    // Amount and currency come from the latest receipt, not from an average, so a price change
    // shows at once.
    reply.grossAmount = last.amount;
    reply.currency = last.currency;
    reply.receipts = series.members.size();
    reply.lastReceiptId = last.id;
    reply.lastDate = tax::format_iso_date(last.date);
    if (next) reply.nextDate = tax::format_iso_date(*next);
    // Old entries are removed after the count above, so they still weigh in the decision whether
    // the series has ended.
    const std::string since = listed_since();
    std::erase_if(reply.missing, [&](const MissingReceipt& m) { return m.date < since; });
    std::erase_if(reply.settled, [&](const MissingReceipt& m) { return m.date < since; });
    return reply;
  }

  std::string listed_since() const {
    // The first of January of the previous year: for 10 March 2025 that is 2024-01-01.
    return tax::format_iso_date(std::chrono::year_month_day(today_.year() - std::chrono::years(1),
                                                            std::chrono::January, std::chrono::day(1)));
  }

  // Returns a view into the given text, empty if there is nothing but whitespace.
  static std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t\r\n\f\v") - start + 1);
  }

  // The text most members carry; on a tie the one of the later member.
  template <typename Field>
  const std::string* most_frequent(const CandidateSeries& series, Field field) const {
    // The views point into the candidates' own strings, which outlast this map.
    std::unordered_map<std::string_view, int> counts;
    for (std::size_t m : series.members)
      if (const std::string* text = field(at(m))) ++counts[*text];
    const std::string* best = nullptr;
    int best_count = 0;
    for (std::size_t m : series.members) {
      const std::string* text = field(at(m));
      if (text == nullptr) continue;
      const int count = counts[*text];
      // Allowing equality lets the later member win: for the texts A, B, B, A the result is A.
      if (count >= best_count) {
        best = text;
        best_count = count;
      }
    }
    return best;
  }

  std::span<const CostCandidate> candidates_;
  const workspace::Marks& cancelled_;
  const workspace::Marks& settled_;
  Date today_;
  Rhythm rhythm_ = Rhythm::monthly;
  // Set for members of the series kept so far, across passes.
  std::vector<bool> used_;
  std::vector<bool> used_before_;
  std::vector<std::size_t> group_of_;                             // candidate -> its vendor group
  std::vector<std::vector<std::size_t>> members_of_group_;        // in candidate order
  std::vector<std::optional<VendorGroups>> matching_;             // made on first use
  std::vector<std::vector<std::size_t>> series_of_group_;         // of the pass, by the groups of their members
  std::vector<bool> in_reach_;                                    // per series of the pass
  std::vector<CostSeries> found_;
};

// One result row of the query in expense_rows; the fields are filled by column position, so both
// must change together.
struct ReceiptRow {
  std::string id;
  std::string vendor;
  std::optional<std::string> partnerId;
  std::string invoiceDate;
  double grossAmount = 0;
  std::string currency;
  std::optional<std::int64_t> recurring;
  std::optional<std::string> purpose;
};

// Reads expenses between two ISO dates, both included. The order by date is what Detection relies
// on, with the id making the order of receipts on the same day repeatable. Amounts of zero or less
// are left out, as amount_ratio divides by them.
Result<std::vector<ReceiptRow>> expense_rows(database::Connection& connection, const std::string& from,
                                             const std::string& to) {
  auto statement = TRY(connection.prepare(
      "SELECT id, vendor, partner_id, invoice_date, gross_amount, currency, recurring, purpose FROM receipts "
      "WHERE deleted_at IS NULL AND kind = 'expense' AND cancels_receipt_id IS NULL AND tax_payment_json IS NULL "
      "AND gross_amount > 0 AND (recurring IS NULL OR recurring = 0 OR original_file_name IS NOT NULL) "
      "AND invoice_date >= ?1 AND invoice_date <= ?2 ORDER BY invoice_date, id"));
  TRY(statement.bind_all({from, to}));
  std::vector<ReceiptRow> rows;
  while (TRY(statement.step())) {
    rows.push_back(ReceiptRow{.id = TRY(statement.text(0)),
                              .vendor = TRY(statement.text(1)),
                              .partnerId = TRY(statement.optional_text(2)),
                              .invoiceDate = TRY(statement.text(3)),
                              .grossAmount = TRY(statement.real(4)),
                              .currency = TRY(statement.text(5)),
                              .recurring = TRY(statement.optional_integer(6)),
                              .purpose = TRY(statement.optional_text(7))});
  }
  return rows;
}

// Turns rows into candidates in the same order. Rows are skipped if their date cannot be parsed,
// if they have neither a partner nor vendor tokens to match by, or if their vendor has a contract
// without a kind.
std::vector<CostCandidate> candidates_of(std::vector<ReceiptRow> rows, const receipts::MergeMap& merged,
                                         std::span<const records::Contract> contracts) {
  std::vector<std::string> planned;
  // A contract that has a kind does not hide its vendor's receipts from detection.
  for (const records::Contract& contract : contracts)
    if (!contract.kind) planned.push_back(compact_vendor_key(contract.vendor));
  std::vector<CostCandidate> candidates;
  for (ReceiptRow& row : rows) {
    const auto date = tax::parse_iso_date(row.invoiceDate);
    if (!date) continue;
    std::vector<std::string> tokens = vendor_tokens(row.vendor);
    if (!row.partnerId && tokens.empty()) continue;
    if (!planned.empty() && std::ranges::find(planned, compact_vendor_key(row.vendor)) != planned.end()) continue;
    // The row's texts are moved out here, so the vendor checks have to come before this point. The
    // partner id is not moved and can still be read below.
    CostCandidate candidate{.id = std::move(row.id),
                            .vendor = std::move(row.vendor),
                            .tokens = std::move(tokens),
                            .currency = std::move(row.currency),
                            .purpose = std::move(row.purpose),
                            .amount = row.grossAmount,
                            .date = *date,
                            .recurring = row.recurring == 1};
    // Receipts of partners that were merged get the same key and so count as the same partner.
    if (row.partnerId) candidate.partnerKey = master_data::resolve_merged_id(*row.partnerId, merged);
    if (candidate.purpose) candidate.lowerPurpose = i18n::lower_case(*candidate.purpose);
    // Reads the candidate's tokens, because the local list has been moved from.
    candidate.signature = token_signature(candidate.tokens);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

}  // namespace

// Works without storage or a clock; callers supply candidates sorted by date and with positive
// amounts.
std::vector<CostSeries> detect_cost_series(std::span<const CostCandidate> candidates,
                                           const workspace::Marks& cancelled, const workspace::Marks& settled,
                                           tax::Date today) {
  return Detection(candidates, cancelled, settled, today).run();
}

// Loads settings, merged partners and receipts under one connection lock, so they belong to the
// same state of the workspace. The result holds its own data and does not refer to the local
// candidates.
Result<std::vector<CostSeries>> detect_recurring_costs(storage::Storage& storage, const Clock& clock) {
  auto open = TRY(storage.read_workspace());
  const Date today = clock.today();
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  const workspace::WorkspaceSettings settings = TRY(workspace::load_workspace_state(connection, open.root()));
  const receipts::MergeMap merged = TRY(receipts::partner_merge_map(connection));
  // Goes back 25 months to the first of the month: in March 2025 the receipts start at 2023-02-01.
  // Receipts dated after today are not read.
  const auto start = std::chrono::year_month(today.year(), today.month()) - std::chrono::months(25);
  if (!start.ok()) return fail(i18n::translate("core-receipts.recurringDateInvalid"));
  const std::string from = tax::format_iso_date(start / std::chrono::day(1));
  auto rows = TRY(expense_rows(connection, from, tax::format_iso_date(today)));
  const auto candidates = candidates_of(std::move(rows), merged, settings.accountingProfile.contracts);
  return detect_cost_series(candidates, settings.cancelledRecurringCosts, settings.settledRecurringReceipts, today);
}

}  // namespace moraven::recurring_costs
