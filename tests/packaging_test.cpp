// The program as a desktop user gets it: what `cmake --install` puts under a prefix, and the
// Debian package made of it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The desktop's and the software centres' id of the program, and the Debian package's name.
const std::string kAppId = "org.example.brevolta";
const std::string kPackage = "oxa-brevolta";

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error together
};

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

Outcome Shell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) {
        return outcome;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        outcome.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The keys of the [Desktop Entry] group; a key given twice is kept as "<twice>".
std::map<std::string, std::string> DesktopEntry(const std::string& path) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    for (const std::string& line : Lines(ReadBytes(path))) {
        if (line.starts_with("[")) {
            inGroup = line == "[Desktop Entry]";
        } else if (const auto equals = line.find('='); inGroup && equals != std::string::npos) {
            const auto [at, added] = keys.emplace(line.substr(0, equals), line.substr(equals + 1));
            if (!added) {
                at->second = "<twice>";
            }
        }
    }
    return keys;
}

std::set<std::string> FilesUnder(const std::string& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

const int kIconSizes[] = {16, 32, 48, 128, 256};

std::string IconFolder(int size) {
    return "share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/";
}

std::set<std::string> InstalledFiles(const std::string& prefix) {
    std::set<std::string> files = {
        prefix + "bin/brevolta",
        prefix + "share/applications/" + kAppId + ".desktop",
        prefix + "share/metainfo/" + kAppId + ".metainfo.xml",
        prefix + "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        prefix + "share/man/man1/brevolta.1.gz",
        prefix + "share/man/ru/man1/brevolta.1.gz",
        prefix + "share/doc/" + kPackage + "/changelog.gz",
        prefix + "share/doc/" + kPackage + "/copyright",
        prefix + "share/lintian/overrides/" + kPackage,
    };
    for (const int size : kIconSizes) {
        files.insert(prefix + IconFolder(size) + kAppId + ".png");
    }
    return files;
}

TEST(Installation, PutsTheProgramItsDesktopEntryAndItsIconsUnderThePrefix) {
    TempDir prefix;
    const Outcome install =
        Shell(std::string(BREVOLTA_CMAKE) + " --install " + Quoted(BREVOLTA_BUILD_DIR) +
              " --prefix " + Quoted(prefix.Path()));
    ASSERT_EQ(install.status, 0) << install.output;
    // Nothing of the tests, benchmarks or static libraries comes along.
    EXPECT_EQ(FilesUnder(prefix.Path()), InstalledFiles(""));

    const fs::perms mode = fs::status(prefix / "bin/brevolta").permissions();
    EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none);

    const std::string entryPath = prefix / ("share/applications/" + kAppId + ".desktop");
    std::map<std::string, std::string> entry = DesktopEntry(entryPath);
    const std::pair<const char*, const char*> expected[] = {
        {"Type", "Application"},
        {"Name", "Oxa Brevolta"},
        {"Exec", "brevolta"},
        {"Icon", kAppId.c_str()},
        {"Categories", "Office;Email;"},
        {"Terminal", "false"},
        // Docks match the window to the entry by the resource name Qt gives the window.
        {"StartupWMClass", "brevolta"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(entry[key], value) << key;
    }
    EXPECT_FALSE(entry["Comment[ru]"].empty());

    // The theme's size folders promise pictures of that size.
    for (const int size : kIconSizes) {
        const QImage icon(QString::fromStdString(prefix / (IconFolder(size) + kAppId + ".png")));
        ASSERT_FALSE(icon.isNull()) << size;
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        EXPECT_TRUE(icon.hasAlphaChannel()) << size;
    }

    // scripts/deps.sh installs the validator.
    const Outcome validate = Shell("desktop-file-validate " + Quoted(entryPath));
    EXPECT_EQ(validate.status, 0) << validate.output;
    EXPECT_EQ(validate.output, "");

    // The software centres' entry, checked with the desktop entry and the icons it names
    // (appstream, from scripts/deps.sh); --no-net leaves the screenshot's address unfetched.
    const Outcome tree =
        Shell("appstreamcli validate-tree --no-net --pedantic " + Quoted(prefix.Path()));
    EXPECT_EQ(tree.status, 0) << tree.output;
    for (const char* complaint : {"E:", "W:", "I:", "P:"}) {
        EXPECT_EQ(tree.output.find(complaint), std::string::npos) << tree.output;
    }
}

// The manual page in English and in Russian, each found by the reader's language as `man`
// finds it, and each stating the same facts: the version, the letter files, the counter's
// files and the keys.
TEST(Installation, TheManualPageIsInEnglishAndInRussian) {
    if (Shell("command -v man").status != 0) {
        GTEST_SKIP() << "man is missing: bash scripts/deps.sh installs man-db";
    }
    TempDir prefix;
    const Outcome install =
        Shell(std::string(BREVOLTA_CMAKE) + " --install " + Quoted(BREVOLTA_BUILD_DIR) +
              " --prefix " + Quoted(prefix.Path()));
    ASSERT_EQ(install.status, 0) << install.output;
    const std::string man =
        "env -i PATH=/usr/bin:/bin MANWIDTH=500 MANPATH=" + Quoted(prefix / "share/man") + " ";
    const bool russianLocale = Shell("locale -a | grep -qix ru_RU.utf8").status == 0;
    const struct {
        const char* name;
        std::string how;  // how the reader asks
        std::string page;
        const char* heading;  // of the description
    } readers[] = {
        {"English", "LANG=C.UTF-8 man", "man1/brevolta.1.gz", "DESCRIPTION"},
        {"Russian by the option", "LANG=C.UTF-8 man -L ru", "ru/man1/brevolta.1.gz", "ОПИСАНИЕ"},
        {"Russian by the locale", russianLocale ? "LANG=ru_RU.UTF-8 man" : "",
         "ru/man1/brevolta.1.gz", "ОПИСАНИЕ"},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        if (reader.how.empty()) {
            continue;
        }
        const Outcome found = Shell(man + reader.how + " -w brevolta");
        EXPECT_EQ(found.output, prefix / ("share/man/" + reader.page) + "\n");
        const Outcome shown = Shell(man + reader.how + " brevolta");
        EXPECT_EQ(shown.status, 0) << shown.output;
        for (const std::string fact :
             {std::string(reader.heading), "Oxa Brevolta " + std::string(BREVOLTA_TEST_VERSION),
              std::string("MailMsg_0.msg"), std::string("MailMsg_N.msg"),
              std::string("~/.config/brevolta-registry/HKEY_LOCAL_MACHINE.reg"),
              std::string("HKEY_LOCAL_MACHINE.reg.kept"), std::string("charset=Windows-1251"),
              std::string("Ctrl+L, Ctrl+S"), std::string("Alt+L, Alt+S"), std::string("F1"),
              std::string("XDG_CONFIG_HOME"), std::string("mutt(1)")}) {
            EXPECT_NE(shown.output.find(fact), std::string::npos) << fact << "\n" << shown.output;
        }
        EXPECT_EQ(shown.output.find('@'), std::string::npos) << shown.output;
    }
}

TEST(DebianPackage, DependsOnDebianPackagesAndHoldsTheInstallation) {
    TempDir out;
    const Outcome pack = Shell(std::string(BREVOLTA_CPACK) + " --config " +
                               Quoted(std::string(BREVOLTA_BUILD_DIR) + "/CPackConfig.cmake") +
                               " -B " + Quoted(out.Path()));
    ASSERT_EQ(pack.status, 0) << pack.output;
    std::vector<std::string> debs;
    for (const auto& file : fs::directory_iterator(out.Path())) {
        if (file.path().extension() == ".deb") {
            debs.push_back(file.path().string());
        }
    }
    ASSERT_EQ(debs.size(), 1u) << pack.output;
    const std::string deb = debs.front();
    EXPECT_TRUE(
        fs::path(deb).filename().string().starts_with(kPackage + "_" + BREVOLTA_TEST_VERSION + "_"))
        << deb;

    auto field = [&](const char* name) {
        const Outcome shown = Shell("dpkg-deb -f " + Quoted(deb) + " " + name);
        EXPECT_EQ(shown.status, 0) << shown.output;
        return shown.output;
    };
    EXPECT_EQ(field("Package"), kPackage + "\n");
    EXPECT_EQ(field("Version"), std::string(BREVOLTA_TEST_VERSION) + "\n");
    EXPECT_EQ(field("Section"), "mail\n");
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
    // A synopsis line and a long description below it.
    EXPECT_GE(Lines(field("Description")).size(), 2u);

    std::set<std::string> depends;
    std::istringstream list(field("Depends"));
    for (std::string item; std::getline(list, item, ',');) {
        std::istringstream words(item);
        std::string name;
        words >> name;
        depends.insert(name);
    }
    for (const char* needed :
         {"libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqscintilla2-qt6-15",
          "fonts-liberation2", "fonts-dejavu-core", "qt6-translations-l10n"}) {
        EXPECT_TRUE(depends.count(needed)) << needed << " missing from " << field("Depends");
    }
    for (const std::string& name : depends) {
        EXPECT_FALSE(name.ends_with("-dev")) << name;
    }

    // The same files as an installation under /usr, owned by root, the program executable.
    const Outcome contents = Shell("dpkg-deb -c " + Quoted(deb));
    ASSERT_EQ(contents.status, 0) << contents.output;
    std::set<std::string> files;
    for (const std::string& line : Lines(contents.output)) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        words >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        if (!mode.starts_with("d")) {
            files.insert(path);
        }
        if (path == "./usr/bin/brevolta") {
            EXPECT_EQ(mode, "-rwxr-xr-x");
        }
    }
    EXPECT_EQ(files, InstalledFiles("./usr/"));

    // Debian's own checker (lintian, from scripts/deps.sh) finds no error and no warning; the
    // overrides beside the package say why each informational tag it still shows is right.
    const Outcome lintian = Shell("lintian --fail-on error,warning " + Quoted(deb));
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    for (const std::string& line : Lines(lintian.output)) {
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    }
}

}  // namespace
