// Reading a number typed as text.
#pragma once

/// Reads text as one decimal number (C locale; leading and trailing blanks allowed). Returns 1
/// and sets value when the whole text is a number, else 0 and leaves value alone. flags is
/// reserved (pass 0); end, when not null, receives where the number ended.
int StrToNum(const char* text, double& value, int flags = 0, const char** end = nullptr);
