// The scripted access manager of the tests: records every call and gives the chosen answers.
#pragma once

#include "platform/components/NAAccessMgr.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

/// One call the scripted manager received.
struct AccessCall
{
    std::string name;
    DWORD cookie = 0;
    /// The layer name or path, the request code or mask in text, as the call had it.
    std::string text;
    int value = 0;
};

/// Installs itself in place of the process's access manager (g_AccessManager forwards to it)
/// and puts the previous one back on exit. Every call is recorded. BOOL answers: a queued
/// answer for the call's name (AnswerNext) wins, else the answer set with Answer, else the
/// default: every request is granted, nothing is in use, unloaded or waiting.
class ScopedScriptedAccessMgr final : public IOVNAAccessMgr
{
public:
    ScopedScriptedAccessMgr();
    ~ScopedScriptedAccessMgr() override;
    ScopedScriptedAccessMgr(const ScopedScriptedAccessMgr&) = delete;
    ScopedScriptedAccessMgr& operator=(const ScopedScriptedAccessMgr&) = delete;

    /// The answer of every later call of that name ("GetWriteAccess", "BlockLayer", ...).
    ScopedScriptedAccessMgr& Answer(const std::string& call, BOOL answer);
    /// The answer of the next call of that name only.
    ScopedScriptedAccessMgr& AnswerNext(const std::string& call, BOOL answer);
    /// The holders named by GetMessageStrings, GetLayerInUseNames and the path form of
    /// IsLayerInUse, as pairs user, machine; IsWriteRequestWaiting counts them.
    ScopedScriptedAccessMgr& SetHolders(std::vector<std::string> pairs);
    ScopedScriptedAccessMgr& SetNames(const std::string& user, const std::string& machine);
    /// The cookie the next Connect returns (then counting up); 0 makes Connect fail.
    ScopedScriptedAccessMgr& SetNextCookie(DWORD cookie);

    /// Sends a notification as the manager does, to every window registered for the cookie (or
    /// for all) with the message's interest bit. Returns the number of windows reached.
    int Notify(DWORD cookie, UINT message, const CString& text = CString(), const CString* lParamText = nullptr);

    const std::vector<AccessCall>& Calls() const { return m_calls; }
    /// The names of the calls in order.
    std::vector<std::string> CallNames() const;
    size_t Count(const std::string& name) const;
    void Clear() { m_calls.clear(); }

    DWORD Connect(LPCSTR layerName) override;
    void Disconnect(DWORD cookie) override;
    BOOL GetReadAccess(DWORD cookie, WSAEVENT event) override;
    BOOL GetUnloadedReadAccess(DWORD cookie, WSAEVENT event) override;
    BOOL IsAccessUnloaded(DWORD cookie) override;
    BOOL GetWriteAccess(DWORD cookie, WSAEVENT event) override;
    BOOL IsWriteRequestWaiting(DWORD cookie, int& holders) override;
    BOOL IsAccessWriteMode(DWORD cookie) override;
    BOOL GetMessageStrings(DWORD cookie, CString& user, CString& machine, bool raw) override;
    BOOL GetMessageStrings(DWORD cookie, CStringArray& holders, bool raw) override;
    BOOL RequestToServer(DWORD cookie, DWORD request) override;
    BOOL RegisterWindowInterest(DWORD cookie, HWND hWnd, WORD mask, DWORD reserved1, DWORD reserved2) override;
    BOOL UnRegisterWindowInterest(DWORD cookie, HWND hWnd) override;
    BOOL BlockLayer(DWORD cookie, WSAEVENT event, int exclusive) override;
    void UnblockLayer(DWORD cookie, WSAEVENT event) override;
    BOOL IsLayerInUse(DWORD cookie, WSAEVENT event, int reserved) override;
    int GetLayerInUseNames(DWORD cookie, WSAEVENT event, CStringArray& names, int reserved) override;
    BOOL IsLayerInUse(LPCSTR layerPath, CStringArray& holders, int reserved) override;
    BOOL IsLayerInUseRelativeLayerName(LPCSTR layerName, int reserved) override;
    BOOL BlockLayer(LPCSTR layerPath) override;
    void UnblockLayer(LPCSTR layerPath) override;
    CString GetUserName() override;
    CString GetMachineName() override;

private:
    struct Registration
    {
        DWORD cookie = 0;
        HWND hWnd = nullptr;
        WORD mask = 0;
    };

    void Record(const char* name, DWORD cookie, std::string text = {}, int value = 0);
    BOOL Reply(const std::string& name);
    void AppendHolders(CStringArray& names) const;

    IOVNAAccessMgr* m_previous = nullptr;
    std::vector<AccessCall> m_calls;
    std::map<std::string, BOOL> m_answers;
    std::map<std::string, std::deque<BOOL>> m_nextAnswers;
    std::vector<std::string> m_holders;
    std::vector<Registration> m_registrations;
    std::string m_user = "tester";
    std::string m_machine = "testbench";
    DWORD m_nextCookie = 1;
};
