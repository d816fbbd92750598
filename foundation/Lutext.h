// The component library's twins of the text functions, over the class
// library's AnsiString and character pointers; they behave exactly as the
// foundation forms (foundation/Rvtext.h).
#pragma once

#include "platform/Classlib.h"

char* StrCopyField(char* destination, const char* source, unsigned int limit, bool stopAtComma);
void SeparateString(const AnsiString& text, AnsiString* fields, int count);
int HexToInt(const AnsiString& text);
AnsiString DivideFront(const AnsiString& text, int count);
AnsiString DivideRear(const AnsiString& text, int position);
AnsiString LuTrim(const AnsiString& text);
AnsiString LuTrimRight(const AnsiString& text);
AnsiString LuTrimLeft(const AnsiString& text);
bool WildCardCmp(const char* pattern, const char* name);
AnsiString IntToWideStr(int value, int digits);
