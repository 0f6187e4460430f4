/*
 * Compares doubles with a tolerance relative to the larger magnitude: 3 figures at 1000 allow a
 * difference of 1.
 */
#include "siblings/sorvik/SigFig.h"

#include <algorithm>
#include <cmath>

bool EqualSigFig(double a, double b, int figures)
{
    // Equal infinities must match here, because their difference is NaN.
    if (a == b)
        return true;
    const double scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= scale * std::pow(10.0, -figures);
}

bool GreatEqualSigFig(double a, double b, int figures)
{
    return a > b || EqualSigFig(a, b, figures);
}

bool LessEqualSigFig(double a, double b, int figures)
{
    return a < b || EqualSigFig(a, b, figures);
}
