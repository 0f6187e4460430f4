// The numbered statements of the project database, and the typed arguments they take.
#pragma once

#include "platform/mfc/String.h"

#include <concepts>
#include <string>
#include <vector>

/// One argument of a numbered statement: a text or a number, as the caller passed it. What a
/// text may be (a value, an operator, a name, a statement) is fixed by the statement.
class CSQLArgument
{
public:
    enum class Kind
    {
        Text,
        Integer,
        Real,
    };

    CSQLArgument(const char* text) : m_kind(Kind::Text), m_text(text ? text : "") {}
    CSQLArgument(const CString& text) : m_kind(Kind::Text), m_text(text.str()) {}
    CSQLArgument(const std::string& text) : m_kind(Kind::Text), m_text(text) {}
    template <std::integral T>
    CSQLArgument(T value) : m_kind(Kind::Integer), m_integer(static_cast<long long>(value)) {}
    template <std::floating_point T>
    CSQLArgument(T value) : m_kind(Kind::Real), m_real(static_cast<double>(value)) {}

    Kind GetKind() const { return m_kind; }
    const std::string& Text() const { return m_text; }
    long long Integer() const { return m_integer; }
    double Real() const { return m_real; }

private:
    Kind m_kind;
    std::string m_text;
    long long m_integer = 0;
    double m_real = 0.0;
};

/// What each argument slot of a statement takes.
///  'V' a value (bound; its form follows the operator right before it: a list for IN,
///      two values for BETWEEN, NULL for IS / IS NOT)
///  'R' a range: two values joined by AND (bound)
///  'O' an operator from the fixed list
///  'I' a column of the well header
///  'T' a table of the schema or a temporary table or view that the data factory made
///  'S' a statement or piece that FormatSQL made
///  'C' a conjunction: WHERE or AND
///  'N' an integer
struct SqlStatementForm
{
    int id;
    std::string kinds;
    std::string text; ///< "{n}" stands for argument n (from 1)
};

namespace SqlStatements {
/// The form of statement id that takes count arguments; null when there is none.
const SqlStatementForm* Find(int id, size_t count);
/// Every form, for tests and documentation.
const std::vector<SqlStatementForm>& All();
/// The columns of the well header that statements may name.
const std::vector<std::string>& WellHeaderColumns();
} // namespace SqlStatements
