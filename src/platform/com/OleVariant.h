// COleVariant: a VARIANT that owns its value.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/String.h"

class COleDateTime;

/// A VARIANT that frees its value on destruction and copies deeply. It is a VARIANT,
/// so it passes wherever a VARIANT or VARIANT* is expected.
class COleVariant : public tagVARIANT
{
public:
    /// VT_EMPTY.
    COleVariant();
    /// A deep copy of src (a by-reference source stays by reference).
    COleVariant(const VARIANT& src);
    COleVariant(const VARIANT* src);
    COleVariant(const COleVariant& src);
    COleVariant(COleVariant&& src) noexcept;
    /// Text: VT_BSTR holding the UTF-8 text converted to UTF-16 (null gives "").
    /// vt must be VT_BSTR (VT_BSTRT is the same here).
    COleVariant(const char* text, VARTYPE vt = VT_BSTR);
    COleVariant(const CString& text);
    /// VT_BSTR copied from a UTF-16 text.
    COleVariant(const OLECHAR* text);
    COleVariant(BYTE value);
    /// VT_I2, or VT_BOOL (non-zero becomes VARIANT_TRUE).
    COleVariant(short value, VARTYPE vt = VT_I2);
    /// VT_I4, or VT_BOOL, VT_ERROR (an SCODE), VT_I2, VT_UI4, VT_INT.
    COleVariant(int value, VARTYPE vt = VT_I4);
    /// VT_I4 as for int; a value outside 32 bits is kept whole as VT_I8.
    COleVariant(long value, VARTYPE vt = VT_I4);
    COleVariant(long long value);
    COleVariant(unsigned long long value);
    COleVariant(unsigned short value);
    COleVariant(unsigned int value);
    COleVariant(float value);
    COleVariant(double value);
    /// VT_BOOL.
    COleVariant(bool value);
    /// VT_DATE holding the date's value (whatever its status).
    COleVariant(const COleDateTime& date);
    /// VT_DISPATCH holding the pointer with a reference added (null stays null).
    explicit COleVariant(IDispatch* dispatch);
    ~COleVariant();

    COleVariant& operator=(const COleVariant& src);
    COleVariant& operator=(COleVariant&& src) noexcept;
    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(const char* text);
    COleVariant& operator=(const CString& text);
    COleVariant& operator=(short value);
    COleVariant& operator=(int value);
    COleVariant& operator=(long value);
    COleVariant& operator=(float value);
    COleVariant& operator=(double value);
    COleVariant& operator=(bool value);
    COleVariant& operator=(const COleDateTime& date);

    /// Same type and value (texts compared exactly, references by pointer, numbers
    /// by value); arrays compare by element.
    bool operator==(const VARIANT& other) const;
    bool operator!=(const VARIANT& other) const { return !(*this == other); }

    /// Frees the value; VT_EMPTY afterwards.
    void Clear();
    /// Converts in place, or converts src into this when src is given. Throws
    /// COleException* with the conversion's HRESULT on failure (this is then unchanged).
    void ChangeType(VARTYPE vt, const VARIANT* src = nullptr);
    /// Takes over src's value; src becomes VT_EMPTY.
    void Attach(VARIANT& src);
    /// Hands the value out (the caller frees it); this becomes VT_EMPTY.
    [[nodiscard]] VARIANT Detach();
    /// Replaces the value with a VT_BSTR of text.
    void SetString(const char* text, VARTYPE vt = VT_BSTR);

    /// The text of a VT_BSTR value as UTF-8; "" for other types.
    CString GetText() const;

    operator VARIANT*() { return this; }
    operator const VARIANT*() const { return this; }
};

/// The VT_ERROR value that marks an optional argument left out.
COleVariant OptionalArgumentMissing();
