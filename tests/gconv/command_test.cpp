// The C library's iconv(1) through the bridge, on the bundled sample and on texts with
// invalid, incomplete and unmappable characters, against the project's own command where both
// define the result. The command's handling of characters without a counterpart is changing
// (from a silent substitute to an error, with //TRANSLIT for the substitute), so those cases
// compare with whichever of the two behaviours the command has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <string>
#include <vector>

#include "gconv_support.hpp"
#include "support/files.hpp"

namespace {

using hangul_gconv_test::name;
using hangul_test::process_result;
using hangul_gconv_test::run_program;

const std::string libc_iconv = HANGUL_LIBC_ICONV;

// Runs iconv(1) with args; args that begin with NAME=VALUE set the environment, and then the
// program must follow them.
process_result run_libc_iconv(std::vector<std::string> args) {
    if (args.empty() || args[0].find('=') == std::string::npos) args.insert(args.begin(), libc_iconv);
    // In a sanitizer build the bridge needs the runtimes that the uninstrumented iconv(1) lacks;
    // iconv(1) frees nothing at exit, which is not the bridge's to report.
    const std::string preload = HANGUL_LIBC_ICONV_PRELOAD;
    if (!preload.empty()) args.insert(args.begin(), {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=detect_leaks=0"});
    return run_program("/usr/bin/env", args);
}

process_result run_command(const std::vector<std::string> &args) { return run_program(HANGUL_ICONV_COMMAND, args); }

class gconv_command : public ::testing::Test {
  protected:
    void SetUp() override {
        if (libc_iconv.empty() || libc_iconv.find("NOTFOUND") != std::string::npos)
            GTEST_SKIP() << "the C library's iconv(1) is not installed";
    }
    std::string file(const std::string &file_name, const std::string &content) const {
        const std::string path = folder_.path(file_name);
        hangul_test::write_file(path, content);
        return path;
    }

  private:
    hangul_test::temporary_folder folder_;
};

TEST_F(gconv_command, iconv_lists_both_names_which_the_c_library_alone_does_not_know) {
    const process_result listed = run_libc_iconv({"-l"});
    const process_result own = run_program("/usr/bin/env", {"-u", "GCONV_PATH", libc_iconv, "-l"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(own.status, 0) << own.err;
    for (const std::string &n : {name, hangul_gconv_test::alias}) {
        EXPECT_NE(listed.out.find(n + "//"), std::string::npos) << n;
        EXPECT_EQ(own.out.find(n + "//"), std::string::npos) << n;
    }
}

TEST_F(gconv_command, the_sample_converts_as_the_command_converts_it_and_back) {
    const process_result ours = run_libc_iconv({"-f", name, "-t", "UTF-8", HANGUL_ICONV_SAMPLE});
    const process_result command = run_command({"-f", "CP949", "-t", "UTF-8", HANGUL_ICONV_SAMPLE});
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(command.status, 0) << command.err;
    EXPECT_EQ(ours.out, command.out);

    const std::string utf16 = file("sample.utf16", run_libc_iconv({"-f", name, "-t", "UTF-16", HANGUL_ICONV_SAMPLE}).out);
    const process_result back = run_libc_iconv({"-f", "UTF-16", "-t", name, utf16});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, hangul_test::read_file(HANGUL_ICONV_SAMPLE));
}

// A number that follows `before` in a message, or npos.
std::size_t number_after(const std::string &message, const std::string &before) {
    const std::size_t at = message.find(before);
    if (at == std::string::npos) return std::string::npos;
    return std::stoul(message.substr(at + before.size()));
}

struct broken_text {
    const char *label;
    std::string from, command_from;  // the bridge's name and the command's for the source
    std::string to, command_to;
    std::string text;
    std::size_t offset;  // of the character at fault
    bool unmappable;     // a valid character without a counterpart (the command's handling is changing)
};

const broken_text broken_texts[] = {
    {"invalid pair", name, "CP949", "UTF-8", "UTF-8", "ab\xB0\xA1\xC7\x41xyz", 4, false},
    {"incomplete at the end", name, "CP949", "UTF-8", "UTF-8", "ab\xB0\xA1\xB0", 4, false},
    {"invalid UTF-8", "UTF-8", "UTF-8", name, "CP949", "ab\xEA\xB0\x80\xFFxyz", 5, false},
    {"pair without a table entry", name, "CP949", "UTF-8", "UTF-8", "ab\xB0\xA1\xA2\xE6xyz", 4, true},
    {"euro sign", "UTF-8", "UTF-8", name, "CP949", "ab\xEA\xB0\x80\xE2\x82\xACxyz", 5, true},
};

TEST_F(gconv_command, broken_texts_stop_at_the_same_place_with_the_same_output) {
    for (const broken_text &t : broken_texts) {
        SCOPED_TRACE(t.label);
        const std::string path = file("text", t.text);
        const process_result ours = run_libc_iconv({"-f", t.from, "-t", t.to, path});
        const process_result command = run_command({"-f", t.command_from, "-t", t.command_to, path});
        EXPECT_EQ(ours.status, 1) << ours.err;
        const bool incomplete = t.offset + 1 == t.text.size();
        if (incomplete) {
            EXPECT_NE(ours.err.find("incomplete character"), std::string::npos) << ours.err;
        } else {
            EXPECT_EQ(number_after(ours.err, "at position "), t.offset) << ours.err;
        }
        if (t.unmappable && command.status == 0) continue;  // the command still substitutes silently
        EXPECT_EQ(command.status, 1) << command.err;
        EXPECT_EQ(ours.out, command.out);
        EXPECT_EQ(number_after(command.err, "byte offset "), t.offset) << command.err;
    }
}

TEST_F(gconv_command, omitting_and_substituting_give_what_the_command_gives) {
    for (const broken_text &t : broken_texts) {
        SCOPED_TRACE(t.label);
        const std::string path = file("text", t.text);
        const process_result omitted = run_libc_iconv({"-c", "-f", t.from, "-t", t.to, path});
        EXPECT_EQ(omitted.status == 0 || omitted.status == 1, true) << omitted.err;
        const process_result command_omitted = run_command({"-c", "-f", t.command_from, "-t", t.command_to, path});
        // The command's -c keeps the substitute for now where it does not yet omit unmappable characters.
        const bool command_substitutes = t.unmappable && command_omitted.out.size() > omitted.out.size();
        if (!command_substitutes) {
            EXPECT_EQ(omitted.out, command_omitted.out);
        }

        if (!t.unmappable) continue;
        const process_result substituted = run_libc_iconv({"-f", t.from, "-t", t.to + "//TRANSLIT", path});
        EXPECT_EQ(substituted.status, 0) << substituted.err;
        process_result command = run_command({"-f", t.command_from, "-t", t.command_to + "//TRANSLIT", path});
        if (command.status == 2) command = run_command({"-f", t.command_from, "-t", t.command_to, path});  // no suffixes yet
        EXPECT_EQ(command.status, 0) << command.err;
        EXPECT_EQ(substituted.out, command.out);
    }
}

TEST_F(gconv_command, without_its_modules_the_bridge_refuses_to_open_and_nothing_breaks) {
    // The bridge and its configuration alone, in a folder with no module folder beside it.
    const std::string lonely = file("hangul-gconv.so", hangul_test::read_file(HANGUL_GCONV_BRIDGE));
    file("gconv-modules", hangul_test::read_file(std::string(HANGUL_GCONV_DIR) + "/gconv-modules"));
    const std::string folder = lonely.substr(0, lonely.rfind('/'));
    const process_result r = run_libc_iconv({"GCONV_PATH=" + folder, libc_iconv, "-f", name, "-t", "UTF-8", HANGUL_ICONV_SAMPLE});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("supported"), std::string::npos) << r.err;  // "is not supported"
    EXPECT_EQ(r.out, "");
}

// A module file that is cut short or is no file at all is never handed to the dynamic loader,
// and one that is another module is refused once it converts a probe otherwise: the bridge
// refuses the conversion, as without its modules, instead of crashing, waiting or converting
// wrongly.
TEST_F(gconv_command, a_truncated_module_a_fifo_or_another_module_in_its_place_is_refused_cleanly) {
    // A copy of the bridge's installation: the bridge and its configuration in gconv/, the modules
    // where the bridge looks for them relative to itself.
    namespace fs = std::filesystem;
    const std::string config = file("gconv-modules", hangul_test::read_file(std::string(HANGUL_GCONV_DIR) + "/gconv-modules"));
    const fs::path top = fs::path(config).parent_path(), gconv = top / "gconv";
    fs::create_directory(gconv);
    fs::rename(config, gconv / "gconv-modules");
    fs::copy_file(HANGUL_GCONV_BRIDGE, gconv / "hangul-gconv.so");
    const fs::path modules = fs::weakly_canonical(gconv / fs::relative(fs::path(HANGUL_DECODER_BIG).parent_path(), HANGUL_GCONV_DIR));
    fs::create_directories(modules);
    const std::string sample = hangul_test::read_file(HANGUL_ICONV_SAMPLE);
    const std::string utf8 = file("sample.utf8", run_command({"-f", "CP949", "-t", "UTF-8", HANGUL_ICONV_SAMPLE}).out);
    const auto convert = [&](bool decode) {
        return run_libc_iconv({"GCONV_PATH=" + gconv.string(), "timeout", "60", libc_iconv, "-f", decode ? name : "UTF-8",
                               "-t", decode ? "UTF-8" : name, decode ? HANGUL_ICONV_SAMPLE : utf8});
    };

    const struct {
        const char *module;
        bool decode;
    } routes[] = {{HANGUL_DECODER_BIG, true}, {HANGUL_ENCODER, false}};
    for (const auto &route : routes) {
        const std::string whole = hangul_test::read_file(route.module);
        const fs::path copy = modules / fs::path(route.module).filename();
        const std::function<void()> faults[] = {
            [&] { file("cut", whole.substr(0, whole.size() / 2)), fs::rename(top / "cut", copy); },
            [&] { ASSERT_EQ(mkfifo(copy.c_str(), 0600), 0); },
            // Another module, whole, under its name: the little-endian decoder swaps every unit.
            [&] { fs::copy_file(HANGUL_DECODER_LITTLE, copy); },
        };
        for (const auto &fault : faults) {
            SCOPED_TRACE(copy.string());
            for (const char *real : {HANGUL_DECODER_BIG, HANGUL_ENCODER}) {
                fs::remove(modules / fs::path(real).filename());
                fs::copy_file(real, modules / fs::path(real).filename());
            }
            // Whole, the copy converts; the check is what refuses the faulty file.
            const process_result intact = convert(route.decode);
            EXPECT_EQ(intact.status, 0) << intact.err;
            EXPECT_EQ(intact.out, route.decode ? hangul_test::read_file(utf8) : sample);

            fs::remove(copy);
            fault();
            const process_result r = convert(route.decode);
            EXPECT_EQ(r.status, 1) << r.err;  // neither a signal nor timeout's 124
            EXPECT_NE(r.err.find("supported"), std::string::npos) << r.err;  // "is not supported"
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(gconv_command, a_bridge_reached_through_a_link_finds_the_modules_of_its_own_installation) {
    const std::string config = file("gconv-modules", hangul_test::read_file(std::string(HANGUL_GCONV_DIR) + "/gconv-modules"));
    const std::string folder = config.substr(0, config.rfind('/'));
    ASSERT_EQ(symlink(HANGUL_GCONV_BRIDGE, (folder + "/hangul-gconv.so").c_str()), 0);
    const process_result r = run_libc_iconv({"GCONV_PATH=" + folder, libc_iconv, "-f", name, "-t", "UTF-8", HANGUL_ICONV_SAMPLE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run_command({"-f", "CP949", "-t", "UTF-8", HANGUL_ICONV_SAMPLE}).out);
}

TEST_F(gconv_command, a_next_step_whose_function_the_bridge_cannot_confirm_is_refused_cleanly) {
    // The framework chains the bridge's decoding step with this plug-in directly.
    const std::string plugin = HANGUL_GCONV_NEXT_STEP_PLUGIN;
    const std::string config = file("gconv-modules", "module INTERNAL NEXT-STEP-TEST// " + plugin + " 1\n");
    const std::string folder = config.substr(0, config.rfind('/'));
    const process_result r = run_libc_iconv({"GCONV_PATH=" + std::string(HANGUL_GCONV_DIR) + ":" + folder, libc_iconv,
                                             "-f", name, "-t", "NEXT-STEP-TEST", HANGUL_ICONV_SAMPLE});
    EXPECT_EQ(r.status, 1) << r.err;  // not a crash
    EXPECT_NE(r.err.find("illegal descriptor"), std::string::npos) << r.err;  // iconv(3) said EBADF
}

// Decoding reaches every encoding, built into the C library or loaded (UTF-16, UTF-32, EUC-KR
// are plug-ins of its own), and //TRANSLIT reaches the decoding step past a loaded one: through
// GCONV_PATH, and system-wide, where the C library reads its cache alone. That cache is built
// with iconvconfig from the C library's folder and one holding the plug-in's snippet, as when it
// is installed, and laid over the system's own in a private mount namespace: nothing of the
// machine changes.
TEST_F(gconv_command, decoding_reaches_every_encoding_through_gconv_path_and_system_wide) {
    const std::string iconvconfig = HANGUL_ICONVCONFIG, system_cache = HANGUL_LIBC_GCONV_CACHE;
    if (iconvconfig.empty() || iconvconfig.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "no iconvconfig";
    if (system_cache.empty() || access(system_cache.c_str(), F_OK) != 0)
        GTEST_SKIP() << "the C library keeps no cache here (" << system_cache << ")";
    std::vector<std::string> namespace_command = {"unshare", "--mount", "--propagation", "private"};
    if (geteuid() != 0) namespace_command.push_back("--map-root-user");
    std::vector<std::string> probe = namespace_command;
    probe.push_back("true");
    if (run_program("/usr/bin/env", probe).status != 0) GTEST_SKIP() << "no private mount namespace (unshare) here";

    const std::string snippet =
        file("hangul-iconv.conf", hangul_test::read_file(std::string(HANGUL_GCONV_DIR) + "/gconv-modules"));
    const std::string folder = snippet.substr(0, snippet.rfind('/'));
    std::filesystem::create_directory(folder + "/gconv-modules.d");
    std::filesystem::rename(snippet, folder + "/gconv-modules.d/hangul-iconv.conf");
    std::filesystem::create_symlink(HANGUL_GCONV_BRIDGE, folder + "/hangul-gconv.so");
    const process_result cached = run_program(iconvconfig, {"-o", folder + "/cache", folder});
    ASSERT_EQ(cached.status, 0) << cached.err;

    // iconv(1) with args, through GCONV_PATH or through the cache.
    const auto iconv = [&](bool system_wide, const std::vector<std::string> &args) {
        std::vector<std::string> command = {"LC_ALL=C"};
        if (system_wide) {
            command.insert(command.end(), namespace_command.begin(), namespace_command.end());
            command.insert(command.end(), {"sh", "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec env -u GCONV_PATH \"$@\"",
                                           "sh", folder + "/cache", system_cache});
        }
        command.push_back(libc_iconv);
        command.insert(command.end(), args.begin(), args.end());
        return run_libc_iconv(command);
    };
    const std::string utf8 = file("sample.utf8", run_command({"-f", "CP949", "-t", "UTF-8", HANGUL_ICONV_SAMPLE}).out);
    const std::string translit = file("translit", "a\xA2\xE6");
    for (const bool system_wide : {false, true}) {
        SCOPED_TRACE(system_wide ? "system-wide" : "through GCONV_PATH");
        ASSERT_NE(iconv(system_wide, {"-l"}).out.find(name + "//"), std::string::npos);
        for (const char *to : {"UTF-8", "UTF-16", "UTF-32", "UCS-4LE", "EUC-KR", "ISO-2022-KR"}) {
            SCOPED_TRACE(to);
            // The C library's own step from UTF-8 says what the text is in the target, or where it lacks a character.
            const process_result expected = iconv(system_wide, {"-f", "UTF-8", "-t", to, utf8});
            const process_result decoded = iconv(system_wide, {"-f", name, "-t", to, HANGUL_ICONV_SAMPLE});
            EXPECT_EQ(decoded.status, expected.status) << decoded.err;
            EXPECT_EQ(decoded.out, expected.out);
        }
        const process_result substituted = iconv(system_wide, {"-f", name, "-t", "UTF-16LE//TRANSLIT", translit});
        EXPECT_EQ(substituted.status, 0) << substituted.err;
        EXPECT_EQ(substituted.out, std::string("a\0\xFD\xFF", 4));
        const std::string utf16 = file("sample.utf16", iconv(system_wide, {"-f", name, "-t", "UTF-16", HANGUL_ICONV_SAMPLE}).out);
        EXPECT_EQ(iconv(system_wide, {"-f", "UTF-16", "-t", name, utf16}).out, hangul_test::read_file(HANGUL_ICONV_SAMPLE));
    }
}

TEST_F(gconv_command, the_snippet_registers_the_bridge_from_a_gconv_modules_d_folder) {
    const std::string snippet = file("hangul-iconv.conf", hangul_test::read_file(HANGUL_GCONV_BUILD_SNIPPET));
    const std::string folder = snippet.substr(0, snippet.rfind('/'));
    std::filesystem::create_directory(folder + "/gconv-modules.d");
    std::filesystem::rename(snippet, folder + "/gconv-modules.d/hangul-iconv.conf");
    const process_result r = run_libc_iconv({"GCONV_PATH=" + folder, libc_iconv, "-f", name, "-t", "UTF-8", HANGUL_ICONV_SAMPLE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run_command({"-f", "CP949", "-t", "UTF-8", HANGUL_ICONV_SAMPLE}).out);

    // iconvconfig takes it into a cache of its own (never the system's: --nostdlib, -o).
    const std::string iconvconfig = HANGUL_ICONVCONFIG;
    if (iconvconfig.empty() || iconvconfig.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "no iconvconfig";
    const process_result cached = run_program(iconvconfig, {"--nostdlib", "-o", folder + "/cache", folder});
    EXPECT_EQ(cached.status, 0) << cached.err;
    EXPECT_NE(hangul_test::read_file(folder + "/cache").find(name + "//"), std::string::npos);
}

}  // namespace
