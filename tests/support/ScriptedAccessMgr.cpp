/*
 * Stands in for the access manager with no server behind it: a call is logged by Record, then
 * answered by Reply from the scripted tables. Overloads share one name, so an answer set for
 * "BlockLayer" or "IsLayerInUse" serves both the cookie form and the path form, and Count adds
 * them together. The only state that calls build up is the next cookie and the window
 * registrations, which Notify uses to pick its receivers. Event handles passed in are ignored, so
 * the returned value is the whole outcome.
 */
#include "support/ScriptedAccessMgr.h"

#include "platform/win/Window.h"

#include <algorithm>

ScopedScriptedAccessMgr::ScopedScriptedAccessMgr()
{
    // Reply gives FALSE for a name without an entry, so a new BOOL call that should be granted by
    // default needs a line here.
    m_answers = {
        {"GetReadAccess", TRUE},        {"GetUnloadedReadAccess", TRUE},
        {"IsAccessUnloaded", FALSE},    {"GetWriteAccess", TRUE},
        {"IsWriteRequestWaiting", FALSE}, {"IsAccessWriteMode", TRUE},
        {"GetMessageStrings", TRUE},    {"RequestToServer", TRUE},
        {"RegisterWindowInterest", TRUE}, {"UnRegisterWindowInterest", TRUE},
        {"BlockLayer", TRUE},           {"IsLayerInUse", FALSE},
        {"IsLayerInUseRelativeLayerName", FALSE},
    };
    m_previous = COVNAAccessMgr::Install(this);
}

ScopedScriptedAccessMgr::~ScopedScriptedAccessMgr()
{
    // Nested scopes must end in reverse order of creation, or a manager that is already gone would
    // be installed again.
    COVNAAccessMgr::Install(m_previous);
}

ScopedScriptedAccessMgr& ScopedScriptedAccessMgr::Answer(const std::string& call, BOOL answer)
{
    m_answers[call] = answer;
    return *this;
}

ScopedScriptedAccessMgr& ScopedScriptedAccessMgr::AnswerNext(const std::string& call, BOOL answer)
{
    // Answers for one name queue up and are used first in, first out, one per call.
    m_nextAnswers[call].push_back(answer);
    return *this;
}

ScopedScriptedAccessMgr& ScopedScriptedAccessMgr::SetHolders(std::vector<std::string> pairs)
{
    m_holders = std::move(pairs);
    return *this;
}

ScopedScriptedAccessMgr& ScopedScriptedAccessMgr::SetNames(const std::string& user, const std::string& machine)
{
    m_user = user;
    m_machine = machine;
    return *this;
}

ScopedScriptedAccessMgr& ScopedScriptedAccessMgr::SetNextCookie(DWORD cookie)
{
    m_nextCookie = cookie;
    return *this;
}

// Works in two passes because a window handling the message may register or unregister, which
// would change m_registrations during the loop. A registration with cookie 0 matches each cookie,
// so a window registered under both 0 and this cookie is sent the message twice and counted twice.
int ScopedScriptedAccessMgr::Notify(DWORD cookie, UINT message, const CString& text, const CString* lParamText)
{
    const WORD bit = NAInterestBitOf(message);
    std::vector<HWND> receivers;
    for (const Registration& registration : m_registrations)
        if ((registration.cookie == cookie || registration.cookie == 0) && (registration.mask & bit))
            receivers.push_back(registration.hWnd);
    int sent = 0;
    for (HWND hWnd : receivers) {
        // A window handled earlier in this loop may have destroyed a later one.
        if (!::IsWindow(hWnd))
            continue;
        SendNAMessage(hWnd, message, cookie, CString(), &text, lParamText);
        ++sent;
    }
    return sent;
}

std::vector<std::string> ScopedScriptedAccessMgr::CallNames() const
{
    std::vector<std::string> names;
    for (const AccessCall& call : m_calls)
        names.push_back(call.name);
    return names;
}

size_t ScopedScriptedAccessMgr::Count(const std::string& name) const
{
    return static_cast<size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const AccessCall& call) { return call.name == name; }));
}

