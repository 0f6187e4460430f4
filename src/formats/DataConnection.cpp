/*
 * Drives an automation object that connects to a data source, and counts its users. Properties
 * pass through GetText and SetText by DISPID; without an object they read as empty and writes are
 * dropped. The order of use is Create, the properties, Connect, then one AddConnection for each
 * user, matched later by one DropConnection. The ArcSDE part moves a settings record into these
 * properties and back, and GetConnectionValue reads single items out of the database text.
 */
#include "formats/DataConnection.h"

#include "siblings/entivel/SDEConnectionInfo.h"

#include <memory>

namespace {

constexpr DISPID kDatabase = 2;
constexpr DISPID kServer = 3;
constexpr DISPID kUser = 4;
constexpr DISPID kPassword = 5;
constexpr DISPID kConnectError = 8;
constexpr DISPID kConnect = 11;
constexpr DISPID kDisconnect = 12;
constexpr DISPID kInstance = 101;
constexpr DISPID kDatabaseName = 102;

} // namespace

// The count is copied as a number, not shared: a later AddConnection or DropConnection on one
// holder does not show in the other.
CDataConnection::CDataConnection(const CDataConnection& other)
    : COleDispatchDriver(other), m_nRefCount(other.m_nRefCount)
{
}

CDataConnection& CDataConnection::operator=(const CDataConnection& other)
{
    if (this != &other)
    {
        COleDispatchDriver::operator=(other);
        m_nRefCount = other.m_nRefCount;
    }
    return *this;
}

CDataConnection::~CDataConnection() = default;

int CDataConnection::Create()
{
    return CreateDispatch("MapObjects2.DataConnection") ? 1 : 0;
}

int CDataConnection::Connect()
{
    if (!m_lpDispatch)
        return 0;
    // Stays FALSE unless the call fills it in. An automation failure leaves InvokeHelper as an
    // exception, so callers need a handler as well as the result test.
    BOOL connected = FALSE;
    InvokeHelper(kConnect, DISPATCH_METHOD, VT_BOOL, &connected, nullptr);
    return connected ? 1 : 0;
}

