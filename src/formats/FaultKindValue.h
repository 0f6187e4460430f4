// The measure value of a fault vertex: the displacement kind and the fault influence of a
// node packed into one double.
#pragma once

#include "platform/mfc/String.h"

class CNode;

/// Packs a displacement kind ("U", "D", "X", "T" by its first character, either case; any
/// other text 0) and an influence into code * 1e10 + influence. A missing influence
/// (3.4028234663852886e38) is stored as 1e9.
double EncodeKindValue(const CString& kind, double influence);

/// Splits a measure value made by EncodeKindValue. The kind comes back as "U", "D", "X",
/// "T" or empty; a missing influence as 3.4028234663852886e38. 1e9 and k * 1e10 + 1e9 give
/// a missing influence.
void DecodeKindValue(double value, CString& kind, double& influence);

/// The measure value of a fault node: the kind in its "Displacement (U,D,X,T)" and its "Fault
/// Influence" packed by EncodeKindValue; a node without a row or values gives no kind and a
/// missing influence.
double FaultNodeMeasure(const CNode& node);
