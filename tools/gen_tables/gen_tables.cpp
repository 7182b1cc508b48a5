// Build-time generator of the mapping tables. Reads the published double-byte mapping of code
// page 949, drops the two pairs the modules leave out, checks every invariant the modules rely
// on and writes both sort orders as C initialiser lists:
//
//   gen_tables PAIRS_FILE OUT_DIR   ->   OUT_DIR/uhang_uni_tbl.inc (ascending by code)
//                                        OUT_DIR/uni_uhang_tbl.inc (ascending by code point)
//
// A broken invariant prints its name with the offending value and fails the build.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "pair_file.hpp"

namespace {

using hangul_pairs::left_out_pairs;
using hangul_pairs::pair;

constexpr std::size_t table_pair_count = 17046;

std::string hex(std::uint32_t value, int digits = 4) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string describe(const pair &p) { return hex(p.code) + " <-> U+" + hex(p.unicode).substr(2); }

[[noreturn]] void fail(const std::string &what) {
    std::cerr << "gen_tables: " << what << "\n";
    std::exit(1);
}

// The invariants of the table that the modules rely on, each by the name a failure prints.
namespace invariant {
constexpr const char *record_count = "the table holds 17046 records";
constexpr const char *ascending = "each array strictly ascends";
constexpr const char *same_pairs = "both arrays hold the same pairs";
constexpr const char *one_to_one = "no code and no code point occurs twice";
constexpr const char *well_formed_codes = "every code is a well-formed byte pair";
constexpr const char *code_point_range =
    "every code point lies in U+00A1..U+FFE6, outside private use, surrogates and U+FFFD";
constexpr const char *composition = "the pairs are code page 949 less the two left-out ones";
}  // namespace invariant

// Collects the broken invariants, so that one run names them all.
class checker {
  public:
    void expect(bool holds, const char *name, const std::string &detail) {
        if (!holds) failures_.push_back(std::string("invariant \"") + name + "\" broken: " + detail);
    }
    void report_and_exit_on_failure() const {
        if (failures_.empty()) return;
        for (const auto &f : failures_) std::cerr << "gen_tables: " << f << "\n";
        std::exit(1);
    }

