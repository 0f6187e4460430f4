// The measure value of a fault vertex.
#include "formats/FaultKindValue.h"

#include "siblings/entivel/Node.h"
#include "siblings/entivel/TableXchg.h"

#include <cfloat>
#include <cmath>

namespace {

// The float maximum widened to double is exact, so the equality tests below recognise a missing
// value that came from a float.
constexpr double kStoredMissingDouble = static_cast<double>(FLT_MAX);
constexpr double kKindUnit = 1e10;
constexpr double kMissingInfluence = 1e9;
constexpr const char* kKinds[] = {"", "U", "D", "X", "T"};

} // namespace

double EncodeKindValue(const CString& kind, double influence)
{
    int code = 0;
    if (!kind.IsEmpty()) {
        switch (kind[0]) {
        case 'U': case 'u': code = 1; break;
        case 'D': case 'd': code = 2; break;
        case 'X': case 'x': code = 3; break;
        case 'T': case 't': code = 4; break;
        default: code = 0; break;
        }
    }
    // Kind "D" with influence 250.5 gives 20000000250.5; with a missing influence it gives
    // 21000000000.
    return code * kKindUnit + (influence == kStoredMissingDouble ? kMissingInfluence : influence);
}

void DecodeKindValue(double value, CString& kind, double& influence)
{
    kind.Empty();
    influence = kStoredMissingDouble;
    if (value == kMissingInfluence)
        return;
    // Comparing for equality works because these sums are whole numbers a double holds exactly.
    for (int code = 1; code <= 4; ++code) {
        if (value == code * kKindUnit + kMissingInfluence) {
            kind = kKinds[code];
            return;
        }
    }
    // The added 0.001 keeps the kind of a slightly negative influence: "U" with -5 is 9999999995,
    // whose quotient 0.9999999995 would otherwise truncate to 0. It covers influences down to
    // about -1e7.
    const long long k = static_cast<long long>(std::trunc(value / kKindUnit + 0.001));
    if (k >= 1 && k <= 4) {
        kind = kKinds[k];
        influence = value - static_cast<double>(k) * kKindUnit;
    } else {
        influence = value;
    }
}

double FaultNodeMeasure(const CNode& node)
{
    // Without a row both values keep these defaults, and the result is 1e9.
    CString kind;
    double influence = kStoredMissingDouble;
    if (const CTableXchg* row = node.GetTableXchg())
    {
        row->GetFieldData("Displacement (U,D,X,T)", kind);
        row->GetFieldData("Fault Influence", influence);
    }
    return EncodeKindValue(kind, influence);
}
