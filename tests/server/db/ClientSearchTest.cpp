#include "server/db/ClientSearch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tallyra::db::fb {
namespace {

std::vector<std::string> paths(const ClientSearch& search) {
    std::vector<std::string> out;
    for (const ClientCandidate& candidate : clientCandidates(search))
        out.push_back(candidate.path);
    return out;
}

TEST(ClientSearch, PlacesInOrderForEachKindOfInstallation) {
    const std::string program = R"(C:\Program Files\Tallyra)";
    struct Case {
        const char* name;
        std::vector<InstalledFirebird> installed;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no Firebird installed: beside the program, then the system's search",
         {},
         {R"(C:\Program Files\Tallyra\fbclient.dll)", "fbclient.dll"}},
        {"Firebird 3, 4 or 5 of the program's bitness (client in the instance folder)",
         {{R"(C:\Program Files\Firebird\Firebird_3_0\)", false}},
         {R"(C:\Program Files\Tallyra\fbclient.dll)",
          R"(C:\Program Files\Firebird\Firebird_3_0\fbclient.dll)",
          R"(C:\Program Files\Firebird\Firebird_3_0\bin\fbclient.dll)", "fbclient.dll"}},
        {"Firebird 2.5, 32-bit, seen by a 64-bit program (client in bin)",
         {{R"(C:\Program Files (x86)\Firebird\Firebird_2_5)", true}},
         {R"(C:\Program Files\Tallyra\fbclient.dll)",
          R"(C:\Program Files (x86)\Firebird\Firebird_2_5\fbclient.dll)",
          R"(C:\Program Files (x86)\Firebird\Firebird_2_5\bin\fbclient.dll)", "fbclient.dll"}},
        {"both bitnesses installed: the program's own first",
         {{R"(C:\Program Files\Firebird\Firebird_5_0\)", false},
          {R"(C:\Program Files (x86)\Firebird\Firebird_2_5\)", true}},
         {R"(C:\Program Files\Tallyra\fbclient.dll)",
          R"(C:\Program Files\Firebird\Firebird_5_0\fbclient.dll)",
          R"(C:\Program Files\Firebird\Firebird_5_0\bin\fbclient.dll)",
          R"(C:\Program Files (x86)\Firebird\Firebird_2_5\fbclient.dll)",
          R"(C:\Program Files (x86)\Firebird\Firebird_2_5\bin\fbclient.dll)", "fbclient.dll"}},
        {"the same instance in both views is tried once",
         {{R"(C:\Firebird\)", false}, {R"(C:\Firebird\)", true}},
         {R"(C:\Program Files\Tallyra\fbclient.dll)", R"(C:\Firebird\fbclient.dll)",
          R"(C:\Firebird\bin\fbclient.dll)", "fbclient.dll"}},
    };
    for (const Case& c : cases) {
        ClientSearch search;
        search.programFolder = program;
        search.installed = c.installed;
        EXPECT_EQ(paths(search), c.expected) << c.name;
    }
}

TEST(ClientSearch, AChosenFileComesFirstAndEveryPlaceSaysWhatItIs) {
    ClientSearch search;
    search.chosen = R"(D:\fb\fbclient.dll)";
    search.programFolder = R"(C:\Tallyra\)";
    search.installed = {{R"(C:\Firebird_2_5)", true}};
    const auto candidates = clientCandidates(search);
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0].path, R"(D:\fb\fbclient.dll)");
    EXPECT_EQ(candidates[0].where, "indicado em TALLYRA_FBCLIENT");
    EXPECT_EQ(candidates[1].path, R"(C:\Tallyra\fbclient.dll)");
    EXPECT_EQ(candidates[1].where, "ao lado do programa");
    EXPECT_EQ(candidates[3].where, "Firebird instalado (registro, outra arquitetura), pasta bin");
    EXPECT_EQ(candidates[4].where, "pastas do sistema e PATH");

    ClientSearch linux;
    linux.libraryName = "libfbclient.so.2";
    linux.separator = '/';
    EXPECT_EQ(paths(linux), std::vector<std::string>{"libfbclient.so.2"});
}