void ScopedScriptedAccessMgr::Record(const char* name, DWORD cookie, std::string text, int value)
{
    m_calls.push_back(AccessCall{name, cookie, std::move(text), value});
}

// Uses up a queued answer before falling back to the standing one. After
// AnswerNext("GetWriteAccess", FALSE), the first GetWriteAccess gets FALSE and the second the
// standing TRUE.
BOOL ScopedScriptedAccessMgr::Reply(const std::string& name)
{
    auto queued = m_nextAnswers.find(name);
    if (queued != m_nextAnswers.end() && !queued->second.empty()) {
        const BOOL answer = queued->second.front();
        queued->second.pop_front();
        return answer;
    }
    auto it = m_answers.find(name);
    return it != m_answers.end() ? it->second : FALSE;
}

void ScopedScriptedAccessMgr::AppendHolders(CStringArray& names) const
{
    for (const std::string& entry : m_holders)
        names.Add(CString(entry));
}

DWORD ScopedScriptedAccessMgr::Connect(LPCSTR layerName)
{
    Record("Connect", 0, layerName ? layerName : "");
    // After SetNextCookie(5) the calls return 5, then 6. A 0 is not counted up, so Connect keeps
    // failing until another cookie is set.
    return m_nextCookie ? m_nextCookie++ : 0;
}

void ScopedScriptedAccessMgr::Disconnect(DWORD cookie)
{
    Record("Disconnect", cookie);
    // Registrations made under cookie 0 outlive the disconnect of any other cookie.
    std::erase_if(m_registrations, [&](const Registration& r) { return r.cookie == cookie; });
}

BOOL ScopedScriptedAccessMgr::GetReadAccess(DWORD cookie, WSAEVENT)
{
    Record("GetReadAccess", cookie);
    return Reply("GetReadAccess");
}

BOOL ScopedScriptedAccessMgr::GetUnloadedReadAccess(DWORD cookie, WSAEVENT)
{
    Record("GetUnloadedReadAccess", cookie);
    return Reply("GetUnloadedReadAccess");
}

BOOL ScopedScriptedAccessMgr::IsAccessUnloaded(DWORD cookie)
{
    Record("IsAccessUnloaded", cookie);
    return Reply("IsAccessUnloaded");
}

BOOL ScopedScriptedAccessMgr::GetWriteAccess(DWORD cookie, WSAEVENT)
{
    Record("GetWriteAccess", cookie);
    return Reply("GetWriteAccess");
}

BOOL ScopedScriptedAccessMgr::IsWriteRequestWaiting(DWORD cookie, int& holders)
{
    Record("IsWriteRequestWaiting", cookie);
    const BOOL answer = Reply("IsWriteRequestWaiting");
    // m_holders is a flat list of user and machine, so four strings mean two holders. A FALSE
    // answer reports none, whatever the list holds.
    holders = answer ? static_cast<int>(m_holders.size() / 2) : 0;
    return answer;
}

BOOL ScopedScriptedAccessMgr::IsAccessWriteMode(DWORD cookie)
{
    Record("IsAccessWriteMode", cookie);
    return Reply("IsAccessWriteMode");
}

// The texts "pair" and "list" tell the two overloads apart in the log. Both fill their output
// before replying, so the names are there even when the scripted answer is FALSE.
BOOL ScopedScriptedAccessMgr::GetMessageStrings(DWORD cookie, CString& user, CString& machine, bool raw)
{
    Record("GetMessageStrings", cookie, "pair", raw ? 1 : 0);
    // Only the first pair is given; without a full pair both strings are emptied.
    user = m_holders.size() >= 2 ? CString(m_holders[0]) : CString();
    machine = m_holders.size() >= 2 ? CString(m_holders[1]) : CString();
    return Reply("GetMessageStrings");
}

BOOL ScopedScriptedAccessMgr::GetMessageStrings(DWORD cookie, CStringArray& holders, bool raw)
{
    Record("GetMessageStrings", cookie, "list", raw ? 1 : 0);
    AppendHolders(holders);
    return Reply("GetMessageStrings");
}

