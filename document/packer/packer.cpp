#include "packer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Longer entries would pay off on few pages, while the work of weighing and parsing grows with
// the length of the candidates.
constexpr std::size_t maxEntryLength = 64;
// Rounds of dropping unused entries and filling the freed slots; the gain after a few is nil.
constexpr int pruneRounds = 8;

using Entries = std::vector<std::string>;
using Tokens = std::vector<std::size_t>;  // indices into the entries

// The entries grouped by their first byte, for the parsers.
class EntryIndex {
 public:
  explicit EntryIndex(const Entries& entries) : entries_(entries) {
    for (std::size_t e = 0; e < entries.size(); ++e)
      add(e);
  }
  void add(std::size_t e) { byFirstByte_[firstByte(entries_[e])].push_back(e); }
  void removeLast() { byFirstByte_[firstByte(entries_.back())].pop_back(); }
  const std::vector<std::size_t>& startingWith(char byte) const {
    return byFirstByte_[static_cast<unsigned char>(byte)];
  }

 private:
  static unsigned char firstByte(const std::string& entry) {
    return static_cast<unsigned char>(entry[0]);
  }
  const Entries& entries_;
  std::array<std::vector<std::size_t>, 256> byFirstByte_;
};

// The fewest entries that spell text, and the entry that starts each position of that parse
// (ties: the longer entry). Dynamic programming from the end of the text.
struct Parse {
  std::vector<std::size_t> cost;  // codes from each position to the end
  std::vector<std::size_t> first;
};

Parse parseFewest(std::string_view text, const Entries& entries, const EntryIndex& index) {
  constexpr std::size_t unreachable = std::numeric_limits<std::size_t>::max();
  Parse parse{std::vector<std::size_t>(text.size() + 1, unreachable),
              std::vector<std::size_t>(text.size())};
  parse.cost[text.size()] = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    for (const std::size_t e : index.startingWith(text[i])) {
      const std::string& entry = entries[e];
      const std::size_t next = i + entry.size();
      if (next > text.size() || parse.cost[next] == unreachable ||
          text.compare(i, entry.size(), entry) != 0) {
        continue;
      }
      const std::size_t cost = parse.cost[next] + 1;
      if (cost < parse.cost[i] ||
          (cost == parse.cost[i] && entry.size() > entries[parse.first[i]].size())) {
        parse.cost[i] = cost;
        parse.first[i] = e;
      }
    }
  }
  return parse;
}

// The current parse of the page: which token covers each byte, and where each token starts.
struct PageParse {
  Tokens tokens;
  std::vector<std::size_t> starts;   // of each token, then the page's end
  std::vector<std::size_t> tokenAt;  // of each byte
};

PageParse parsePage(std::string_view page, const Entries& entries, const EntryIndex& index) {
  const Parse parse = parseFewest(page, entries, index);
  PageParse result;
  result.tokenAt.resize(page.size());
  for (std::size_t i = 0; i < page.size(); i += entries[parse.first[i]].size()) {
    for (std::size_t j = i; j < i + entries[parse.first[i]].size(); ++j) {
      result.tokenAt[j] = result.tokens.size();
    }
    result.starts.push_back(i);
    result.tokens.push_back(parse.first[i]);
  }
  result.starts.push_back(page.size());
  return result;
}

// A substring of the page that occurs more than once: a candidate entry.
struct Candidate {
  std::string_view text;
  std::vector<std::size_t> places;  // occurrences that do not overlap one another
  std::int64_t gain;                // an upper bound until weighed against the current parse

  // Greatest gain first; every tie decided by the text, so that packing is reproducible.
  bool operator<(const Candidate& other) const {
    return gain != other.gain ? gain < other.gain : text > other.text;
  }
};

// Every substring of 2 to maxEntryLength bytes that occurs at least twice, with the most it
// could save: one code for each of its bytes but one, at each occurrence, less the entry's bytes
// and its 0 byte. The occurrences never change, so they are found once.
std::vector<Candidate> findCandidates(std::string_view page) {
  std::vector<Candidate> candidates;
  for (std::size_t length = 2; length <= maxEntryLength && length <= page.size(); ++length) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> seen;
    for (std::size_t i = 0; i + length <= page.size(); ++i) {
      std::vector<std::size_t>& places = seen[page.substr(i, length)];
      if (places.empty() || places.back() + length <= i) places.push_back(i);  // "aaa": one "aa"
    }
    for (auto& [text, places] : seen) {
      const std::int64_t bound = static_cast<std::int64_t>(places.size() * (length - 1)) -
                                 static_cast<std::int64_t>(length) - 1;
      if (places.size() >= 2 && bound > 0) candidates.push_back({text, std::move(places), bound});
    }
  }
  return candidates;
}