// What the search decides for each kind of machine: the registry's values as Firebird's
// installers write them (2.5 keeps its client in bin\, 3 and later in the instance folder), a
// 64-bit or 32-bit program, a client the shop or the setup put beside the program, none.
TEST(ClientSearch, ChoosesTheFittingClientOrSaysWhereItLooked) {
    const LibraryFacts fb3x64{true, 64, "", true}, fb3x32{true, 32, "", true};
    const LibraryFacts fb25x64{true, 64, "", false}, fb25x32{true, 32, "", false};
    const std::string pf = R"(C:\Program Files\)", pf86 = R"(C:\Program Files (x86)\)";
    struct Case {
        const char* name;
        int programBits;
        FirebirdRegistry registry;
        std::map<std::string, LibraryFacts> files;
        std::string chosen;                 // empty: none fits
        std::vector<std::string> errorSays; // when none fits
    };
    const std::vector<Case> cases = {
        {"nothing installed",
         64,
         {},
         {},
         "",
         {pf + R"(Tallyra\fbclient.dll (ao lado do programa): não existe)",
          "- fbclient.dll (pastas do sistema e PATH): não existe"}},
        {"Firebird 3, 64-bit",
         64,
         {pf + R"(Firebird\Firebird_3_0)", ""},
         {{pf + R"(Firebird\Firebird_3_0\fbclient.dll)", fb3x64}},
         pf + R"(Firebird\Firebird_3_0\fbclient.dll)",
         {}},
        {"Firebird 4, 64-bit",
         64,
         {pf + R"(Firebird\Firebird_4_0\)", ""},
         {{pf + R"(Firebird\Firebird_4_0\fbclient.dll)", fb3x64}},
         pf + R"(Firebird\Firebird_4_0\fbclient.dll)",
         {}},
        {"Firebird 5, 64-bit",
         64,
         {pf + R"(Firebird\Firebird_5_0)", ""},
         {{pf + R"(Firebird\Firebird_5_0\fbclient.dll)", fb3x64}},
         pf + R"(Firebird\Firebird_5_0\fbclient.dll)",
         {}},
        {"Firebird 2.5, 64-bit: its client lacks the Firebird 3 interface",
         64,
         {pf + R"(Firebird\Firebird_2_5)", ""},
         {{pf + R"(Firebird\Firebird_2_5\bin\fbclient.dll)", fb25x64}},
         "",
         {R"(Firebird_2_5\bin\fbclient.dll (Firebird instalado (registro), pasta bin): cliente do )"
          "Firebird 2.5 ou anterior",
          "copie o fbclient.dll de um Firebird 3 ou mais novo, de 64 bits, para a pasta do "
          "programa"}},
        {"Firebird 2.5, 32-bit, seen by the 64-bit program",
         64,
         {"", pf86 + R"(Firebird\Firebird_2_5)"},
         {{pf86 + R"(Firebird\Firebird_2_5\bin\fbclient.dll)", fb25x32}},
         "",
         {"(Firebird instalado (registro, outra arquitetura), pasta bin): cliente de 32 bits, e "
          "este programa é de 64 bits: instale o ServerTallyra de 32 bits"}},
        {"Firebird 3, 32-bit, and the 32-bit program",
         32,
         {pf86 + R"(Firebird\Firebird_3_0)", ""},
         {{pf86 + R"(Firebird\Firebird_3_0\fbclient.dll)", fb3x32}},
         pf86 + R"(Firebird\Firebird_3_0\fbclient.dll)",
         {}},
        {"Firebird 2.5, 32-bit, with a Firebird 3 client beside the 32-bit program",
         32,
         {pf86 + R"(Firebird\Firebird_2_5)", ""},
         {{pf + R"(Tallyra\fbclient.dll)", fb3x32},
          {pf86 + R"(Firebird\Firebird_2_5\bin\fbclient.dll)", fb25x32}},
         pf + R"(Tallyra\fbclient.dll)",
         {}},
        {"Firebird 3, 64-bit, seen by the 32-bit program",
         32,
         {"", pf + R"(Firebird\Firebird_3_0)"},
         {{pf + R"(Firebird\Firebird_3_0\fbclient.dll)", fb3x64}},
         "",
         {"cliente de 64 bits, e este programa é de 32 bits: instale o ServerTallyra de 64 bits"}},
        {"beside the program before the registry",
         64,
         {pf + R"(Firebird\Firebird_3_0)", ""},
         {{pf + R"(Tallyra\fbclient.dll)", fb3x64},
          {pf + R"(Firebird\Firebird_3_0\fbclient.dll)", fb3x64}},
         pf + R"(Tallyra\fbclient.dll)",
         {}},
        {"only on PATH", 64, {}, {{"fbclient.dll", fb3x64}}, "fbclient.dll", {}},
        {"beside the program but a library it needs is missing",
         64,
         {},
         {{pf + R"(Tallyra\fbclient.dll)", {true, 64, "erro 126", false}}},
         "",
         {R"(Tallyra\fbclient.dll (ao lado do programa): erro 126)"}},
    };
    for (const Case& c : cases) {
        ClientSearch search;
        search.programFolder = pf + "Tallyra";
        search.installed = installedFirebirds(c.registry);
        const ClientPick pick =
            pickClient(clientCandidates(search), c.programBits, [&c](const std::string& path) {
                const auto file = c.files.find(path);
                return file == c.files.end() ? LibraryFacts{} : file->second;
            });
        if (!c.chosen.empty()) {
            EXPECT_EQ(pick.path.value_or("(nenhum)"), c.chosen) << c.name << "\n" << pick.error;
            continue;
        }
        EXPECT_FALSE(pick.path.has_value()) << c.name << ": " << *pick.path;
        EXPECT_NE(pick.error.find("Procurada em:"), std::string::npos) << c.name;
        for (const std::string& text : c.errorSays)
            EXPECT_NE(pick.error.find(text), std::string::npos)
                << c.name << "\nfalta: " << text << "\nem: " << pick.error;
    }
}

// The start of a Windows library: "MZ", the offset of the PE header at 0x3C, "PE\0\0" and the
// machine it was built for.
std::string libraryStart(unsigned short machine, std::size_t peAt = 0x80) {
    std::string bytes(peAt + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = static_cast<char>(peAt & 0xFF);
    bytes[0x3D] = static_cast<char>(peAt >> 8);
    bytes.replace(peAt, 4, std::string("PE\0\0", 4));
    bytes[peAt + 4] = static_cast<char>(machine & 0xFF);
    bytes[peAt + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

TEST(ClientSearch, TellsA32BitLibraryFromA64BitOne) {
    EXPECT_EQ(libraryBits(libraryStart(0x014C)), 32);
    EXPECT_EQ(libraryBits(libraryStart(0x8664)), 64);
    EXPECT_EQ(libraryBits(libraryStart(0xAA64)), 0) << "ARM64";
    EXPECT_EQ(libraryBits("\x7f"
                          "ELF"),
              0);
    EXPECT_EQ(libraryBits(""), 0);
    std::string pastTheEnd = libraryStart(0x8664);
    pastTheEnd[0x3C] = '\xF0'; // the header's offset points outside the bytes read
    EXPECT_EQ(libraryBits(pastTheEnd), 0);
}

} // namespace
} // namespace tallyra::db::fb
