// The script as text, before the engine reads it: where a byte offset lies,
// whether the bytes are in the encoding the declaration names, and the
// markup a conforming XML parser reads otherwise than the engine's own.
#pragma once

#include <cstddef>
#include <string>

#include "script/xml.h"

// Line and column of a byte offset, counted as the XML layer counts them.
XmlPosition PositionOfOffset(const std::string& text, std::size_t offset, bool utf8);

// The offset of the first byte that is not valid UTF-8, or npos.
std::size_t FirstBadUtf8(const std::string& s);
// The offset of the first byte that is not valid in code page 936, or npos.
std::size_t FirstBadGbk(const std::string& s);

// Where a conforming XML parser refuses what the engine's own accepts, and
// what is there; false when there is none.
bool FindNonConformingMarkup(const std::string& text, std::size_t* offset, std::string* what);

// The element that is not closed (its offset and name); false when every
// element is.
bool FindUnclosedElement(const std::string& text, std::size_t* offset, std::string* name);