BOOL ScopedScriptedAccessMgr::RequestToServer(DWORD cookie, DWORD request)
{
    Record("RequestToServer", cookie, std::to_string(request), static_cast<int>(request));
    return Reply("RequestToServer");
}

BOOL ScopedScriptedAccessMgr::RegisterWindowInterest(DWORD cookie, HWND hWnd, WORD mask, DWORD, DWORD)
{
    Record("RegisterWindowInterest", cookie, std::to_string(mask), mask);
    const BOOL answer = Reply("RegisterWindowInterest");
    // A repeated registration replaces the mask of the same cookie and window instead of adding to
    // it. A refused one leaves the earlier registration in force.
    if (answer) {
        std::erase_if(m_registrations, [&](const Registration& r) { return r.cookie == cookie && r.hWnd == hWnd; });
        m_registrations.push_back(Registration{cookie, hWnd, mask});
    }
    return answer;
}

BOOL ScopedScriptedAccessMgr::UnRegisterWindowInterest(DWORD cookie, HWND hWnd)
{
    Record("UnRegisterWindowInterest", cookie);
    // The registration goes even when the scripted answer is FALSE.
    std::erase_if(m_registrations, [&](const Registration& r) { return r.cookie == cookie && r.hWnd == hWnd; });
    return Reply("UnRegisterWindowInterest");
}

BOOL ScopedScriptedAccessMgr::BlockLayer(DWORD cookie, WSAEVENT, int exclusive)
{
    Record("BlockLayer", cookie, {}, exclusive);
    return Reply("BlockLayer");
}

void ScopedScriptedAccessMgr::UnblockLayer(DWORD cookie, WSAEVENT)
{
    // Blocking keeps no state: unblocking is only logged, and BlockLayer does not remember an
    // earlier block.
    Record("UnblockLayer", cookie);
}

BOOL ScopedScriptedAccessMgr::IsLayerInUse(DWORD cookie, WSAEVENT, int reserved)
{
    Record("IsLayerInUse", cookie, {}, reserved);
    return Reply("IsLayerInUse");
}

int ScopedScriptedAccessMgr::GetLayerInUseNames(DWORD cookie, WSAEVENT, CStringArray& names, int reserved)
{
    Record("GetLayerInUseNames", cookie, {}, reserved);
    AppendHolders(names);
    // Counts strings, not pairs: two holders give 4 here, but 2 in IsWriteRequestWaiting.
    return static_cast<int>(m_holders.size());
}

BOOL ScopedScriptedAccessMgr::IsLayerInUse(LPCSTR layerPath, CStringArray& holders, int reserved)
{
    Record("IsLayerInUse", 0, layerPath ? layerPath : "", reserved);
    // Holders are appended only when the answer is TRUE, so a test must script both the answer and
    // the holders. Calls by path are logged with cookie 0.
    const BOOL answer = Reply("IsLayerInUse");
    if (answer)
        AppendHolders(holders);
    return answer;
}

BOOL ScopedScriptedAccessMgr::IsLayerInUseRelativeLayerName(LPCSTR layerName, int reserved)
{
    Record("IsLayerInUseRelativeLayerName", 0, layerName ? layerName : "", reserved);
    return Reply("IsLayerInUseRelativeLayerName");
}

BOOL ScopedScriptedAccessMgr::BlockLayer(LPCSTR layerPath)
{
    Record("BlockLayer", 0, layerPath ? layerPath : "");
    return Reply("BlockLayer");
}

void ScopedScriptedAccessMgr::UnblockLayer(LPCSTR layerPath)
{
    Record("UnblockLayer", 0, layerPath ? layerPath : "");
}

CString ScopedScriptedAccessMgr::GetUserName()
{
    // The two name getters are not recorded, so they do not appear in Calls or Count.
    return CString(m_user);
}

CString ScopedScriptedAccessMgr::GetMachineName()
{
    return CString(m_machine);
}
