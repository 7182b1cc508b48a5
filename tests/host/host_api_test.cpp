// The public C API of the host layer: names, pairs, open failures with their errno and
// message, and a few conversions through the real modules. The modules' own
// behaviour is tested exhaustively beside them; these cases check the host's routing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hangul_iconv.h"
#include "hangul_iconv.hpp"
#include "support/conversion.hpp"
#include "support/files.hpp"

namespace {

using hangul_test::bytes;
using hangul_test::convert_once;
using hangul_test::stop;
using hangul_test::success;

const auto failed_handle = HANGUL_ICONV_FAILED_HANDLE;

// The index must be one that hangul_iconv_encoding_names accepts: past the last encoding it
// returns null, and this loop would dereference it. Callers therefore test for null first. The
// list of names itself ends with a null pointer.
std::vector<std::string> names_of(std::size_t index) {
    std::vector<std::string> names;
    for (const char *const *n = hangul_iconv_encoding_names(index); *n != nullptr; ++n) names.emplace_back(*n);
    return names;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for a negative char,
    // which a byte above 7F can be where char is signed.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Opens, expecting failure; returns errno and the message.
std::pair<int, std::string> open_failure(const char *to, const char *from) {
    // Cleared first, so that an errno left by an earlier call cannot pass for the one this open
    // sets.
    errno = 0;
    const hangul_iconv_t cd = hangul_iconv_open(to, from);
    EXPECT_EQ(cd, failed_handle);
    // An open that succeeds against expectation is closed here, so the failed check does not also
    // leak a handle.
    if (cd != failed_handle) hangul_iconv_close(cd);
    // A braced list is evaluated from left to right, so errno is read before the call that fetches
    // the message could change it.
    return {errno, hangul_iconv_last_error()};
}

TEST(registry, lists_the_encodings_with_their_aliases) {
    // Order counts at both levels: encodings stand in index order, and the first name in each row
    // is the canonical one, which spellings_of relies on when it compares names_of(e)[0].
    const std::vector<std::vector<std::string>> expected = {
        {"CP949", "UHC", "WINDOWS-949", "MS949"},
        {"UTF-8", "UTF8"},
        {"UTF-16", "UTF16"},
        {"UTF-16LE", "UTF16LE"},
        {"UTF-16BE", "UTF16BE"},
        {"UTF-32", "UTF32"},
        {"UTF-32LE", "UTF32LE", "UCS-4LE", "WCHAR_T"},
        {"UTF-32BE", "UTF32BE", "UCS-4BE", "UCS-4", "UCS4"},
        {"UCS-2LE", "UNICODELITTLE", "UCS-2", "UCS2"},
        {"UCS-2BE", "UNICODEBIG"}};
    std::vector<std::vector<std::string>> listed;
    for (std::size_t i = 0; hangul_iconv_encoding_names(i) != nullptr; ++i) listed.push_back(names_of(i));
    EXPECT_EQ(listed, expected);
}

TEST(registry, lists_the_pairs) {
    std::vector<std::string> listed;
    const char *from = nullptr;
    const char *to = nullptr;
    for (std::size_t i = 0; hangul_iconv_pair(i, &from, &to) == 0; ++i) listed.push_back(std::string(from) + ">" + to);
    std::vector<std::string> expected;
    // Nine Unicode forms, each paired with CP949 in both directions, make 18 pairs. No pair joins
    // two Unicode forms.
    for (const char *unicode : {"UCS-2LE", "UCS-2BE", "UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-32LE", "UTF-32BE"}) {
        expected.push_back(std::string("CP949>") + unicode);
        expected.push_back(std::string(unicode) + ">CP949");
    }
    // Both lists are sorted, so the order in which the library numbers its pairs is left open. A
    // missing, extra or repeated pair still fails, since the vectors are compared element by
    // element.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

// The names of the encoding whose canonical name is canonical, each in upper, lower and mixed case.
std::vector<std::string> spellings_of(const std::string &canonical) {
    std::vector<std::string> spellings;
    for (std::size_t e = 0; hangul_iconv_encoding_names(e) != nullptr; ++e) {
        // Only a canonical name matches. An alias or an unknown name gives an empty list, and a
        // caller looping over it would then check nothing.
        if (names_of(e)[0] != canonical) continue;
        for (const std::string &name : names_of(e)) {
            std::string mixed = lower(name);
            // Restoring the first letter gives the mixed form: "WINDOWS-949" is lowered to
            // "windows-949" and becomes "Windows-949".
            mixed[0] = name[0];
            spellings.insert(spellings.end(), {name, lower(name), mixed});
        }
    }
    return spellings;
}

TEST(registry, every_alias_in_any_case_opens_every_pair_of_its_encoding) {
    const char *from = nullptr;
    const char *to = nullptr;
    for (std::size_t p = 0; hangul_iconv_pair(p, &from, &to) == 0; ++p) {
        // One side of the pair varies over its spellings while the other keeps the name that
        // hangul_iconv_pair gave, so a failure points to a single alias.
        for (const std::string &name : spellings_of(from)) {
            hangul::iconv_handle cd(to, name.c_str());
            EXPECT_TRUE(cd.valid()) << name << " -> " << to << ": " << hangul_iconv_last_error();
        }
        for (const std::string &name : spellings_of(to)) {
            hangul::iconv_handle cd(name.c_str(), from);
            EXPECT_TRUE(cd.valid()) << from << " -> " << name << ": " << hangul_iconv_last_error();
        }
    }
}

TEST(registry, unknown_names_fail_with_einval_and_name_the_encoding) {
    // Several of these are near misses: "CP9499" and "CP949 " are a known name plus one character,
    // and "//TRANSLIT" is a suffix after an empty name. Those that look like module files or paths
    // must fail as unknown encodings with EINVAL, not as missing files.
    for (const char *name : {"EUC-KR", "", "CP9499", "UTF-7", "CP949 ", "UCS-2-INTERNAL", "../hangul-encoder", "hangul-encoder.so", "//TRANSLIT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open_failure("UCS-2LE", name),
                  std::make_pair(EINVAL, std::string("conversion from \"") + name +
                                             "\" to \"UCS-2LE\" is not supported: unknown encoding \"" + name + "\""));
        EXPECT_EQ(open_failure(name, "CP949").first, EINVAL);
    }
    EXPECT_EQ(open_failure(nullptr, "CP949").first, EINVAL);
    EXPECT_EQ(open_failure("CP949", nullptr).first, EINVAL);
}

TEST(registry, unsupported_pairs_of_known_encodings_fail_with_einval) {
    // Both names are known here, so the message lacks the "unknown encoding" ending. The
    // lower-case "utf-16" shows that the message repeats the caller's spelling and not the
    // canonical name.
    const std::pair<const char *, const char *> pairs[] = {
        {"utf-16", "UTF-8"}, {"CP949", "CP949"}, {"UCS-2BE", "UTF-8"}, {"UTF-8", "UCS-2BE"}, {"UCS-2LE", "UCS-2BE"}};
    for (const auto &[from, to] : pairs) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        EXPECT_EQ(open_failure(to, from), std::make_pair(EINVAL, std::string("conversion from \"") + from + "\" to \"" +
                                                                   to + "\" is not supported"));
    }
}

TEST(registry, last_error_is_empty_on_a_thread_without_failures) {
    // This leaves a message on the current thread, without which an empty one on the other thread
    // would prove nothing. The start value "unset" likewise shows that the other thread really
    // stored its result.
    open_failure("CP949", "CP949");
    std::string seen_elsewhere = "unset";
    std::thread([&] { seen_elsewhere = hangul_iconv_last_error(); }).join();
    EXPECT_EQ(seen_elsewhere, "");
}

TEST(registry, says_what_an_encoding_is_by_any_of_its_names) {
    struct identity_case {
        const char *name, *canonical;
        int kind;
        const char *substitute;
    };
    const identity_case identities[] = {
        {"CP949", "CP949", HANGUL_ICONV_CODE_PAGE_949, "?"},
        {"windows-949//TRANSLIT", "CP949", HANGUL_ICONV_CODE_PAGE_949, "?"},
        {"uhc//IGNORE,TRANSLIT", "CP949", HANGUL_ICONV_CODE_PAGE_949, "?"},
        {"utf8", "UTF-8", HANGUL_ICONV_UNICODE_FORM, "U+FFFD"},
        {"UTF-16", "UTF-16", HANGUL_ICONV_UNICODE_FORM, "U+FFFD"},
        {"ucs-4", "UTF-32BE", HANGUL_ICONV_UNICODE_FORM, "U+FFFD"},
        {"UnicodeLittle", "UCS-2LE", HANGUL_ICONV_UNICODE_FORM, "U+FFFD"},
    };
    for (const identity_case &c : identities) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hangul_iconv_encoding_kind(c.name), c.kind);
        EXPECT_STREQ(hangul_iconv_canonical_name(c.name), c.canonical);
        EXPECT_STREQ(hangul_iconv_substitute_spelling(c.name), c.substitute);
    }
    // A name is an encoding's whole name, and the suffixes go after it.
    for (const char *unknown : {(const char *)nullptr, "", "EUC-KR", "CP9", "CP949 ", "//TRANSLIT", "CP949/TRANSLIT"}) {
        SCOPED_TRACE(unknown != nullptr ? unknown : "null");
        // errno is cleared before each of the three calls, so each EINVAL must come from the call
        // just made.
        errno = 0;
        EXPECT_EQ(hangul_iconv_encoding_kind(unknown), -1);
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_EQ(hangul_iconv_canonical_name(unknown), nullptr);
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_EQ(hangul_iconv_substitute_spelling(unknown), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(registry, reads_suffixes_as_an_open_does) {
    constexpr int translit = HANGUL_ICONV_SUFFIX_TRANSLIT, ignore = HANGUL_ICONV_SUFFIX_IGNORE;
    struct suffix_case {
        const char *name;
        std::size_t name_length;
        int suffixes;
    };
    // A lone slash belongs to the name, so "A/B//TRANSLIT" has a name of 3 bytes, while after the
    // double slash a single slash or a comma separates suffixes too. Words must match whole:
    // "IGNOREX" and "TRANSLITX" set nothing, and "FOO" is passed over without spoiling the IGNORE
    // after it.
    const suffix_case cases[] = {
        {"UTF-8", 5, 0},
        {"UTF-8//", 5, 0},
        {"cp949//translit", 5, translit},
        {"CP949//IGNORE//TRANSLIT", 5, translit | ignore},
        {"CP949//TRANSLIT,IGNORE", 5, translit | ignore},
        {"CP949//TRANSLIT/IGNORE", 5, translit | ignore},
        {"CP949//FOO//IGNORE", 5, ignore},
        {"CP949//IGNOREX,,TRANSLITX", 5, 0},
        {"//IGNORE", 0, ignore},
        {"", 0, 0},
        {"A/B//TRANSLIT", 3, translit},
    };
    for (const suffix_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t length = 99;
        EXPECT_EQ(hangul_iconv_suffixes(c.name, &length), c.suffixes);
        EXPECT_EQ(length, c.name_length);
        EXPECT_EQ(hangul_iconv_suffixes(c.name, nullptr), c.suffixes);
        // Rows that do not begin with upper-case "CP949" end here, among them the lower-case one
        // and those that name no encoding. The rest are opened to compare the parsed flags with
        // real behaviour.
        if (std::string_view(c.name).substr(0, 5) != "CP949") continue;
        // What an open of the same name does with a character that the code page lacks.
        hangul::iconv_handle cd(c.name, "UTF-8");
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        // The literal is split because a \x escape takes as many hex digits as follow, and B is
        // one.
        char text[] = "A\xE0\xB8\x81" "B";  // a Thai letter between two
        char out[8];
        char *in = text, *out_cursor = out;
        // The terminating zero is not input, which leaves 5 bytes: A, three for the letter, and B.
        std::size_t in_left = sizeof text - 1, out_left = sizeof out;
        const std::size_t result = cd.convert(&in, &in_left, &out_cursor, &out_left);
        const std::string written(out, out_cursor);
        // TRANSLIT is tested first because it wins when both suffixes are given: the character
        // becomes "?" and is counted, so nothing is left to omit. With IGNORE alone the call still
        // reports failure but goes on to write B; with neither it stops after A.
        if (c.suffixes & translit) {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(written, "A?B");
        } else {
            EXPECT_EQ(result, HANGUL_ICONV_FAILED_SIZE);
            EXPECT_EQ(written, c.suffixes & ignore ? "AB" : "A");
        }
    }
    std::size_t length = 99;
    errno = 0;
    EXPECT_EQ(hangul_iconv_suffixes(nullptr, &length), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(length, 99u);
}

// Hand-written conversions through the real modules, one or two per pair and route.
struct conversion_case {
    const char *from;
    const char *to;
    bytes input;
    bytes output;
};
// In the first row B0 A1 is U+AC00, written low byte first as 00 AC; the second row writes the
// same character as AC 00. In the third, 80 41 has no counterpart and becomes U+FFFD, EF BF BD. In
// the last, the four bytes of U+1F600 give one 3F and the three of U+20AC another.
const conversion_case conversions[] = {
    {"CP949", "UCS-2LE", {0x41, 0xB0, 0xA1, 0xC9, 0xA1}, {0x41, 0x00, 0x00, 0xAC, 0x00, 0xF7}},
    {"CP949", "UCS-2BE", {0x41, 0xB0, 0xA1, 0x81, 0x41}, {0x00, 0x41, 0xAC, 0x00, 0xAC, 0x02}},
    {"CP949", "UTF-8//TRANSLIT", {0xB0, 0xA1, 0x41, 0xA1, 0xA4, 0x80, 0x41}, {0xEA, 0xB0, 0x80, 0x41, 0xC2, 0xB7, 0xEF, 0xBF, 0xBD}},
    {"UCS-2BE", "CP949", {0xAC, 0x00, 0x00, 0x41, 0x00, 0xB7, 0xF7, 0x00}, {0xB0, 0xA1, 0x41, 0xA1, 0xA4, 0xC9, 0xA1}},
    // Under //TRANSLIT a character beyond U+FFFF and one that the code page lacks both become "?".
    {"UTF-8", "CP949//TRANSLIT", {0xEA, 0xB0, 0x80, 0x41, 0xC2, 0xB7, 0xF0, 0x9F, 0x98, 0x80, 0xE2, 0x82, 0xAC},
     {0xB0, 0xA1, 0x41, 0xA1, 0xA4, 0x3F, 0x3F}},
};

// The handle's conversion with a module's result: 0 however many substitutes were counted.
hangul_test::iconv_call call_of(hangul::iconv_handle &cd) {
    // The handle is captured by reference, so it must outlive the returned callable.
    return [&cd](const char **in, std::size_t *il, char **out, std::size_t *ol) {
        const std::size_t result = cd.convert(const_cast<char **>(in), il, out, ol);
        // The last conversion above substitutes twice and would return 2. Only failure is passed
        // on as it is.
        return result == HANGUL_ICONV_FAILED_SIZE ? result : 0;
    };
}

TEST(conversion, converts_through_the_real_modules) {
    for (const conversion_case &c : conversions) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        hangul_test::expect_replays(call_of(cd), c.input, c.output);
    }
}

TEST(conversion, chained_decoder_errors_stop_at_the_callers_offset) {
    hangul::iconv_handle cd("UTF-8", "CP949");
    ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
    // 41 and B0 A1 take 3 bytes, then C7 41 is no valid pair, so the stop is at offset 3 of the
    // CP949 input, although 4 bytes of UTF-8 are already written.
    const bytes ill_formed = {0x41, 0xB0, 0xA1, 0xC7, 0x41};
    EXPECT_EQ(convert_once(call_of(cd), ill_formed, 16), stop(EILSEQ, 3, ill_formed, {0x41, 0xEA, 0xB0, 0x80}, 16));
    // B0 is a lead byte with nothing after it. That is incomplete and not invalid, hence EINVAL,
    // with the byte left unread at offset 1.
    const bytes cut = {0x41, 0xB0};
    EXPECT_EQ(convert_once(call_of(cd), cut, 16), stop(EINVAL, 1, cut, {0x41}, 16));
}

// The encoder refuses U+FFFE and U+FFFF; through the chain the stop is on the UTF-8 character.
TEST(conversion, chained_encoder_refusals_stop_at_the_callers_offset) {
    hangul::iconv_handle cd("CP949", "UTF-8");
    ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
    // 41 takes 1 byte and EA B0 80 takes 3, so U+FFFE, spelled EF BF BE, starts at offset 4. The
    // output before it is only 3 bytes long, which tells the two offsets apart.
    const bytes refused = {0x41, 0xEA, 0xB0, 0x80, 0xEF, 0xBF, 0xBE, 0x42};
    EXPECT_EQ(convert_once(call_of(cd), refused, 16), stop(EILSEQ, 4, refused, {0x41, 0xB0, 0xA1}, 16));
    // ED A0 80 would spell the surrogate U+D800, which UTF-8 does not allow, so this stop comes
    // from reading the input and not from a character the encoder refuses.
    const bytes surrogate = {0x41, 0xED, 0xA0, 0x80};
    EXPECT_EQ(convert_once(call_of(cd), surrogate, 16), stop(EILSEQ, 1, surrogate, {0x41}, 16));
}

TEST(conversion, finds_the_modules_beside_the_library_without_the_variable) {
    // The variable may be set in the environment the tests run in, and would then decide the
    // folder in place of the default search.
    unsetenv("HANGUL_ICONV_MODULE_DIR");
    hangul::iconv_handle cd("UCS-2LE", "CP949");
    EXPECT_TRUE(cd.valid()) << hangul_iconv_last_error();
}

// The loader's failures, against module folders made for each test.
class loader : public testing::Test {
protected:
    void SetUp() override { use_folder(folder); }
    // The environment belongs to the whole process, so a value left behind would send the opens of
    // later tests to this test's folder.
    void TearDown() override { unsetenv("HANGUL_ICONV_MODULE_DIR"); }
    // The last argument lets setenv replace an existing value. Tests need that when they call this
    // again after SetUp.
    static void use_folder(const std::string &dir) { setenv("HANGUL_ICONV_MODULE_DIR", dir.c_str(), 1); }

    // Must stay declared before folder, which is initialised from it: members are built in the
    // order of their declaration.
    const hangul_test::temporary_folder made;
    const std::string folder = made.path();
};

TEST_F(loader, missing_folder_fails_with_enoent) {
    use_folder(folder + "/absent");
    EXPECT_EQ(open_failure("UCS-2BE", "CP949"),
              std::make_pair(ENOENT, "module folder " + folder +
                                         "/absent (from HANGUL_ICONV_MODULE_DIR): No such file or directory"));
}

TEST_F(loader, missing_module_file_fails_with_enoent_and_names_the_file) {
    // The folder that SetUp chose exists but is empty, so the message names the module file and
    // not the folder as in the test above.
    EXPECT_EQ(open_failure("UCS-2BE", "CP949"),
              std::make_pair(ENOENT, "module " + folder + "/hangul-decoder-big.so: No such file or directory"));
}

TEST_F(loader, file_that_is_no_shared_object_fails_with_the_loaders_text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the open reads it.
    std::ofstream(folder + "/hangul-decoder-big.so") << "not a module\n";
    const auto [error, message] = open_failure("UCS-2BE", "CP949");
    EXPECT_EQ(error, ELIBBAD);
    // Only the start is compared, because what follows is the dynamic loader's own wording, which
    // differs between systems. The size check below makes sure that some text does follow.
    const std::string start = "cannot load module " + folder + "/hangul-decoder-big.so: ";
    EXPECT_EQ(message.substr(0, start.size()), start);
    EXPECT_GT(message.size(), start.size());
}

TEST_F(loader, module_lacking_an_entry_point_fails_with_elibbad) {
    use_folder(FAKE_WITHOUT_ICONV_DIR);
    char resolved[PATH_MAX];
    // The message gives the module's folder with links and relative parts resolved, so the
    // expected path has to be resolved in the same way.
    ASSERT_NE(realpath(FAKE_WITHOUT_ICONV_DIR, resolved), nullptr);
    EXPECT_EQ(open_failure("UCS-2BE", "CP949"),
              std::make_pair(ELIBBAD, std::string("module ") + resolved +
                                          "/hangul-decoder-big.so lacks the entry point _icv_iconv"));
}

TEST_F(loader, failed_module_open_keeps_its_errno_and_unloads_the_module) {
    use_folder(FAKE_OPEN_FAILS_DIR);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(FAKE_OPEN_FAILS_DIR, resolved), nullptr);
    const std::string path = std::string(resolved) + "/hangul-decoder-big.so";
    EXPECT_EQ(open_failure("UCS-2BE", "CP949"),
              std::make_pair(ENOMEM, "module " + path + ": _icv_open failed: " + std::strerror(ENOMEM)));
    // RTLD_NOLOAD loads nothing and returns a handle only if the object is already in the process.
    // Null therefore shows that the failed open did not leave the module loaded.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
