// Telling the formats Orrery imports from the first bytes of a file: an ncdu or gdu export
// (plain or zstd-compressed) and a duc XML dump; anything else is a folder to scan.
//
// Rule: a format is told by its first bytes, and by nothing the reader would read anyway, so a
// file's kind is known before it is read; a file that begins like one but is damaged further on
// is taken as that kind, for the import to say what is wrong. Memory: a few KiB, whatever the
// file (compressed bytes are decoded only as far as their first 64 bytes of JSON). Lifetime:
// nothing is kept; a path is looked at only when it names a regular file, opened without
// blocking, and closed before the answer.
#pragma once

#include <cstddef>
#include <string_view>

namespace orrery {

// True when `path` names a file (not a folder) that is to be imported rather than scanned: its
// name ends in ".json", or its first bytes are those of an ncdu export, plain or compressed.
bool IsNcduExportFile(std::string_view path);

// True when `path` names a regular file that begins as a duc XML dump.
bool IsDucXmlFile(std::string_view path);
// The bytes a dump is told by (a few KiB, for a document type and comments before the root
// element), and whether `head` (the first of them, or all the data when there are fewer)
// begins as a dump does.
inline constexpr std::size_t kDucHeadBytes = 4096;
bool BeginsLikeDucXml(std::string_view head);

}  // namespace orrery
