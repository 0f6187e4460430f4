// Comparisons of doubles to a number of significant figures.
#pragma once

/// True when a and b agree to the given number of significant figures.
bool EqualSigFig(double a, double b, int figures = 11);
/// True when a and b agree to the given number of significant figures, or a is larger.
bool GreatEqualSigFig(double a, double b, int figures = 11);
/// True when a and b agree to the given number of significant figures, or a is smaller.
bool LessEqualSigFig(double a, double b, int figures = 11);
