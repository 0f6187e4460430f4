// Well-symbol libraries: the shipped libraries, files written and read back, refused files.
#include "siblings/entivel/SymbolLibrary.h"
#include "siblings/kestrane/OVDirectoryInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST(CSymbolLibrary, ShippedLibrariesLoadWithADefaultSymbol)
{
    for (const char* name : {"Default", "Canadian Well Symbols"}) {
        CSymbolLibrary library;
        ASSERT_EQ(library.LoadLibraryA(name, 0, COVDirectoryInfo::DataDirectory(2)), CSymbolLibrary::LoadOk) << name;
        EXPECT_EQ(library.GetName(), CString(name));
        const CLibraryEntry* def = library.GetDefaultSymbol();
        ASSERT_NE(def, nullptr) << name;
        EXPECT_EQ(def->GetKeyValue(), CString("Unknown"));
        EXPECT_GE(library.GetEntryCount(), 10);
        // Every entry carries a recolourable metafile symbol and its ordinal.
        int pos = 0, ordinal = 0;
        // Both calls move pos forward and return null at the end. The ordinal counts along from
        // zero, so GetCount on an entry is its position, not a number of entries, and after the
        // loop the ordinal equals the size of the library.
        for (const CLibraryEntry* e = library.GetFirstEntry(pos); e; e = library.GetNextEntry(pos), ++ordinal) {
            const auto* wmf = dynamic_cast<const CWMFSymDesc*>(e->GetPointSymbolDesc());
            ASSERT_NE(wmf, nullptr) << e->GetKeyValue().GetString();
            EXPECT_TRUE(wmf->GetDoReplaceColor());
            EXPECT_EQ(e->GetCount(), ordinal);
        }
        EXPECT_EQ(ordinal, library.GetEntryCount());
    }
    CSymbolLibrary library;
    ASSERT_EQ(library.LoadLibraryA("Default", 0, COVDirectoryInfo::DataDirectory(2)), 0);
    // The pointer is checked with an ASSERT because the next line dereferences the result of the
    // same search.
    ASSERT_NE(library.Find("oil"), nullptr) << "keys are found without regard to case";
    EXPECT_EQ(library.Find("oil")->GetLegendText(), CString("Oil well"));
    EXPECT_EQ(library.Find("no such status"), nullptr);
}

TEST(CSymbolLibrary, SavedLibraryReadsBackEqual)
{
    ScopedTempFolder folder;
    CSymbolLibrary library;
    CWMFSymDesc wmf;
    wmf.SetFileName("a.emf");
    wmf.SetDoReplaceColor(TRUE);
    wmf.SetReplacementColor(0x00FF00);
    wmf.SetSize(9);
    // The ampersand and the angle brackets have a meaning in XML, so this entry comes back equal
    // only if they are escaped on writing and restored on reading.
    library.AddEntry(CLibraryEntry("A & B", "<both>", &wmf));
    CMarkerDesc marker(3);
    const CLineDesc outline(mpLineSolid, 0x0000FF, 1);
    const CFillDesc fill(mpFillSolid, 0xFFFFFF);
    // The marker carries a line and a fill of its own, so nested descriptions have to be written
    // as well.
    marker.SetLineDesc(&outline);
    marker.SetFillDesc(&fill);
    library.AddEntry(CLibraryEntry("M", "Marker", &marker));
    CTTFSymDesc ttf;
    ttf.SetCharIndex(65);
    ttf.SetBold(TRUE);
    library.AddEntry(CLibraryEntry("T", "Type", &ttf));
    // An entry without a symbol is valid and must come back without one.
    library.AddEntry(CLibraryEntry("N", "No symbol", nullptr));
    // Given in lower case, the default still resolves to the entry "M", and after reading back it
    // is reported with the spelling of that entry's key.
    ASSERT_TRUE(library.SetDefaultSymbol("m"));
    ASSERT_TRUE(library.SaveLibrary("Mine", folder.String().c_str()));

    CSymbolLibrary read;
    ASSERT_EQ(read.LoadLibrary("Mine", 0, folder.String().c_str()), CSymbolLibrary::LoadOk);
    ASSERT_EQ(read.GetEntryCount(), 4);
    int pos = 0;
    // Entries are matched by key instead of position. Together with the equal count this shows
    // that nothing was lost or added, since a file with a repeated key does not load.
    for (const CLibraryEntry* e = library.GetFirstEntry(pos); e; e = library.GetNextEntry(pos))
        EXPECT_EQ(*read.Find(e->GetKeyValue()), *e) << e->GetKeyValue().GetString();
    EXPECT_EQ(read.GetDefaultSymbol()->GetKeyValue(), CString("M"));
}