void CDataConnection::Disconnect()
{
    if (m_lpDispatch)
        InvokeHelper<void>(kDisconnect, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

unsigned CDataConnection::AddConnection()
{
    // The reference that Create obtained is not part of the count. After Create and one
    // AddConnection the holder has two COM references and a count of 1.
    if (m_lpDispatch)
        m_lpDispatch->AddRef();
    return ++m_nRefCount;
}

unsigned CDataConnection::DropConnection()
{
    // Only the user's reference goes here. The one from Create keeps the object alive for the
    // Disconnect below; the destructor gives that one back.
    if (m_lpDispatch)
        m_lpDispatch->Release();
    // The count is unsigned, so a decrement at 0 would wrap to a huge number. It is lowered before
    // Disconnect, so it is already 0 if that call throws.
    if (m_nRefCount > 0)
        --m_nRefCount;
    if (m_nRefCount == 0)
        Disconnect();
    return m_nRefCount;
}

CString CDataConnection::GetText(DISPID dispid) const
{
    CString text;
    if (m_lpDispatch)
        GetProperty(dispid, VT_BSTR, &text);
    return text;
}

void CDataConnection::SetText(DISPID dispid, const char* text)
{
    // Null is written as an empty text, so passing null clears the property.
    if (m_lpDispatch)
        SetProperty(dispid, VT_BSTR, text ? text : "");
}

CString CDataConnection::GetDatabase() const { return GetText(kDatabase); }
void CDataConnection::SetDatabase(const char* database) { SetText(kDatabase, database); }
CString CDataConnection::GetServer() const { return GetText(kServer); }
void CDataConnection::SetServer(const char* server) { SetText(kServer, server); }
CString CDataConnection::GetUser() const { return GetText(kUser); }
void CDataConnection::SetUser(const char* user) { SetText(kUser, user); }
CString CDataConnection::GetPassword() const { return GetText(kPassword); }
void CDataConnection::SetPassword(const char* password) { SetText(kPassword, password); }
CString CDataConnection::GetInstance() const { return GetText(kInstance); }
void CDataConnection::SetInstance(const char* instance) { SetText(kInstance, instance); }
CString CDataConnection::GetDatabaseName() const { return GetText(kDatabaseName); }
void CDataConnection::SetDatabaseName(const char* database) { SetText(kDatabaseName, database); }

long CDataConnection::GetConnectError() const
{
    // 0 is also the result when there is no object to ask.
    long code = 0;
    if (m_lpDispatch)
        GetProperty(kConnectError, VT_I4, &code);
    return code;
}

// --- ArcSDE ------------------------------------------------------------------------

void CSDEDataConnection::SetConnectionInfo(const CSDEConnectionInfo* settings, CDataConnection& connection)
{
    if (!settings)
        return;
    connection.SetServer(settings->GetServer());
    // Instance 5151 and database gis give "instance=5151;database=gis;"; without a database the
    // text ends after the instance item.
    CString database;
    database.Format("instance=%s;", settings->GetInstance());
    if (!settings->GetDatabase().IsEmpty())
    {
        CString item;
        item.Format("database=%s;", settings->GetDatabase());
        database += item;
    }
    connection.SetDatabase(database);
    connection.SetInstance(settings->GetInstance());
    connection.SetDatabaseName(settings->GetDatabase());
    connection.SetUser(settings->GetUser());
    connection.SetPassword(settings->GetPassword());
}

CSDEConnectionInfo* CSDEDataConnection::GetConnectionInfo(const CDataConnection& connection)
{
    // Owned by a unique_ptr until the end, so the record is freed if one of the property reads
    // throws.
    auto settings = std::make_unique<CSDEConnectionInfo>();
    settings->SetServer(connection.GetServer());
    const CString database = connection.GetDatabase();
    const CString instance = connection.GetInstance();
    // Values set on their own win; a connection given only the text has its items read.
    if (!instance.IsEmpty() || !connection.GetDatabaseName().IsEmpty())
    {
        // One value set on its own is enough to take both from here: an instance without a
        // database name gives an empty database, and the text is not consulted.
        settings->SetInstance(instance);
        settings->SetDatabase(connection.GetDatabaseName());
    }
    else
    {
        settings->SetInstance(GetConnectionValue(database, "instance=%s;", "%s"));
        settings->SetDatabase(GetConnectionValue(database, "database=%s;", "%s"));
    }
    settings->SetUser(connection.GetUser());
    settings->SetPassword(connection.GetPassword());
    return settings.release();
}

CSDEConnectionInfo* CSDEDataConnection::GetConnectionInfoArcObjects() const
{
    std::unique_ptr<CSDEConnectionInfo> settings(GetConnectionInfo());
    if (settings->GetVersion().IsEmpty())
        settings->SetVersion("sde.DEFAULT");
    // Cuts at the first colon only: "a:b:c" becomes "b:c", and text without a colon stays whole.
    auto afterPrefix = [](const CString& text) {
        const int colon = text.Find(':');
        return colon >= 0 ? text.Mid(colon + 1) : text;
    };
    settings->SetServer(afterPrefix(settings->GetServer()));
    settings->SetInstance(afterPrefix(settings->GetInstance()));
    return settings.release();
}

CString GetConnectionValue(const char* source, const char* pattern, const char* placeholder)
{
    const CString text(source), form(pattern);
    // A null placeholder is searched for as an empty text just to keep Find valid; the next test
    // rejects it before the position is used.
    const int at = form.Find(placeholder ? placeholder : "");
    if (!placeholder || !*placeholder || at < 0)
        return CString();
    // "instance=%s;" splits into the prefix "instance=" and the suffix ";". In
    // "instance=5151;database=gis;" the prefix is found at 0, the rest is "5151;database=gis;",
    // and the cut at the first ";" leaves "5151".
    const CString prefix = form.Left(at);
    const CString suffix = form.Mid(at + static_cast<int>(std::char_traits<char>::length(placeholder)));
    const int found = text.Find(prefix);
    if (found < 0)
        return CString();
    CString value = text.Mid(found + prefix.GetLength());
    if (!suffix.IsEmpty())
    {
        // The suffix is looked for only after the prefix; when it is missing, the rest of the text
        // is the value.
        const int end = value.Find(suffix);
        if (end >= 0)
            value = value.Left(end);
    }
    return value;
}