// What adding the candidate would save now: at each occurrence, the codes of the tokens it
// touches against the fewest codes for the same bytes with the candidate as an entry, less the
// entry's cost. Occurrences whose tokens overlap an earlier one's are not counted twice.
std::int64_t weigh(const Candidate& candidate, std::string_view page, Entries& entries,
                   EntryIndex& index, const PageParse& parse) {
  entries.emplace_back(candidate.text);
  index.add(entries.size() - 1);
  std::int64_t gain = -static_cast<std::int64_t>(candidate.text.size()) - 1;
  std::size_t covered = 0;
  for (const std::size_t place : candidate.places) {
    const std::size_t firstToken = parse.tokenAt[place];
    const std::size_t lastToken = parse.tokenAt[place + candidate.text.size() - 1];
    const std::size_t begin = parse.starts[firstToken];
    const std::size_t end = parse.starts[lastToken + 1];
    if (begin < covered) continue;
    covered = end;
    const std::size_t codesNow = lastToken - firstToken + 1;
    const std::size_t codesWith =
        parseFewest(page.substr(begin, end - begin), entries, index).cost[0];
    gain += static_cast<std::int64_t>(codesNow) - static_cast<std::int64_t>(codesWith);
  }
  index.removeLast();
  entries.pop_back();
  return gain;
}

// Fills the dictionary up to packedEntryCount, each time with the candidate that saves the most.
// Gains mostly shrink as entries are added, so a stale gain serves as a bound and only the
// candidate on top is weighed again (lazy greedy selection).
void fill(std::string_view page, Entries& entries, const std::vector<Candidate>& candidates) {
  std::priority_queue<Candidate> queue(candidates.begin(), candidates.end());
  EntryIndex index(entries);
  PageParse parse = parsePage(page, entries, index);
  while (entries.size() < packedEntryCount && !queue.empty()) {
    Candidate top = queue.top();
    queue.pop();
    top.gain = weigh(top, page, entries, index, parse);
    if (top.gain <= 0) continue;
    if (!queue.empty() && top < queue.top()) {
      queue.push(std::move(top));
      continue;
    }
    entries.emplace_back(top.text);
    index.add(entries.size() - 1);
    parse = parsePage(page, entries, index);
  }
}

// Drops the entries the parse leaves unused, so that their slots can be filled again. Answers
// whether any was dropped.
bool dropUnused(std::string_view page, Entries& entries) {
  std::vector<bool> used(entries.size(), false);
  for (const std::size_t t : parsePage(page, entries, EntryIndex(entries)).tokens)
    used[t] = true;
  if (std::all_of(used.begin(), used.end(), [](bool u) { return u; })) return false;
  Entries kept;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (used[e]) kept.push_back(std::move(entries[e]));
  }
  entries = std::move(kept);
  return true;
}

}  // namespace

std::optional<PackedPage> packPage(std::string_view page) {
  if (page.find('\0') != std::string_view::npos) return std::nullopt;

  // Every byte of the page gets an entry of its own, so that any page parses.
  Entries entries;
  for (unsigned byte = 1; byte < 256; ++byte) {
    if (page.find(static_cast<char>(byte)) != std::string_view::npos) {
      entries.emplace_back(1, static_cast<char>(byte));
    }
  }
  const std::vector<Candidate> candidates = findCandidates(page);
  fill(page, entries, candidates);
  for (int round = 0; round < pruneRounds && dropUnused(page, entries); ++round) {
    fill(page, entries, candidates);
  }
  const Tokens tokens = parsePage(page, entries, EntryIndex(entries)).tokens;

  PackedPage packed;
  for (std::size_t e = 0; e < packedEntryCount; ++e) {
    if (e < entries.size()) packed.bytes += entries[e];
    packed.bytes += '\0';
  }
  packed.dictionaryBytes = packed.bytes.size();
  for (const std::size_t t : tokens)
    packed.bytes += static_cast<char>(t + 1);
  packed.bytes += '\0';
  packed.codes = tokens.size();
  return packed;
}