TEST(CSymbolLibrary, RefusedFilesLeaveTheLibraryAsItWas)
{
    ScopedTempFolder folder;
    const std::string entry = R"(<Entry key="OIL"><Metafile file="o.emf"/></Entry>)";
    struct Case { const char* name; std::string content; int expected; };
    // Each file departs from a valid library in one respect. "TwiceOil" repeats a key,
    // "LostDefault" names GAS although OIL is the only entry, and "Version2" differs from the
    // accepted form only in its version number.
    const Case cases[] = {
        {"NotXml", "this is not a library", CSymbolLibrary::LoadBadFile},
        {"WrongRoot", "<Palette version=\"1\"/>", CSymbolLibrary::LoadBadFile},
        {"Version2", "<WellSymbolLibrary version=\"2\">" + entry + "</WellSymbolLibrary>", CSymbolLibrary::LoadBadFile},
        {"TwiceOil", "<WellSymbolLibrary version=\"1\">" + entry + entry + "</WellSymbolLibrary>", CSymbolLibrary::LoadBadFile},
        {"NoKey", "<WellSymbolLibrary version=\"1\"><Entry/></WellSymbolLibrary>", CSymbolLibrary::LoadBadFile},
        {"OddSymbol", "<WellSymbolLibrary version=\"1\"><Entry key=\"X\"><Sound/></Entry></WellSymbolLibrary>", CSymbolLibrary::LoadBadFile},
        {"LostDefault", "<WellSymbolLibrary version=\"1\" default=\"GAS\">" + entry + "</WellSymbolLibrary>", CSymbolLibrary::LoadBadFile},
    };
    CSymbolLibrary library;
    // The library is filled first so that a refused load has something to damage; with an empty
    // one, a load that cleared the entries before failing would go unnoticed.
    ASSERT_EQ(library.LoadLibrary("Default", 0, COVDirectoryInfo::DataDirectory(2)), 0);
    const CSymbolLibrary before = library;
    for (const Case& c : cases) {
        folder.WriteFile(std::string(c.name) + ".wlb", c.content);
        EXPECT_EQ(library.LoadLibrary(c.name, 0, folder.String().c_str()), c.expected) << c.name;
    }
    // A file that is not there has its own result, distinct from one that exists but cannot be
    // used.
    EXPECT_EQ(library.LoadLibrary("Missing", 0, folder.String().c_str()), CSymbolLibrary::LoadNoFile);
    // A name may not lead out of the given folder or into a subfolder. Default exists in this
    // folder, yet "../Default" must give LoadBadName and not LoadNoFile, so the name is judged
    // before any file is looked for.
    for (const char* name : {"../Default", "sub/Default", "..", ""})
        EXPECT_EQ(library.LoadLibrary(name, 0, COVDirectoryInfo::DataDirectory(2)), CSymbolLibrary::LoadBadName) << name;
    // One comparison after all the refused loads covers them together; if it fails, the load at
    // fault has to be found by comparing inside the loops.
    EXPECT_EQ(library, before);
}

TEST(CPtSymLibrary, LoadsItsLibraryFromTheProductFolder)
{
    CPtSymLibrary symbol;
    symbol.SetLibraryName("Canadian Well Symbols");
    symbol.SetKeyColumn("Well Status");
    // The second argument is the type, and the load must leave it in place while it fills in the
    // entries.
    CSymbolLibrary library(0, 3);
    // No folder is passed: the symbol finds the library from its name alone and fills the object
    // given by the caller.
    EXPECT_EQ(symbol.LoadLibrary(library), 0);
    EXPECT_EQ(library.GetType(), 3);
    EXPECT_NE(library.Find("PUMPING OIL"), nullptr);
    symbol.SetLibraryName("No Such Library");
    EXPECT_NE(symbol.LoadLibrary(library), 0);

    CEntitySymDesc entitySymbol;
    EXPECT_FALSE(entitySymbol.IsWellSymbolLibrary());
    // The answer depends on the kind of the centre symbol, so it turns true only once a library
    // symbol is set there.
    entitySymbol.SetCenterPtSymDesc(&symbol);
    EXPECT_TRUE(entitySymbol.IsWellSymbolLibrary());
}