  private:
    std::vector<std::string> failures_;
};

std::vector<pair> read_pairs(const std::string &path) {
    try {
        return hangul_pairs::read_pair_file(path);
    } catch (const std::exception &e) {
        fail(e.what());
    }
}

bool in_range(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return v >= lo && v <= hi; }

std::uint32_t lead_of(const pair &p) { return p.code >> 8; }
std::uint32_t trail_of(const pair &p) { return p.code & 0xFF; }

bool is_extension_trail(std::uint32_t t) {
    return in_range(t, 0x41, 0x5A) || in_range(t, 0x61, 0x7A) || in_range(t, 0x81, 0xFE);
}

bool is_hangul_syllable(std::uint32_t u) { return in_range(u, 0xAC00, 0xD7A3); }

// The groups the code page is made of; every pair belongs to exactly one.
enum class group { extension, symbols, ksx_hangul, hanja, none };

group group_of(const pair &p) {
    std::uint32_t lead = lead_of(p), trail = trail_of(p);
    if (in_range(lead, 0x81, 0xA0) && is_extension_trail(trail)) return group::extension;
    if (in_range(lead, 0xA1, 0xC5) && is_extension_trail(trail) && trail <= 0xA0)
        return group::extension;
    if (lead == 0xC6 && in_range(trail, 0x41, 0x52)) return group::extension;
    if (in_range(trail, 0xA1, 0xFE)) {
        if (in_range(lead, 0xA1, 0xAC)) return group::symbols;
        if (in_range(lead, 0xB0, 0xC8)) return group::ksx_hangul;
        if (in_range(lead, 0xCA, 0xFD)) return group::hanja;
    }
    return group::none;
}

// The pair file must be the published revision with the euro sign: the pairs left out here have
// to be there to be left out, or the file is some other mapping.
void check_source(const std::vector<pair> &published) {
    for (const pair &d : left_out_pairs)
        if (std::find(published.begin(), published.end(), d) == published.end())
            fail("the pair file lacks " + describe(d) +
                 ": it is not the published revision of code page 949 with the euro sign");
}

void check_one_to_one(checker &check, std::vector<pair> pairs) {
    std::sort(pairs.begin(), pairs.end(), [](auto &a, auto &b) { return a.code < b.code; });
    for (std::size_t i = 1; i < pairs.size(); ++i)
        check.expect(pairs[i].code != pairs[i - 1].code, invariant::one_to_one,
                     "code " + hex(pairs[i].code) + " occurs twice");
    std::sort(pairs.begin(), pairs.end(), [](auto &a, auto &b) { return a.unicode < b.unicode; });
    for (std::size_t i = 1; i < pairs.size(); ++i)
        check.expect(pairs[i].unicode != pairs[i - 1].unicode, invariant::one_to_one,
                     "code point U+" + hex(pairs[i].unicode).substr(2) + " occurs twice");
}

void check_order(checker &check, const std::vector<pair> &by_code,
                 const std::vector<pair> &by_unicode) {
    for (std::size_t i = 1; i < by_code.size(); ++i)
        check.expect(by_code[i - 1].code < by_code[i].code, invariant::ascending,
                     "uhang_uni_tbl record " + std::to_string(i));
    for (std::size_t i = 1; i < by_unicode.size(); ++i)
        check.expect(by_unicode[i - 1].unicode < by_unicode[i].unicode, invariant::ascending,
                     "uni_uhang_tbl record " + std::to_string(i));
    std::vector<pair> resorted = by_unicode;
    std::sort(resorted.begin(), resorted.end(), [](auto &a, auto &b) { return a.code < b.code; });
    check.expect(resorted == by_code, invariant::same_pairs, "they differ");
}

void check_code_structure(checker &check, const pair &p) {
    std::uint32_t lead = lead_of(p), trail = trail_of(p);
    bool well_formed = in_range(lead, 0x81, 0xFD) && is_extension_trail(trail) &&
                       (lead < 0xC7 || trail >= 0xA1);
    check.expect(well_formed, invariant::well_formed_codes, describe(p));
}

void check_code_point_range(checker &check, const pair &p) {
    std::uint32_t u = p.unicode;
    bool allowed = in_range(u, 0x00A1, 0xFFE6) && !in_range(u, 0xE000, 0xF8FF) &&
                   !in_range(u, 0xD800, 0xDFFF) && u != 0xFFFD;
    check.expect(allowed, invariant::code_point_range, describe(p));
}

// One row of the KS X 1001 symbol block: its lead byte, pair count, last code, and the code
// point range of the rows that hold a single script.
struct symbol_row {
    std::uint32_t lead, pairs, last_code, first_unicode, last_unicode;
};

constexpr symbol_row symbol_rows[] = {
    {0xA1, 94, 0xA1FE, 0, 0},           {0xA2, 69, 0xA2E5, 0, 0},
    {0xA3, 94, 0xA3FE, 0xFF01, 0xFFE6}, {0xA4, 94, 0xA4FE, 0x3131, 0x318E},
    {0xA5, 68, 0xA5F8, 0, 0},           {0xA6, 68, 0xA6E4, 0x2500, 0x254B},
    {0xA7, 79, 0xA7EF, 0, 0},           {0xA8, 91, 0xA8FE, 0, 0},
    {0xA9, 94, 0xA9FE, 0, 0},           {0xAA, 83, 0xAAF3, 0x3041, 0x3093},
    {0xAB, 86, 0xABF6, 0x30A1, 0x30F6}, {0xAC, 66, 0xACF1, 0x0401, 0x0451},
};

// Landmark pairs, written down by hand: they pin the table down at its ends and at places that
// are easy to get wrong.
constexpr pair landmark_pairs[] = {
    {0x8141, 0xAC02}, {0x8142, 0xAC03}, {0xA041, 0xC7B8}, {0xA0FE, 0xC8A4}, {0xC541, 0xD715},
    {0xC652, 0xD7A3}, {0xA1A1, 0x3000}, {0xA1A4, 0x00B7}, {0xA1A9, 0x00AD}, {0xA1AA, 0x2015},
    {0xA1AD, 0x223C}, {0xA2A6, 0xFF5E}, {0xA2AE, 0x00A1}, {0xA2B4, 0x00A4}, {0xA2E5, 0x2121},
    {0xA1CD, 0xFFE5}, {0xA3DC, 0xFFE6}, {0xA4A1, 0x3131}, {0xA4D4, 0x3164}, {0xB0A1, 0xAC00},
    {0xC8FE, 0xD79D}, {0xCAA1, 0x4F3D}, {0xECE9, 0x4E00}, {0xCBD0, 0xF900}, {0xD1C2, 0x8C48},
    {0xFCA9, 0xFA0B}, {0xFDFD, 0x7FB2}, {0xFDFE, 0x8A70},
};

void check_hangul(checker &check, const std::vector<pair> &by_code) {
    std::set<std::uint32_t> syllables;
    std::uint32_t previous[2] = {0, 0};  // last code point seen in the extension / KS X 1001 group
    for (const pair &p : by_code) {
        group g = group_of(p);
        if (g != group::extension && g != group::ksx_hangul) continue;
        check.expect(is_hangul_syllable(p.unicode), invariant::composition,
                     describe(p) + " is in a Hangul group but is no Hangul syllable");
        std::uint32_t &last = previous[g == group::ksx_hangul];
        check.expect(p.unicode > last, invariant::composition,
                     describe(p) + ": code points do not ascend with the codes");
        last = p.unicode;
        syllables.insert(p.unicode);
    }
    check.expect(syllables.size() == 11172, invariant::composition,
                 std::to_string(syllables.size()) + " distinct Hangul syllables, not 11172");
}

void check_composition(checker &check, const std::vector<pair> &by_code,
                       const std::vector<pair> &by_unicode) {
    std::size_t counts[5] = {};
    std::size_t row_counts[256] = {};
    std::uint32_t row_last[256] = {};
    std::size_t hanja_unified = 0, hanja_compatibility = 0;
    for (const pair &p : by_code) {
        group g = group_of(p);
        ++counts[static_cast<int>(g)];
        check.expect(g != group::none, invariant::composition, describe(p) + " lies outside every group");
        if (g == group::symbols) {
            ++row_counts[lead_of(p)];
            row_last[lead_of(p)] = p.code;
        }
        if (g == group::hanja) {
            if (in_range(p.unicode, 0x4E00, 0x9F9C)) ++hanja_unified;
            else if (in_range(p.unicode, 0xF900, 0xFA0B)) ++hanja_compatibility;
            else check.expect(false, invariant::composition, describe(p) + " is a Hanja but no ideograph");
        }
    }
    auto expect_count = [&](group g, std::size_t n, const char *name) {
        std::size_t have = counts[static_cast<int>(g)];
        check.expect(have == n, invariant::composition,
                     std::string(name) + ": " + std::to_string(have) + " pairs, not " +
                         std::to_string(n));
    };
    expect_count(group::extension, 5696 + 3108 + 18, "extension Hangul");
    expect_count(group::symbols, 986, "KS X 1001 symbols and letters");
    expect_count(group::ksx_hangul, 2350, "KS X 1001 Hangul");
    expect_count(group::hanja, 4888, "KS X 1001 Hanja");
    check.expect(hanja_unified == 4620 && hanja_compatibility == 268, invariant::composition,
                 "Hanja: " + std::to_string(hanja_unified) + " unified and " +
                     std::to_string(hanja_compatibility) +
                     " compatibility ideographs, not 4620 and 268");

    for (const symbol_row &row : symbol_rows) {
        check.expect(row_counts[row.lead] == row.pairs && row_last[row.lead] == row.last_code,
                     invariant::composition,
                     "row " + hex(row.lead, 2) + " holds " + std::to_string(row_counts[row.lead]) +
                         " pairs up to " + hex(row_last[row.lead]) + ", not " +
                         std::to_string(row.pairs) + " up to " + hex(row.last_code));
        if (row.first_unicode == 0) continue;
        for (const pair &p : by_code)
            if (lead_of(p) == row.lead && group_of(p) == group::symbols)
                check.expect(in_range(p.unicode, row.first_unicode, row.last_unicode),
                             invariant::composition, describe(p) + " lies outside the script of its row");
    }

    check_hangul(check, by_code);

    for (const pair &t : landmark_pairs)
        check.expect(std::binary_search(by_code.begin(), by_code.end(), t,
                                        [](auto &a, auto &b) { return a.code < b.code; }) &&
                         *std::lower_bound(by_code.begin(), by_code.end(), t,
                                           [](auto &a, auto &b) { return a.code < b.code; }) == t,
                     invariant::composition, describe(t) + " is missing");
    if (by_code.size() >= 2 && by_unicode.size() >= 2) {
        check.expect(by_code.front() == landmark_pairs[0] && by_code.back() == pair{0xFDFE, 0x8A70},
                     invariant::composition, "uhang_uni_tbl must run from 0x8141 to 0xFDFE");
        check.expect(by_unicode.front() == pair{0xA2AE, 0x00A1} &&
                         by_unicode.back() == pair{0xA3DC, 0xFFE6},
                     invariant::composition, "uni_uhang_tbl must run from U+00A1 to U+FFE6");
    }
}

void write_table(const std::string &path, const char *order, const std::vector<pair> &pairs) {
    std::ofstream out(path);
    out << "/* Generated by tools/gen_tables from cp949-double-byte.txt; do not edit. */\n"
        << "/* " << pairs.size() << " pairs { code, unicode }, ascending by " << order << ". */\n";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        out << "{" << hex(pairs[i].code) << ", " << hex(pairs[i].unicode)
            << ((i + 1) % 6 == 0 || i + 1 == pairs.size() ? "},\n" : "}, ");
    if (!out.flush()) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) fail("usage: gen_tables PAIRS_FILE OUT_DIR");
    const std::string out_dir = argv[2];

    std::vector<pair> published = read_pairs(argv[1]);
    check_source(published);

    std::vector<pair> table;
    for (const pair &p : published)
        if (std::find(std::begin(left_out_pairs), std::end(left_out_pairs), p) ==
            std::end(left_out_pairs))
            table.push_back(p);

    checker check;
    check.expect(table.size() == table_pair_count, invariant::record_count,
                 std::to_string(table.size()) + " records");
    check_one_to_one(check, table);

    std::vector<pair> by_code = table, by_unicode = table;
    std::stable_sort(by_code.begin(), by_code.end(), [](auto &a, auto &b) { return a.code < b.code; });
    std::stable_sort(by_unicode.begin(), by_unicode.end(),
                     [](auto &a, auto &b) { return a.unicode < b.unicode; });
    check_order(check, by_code, by_unicode);
    for (const pair &p : by_code) {
        check_code_structure(check, p);
        check_code_point_range(check, p);
    }
    check_composition(check, by_code, by_unicode);
    check.report_and_exit_on_failure();

    write_table(out_dir + "/uhang_uni_tbl.inc", "code", by_code);
    write_table(out_dir + "/uni_uhang_tbl.inc", "code point", by_unicode);
    return 0;
}
