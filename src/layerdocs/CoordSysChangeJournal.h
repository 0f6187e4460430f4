// CCoordSysChangeJournal: the recovery journal that makes a change of a layer's coordinate
// system over several object groups one unit, finished or undone after a crash.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/cobrant/TCoordSys.h"

#include <vector>

/// The steps of a change of a layer's coordinate system, in the order they happen.
enum class CoordSysChangeStep
{
    JournalWritten,    ///< the journal and the copies are on disk; nothing has moved yet
    GroupMoved,        ///< one more object group is in the new system
    LayerFileStored,   ///< the layer file names the new system: from here on the change stands
    ProjectionWritten, ///< "Layer.prj" names the new system
    Finished,          ///< the copies and the journal are gone
};

/// The journal "CoordSysChange.txt" in the folder of a layer file. Before the first object
/// group moves, it lists what the change may rewrite (the groups' shapefile sets and the other
/// files that follow the system), and a copy of each of those files is made beside it
/// ("<file>.~coordsys"); the journal is marked ready only when all of it is on disk. The layer
/// file is the point of no return: while it still names the old system, the copies are put
/// back and whatever the change created is removed; once it names the new one, the copies are
/// dropped. Either way the journal goes last, so a crash at any step leaves a journal that
/// the next attempt settles the same way.
///
/// While a change runs, its process holds a lock on the journal, so that nobody settles a
/// change that is still under way. The text is versioned; older versions of the library see
/// an unknown file and leave it alone.
class CCoordSysChangeJournal
{
public:
    /// What a change may rewrite: a shapefile set (every file "<name>.*" of folder) or one file.
    struct Item
    {
        CString folder;
        CString name;
        bool wholeSet = false;
    };

    /// What Open found.
    enum class Found
    {
        None,       ///< no journal
        Busy,       ///< another process is making the change now
        Unreadable, ///< a journal this library cannot read (another version, damage)
        Unprepared, ///< a journal cut short before it was ready: nothing had moved yet
        Prepared,   ///< a ready journal: groups may have moved
    };

    /// The journal of the layer whose layer file lies in folder.
    explicit CCoordSysChangeJournal(const CString& folder);
    /// Lets go of the journal (and its lock) without removing it.
    ~CCoordSysChangeJournal();
    CCoordSysChangeJournal(const CCoordSysChangeJournal&) = delete;
    CCoordSysChangeJournal& operator=(const CCoordSysChangeJournal&) = delete;

    /// "CoordSysChange.txt".
    static const char* GetFileName();
    /// True when folder holds a journal.
    static bool Exists(const CString& folder);

    // --- Making a change ---------------------------------------------------------------------

    /// Writes the journal of a change from one system to another, copies every existing file of
    /// items and marks the journal ready, each on disk before the next. False, with the reason
    /// in error and nothing left behind, when a journal exists already or a step fails.
    bool Begin(const CTCoordSys& from, const CTCoordSys& to, const std::vector<Item>& items, CString& error);

    // --- Settling a change found on disk -------------------------------------------------------

    /// Reads the journal of the folder and takes its lock.
    Found Open(CString& error);
    /// The systems of the change (valid after Begin, or Open that found Prepared).
    const CTCoordSys& GetFrom() const { return m_from; }
    const CTCoordSys& GetTo() const { return m_to; }
    /// Puts every copy back in place of its file and removes the files of the listed sets that
    /// the change made. Can be repeated after a crash. False, with the reason in error, when a
    /// file could not be restored or removed.
    bool Restore(CString& error);

    /// Removes the copies, then the journal. Can be repeated after a crash; false when a file
    /// could not be removed (the journal then stays).
    bool Finish();

    /// Called after each step of every change of this process; null for none. For the tests
    /// that cut a change short at each of its steps.
    using StepObserver = void (*)(CoordSysChangeStep step);
    static void SetStepObserver(StepObserver observer);
    static void NotifyStep(CoordSysChangeStep step);

private:
    struct Copy
    {
        CString folder; // absolute
        CString name;
    };

    CString ItemFolder(const CString& stored) const;
    CString StoredFolder(const CString& folder) const;
    bool Lock();
    void Close();
    void SyncFolders() const;

    CString m_folder;
    CString m_path;
    int m_fd = -1;
    CTCoordSys m_from;
    CTCoordSys m_to;
    std::vector<Item> m_items; // folders absolute
    std::vector<Copy> m_copies;
};
